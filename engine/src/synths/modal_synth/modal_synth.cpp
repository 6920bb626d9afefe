/*
 * Plays notes by additive synthesis: a note-on fills a voice with twelve decaying sines, and the
 * block loop sums the active voices into one signal written to both channels. Parameter changes
 * land in `params_`, except the type, which lives apart in `type_`. `start` turns these into
 * per-mode phase steps and decay factors, so a change of type, decay or hardness is heard only
 * from the next note, while tremolo and output gain also act on sounding voices. A voice frees
 * itself inside `render_voice` by clearing `active`, which is what makes it available to
 * `choose_voice` again.
 */
#include "synths/modal_synth/modal_synth.hpp"

#include "synths/physical_frame/frame.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace plix::synths::modal_synth {
namespace {

using physical::ParamRow;

// Feeds both the constructor's defaults and the published parameter list. Rows are matched to
// storage by id through `field_of`, so their order here need not follow `Param`.
constexpr std::array<ParamRow, 13> table = {{
    {"Hardness", 0, 0, 1, 0.5},   {"Mass", 1, 0, 1, 0.5},          {"Brightness", 2, 0, 1, 0.5},
    {"Type", 3, 0, 4, 0},         {"Damping", 10, 0, 1, 0.3},      {"Decay", 11, 0.1, 10, 2.0},
    {"Release", 12, 0, 0.999, 0.7}, {"Inharm", 13, 0, 0.5, 0},     {"Trem Rate", 20, 0, 12, 0},
    {"Trem Depth", 21, 0, 1, 0},  {"Body Res", 22, 0, 0.7, 0.3},   {"Gain (dB)", 40, -24, 12, 0},
    {"Vel Curve", 41, 0.1, 4, 1.5},
}};

// Ids and storage fields are numbered differently: id 2 is field 5 (`Brightness`), id 10 is field
// 2 (`Damping`). Id 3 gives -1 like an unknown id, because the type has no slot in `params_`.
int field_of(uint32_t id) {
    switch (id) {
        case 0: return Hardness;
        case 1: return Mass;
        case 2: return Brightness;
        case 10: return Damping;
        case 11: return Decay;
        case 12: return Release;
        case 13: return Inharm;
        case 20: return TremRate;
        case 21: return TremDepth;
        case 22: return BodyRes;
        case 40: return GainDb;
        case 41: return VelCurve;
        default: return -1;
    }
}

// Indexed by type. Each row holds the frequency ratios to the note's fundamental, then amplitudes,
// then decay times, and position i in all three describes the same mode.
const std::array<ModeTable, 5> tables = {{
    {{1, 4, 9.2f, 16, 25, 36, 49, 64, 81, 100, 121, 144},
     {1, 0.5f, 0.25f, 0.12f, 0.08f, 0.05f, 0.03f, 0.02f, 0.01f, 0.008f, 0.005f, 0.003f},
     {2, 1.2f, 0.8f, 0.5f, 0.35f, 0.25f, 0.18f, 0.12f, 0.08f, 0.06f, 0.04f, 0.03f}},
    {{1, 3.99f, 9.01f, 15.8f, 25, 35.5f, 48, 63, 79, 97, 117, 139},
     {1, 0.6f, 0.3f, 0.15f, 0.08f, 0.05f, 0.03f, 0.02f, 0.01f, 0.008f, 0.005f, 0.003f},
     {4, 3, 2, 1.2f, 0.8f, 0.5f, 0.35f, 0.25f, 0.18f, 0.12f, 0.08f, 0.06f}},
    {{1, 2.76f, 5.4f, 8.93f, 13.3f, 18.6f, 24.8f, 31.9f, 39.9f, 48.8f, 58.7f, 69.5f},
     {1, 0.7f, 0.4f, 0.25f, 0.15f, 0.1f, 0.06f, 0.04f, 0.025f, 0.015f, 0.01f, 0.006f},
     {3, 2.5f, 2, 1.5f, 1, 0.7f, 0.5f, 0.35f, 0.25f, 0.18f, 0.12f, 0.08f}},
    {{1, 2, 3, 4.24f, 5, 6.27f, 7, 8.54f, 10.07f, 11, 13, 15},
     {1, 0.8f, 0.6f, 0.5f, 0.4f, 0.35f, 0.25f, 0.2f, 0.15f, 0.12f, 0.08f, 0.05f},
     {8, 6, 4.5f, 3.5f, 3, 2.5f, 2, 1.5f, 1.2f, 1, 0.8f, 0.6f}},
    {{1, 4, 10, 18, 28, 40, 54, 70, 88, 108, 130, 154},
     {1, 0.4f, 0.2f, 0.1f, 0.06f, 0.035f, 0.02f, 0.012f, 0.008f, 0.005f, 0.003f, 0.002f},
     {2.5f, 1.5f, 1, 0.7f, 0.5f, 0.35f, 0.25f, 0.18f, 0.12f, 0.08f, 0.06f, 0.04f}},
}};

constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;

}  // namespace

