/*
 * Plays bowed-string voices through one shared body and writes interleaved stereo. In process,
 * parameter changes come first, then block_values works out the targets of the active voices, and
 * the frame loop takes controllers, notes, voice takeovers and rendering in that order. With no
 * free voice, note_on marks the oldest one and stores the new note; render_voice fades the old
 * note out, and process starts the waiting one once the fade reaches zero.
 */
#include "synths/violin/violin_synth.hpp"

#include "synths/physical_frame/frame.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace plix::synths::violin {
namespace {

using physical::ParamRow;

// Rows stand in Param order, because field_of returns the row number and set_param uses it as the
// index into params_. The ids have gaps: id 10 is row 4, Inharmonicity.
constexpr std::array<ParamRow, param_count> table = {{
    {"Bow Pressure", 0, 0, 1, 0.5},   {"Bow Speed", 1, 0, 1, 0.5},        {"Bow Position", 2, 0.02, 0.5, 0.15},
    {"Bow Noise", 3, 0, 1, 0.2},      {"Inharmonicity", 10, 0, 1, 0.15},  {"Damping", 11, 0, 0.999, 0.25},
    {"Sustain", 12, 0.1, 5, 2.0},     {"Release", 13, 0, 0.999, 0.7},     {"Vibrato Rate", 20, 0.5, 12, 5.5},
    {"Vibrato Depth", 21, 0, 100, 25}, {"Vibrato Delay", 22, 0, 2, 0.3},  {"Body Size", 30, 0, 1, 0.2},
    {"Brightness", 31, 0, 1, 0.5},    {"Body Res", 32, 0, 0.7, 0.4},      {"Width", 33, 0, 1, 0.25},
    {"Gain (dB)", 40, -24, 12, 0},    {"Vel Curve", 41, 0.1, 4, 1.5},
}};

int field_of(uint32_t id) {
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].id == id) return static_cast<int>(i);
    return -1;
}

// In single precision tanh rounds to 1 for large inputs; the clip stays just below full scale.
float soft_clip(float v) {
    const float a = std::fabs(v);
    // Above 0.85 the tanh curve starts with slope 1, so the join has no corner; an input of 1.0
    // comes out near 0.964.
    if (a <= 0.85f) return v;
    return std::copysign(std::min(0.85f + 0.15f * std::tanh((a - 0.85f) / 0.15f), 0.99999994f), v);
}

}  // namespace

ViolinSynth::ViolinSynth(float sample_rate)
    : RecordStateInstrument(physical::to_parameters(table), default_params()),
      voices_{[&]<size_t... I>(std::index_sequence<I...>) {
          return std::array<ViolinVoice, voice_count>{((void)I, ViolinVoice(sample_rate))...};
      }(std::make_index_sequence<voice_count>{})},
      body_(sample_rate),
      sample_rate_(sample_rate),
      blank_voice_(sample_rate) {
    body_.update(params_[BodySize], params_[Brightness], params_[BodyRes], params_[Width]);
}

// Keeps params_. With modulation_ at 1, vibrato has its full depth until controller 1 arrives.
void ViolinSynth::restart() {
    for (auto& v : voices_) v = blank_voice_;
    body_.clear();
    note_counter_ = 0;
    modulation_ = expression_ = 1.0f;
    gain_ = physical::GainGlide{};
}

void ViolinSynth::set_param(uint32_t id, float value) {
    const int f = field_of(id);
    if (f < 0 || !std::isfinite(value)) return;
    const auto i = static_cast<size_t>(f);
    // Vibrato values are stored as given; block_values limits rate and depth when it uses them.
    if (i != VibratoRate && i != VibratoDepth && i != VibratoDelay)
        value = std::clamp(value, static_cast<float>(table[i].min), static_cast<float>(table[i].max));
    params_[i] = value;
}

void ViolinSynth::block_values(ViolinVoice& v) {
    // With the default parameters and full expression, velocity 64 gives (64/127)^1.5, about 0.36;
    // the speed target is then 0.5 * 0.36 = 0.18 and the force target 0.5 * 0.68 = 0.34. Half of
    // the pressure is kept however soft the note, while speed can fall to zero.
    v.velocity_gain = std::pow(static_cast<float>(v.velocity) / 127.0f, std::max(params_[VelCurve], 0.1f));
    v.speed_target = std::clamp(expression_ * params_[BowSpeed] * v.velocity_gain, 0.0f, 1.0f);
    v.force_target = std::clamp(params_[BowPressure] * (0.5f + 0.5f * v.velocity_gain), 0.0f, 1.0f);
    v.position = params_[BowPosition];
    v.string.tune(v.freq, params_[Damping], params_[Sustain], params_[Inharmonicity], sample_rate_);
    v.string.noise_amount = std::clamp(params_[BowNoise], 0.0f, 1.0f);
    v.vib_rate = std::clamp(params_[VibratoRate], 0.5f, 12.0f);
    v.vib_depth = std::clamp(modulation_ * params_[VibratoDepth], 0.0f, 100.0f);
    v.vib_delay = params_[VibratoDelay] * sample_rate_;
    v.pitch_ratio = v.tuning == 0.0f ? 1.0f : std::exp2(v.tuning / 12.0f);
}

