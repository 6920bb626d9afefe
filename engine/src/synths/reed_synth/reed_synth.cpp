/*
 * Plays a reed instrument from a fixed pool of voices. Note events start, retarget or release
 * voices, or mark one to be stolen; process() then sums the active voices to mono, feeds that sum
 * through one shared body that yields left and right, and applies a gliding gain and a soft clip.
 * Parameters, controllers and the list of held keys are shared by all voices, which pick up
 * changes through update_block(), so that call has to follow any change and come before rendering.
 */
#include "synths/reed_synth/reed_synth.hpp"

#include "synths/physical_frame/frame.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace plix::synths::reed_synth {
namespace {

using physical::ParamRow;

// Ties a parameter row to its slot in ReedParams, because the table's order is not the saved
// order: the bore row stands ninth here but its field has index 13.
struct Row {
    ParamRow row;
    Param field;
};

// The last number of each row repeats default_params(); change both together. The minimum and
// maximum are the limits set_param() clamps to.
constexpr std::array<Row, param_count> table = {{
    {{"Stiffness", 0, 0, 1, 0.5}, Stiffness},          {{"Embouchure", 1, 0, 1, 0.5}, Embouchure},
    {{"Breath Noise", 2, 0, 0.5, 0.08}, BreathNoise},  {{"Pressure", 3, 0, 1, 0.6}, Pressure},
    {{"Damping", 10, 0, 1, 0.35}, Damping},            {{"Decay", 11, 0.1, 5, 1.5}, DecayTime},
    {{"Release", 12, 0, 1, 0.5}, ReleaseDamping},      {{"Register", 13, 0, 1, 0}, Register},
    {{"Bore (Cl/Sax)", 14, 0, 1, 0}, BoreShape},       {{"Attack", 15, 0.003, 0.5, 0.025}, Attack},
    {{"Mono/Legato", 16, 0, 1, 0}, Mono},              {{"Portamento", 17, 0, 2, 0.06}, Portamento},
    {{"Body Size", 20, 0, 1, 0.4}, BodySize},          {{"Brightness", 21, 0, 1, 0.5}, BodyBrightness},
    {{"Body Res", 22, 0, 0.7, 0.45}, BodyResonance},   {{"Vibrato Rate", 30, 0.5, 12, 5}, VibRate},
    {{"Vibrato Depth", 31, 0, 100, 10}, VibDepth},     {{"Vibrato Delay", 32, 0, 2, 0.3}, VibDelay},
    {{"Gain (dB)", 40, -24, 12, 0}, GainDb},           {{"Vel Curve", 41, 0.1, 4, 1.5}, VelocityCurve},
}};

// Equal temperament around note 69: 69 gives 440 Hz, 81 gives 880 Hz, and a fractional offset
// bends in between.
float note_hz(float note_with_offset) { return 440.0f * std::exp2((note_with_offset - 69.0f) / 12.0f); }

// Builds the array in place, one ReedVoice(sr) per index; the index itself is discarded and only
// sets the count.
template <size_t... I>
std::array<ReedVoice, voice_count> make_voices(float sr, std::index_sequence<I...>) {
    return {((void)I, ReedVoice(sr))...};
}

// NaN needs its own test, since comparing it with 8000 is false and would let it through.
float usable_rate(float sr) { return std::isnan(sr) || sr < 8000.0f ? 8000.0f : sr; }

std::vector<nodes::InstrumentParameter> build_parameters() {
    std::array<ParamRow, param_count> rows{};
    for (size_t i = 0; i < table.size(); ++i) rows[i] = table[i].row;
    return physical::to_parameters(rows);
}

}  // namespace

ReedSynth::ReedSynth(float sample_rate)
    : RecordStateInstrument(build_parameters(), default_params()),
      voices_(make_voices(usable_rate(sample_rate), std::make_index_sequence<voice_count>{})),
      body_(usable_rate(sample_rate)),
      sample_rate_(usable_rate(sample_rate)),
      blank_voice_(usable_rate(sample_rate)) {
    // The same size, brightness and resonance as default_params(); process() configures the body
    // again on each block.
    body_.configure(false, 0.4f, 0.5f, 0.45f);
}

