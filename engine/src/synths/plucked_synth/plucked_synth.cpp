/*
 * Plays notes by sending a noise burst round two delay loops per voice. A note-on turns the
 * current parameters into loop gains, a filter pole and a release factor, then fills both loops;
 * render_voice reads, averages and rewrites them one sample per call. These values are kept in the
 * voice, so a later set_param leaves them as they are until the next note-on. A note-off just
 * marks the voice, and rendering frees it once it has faded.
 */
#include "synths/plucked_synth/plucked_synth.hpp"

#include <algorithm>
#include <cmath>

namespace plix::synths::plucked_synth {
namespace {

using physical::ParamRow;

constexpr std::array<ParamRow, param_count> table = {{
    {"Pluck Pos", 0, 0.02, 0.5, 0.2},
    {"Width", 1, 0, 1, 0.4},
    {"Brightness", 2, 0, 1, 0.8},
    {"Inharm", 10, 0, 1, 0.15},
    {"Damping", 11, 0, 0.999, 0.4},
    {"Decay", 12, 0.1, 5, 1.0},
    {"Detune", 13, 0, 5, 0.8},
    {"Release", 14, 0, 0.999, 0.85},
    {"Body Size", 20, 0, 1, 0.3},
    {"Body Bright", 21, 0, 1, 0.6},
    {"Body Res", 22, 0, 0.7, 0.35},
    {"Gain (dB)", 40, -24, 12, 0},
    {"Vel Curve", 41, 0.1, 4, 1.5},
}};

// The table above is in storage order, so a row's position is its field.
int field_of(uint32_t id) {
    // Ids have gaps, so the row must be searched for: id 10 sits in row 3, which is Inharm.
    for (size_t i = 0; i < table.size(); ++i)
        if (table[i].id == id) return static_cast<int>(i);
    return -1;
}

// Fills one loop with the low-passed noise burst of a pluck and tunes its read.
void pluck_loop(StringLoop& s, float freq, float sample_rate, uint32_t seed, float excitation, float pole) {
    s.prev = 0.0f;
    s.delay = physical::averaged_loop_delay(sample_rate, freq, line_size);
    s.line.clear();
    const auto length = static_cast<size_t>(s.delay);
    physical::PluckNoise noise{seed};
    for (size_t i = 0; i < length; ++i) s.line[i] = excitation * noise.lowpassed(pole);
    // Writing resumes just past the burst, so new samples extend it instead of overwriting it.
    s.line.set_write_pos(length);
}

}  // namespace

PluckedSynth::PluckedSynth(float sample_rate) : StringInstrument(table), sample_rate_(sample_rate) {
    for (size_t i = 0; i < table.size(); ++i) params_[i] = static_cast<float>(table[i].default_value);
    // The defaults and the sample rate must be in place first, because setup_body shapes the body
    // from them.
    body_.sample_rate = sample_rate;
    setup_body();
}

void PluckedSynth::set_param(uint32_t id, float value) {
    const int f = field_of(id);
    if (f < 0) return;
    if (f == PluckPos) value = std::clamp(value, 0.02f, 0.5f);
    params_[static_cast<size_t>(f)] = value;
}

void PluckedSynth::setup_body() {
    physical::shape_small_body(body_, params_[BodySize], params_[BodyBright], params_[BodyRes]);
}

void PluckedSynth::take_note(const core::BlockEvent& e) {
    // A key event with velocity 0 counts as a release.
    if (e.velocity > 0) note_on(e.key, e.velocity);
    else note_off(e.key);
}

void PluckedSynth::note_on(uint8_t note, uint8_t velocity) {
    PluckedVoice& v = next_voice();
    v.note = note;
    v.velocity = velocity;
    v.active = true;
    v.releasing = false;
    v.amp = 1.0f;
    v.quiet_count = 0;
    v.release_mult = 0.99f - 0.1f * params_[Release];
    const float e = physical::velocity_amplitude(velocity, params_[VelCurve]);
    // Stays below 1 even without damping (0.998), so the string dies away; the default damping of
    // 0.4 gives 0.94 * 0.998 = 0.938.
    const float loop_gain = (1.0f - 0.15f * params_[Damping]) * 0.998f;
    const float pole = 0.99f - 0.99f * params_[Brightness];
    const float f = physical::note_frequency(note);
    v.loops[0].gain = loop_gain;
    v.loops[1].gain = loop_gain;
    // The seeds differ between the two loops but depend on nothing except the note, so a repeated
    // key starts from the same seeds.
    pluck_loop(v.loops[0], f, sample_rate_, note + 55555u, e, pole);
    pluck_loop(v.loops[1], f * (1.0f + 0.008f * params_[Detune]), sample_rate_, note + 56789u, e, pole);
}

void PluckedSynth::note_off(uint8_t note) {
    for (auto& v : voices_)
        if (v.active && v.note == note && !v.releasing) v.releasing = true;
}

float PluckedSynth::render_voice(PluckedVoice& v) {
    StringLoop& a = v.loops[0];
    StringLoop& b = v.loops[1];
    const float y1 = a.line.read_linear(a.delay);
    float w1 = a.gain * (0.5f * a.prev + 0.5f * y1);
    a.prev = y1;
    a.line.write(w1);
    // The line has already taken the unscaled sample; the release factor reaches this loop through
    // prev, which is half of the next average.
    if (v.releasing) {
        w1 *= v.release_mult;
        a.prev = y1 * v.release_mult;
    }
    const float y2 = b.line.read_linear(b.delay);
    const float w2 = b.gain * (0.5f * b.prev + 0.5f * y2);
    b.prev = y2;
    b.line.write(w2);
    float out;
    if (!v.releasing) {
        out = 0.5f * (w1 + w2) * v.amp;
    } else {
        b.prev = y2 * v.release_mult;
        out = 0.5f * (w1 + w2 * v.release_mult) * v.amp;
        // Fades the voice whatever the loops still hold: after about 30,700 samples this factor
        // alone is down to 0.0001.
        v.amp *= 0.9997f;
    }
    if (!std::isfinite(out)) {
        a.line.clear();
        b.line.clear();
        out = 0.0f;
    }
    out = std::clamp(out, -1.0f, 1.0f);
    // A held note stays active even when it has become silent; the quiet count runs just during
    // release.
    if (v.releasing && physical::release_ended(v.quiet_count, out, 0.0001f)) v.active = false;
    return out;
}

}  // namespace plix::synths::plucked_synth