const ModeTable& mode_table(uint8_t type) { return type >= 1 && type <= 4 ? tables[type] : tables[0]; }

// `params_` has no initialiser of its own; the table must keep a row for each of the twelve
// fields, or one would start indeterminate.
ModalSynth::ModalSynth(float sample_rate) : sample_rate_(sample_rate) {
    for (const ParamRow& r : table)
        if (field_of(r.id) >= 0) params_[static_cast<size_t>(field_of(r.id))] = static_cast<float>(r.default_value);
}

void ModalSynth::set_param(uint32_t id, float value) {
    if (id == 3) {
        // NaN is caught first and the range clamped before the cast, since converting an
        // out-of-range float to an integer is undefined. 2.7 becomes type 2; 7 is kept as 7 and
        // plays row 0.
        type_ = std::isnan(value) ? 0 : static_cast<uint8_t>(std::clamp(value, 0.0f, 255.0f));
        return;
    }
    const int f = field_of(id);
    if (f >= 0) params_[static_cast<size_t>(f)] = value;
}

std::vector<nodes::InstrumentParameter> ModalSynth::build_parameters() const { return physical::to_parameters(table); }

Result<std::vector<uint8_t>> ModalSynth::save_state() { return physical::encode_floats(params_); }

Status ModalSynth::load_state(std::vector<uint8_t> state) {
    // Decoding into a local keeps the current values intact when the input is under 48 bytes.
    std::array<float, param_count> read{};
    if (!physical::decode_floats(state, read)) return fail("parse");
    params_ = read;
    return {};
}

Result<nodes::PreparedStatePtr> ModalSynth::prepare(std::span<const uint8_t> bytes) {
    return physical::prepare_raw_state(uri, bytes, param_count);
}

bool ModalSynth::adopt_state(nodes::PreparedStatePtr& prepared) {
    auto* raw = const_cast<physical::PreparedRawState*>(physical::as_raw_state(prepared, uri, param_count));
    if (raw == nullptr) return false;
    // Swapping in place allocates nothing; the old values leave in the prepared object, which the
    // caller still owns.
    for (size_t i = 0; i < param_count; ++i) std::swap(params_[i], raw->values[i]);
    return true;
}