// Voices are overwritten with the untouched blank_voice_ instead of being built anew. Parameters
// keep their values.
void ReedSynth::restart() {
    for (auto& v : voices_) v = blank_voice_;
    body_.reset();
    note_serial_ = 0;
    held_count_ = 0;
    controllers_ = Controllers{};
    gain_ = physical::GainGlide{};
}

// Non-finite values are dropped first because clamping does not remove a NaN. Ids not in the table
// are ignored; a gain of 20 dB is stored as 12.
void ReedSynth::set_param(uint32_t id, float value) {
    if (!std::isfinite(value)) return;
    for (const Row& r : table)
        if (r.row.id == id) {
            params_[r.field] = std::clamp(value, static_cast<float>(r.row.min), static_cast<float>(r.row.max));
            return;
        }
}

// In mono mode a sounding voice is only given a new target pitch, so it carries on without a
// restart. If none is sounding, or in poly mode, the note takes an idle voice, and failing that
// steals the oldest.
void ReedSynth::note_on(uint8_t n, uint8_t velocity, float offset) {
    const float f = note_hz(static_cast<float>(n) + offset);
    if (params_[Mono] >= 0.5f) {
        // A full list loses its oldest key, so the newest stays last, where note_off() looks for
        // the key to return to.
        if (held_count_ == held_capacity) {
            std::move(held_.begin() + 1, held_.end(), held_.begin());
            --held_count_;
        }
        held_[held_count_++] = {n, velocity};
        for (auto& v : voices_)
            if (v.active && !v.releasing && !v.stealing) {
                v.note = n;
                v.velocity = velocity;
                v.target_freq = f;
                v.releasing = false;
                v.out_gain = 1.0f;
                v.quiet_frames = 0;
                return;
            }
    }
    bool any = false;
    for (const auto& v : voices_) any = any || v.active;
    // The body is cleared only when nothing sounds; otherwise the reset would cut into the other
    // voices.
    if (!any) body_.reset();
    const uint64_t s = ++note_serial_;
    for (auto& v : voices_)
        if (!v.active) {
            v.start(n, velocity, params_, s, f, sample_rate_, controllers_);
            return;
        }
    ReedVoice* oldest = nullptr;
    for (auto& v : voices_)
        if (!v.stealing && (oldest == nullptr || v.serial < oldest->serial)) oldest = &v;
    if (oldest == nullptr) return;  // every voice is already being stolen
    // The new serial is taken now, not when the fade ends, so age follows the order in which notes
    // arrived.
    oldest->serial = s;
    oldest->stealing = true;
    oldest->pending = true;
    oldest->pending_note = n;
    oldest->pending_velocity = velocity;
    oldest->pending_detune = offset;
}

void ReedSynth::note_off(uint8_t n) {
    // A note that still waits for its stolen voice is let go with its key, instead of sounding
    // until some later note-off of that key.
    for (auto& v : voices_)
        if (v.active && v.stealing && v.pending && v.pending_note == n) v.pending = false;
    if (params_[Mono] >= 0.5f) {
        // Removes every entry of the key, including repeats.
        held_count_ = static_cast<size_t>(
            std::remove_if(held_.begin(), held_.begin() + held_count_, [&](const HeldNote& h) { return h.note == n; }) -
            held_.begin());
        for (auto& v : voices_) {
            if (!v.active || v.releasing || v.note != n) continue;
            // With 60 and then 64 held, letting go of 64 returns the voice to 60, while letting go
            // of 60 first only shortens the list.
            if (held_count_ > 0) {
                const HeldNote back = held_[held_count_ - 1];
                v.note = back.note;
                v.velocity = back.velocity;
                v.target_freq = note_hz(static_cast<float>(back.note));
                v.releasing = false;
                v.out_gain = 1.0f;
                v.quiet_frames = 0;
            } else {
                v.releasing = true;
            }
        }
        return;
    }
    for (auto& v : voices_)
        if (v.active && !v.releasing && !v.stealing && v.note == n) v.releasing = true;
}