// The order matters: block_values needs the new velocity, frequency and cleared tuning, and speed
// and force then jump to its targets so that nothing glides over from the previous note.
// jitter_state is left running, so a reused voice gets a different vibrato wander.
void ViolinSynth::start(ViolinVoice& v, uint8_t n, uint8_t vel, float offset) {
    v.note = n;
    v.velocity = vel;
    v.freq = 440.0f * std::exp2((static_cast<float>(n) - 69.0f + offset) / 12.0f);
    v.active = true;
    v.releasing = v.steal_pending = v.has_pending = false;
    v.fade = 1.0f;
    v.silent = 0;
    v.tuning = 0.0f;
    v.pitch_ratio = 1.0f;
    v.release_level = 1.0f;
    v.bow_env = 0.0f;
    v.onset = 0.0f;
    v.rate = sample_rate_;
    v.stamp = note_counter_;
    // Per-sample factors for time constants of 90 ms, 35 ms and 20 ms. The bow lets go faster than
    // the level falls, so the string rings on for a moment.
    v.release_factor = std::exp(-1.0f / (0.09f * sample_rate_));
    v.bow_release_factor = std::exp(-1.0f / (0.035f * sample_rate_));
    v.smoothing = 1.0f - std::exp(-1.0f / (0.02f * sample_rate_));
    v.string.clear();
    v.vib_phase = 0.0f;
    v.counter = 0;
    v.jitter = 0.0f;
    block_values(v);
    v.speed = v.speed_target;
    v.force = v.force_target;
    v.string.friction_slope = 5.0f - 4.0f * v.force_target;
    v.string.bow_position = std::clamp(params_[BowPosition], 0.02f, 0.5f);
}

void ViolinSynth::release(ViolinVoice& v) {
    v.releasing = true;
    v.string.release_damping = std::clamp(params_[Release], 0.0f, 0.999f);
}

void ViolinSynth::note_on(uint8_t n, uint8_t vel, float offset) {
    bool any = false;
    for (const auto& v : voices_) any = any || v.active;
    if (!any) body_.clear();
    ++note_counter_;
    for (auto& v : voices_)
        if (!v.active) {
            start(v, n, vel, offset);
            return;
        }
    ViolinVoice* oldest = nullptr;
    for (auto& v : voices_)
        if (!v.steal_pending && (oldest == nullptr || v.stamp < oldest->stamp)) oldest = &v;
    if (oldest == nullptr) return;  // every voice already waits for a steal
    // The old note stays in place while it fades; starting the new one at once would cut its
    // waveform and click.
    oldest->steal_pending = true;
    oldest->stamp = note_counter_;
    oldest->has_pending = true;
    oldest->pending_note = n;
    oldest->pending_velocity = vel;
    oldest->pending_offset = offset;
}

void ViolinSynth::note_off(uint8_t n) {
    for (auto& v : voices_) {
        if (!v.active) continue;
        if (v.steal_pending) {
            // The note still waits for its voice: it is cancelled rather than left sounding
            // until some later note-off of the key.
            if (v.has_pending && v.pending_note == n) v.has_pending = false;
            continue;
        }
        if (!v.releasing && v.note == n) release(v);
    }
}

