/*
 * Turns note events and parameter changes into interleaved stereo sound from a fixed pool of
 * voices. process() applies the parameters, then alternates between rendering up to the next note
 * event and acting on that event, and finally runs the effect chain over the whole block.
 * Rendering adds the voices into the buffer, so it must be zeroed first. The settings exist twice,
 * decoded in settings_ and as plain numbers in raw_, and a change has to reach both.
 */
#include "synths/polysynth/polysynth.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <memory>
#include <numbers>

namespace plix::synths::polysynth {

namespace {

// Velocity 64 is about 0.504 linear, 0.71 on curve 1, 0.25 on curve 2 and 1 on curve 3; an unknown
// curve falls back to linear.
float shaped_velocity(uint8_t velocity, uint32_t curve) {
    const float v = velocity / 127.0f;
    switch (curve) {
        case 1: return std::sqrt(v);
        case 2: return v * v;
        case 3: return 1.0f;
        default: return v;
    }
}

// The pitch offset a note event carries in its value word, when it is a usable number.
float event_pitch_offset(const core::BlockEvent& e) {
    // The word holds the bits of a float, in semitones. NaN, infinity or anything beyond 96 either
    // way counts as no offset, which keeps the frequency in note_on finite.
    const float v = std::bit_cast<float>(e.value);
    return std::isfinite(v) && std::fabs(v) <= 96.0f ? v : 0.0f;
}

}  // namespace

PolySynth::PolySynth(float sample_rate)
    : raw_(default_raw_values()),
      sample_rate_(sample_rate),
      comb_lines_(voice_count * 2 * kernels::comb_length),
      chain_(sample_rate) {
    (void)braids_osc::wavetable_bank();  // built here, never on the audio thread
    fresh_voices();
}

void PolySynth::fresh_voices() {
    for (size_t v = 0; v < voice_count; ++v) {
        // Only the lines the comb filter wrote are emptied: filling them all would have the
        // system hold every page of them, which a patch without the comb never needs.
        for (auto& m : voices_[v].filter) m.clear();
        // The assignment also drops the spans to the comb lines, so the filters are cleared before
        // it and the spans handed out again after it.
        voices_[v] = PolyVoice{};
        for (int c = 0; c < 2; ++c)
            voices_[v].filter[c].comb =
                std::span<float>(comb_lines_.data(), comb_lines_.size()).subspan((2 * v + c) * kernels::comb_length, kernels::comb_length);
        // Every voice its own sequence, the same in every instance.
        voices_[v].rng.set_state(voices_[v].rng.state() ^ (0x9E3779B97F4A7C15ULL * (v + 1)));
    }
}

void PolySynth::restart() {
    fresh_voices();
    note_counter_ = 0;
    chain_.restart();
}

void PolySynth::set_param(uint32_t id, float value) {
    if (id < raw_value_count) raw_[id] = value;
    apply_param(settings_, id, value);
}

float PolySynth::get_param(uint32_t id) const { return id < raw_value_count ? raw_[id] : 0.0f; }

std::vector<nodes::InstrumentParameter> PolySynth::build_parameters() const {
    std::vector<nodes::InstrumentParameter> out;
    out.reserve(param_table().size());
    for (const auto& p : param_table())
        out.push_back({std::string(p.name), p.min, p.max, p.default_value, p.id, 0});
    return out;
}

Result<std::vector<uint8_t>> PolySynth::save_state() { return encode_state(settings_); }

// A failed decode returns before anything is applied, so the current settings stay.
Status PolySynth::load_state(std::vector<uint8_t> state) {
    auto decoded = decode_state(state);
    if (!decoded.ok()) return std::move(decoded).take_error();
    apply_settings(decoded.value());
    return {};
}

Result<nodes::PreparedStatePtr> PolySynth::prepare(std::span<const uint8_t> bytes) {
    auto decoded = decode_state(bytes);
    if (!decoded.ok()) return std::move(decoded).take_error();
    auto prepared = std::make_unique<PreparedSettings>();
    prepared->settings = decoded.value();
    return nodes::PreparedStatePtr(std::move(prepared));
}

bool PolySynth::adopt_state(nodes::PreparedStatePtr& prepared) {
    // A null pointer or another node's state gives false and leaves both sides untouched.
    auto* p = dynamic_cast<PreparedSettings*>(prepared.get());
    if (!p) return false;
    const PolySynthSettings old = settings_;
    apply_settings(p->settings);
    p->settings = old;
    return true;
}

void PolySynth::apply_settings(const PolySynthSettings& s) {
    settings_ = s;
    raw_ = raw_values_of(s);
}

// Takes the first idle voice, otherwise the one started longest ago. A voice in its release is
// still active and is judged by age like a held one.
size_t PolySynth::choose_voice() const {
    for (size_t i = 0; i < voice_count; ++i)
        if (!voices_[i].active) return i;
    size_t oldest = 0;
    for (size_t i = 1; i < voice_count; ++i)
        if (voices_[i].note_counter < voices_[oldest].note_counter) oldest = i;
    return oldest;
}

void PolySynth::note_on(uint8_t key, uint8_t velocity, float pitch_offset,
                        std::span<const core::NoteExpressionEvent> expressions) {
    float volume = 1.0f, pan = 0.0f, offset = pitch_offset;
    // For volume and pan the last matching entry wins, while pitch entries add up on top of the
    // event's own offset.
    for (const auto& e : expressions) {
        if (e.key != key && e.key != 255) continue;  // 255: every note
        if (e.kind == 0) volume = std::clamp(e.value, 0.0f, 1.0f);
        if (e.kind == 1) pan = std::clamp(e.value, -1.0f, 1.0f);
        if (e.kind == 2) offset += e.value;
    }
    const float sr = sample_rate_;
    const float target = 440.0f * std::exp2((static_cast<float>(key) - 69.0f) / 12.0f) * std::exp2(offset / 12.0f);
    PolyVoice& v = voices_[choose_voice()];
    // Only a voice taken over while sounding has a pitch to glide from; an idle one starts at its
    // target, which makes the factor 1.
    const float start = v.active ? v.current_freq : target;
    if (settings_.glide_ms > 0.1f) {
        const float n = std::max(settings_.glide_ms * sr / 1000.0f, 1.0f);
        // The glide is a constant ratio per frame. One octave up in 100 ms at 48000 Hz takes 4800
        // frames of about 1.000144 each; the voice then sets the exact target on the last frame,
        // so rounding does not linger.
        v.glide_step = std::log(target / start) / n;
        v.glide_factor = std::exp(v.glide_step);
        v.glide_left = static_cast<uint32_t>(n);
        v.current_freq = start;
    } else {
        v.current_freq = target;
        v.glide_left = 0;
    }
    v.key = key;
    v.active = true;
    v.velocity = shaped_velocity(velocity, settings_.velocity_curve);
    v.target_freq = target;
    v.note_pan = pan;
    v.note_volume = volume;
    // Pan -1..1 maps to 0..pi/2, so the squares of both gains add up to the volume squared; centre
    // gives about 0.707 on each side.
    const float phi = (pan + 1.0f) * std::numbers::pi_v<float> / 4.0f;
    v.note_gain_left = std::max(std::cos(phi), 0.0f) * volume;  // never negative at hard right
    v.note_gain_right = std::sin(phi) * volume;
    v.note_counter = note_counter_++;

    const bool random = settings_.random_phase;
    // The random draws happen in a fixed order from the voice's own sequence. Reordering them, or
    // adding one, changes every later random value of that voice.
    auto phase = [&] { return random ? v.uniform01() : 0.0f; };
    for (float& p : v.osc1_phases) p = phase();
    for (float& p : v.osc2_saw_phases) p = phase();
    v.osc2_phase = phase();
    v.sub_phase = phase();

    for (auto& m : v.filter) m.clear();
    v.dc_x[0] = v.dc_x[1] = v.dc_y[0] = v.dc_y[1] = 0.0f;
    v.drift_phase = 0.0;
    v.drift_target = 2.0f * v.uniform01() - 1.0f;

    // The envelopes copy their times, sustain and curves here, so later changes to those settings
    // reach only notes started afterwards.
    v.amp.start(settings_.amp_env, sr);
    v.filt.start(settings_.filter_env, sr);
    v.mod.start(settings_.mod_env, sr);
    // Without retrigger the LFO carries on from where this voice last left it.
    if (settings_.lfo1.retrigger) v.lfo_phase[0] = 0.0, v.lfo_held[0] = 0.0f;
    if (settings_.lfo2.retrigger) v.lfo_phase[1] = 0.0, v.lfo_held[1] = 0.0f;
}

// A repeated key can occupy several voices, and all of them are released.
void PolySynth::note_off(uint8_t key) {
    for (auto& v : voices_)
        if (v.active && v.key == key) v.release();
}

void PolySynth::render_span(std::span<float> out, size_t frames, const BlockConstants& k) {
    std::array<PolyVoice*, voice_count> voices{};
    std::array<VoiceChunk*, voice_count> chunks{};
    std::array<size_t, voice_count> rendered{};
    for (size_t done = 0; done < frames; done += VoiceChunk::frames) {
        const size_t n = std::min(VoiceChunk::frames, frames - done);
        size_t count = 0;
        for (size_t i = 0; i < voice_count; ++i) {
            if (!voices_[i].active) continue;
            // Fewer than n frames come back when the amplitude envelope ends in this chunk. The
            // voice is then already inactive, but its last frames still go through the filter and
            // mix below.
            const size_t got = voices_[i].render_source(chunks_[i], n, settings_, k);
            if (got == 0) continue;
            voices[count] = &voices_[i];
            chunks[count] = &chunks_[i];
            rendered[count] = got;
            ++count;
        }
        // In modes 0 to 6 render_source only prepares coefficients and drive, and the filter runs
        // here over all voices together. Higher modes were already filtered inside render_source.
        if (settings_.filter_mode <= 4)
            state_variable_voices(std::span(voices.data(), count), std::span(chunks.data(), count),
                                  std::span<const size_t>(rendered.data(), count),
                                  static_cast<int>(settings_.filter_mode));
        if (settings_.filter_mode == 5)
            ladder_voices(std::span(voices.data(), count), std::span(chunks.data(), count),
                          std::span<const size_t>(rendered.data(), count));
        if (settings_.filter_mode == 6)
            tb303_voices(std::span(voices.data(), count), std::span(chunks.data(), count),
                         std::span<const size_t>(rendered.data(), count), settings_.accent);
        for (size_t j = 0; j < count; ++j) voices[j]->finish(*chunks[j], rendered[j], out.subspan(2 * done), settings_);
    }
}

void PolySynth::process(const nodes::ProcessArgs& a) {
    sample_rate_ = a.sample_rate;
    for (const auto& p : a.param_changes) set_param(p.id, static_cast<float>(p.value));
    // Modulated values come second, so they win over a plain change to the same id.
    for (const auto& p : a.modulated) set_param(p.id, p.value);

    const size_t frames = a.buffer.size() / 2;
    std::fill(a.buffer.begin(), a.buffer.end(), 0.0f);
    // Computed after the parameter changes, and shared by every span of the block.
    const BlockConstants k = block_constants(settings_, sample_rate_);
    // Notes take effect at their own frame, so a clip's timing survives any block size.
    size_t pos = 0;
    for (const auto& e : a.events) {
        if (e.kind == core::block_event_not_a_note) continue;
        // With notes at 0 and 100 in 256 frames, the spans are 0 to 100 and 100 to 256. An offset
        // past the end is held to the end, so that note first sounds in the next block.
        const size_t at = std::min<size_t>(e.offset, frames);
        if (at > pos) {
            render_span(a.buffer.subspan(2 * pos), at - pos, k);
            pos = at;
        }
        if (e.velocity > 0)
            note_on(e.key, e.velocity, event_pitch_offset(e), a.expressions);
        else
            note_off(e.key);
    }
    if (frames > pos) render_span(a.buffer.subspan(2 * pos), frames - pos, k);
    // Runs even when no voice is active, so that echoes and reverb can ring out.
    chain_.process(a.buffer, frames, sample_rate_, settings_);
}

}  // namespace plix::synths::polysynth