// Breath and expression keep a floor: value 0 gives 0.15 and 0.2, and 127 gives 1 for both.
void ReedSynth::controller(const core::CcEvent& c) {
    if (c.cc == 1) controllers_.modwheel = static_cast<float>(c.value) / 127.0f;
    else if (c.cc == 2) controllers_.breath = 0.15f + 0.85f * static_cast<float>(c.value) / 127.0f;
    else if (c.cc == 11) controllers_.expression = 0.2f + 0.8f * static_cast<float>(c.value) / 127.0f;
    else if (c.cc == 120 || c.cc == 123) {
        // Cleared so that a later note-off in mono mode cannot return to a key held before this
        // message.
        held_count_ = 0;
        for (auto& v : voices_)
            if (v.active && !v.releasing) v.releasing = true;
    }
}

void ReedSynth::process(const nodes::ProcessArgs& a) {
    for (const auto& p : a.param_changes) set_param(p.id, static_cast<float>(p.value));
    // Applied after the plain changes, so a modulated value wins for the same id.
    for (const auto& p : a.modulated) set_param(p.id, p.value);
    for (const auto& e : a.expressions)
        for (auto& v : voices_) {
            if (!v.active || (e.key != 255 && v.note != e.key)) continue;
            if (e.kind == 2) v.pitch_expr = e.value;
            if (e.kind == 6) v.pressure_expr = e.value;
        }
    body_.configure(params_[BoreShape] >= 0.5f, params_[BodySize], params_[BodyBrightness], params_[BodyResonance]);
    for (auto& v : voices_)
        if (v.active) v.update_block(params_, controllers_, sample_rate_);
    gain_.aim(params_[GainDb], sample_rate_);
    const size_t frames = a.buffer.size() / 2;
    physical::EventCursor cursor(a.events, frames);
    size_t cc = 0;
    // Guards the subtraction for an empty block, where frames - 1 would wrap around.
    const size_t last = frames == 0 ? 0 : frames - 1;
    for (size_t i = 0; i < frames; ++i) {
        // Controllers and notes at their own frames, controllers first; one past the block is
        // the last frame's. What a voice derives from them (pressure, vibrato, the release's
        // damping) is worked out again on that frame, so that a change sounds from the same frame
        // whatever the block it falls in.
        bool changed = false;
        // In a block of 128 frames, an offset of 300 acts on frame 127. Only the next entry is
        // tested, so the list must be in order of offset.
        while (cc < a.controllers.size() && std::min<size_t>(a.controllers[cc].offset, last) <= i) {
            controller(a.controllers[cc++]);
            changed = true;
        }
        physical::take_offset_notes(
            cursor, i, a.expressions,
            [&](uint8_t key) {
                note_off(key);
                changed = true;
            },
            [&](uint8_t key, uint8_t velocity, float offset) {
                note_on(key, velocity, offset);
                changed = true;
            });
        // Once a stolen voice has faded out, its waiting note starts on this very frame, before
        // rendering.
        for (auto& v : voices_) {
            if (!v.stealing || v.steal_fade > 0.0f) continue;
            v.stealing = false;
            if (v.pending) {
                v.pending = false;
                v.start(v.pending_note, v.pending_velocity, params_, v.serial,
                        note_hz(static_cast<float>(v.pending_note) + v.pending_detune), sample_rate_, controllers_);
            } else {
                v.active = false;  // its waiting note was let go before it could start
            }
        }
        if (changed)
            for (auto& v : voices_)
                if (v.active) v.update_block(params_, controllers_, sample_rate_);
        float sum = 0.0f;
        for (auto& v : voices_)
            if (v.active) sum += v.render();
        float left = 0.0f, right = 0.0f;
        body_.process(sum, left, right);
        // Advanced once per frame and used for both channels, so the glide does not shift the
        // stereo balance.
        const float gain = gain_.next();
        a.buffer[2 * i] = soft_clip(left * gain);
        a.buffer[2 * i + 1] = soft_clip(right * gain);
    }
}

}  // namespace plix::synths::reed_synth