float ViolinSynth::render_voice(ViolinVoice& v) {
    const float sr = v.rate;
    if (v.steal_pending) v.fade = std::max(v.fade - 1.0f / (0.003f * sr), 0.0f);
    if (v.releasing) {
        v.release_level *= v.release_factor;
        v.bow_env *= v.bow_release_factor;
    } else {
        // Slower bows take longer to reach the full envelope: 220, 75 or 35 ms. A speed target of
        // 0.18 gets 75 ms.
        const float m = v.speed_target < 0.15f ? 0.22f : (v.speed_target < 0.4f ? 0.075f : 0.035f);
        v.bow_env = std::min(v.bow_env + 1.0f / (m * sr), 1.0f);
        // Reaches 1 after 40 ms. It stands still once the note is released, so a short note does
        // not swell while it dies away.
        v.onset = std::min(v.onset + 25.0f / sr, 1.0f);
    }
    v.speed += (v.speed_target - v.speed) * v.smoothing;
    v.force += (v.force_target - v.force) * v.smoothing;
    // Stops at the top value: a wrap to zero would put the count below vib_delay and break off the
    // vibrato.
    if (v.counter != UINT32_MAX) ++v.counter;
    float pitch = 1.0f, amp = 1.0f;
    if (static_cast<float>(v.counter) >= v.vib_delay && v.vib_depth >= 0.1f) {
        const float ramp = std::min((static_cast<float>(v.counter) - v.vib_delay) / (0.3f * sr), 1.0f);
        v.jitter_state = v.jitter_state * 1664525u + 1013904223u;
        const float r = static_cast<float>(v.jitter_state >> 9) * 0x1p-22f - 1.0f;
        // This slow smoothing shrinks the noise greatly, hence the factor 40 before it and the
        // clamp after it.
        v.jitter += (6.0f / sr) * (40.0f * r - v.jitter);
        const float j = std::clamp(v.jitter, -1.0f, 1.0f);
        v.vib_phase += (1.0f + 0.12f * j) * v.vib_rate / sr;
        if (v.vib_phase >= 1.0f) v.vib_phase -= 1.0f;
        const float s = std::sin(2.0f * std::numbers::pi_v<float> * v.vib_phase);
        // At full ramp, zero jitter and depth 25, q peaks at 0.01444 and pitch at about 1.0145, a
        // quarter of a semitone. 1 + q + q * q / 2 stands in for exp(q), close enough at so small
        // a q.
        const float q = ramp * (1.0f + 0.25f * j) * v.vib_depth * s * 0.000577622650f;
        pitch = 1.0f + q + q * q / 2.0f;
        amp = 1.0f + 0.0012f * ramp * v.vib_depth * s;
    }
    v.pitch_factor = pitch;
    const float f = v.freq * v.pitch_ratio * pitch;
    const float bow = 0.3f * v.bow_env * v.speed;
    const float o = v.string.step(bow, v.force, v.position, f);
    float out = o * v.release_level * v.onset * v.onset * (3.0f - 2.0f * v.onset) * amp * v.fade * v.fade;
    // A held note is not freed here, however quiet. A released one ends when its level drops below
    // 1e-4, after about 0.83 s, or sooner after 0.1 s of unbroken output below 1e-5. A louder
    // sample restarts that count, so zero crossings do not add up.
    if (v.releasing) {
        if (v.release_level < 1e-4f) {
            v.active = false;
            out = 0.0f;
        } else if (std::fabs(out) < 1e-5f) {
            if (++v.silent > static_cast<uint32_t>(0.1f * sr)) {
                v.active = false;
                out = 0.0f;
            }
        } else {
            v.silent = 0;
        }
    }
    return out;
}

void ViolinSynth::controller(const core::CcEvent& c) {
    if (c.cc == 1) modulation_ = static_cast<float>(c.value) / 127.0f;
    else if (c.cc == 11) expression_ = 0.2f + 0.8f * static_cast<float>(c.value) / 127.0f;
    else if (c.cc == 120 || c.cc == 123)
        for (auto& v : voices_)
            if (v.active && !v.releasing) release(v);
}

void ViolinSynth::process(const nodes::ProcessArgs& a) {
    for (const auto& p : a.param_changes) set_param(p.id, static_cast<float>(p.value));
    // Modulated values come second and so win over a plain change of the same id.
    for (const auto& p : a.modulated) set_param(p.id, p.value);
    for (const auto& e : a.expressions) {
        if (e.kind != 2) continue;
        for (auto& v : voices_)
            if (v.active && (e.key == 255 || v.note == e.key)) v.tuning = e.value;
    }
    body_.update(params_[BodySize], params_[Brightness], params_[BodyRes], params_[Width]);
    for (auto& v : voices_)
        if (v.active) block_values(v);
    gain_.aim(params_[GainDb], sample_rate_);
    const size_t frames = a.buffer.size() / 2;
    physical::EventCursor cursor(a.events, frames);
    size_t cc = 0;
    const size_t last = frames == 0 ? 0 : frames - 1;
    for (size_t j = 0; j < frames; ++j) {
        // Controllers at their own frames, before the notes of the frame; one past the block is
        // the last frame's. The bow and vibrato they set are worked out again on that frame, so
        // that a change sounds from the same frame whatever the block it falls in.
        bool changed = false;
        while (cc < a.controllers.size() && std::min<size_t>(a.controllers[cc].offset, last) <= j) {
            controller(a.controllers[cc++]);
            changed = true;
        }
        if (changed)
            for (auto& v : voices_)
                if (v.active) block_values(v);
        physical::take_offset_notes(
            cursor, j, a.expressions, [&](uint8_t key) { note_off(key); },
            [&](uint8_t key, uint8_t velocity, float offset) { note_on(key, velocity, offset); });
        // Runs after the frame's notes, so a note-off here can still cancel a waiting note, and
        // before rendering, so the new note sounds from this frame.
        for (auto& v : voices_) {
            if (!v.steal_pending || v.fade > 0.0f) continue;
            v.steal_pending = false;
            if (v.has_pending) start(v, v.pending_note, v.pending_velocity, v.pending_offset);
            else v.active = false;  // its waiting note was let go before it could start
        }
        float x = 0.0f;
        for (auto& v : voices_)
            if (v.active) x += render_voice(v);
        // The body runs once a frame on the sum of the voices, also when none is active, which
        // lets its resonance ring out.
        float left = 0.0f, right = 0.0f;
        body_.process(x, left, right);
        const float gain = gain_.next();
        a.buffer[2 * j] = soft_clip(left * gain);
        a.buffer[2 * j + 1] = soft_clip(right * gain);
    }
}

}  // namespace plix::synths::violin