void ModalSynth::start(ModalVoice& v, uint8_t note, uint8_t velocity) {
    v.note = note;
    v.velocity = velocity;
    v.active = true;
    v.releasing = false;
    v.gain = 1.0f;
    v.silent_count = 0;
    v.trem_phase = 0.0f;
    const ModeTable& t = mode_table(type_);
    const float f0 = physical::note_frequency(note);
    const float m = physical::velocity_amplitude(velocity, params_[VelCurve]);
    for (size_t i = 0; i < mode_count; ++i) {
        Mode& mode = v.modes[i];
        // At the defaults, mode 0 of row 0 gets 2 * 2.0 * (0.5 + 0.5 * 0.3) = 2.6 seconds.
        const float tau = t.decay[i] * params_[Decay] * (0.5f + 0.5f * params_[Damping]);
        // The stretch grows with the mode index: at 0.5 the last mode is raised by 11 * 0.01 *
        // 0.5, or 5.5 percent, and the fundamental stays put.
        const float ratio = t.ratio[i] * (1.0f + static_cast<float>(i) * 0.01f * params_[Inharm]);
        mode.freq = ratio * f0;
        mode.amp = i < 4 ? t.amp[i] : t.amp[i] * params_[Hardness];
        mode.phase_inc = mode.freq * two_pi / sample_rate_;
        // The per-frame factor that multiplies to 0.001 (-60 dB) over `tau` seconds. A time of one
        // frame or less gives 0, which also avoids dividing by zero.
        mode.decay = tau * sample_rate_ > 1.0f ? std::pow(0.001f, 1.0f / (tau * sample_rate_)) : 0.0f;
        mode.env = mode.amp * m;
        mode.phase = 0.0f;
    }
}

float ModalSynth::render_voice(ModalVoice& v) {
    // Release is a fixed fade per frame, reaching the 0.01 cut-off below after about 4600 frames.
    if (v.releasing) v.gain *= 0.999f;
    float t = 0.0f;
    bool all_quiet = true;
    for (Mode& m : v.modes) {
        if (m.env < 1e-5f) continue;
        t += std::sin(m.phase) * m.env;
        m.phase += m.phase_inc;
        if (m.phase > two_pi) m.phase -= two_pi;
        m.env *= m.decay;
        if (m.env >= 1e-5f) all_quiet = false;
    }
    t *= v.gain;
    const float depth = params_[TremDepth];
    if (depth > 0.01f) {
        v.trem_phase += params_[TremRate] / sample_rate_;
        if (v.trem_phase > 1.0f) v.trem_phase -= 1.0f;
        // The factor swings between 1 and 1 - depth, so tremolo only ever lowers the level: depth
        // 0.4 moves between 1 and 0.6.
        t *= 1.0f - 0.5f * depth * (std::sin(two_pi * v.trem_phase) + 1.0f);
    }
    if (v.releasing && all_quiet) v.active = false;
    if (std::fabs(t) < 1e-5f) {
        // Held voices end here too. A long run of quiet frames is required because a sine also
        // passes near zero in mid-swing.
        if (++v.silent_count > 4800) v.active = false;
    } else {
        v.silent_count = 0;
    }
    if (v.releasing && v.gain < 0.01f) v.active = false;
    return t;
}

void ModalSynth::process(const nodes::ProcessArgs& a) {
    for (const auto& p : a.param_changes) set_param(p.id, static_cast<float>(p.value));
    // Applied second, so a modulated value wins over a plain change to the same id in this block.
    for (const auto& p : a.modulated) set_param(p.id, p.value);
    const size_t frames = a.buffer.size() / 2;
    if (frames == 0) return;
    const float gain = physical::gain_from_db(params_[GainDb]);
    physical::EventCursor cursor(a.events, frames);
    for (size_t i = 0; i < frames; ++i) {
        // Events are taken before the frame is rendered, so a note sounds from its own frame.
        cursor.consume(i, [&](const core::BlockEvent& e) {
            if (e.velocity > 0) {
                start(voices_[physical::choose_voice(voices_, steal_counter_)], e.key, e.velocity);
                return;
            }
            // The same key may sound in several voices; one note-off releases them all.
            for (auto& v : voices_)
                if (v.active && !v.releasing && v.note == e.key) v.releasing = true;
        });
        float sum = 0.0f;
        for (auto& v : voices_)
            if (v.active) sum += render_voice(v);
        const float out = std::tanh(sum * gain);
        a.buffer[2 * i] = out;
        a.buffer[2 * i + 1] = out;
    }
}

}  // namespace plix::synths::modal_synth
