/*
 * Turns blocks of notes, controllers and parameter changes into interleaved stereo sound.
 * `process` applies the parameters first, then cuts the block at its event frames; between cuts
 * the voices render alone, and their sum passes through `render_frame`, which adds the sympathetic
 * strings, the soundboard, the filters and the saturation. `p_` holds the settings as they are
 * saved, while six of them also glide towards their targets and reach the filters through
 * `refresh_coefficients`. A pedal doesn't touch the strings directly: it decides whether a voice
 * is released, and which sympathetic strings ring.
 */
#include "synths/piano/piano_synth.hpp"

#include "synths/physical_frame/frame.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <numbers>

namespace plix::synths::piano {
namespace {

using physical::ParamRow;

// The second column is the id that `set_param` switches on, and the last repeats the default in
// `PianoParams`, so a change here needs its match in both. `tune_cents` has no row; it is reached
// only through the saved record.
constexpr std::array<ParamRow, 21> table = {{
    {"Hardness", 0, 0, 1, 0.45},        {"Vel\u2192Hard", 1, 0, 1, 0.9},  {"Strike Pos", 2, 0.01, 0.5, 0.128},
    {"Mass", 3, 0.01, 1, 0.55},         {"Inharmonicity", 10, 0, 1, 0.05}, {"Hi Damping", 11, 0, 0.999, 0.25},
    {"Decay Time", 12, 0.1, 25, 12},    {"Detune", 13, 0, 5, 2.5},         {"Rel Damping", 14, 0, 0.999, 0.75},
    {"Size", 20, 0, 1, 0.7},            {"Tone", 21, 0, 1, 0.55},          {"Body", 22, 0, 1, 0.5},
    {"Mic Pos", 23, 0, 1, 0.5},         {"Sympathetic", 24, 0, 1, 0.45},   {"LP Cutoff", 25, 100, 5000, 400},
    {"LP Reso", 26, 0, 1, 0.1},         {"A4 Freq", 30, 420, 460, 440},    {"Stretch", 31, 0, 2, 1},
    {"Gain (dB)", 40, -24, 12, 0},      {"Vel Curve", 41, 0.1, 4, 1},      {"Polyphony", 42, 1, 32, 32},
}};

// Feedback states that decay towards zero would otherwise linger among the denormal floats, which
// many processors handle slowly.
inline float flush(float v) { return std::fabs(v) < 1e-15f ? 0.0f : v; }

// Writes the low byte first whatever the host's byte order: 1.0f, 0x3F800000, is stored as 00 00
// 80 3F. Going by bytes also allows the unaligned offsets from 73 on.
void put_f32(std::vector<uint8_t>& out, size_t at, float v) {
    const auto bits = std::bit_cast<uint32_t>(v);
    for (int b = 0; b < 4; ++b) out[at + b] = static_cast<uint8_t>(bits >> (8 * b));
}
float get_f32(std::span<const uint8_t> in, size_t at) {
    uint32_t bits = 0;
    for (int b = 0; b < 4; ++b) bits |= static_cast<uint32_t>(in[at + b]) << (8 * b);
    return std::bit_cast<float>(bits);
}

// The record's float fields by offset; the polyphony byte sits at 72.
template <class P>
auto float_fields(P& p) {
    // Both directions of the record use this one map, so an offset changed here makes older saved
    // states read wrongly. The pointers lead into `p`, which must outlive them. The last field
    // ends at 81 + 4 = 85, which is `state_size`.
    return std::array<std::pair<size_t, decltype(&p.hardness)>, 21>{{
        {0, &p.tune_cents},   {4, &p.a4_freq},        {8, &p.stretch},      {12, &p.hardness},
        {16, &p.vel_to_hard}, {20, &p.strike_pos},    {24, &p.mass},        {28, &p.inharmonicity},
        {32, &p.decay_time},  {36, &p.hi_damping},    {40, &p.rel_damping}, {44, &p.unison_detune},
        {48, &p.board_size},  {52, &p.sympathetic},   {56, &p.tone},        {60, &p.mic_pos},
        {64, &p.body_level},  {68, &p.gain_db},       {73, &p.vel_curve},   {77, &p.lp_cutoff},
        {81, &p.lp_reso},
    }};
}

}  // namespace

std::vector<uint8_t> encode_state(const PianoParams& p) {
    std::vector<uint8_t> out(state_size, 0);
    PianoParams copy = p;
    for (auto [at, field] : float_fields(copy)) put_f32(out, at, *field);
    out[72] = p.polyphony;
    return out;
}

Result<PianoParams> decode_state(std::span<const uint8_t> bytes) {
    // A longer record passes, and only its first 85 bytes are read.
    if (bytes.size() < state_size) return fail("Failed to parse PianoSynthState");
    PianoParams p;
    for (auto [at, field] : float_fields(p)) *field = get_f32(bytes, at);
    p.polyphony = bytes[72];
    return p;
}

float tuned_frequency(const PianoParams& p, int note) {
    const float e = static_cast<float>(note - 69) / 12.0f;
    const float sign = e > 0.0f ? 1.0f : (e < 0.0f ? -1.0f : 0.0f);
    const float semis = static_cast<float>(note - 69) + p.tune_cents / 100.0f +
                        sign * std::pow(std::fabs(e), 1.5f) * p.stretch * 0.01f;
    return p.a4_freq * std::exp2(semis / 12.0f);
}

// Transposed direct form II, with coefficients already divided by a0. `s1` must be updated before
// `s2`, since it takes in the `s2` of the frame before.
float Biquad::run(float x) {
    const float y = b0 * x + s1;
    s1 = flush(b1 * x - a1 * y + s2);
    s2 = flush(b2 * x - a2 * y);
    return y;
}

float Shelf::run(float x) {
    const float y = b0 * x + s;
    s = flush(b1 * x - a1 * y);
    return y;
}

// Each body mode is a band-pass whose peak equals its `gain`; b1 stays 0 and b2 is -b0. The
// unscaled b0 and b2 are kept aside so that `refresh_coefficients` can scale them afresh without
// the factors piling up. The glide has a time constant of 5 ms, 240 frames at 48 kHz. Current
// values jump to their targets before the first refresh, so a new piano starts without a glide.
PianoSynth::PianoSynth(float sample_rate)
    : sample_rate_(sample_rate), smooth_coef_(std::exp(-1.0f / (0.005f * sample_rate))) {
    constexpr std::array<double, 6> freq = {98, 196, 345, 540, 880, 1450};
    constexpr std::array<double, 6> q = {8, 10, 12, 15, 18, 20};
    constexpr std::array<double, 6> gain = {0.45, 0.55, 0.4, 0.3, 0.2, 0.12};
    for (size_t k = 0; k < 6; ++k) {
        const double w = 2.0 * std::numbers::pi * freq[k] / sample_rate;
        const double alpha = std::sin(w) / (2.0 * q[k]);
        mode_b0_[k] = static_cast<float>(gain[k] * alpha / (1.0 + alpha));
        mode_b2_[k] = -mode_b0_[k];
        modes_[k].a1 = static_cast<float>(-2.0 * std::cos(w) / (1.0 + alpha));
        modes_[k].a2 = static_cast<float>((1.0 - alpha) / (1.0 + alpha));
    }
    apply_params(p_);
    for (Smoothed* s : {&gain_db_, &board_size_, &tone_, &body_level_, &sympathetic_, &lp_cutoff_}) s->current = s->target;
    refresh_coefficients();
    made_ = {gain_db_.current, board_size_.current, tone_.current, body_level_.current, sympathetic_.current,
             lp_cutoff_.current};
}

void PianoSynth::restart() {
    // Every string silent and every voice free, as they were made; a voice's next note sets the
    // rest of it. The pedals up, the body's filters quiet, the gliding values where they started.
    for (auto& v : voices_) {
        // An idle voice can keep old string contents, because `begin` clears the strings before
        // its next note.
        if (v.active)
            for (auto& string : v.strings) string.clear();
        v.active = v.releasing = v.fading = v.pedal_held = v.pending = v.una_corda = false;
        v.age = 0;
        v.level = 1.0f;
        v.fade_count = 0;
    }
    for (auto& b : bank_) {
        b.string.clear();
        b.level = 0.0f;
        b.fade_count = 0;
        b.active = false;
        b.note = 0;
    }
    bank_open_ = false;
    shelf1_.s = shelf2_.s = 0.0f;
    for (auto& m : modes_) m.s1 = m.s2 = 0.0f;
    lowpass_.s1 = lowpass_.s2 = 0.0f;
    dc_ = dc_prev_ = 0.0f;
    sat_x_ = {};
    sat_y_ = {};
    z_prev_ = 0.0f;
    Smoothed* gliding[] = {&gain_db_, &board_size_, &tone_, &body_level_, &sympathetic_, &lp_cutoff_};
    // The order must match that of `made_` in the constructor. The targets and `p_` stay as they
    // are, so settings changed since then are glided to again.
    for (size_t k = 0; k < made_.size(); ++k) gliding[k]->current = made_[k];
    sustain_ = sostenuto_ = una_corda_ = false;
    sostenuto_held_ = {};
    refresh_coefficients();
}

// Only the targets of the gliding values move, so a state loaded during play doesn't jump. Hammer
// and string settings are read when a note begins, and sounding strings keep theirs.
void PianoSynth::apply_params(const PianoParams& p) {
    p_ = p;
    gain_db_.target = p.gain_db;
    board_size_.target = p.board_size;
    tone_.target = p.tone;
    body_level_.target = p.body_level;
    sympathetic_.target = p.sympathetic;
    lp_cutoff_.target = p.lp_cutoff;
}

// A gliding parameter sets both `p_` and its target, so a save in mid-glide stores the final
// value. Ids without a case are ignored.
void PianoSynth::set_param(uint32_t id, float v) {
    switch (id) {
        case 0: p_.hardness = v; break;
        case 1: p_.vel_to_hard = v; break;
        case 2: p_.strike_pos = std::clamp(v, 0.01f, 0.5f); break;
        case 3: p_.mass = v; break;
        case 10: p_.inharmonicity = v; break;
        case 11: p_.hi_damping = v; break;
        case 12: p_.decay_time = std::clamp(v, 0.1f, 25.0f); break;
        case 13: p_.unison_detune = v; break;
        case 14: p_.rel_damping = v; break;
        case 20: p_.board_size = board_size_.target = v; break;
        case 21: p_.tone = tone_.target = v; break;
        case 22: p_.body_level = body_level_.target = std::clamp(v, 0.0f, 1.0f); break;
        case 23: p_.mic_pos = v; break;
        case 24: p_.sympathetic = sympathetic_.target = std::clamp(v, 0.0f, 1.0f); break;
        case 25: p_.lp_cutoff = lp_cutoff_.target = std::clamp(v, 50.0f, 16000.0f); break;
        case 26: p_.lp_reso = std::clamp(v, 0.0f, 1.0f); break;
        case 30: p_.a4_freq = v; break;
        case 31: p_.stretch = v; break;
        case 40: p_.gain_db = gain_db_.target = std::clamp(v, -24.0f, 12.0f); break;
        case 41: p_.vel_curve = v; break;
        case 42:
            // `std::clamp` lets a NaN through, and converting that to an integer is undefined, so
            // a NaN leaves the old count. 12.6 gives 13 voices.
            if (!std::isnan(v)) p_.polyphony = static_cast<uint8_t>(std::clamp(std::round(v), 1.0f, 32.0f));
            break;
        default: break;
    }
}

std::vector<nodes::InstrumentParameter> PianoSynth::build_parameters() const { return physical::to_parameters(table); }

Result<std::vector<uint8_t>> PianoSynth::save_state() { return encode_state(p_); }

Status PianoSynth::load_state(std::vector<uint8_t> state) {
    auto decoded = decode_state(state);
    if (!decoded.ok()) return std::move(decoded).take_error();
    apply_params(decoded.value());
    return {};
}

Result<nodes::PreparedStatePtr> PianoSynth::prepare(std::span<const uint8_t> bytes) {
    auto decoded = decode_state(bytes);
    if (!decoded.ok()) return std::move(decoded).take_error();
    auto prepared = std::make_unique<PreparedPianoState>();
    prepared->params = decoded.value();
    return nodes::PreparedStatePtr(std::move(prepared));
}

// The old settings go back to the caller inside the same object, so nothing is allocated or freed
// here, and adopting it again undoes the change. An object of another type, or a null one, changes
// nothing and returns false.
bool PianoSynth::adopt_state(nodes::PreparedStatePtr& prepared) {
    auto* s = dynamic_cast<PreparedPianoState*>(prepared.get());
    if (s == nullptr) return false;
    const PianoParams old = p_;
    apply_params(s->params);
    s->params = old;
    return true;
}

// Works from the gliding values, except for the resonance, which is taken straight from `p_`. Only
// b0 and b2 of the modes are scaled, so their pitch and ring time stay put. With size 0.7 and tone
// 0.55, g0 is 1.16 and q about 1.42: the lowest mode is scaled by about 1.65 and the top two by
// about 0.97.
void PianoSynth::refresh_coefficients() {
    const float size = board_size_.current, tone = tone_.current;
    const float g0 = 0.8f * size + 0.6f;
    const float q = (0.6f * (1.0f - tone) + 1.0f) * (0.6f * size + 0.7f);
    const std::array<float, 6> scale = {g0 * q, 0.9f * g0 * q, g0, g0, (0.8f * tone + 0.4f) * g0, (0.8f * tone + 0.4f) * g0};
    for (size_t k = 0; k < 6; ++k) {
        modes_[k].b0 = mode_b0_[k] * scale[k];
        modes_[k].b2 = mode_b2_[k] * scale[k];
    }
    const float pi = std::numbers::pi_v<float>;
    // A low shelf: the gain is g at DC and 1 at the Nyquist frequency. At tone 0.55 the first
    // lifts by 3.8 dB and the second by 0.25 dB; above tone 0.6 the second cuts.
    auto shelf = [&](Shelf& s, float g_db, float hz) {
        const float g = std::pow(10.0f, g_db / 20.0f);
        const float k = std::tan(2.0f * pi * hz / sample_rate_);
        s.b0 = (g * k + 1.0f) / (k + 1.0f);
        s.b1 = (g * k - 1.0f) / (k + 1.0f);
        s.a1 = (k - 1.0f) / (k + 1.0f);
    };
    shelf(shelf1_, 4.0f * (1.0f - tone) + 2.0f, 400.0f * tone + 300.0f);
    shelf(shelf2_, 3.0f - 5.0f * tone, 800.0f);
    body_mix_ = 0.5f * body_level_.current;
    // The cutoff is held below the Nyquist frequency, where the filter formulas still work.
    // Resonance 0 to 1 gives a Q of 0.5 to 4.
    const double fc = std::clamp<double>(lp_cutoff_.current, 20.0, 0.45 * sample_rate_);
    const double qq = std::clamp<double>(3.5 * p_.lp_reso + 0.5, 0.3, 12.0);
    const double w = 2.0 * std::numbers::pi * fc / sample_rate_;
    const double alpha = std::sin(w) / (2.0 * qq);
    const double cw = std::cos(w);
    lowpass_.b0 = lowpass_.b2 = static_cast<float>((1.0 - cw) / 2.0 / (1.0 + alpha));
    lowpass_.b1 = static_cast<float>((1.0 - cw) / (1.0 + alpha));
    lowpass_.a1 = static_cast<float>(-2.0 * cw / (1.0 + alpha));
    lowpass_.a2 = static_cast<float>((1.0 - alpha) / (1.0 + alpha));
}

// Opens strings an octave, a twelfth and two octaves above the note and one octave below, within
// the keys 21 to 108. Note 60 asks for 72, 79, 84 and 48; note 100 gets only 88.
void PianoSynth::open_sympathetic(uint8_t n) {
    constexpr std::array<std::pair<int, float>, 4> pairs = {{{12, 1.0f}, {19, 0.6f}, {24, 0.4f}, {-12, 0.5f}}};
    for (auto [interval, gain] : pairs) {
        const int m = n + interval;
        if (m < 21 || m > 108) continue;
        SympatheticString* found = nullptr;
        for (auto& s : bank_)
            if (s.active && s.note == m) {
                found = &s;
                break;
            }
        if (found != nullptr) {
            // A string that already rings is shared and keeps its sound; clearing the count also
            // calls off a fade begun when the pedal went up.
            found->level = std::max(found->level, gain);
            found->fade_count = 0;
            continue;
        }
        SympatheticString* pick = nullptr;
        for (auto& s : bank_)
            if (!s.active) {
                pick = &s;
                break;
            }
        if (pick == nullptr) {
            pick = &bank_[0];
            for (auto& s : bank_)
                if (s.level < pick->level) pick = &s;
            // With the bank full, the string of lowest level gives way, but only to a stronger
            // one. A tie keeps the old string.
            if (!(gain > pick->level)) continue;
        }
        pick->string.clear();
        pick->string.mic = 0.15f;
        pick->string.strike = 0.12f;
        pick->string.set_frequency(tuned_frequency(p_, m), m, 0.005f, 0.3f, 8.0f, sample_rate_);
        pick->note = static_cast<uint8_t>(m);
        pick->level = gain;
        pick->active = true;
        pick->fade_count = 0;
    }
}

void PianoSynth::controller(uint8_t cc, uint8_t value) {
    const bool down = value > 63;
    // Only a change of state counts, so a pedal that sends many values while down doesn't open the
    // strings again.
    if (cc == 64 && down != sustain_) {
        sustain_ = down;
        if (down) {
            bank_open_ = true;
            for (auto& v : voices_)
                if (v.active && !v.releasing) open_sympathetic(v.note);
        } else {
            if (bank_open_) {
                bank_open_ = false;
                for (auto& s : bank_)
                    if (s.active) s.fade_count = 128;
            }
            for (auto& v : voices_) {
                if (!v.active || !v.pedal_held) continue;
                // `pedal_held` stays set here, so that lifting the sostenuto pedal can release the
                // voice later.
                if (sostenuto_ && sostenuto_held_[v.note]) continue;
                v.pedal_held = false;
                v.release(p_.rel_damping);
            }
        }
    } else if (cc == 66 && down != sostenuto_) {
        sostenuto_ = down;
        if (down) {
            // Takes the notes sounding at this moment, including those held by the sustain pedal;
            // later notes aren't caught.
            for (auto& v : voices_)
                if (v.active && !v.releasing) sostenuto_held_[v.note] = true;
        } else {
            // With the sustain pedal still down the voices keep `pedal_held`, and its lifting
            // releases them. Keys still pressed have no such flag and sound on.
            if (!sustain_)
                for (auto& v : voices_)
                    if (v.active && v.pedal_held && sostenuto_held_[v.note]) {
                        v.pedal_held = false;
                        v.release(p_.rel_damping);
                    }
            sostenuto_held_.fill(false);
        }
    } else if (cc == 67) {
        una_corda_ = down;
    } else if (cc == 120 || cc == 123) {
        for (auto& v : voices_)
            if (v.active) {
                v.pedal_held = false;
                v.release(p_.rel_damping);
            }
    }
}

// Takes the first free voice, then the releasing voice of lowest level, then the oldest. A lower
// polyphony only narrows this choice: voices beyond the count play to their end.
void PianoSynth::note_on(uint8_t n, uint8_t velocity) {
    if (sustain_) open_sympathetic(n);
    const size_t count = std::clamp<size_t>(p_.polyphony, 1, voice_count);
    size_t pick = count;
    for (size_t i = 0; i < count && pick == count; ++i)
        if (!voices_[i].active) pick = i;
    if (pick == count) {
        for (size_t i = 0; i < count; ++i)
            if (voices_[i].releasing && (pick == count || voices_[i].level < voices_[pick].level)) pick = i;
    }
    if (pick == count) {
        pick = 0;
        for (size_t i = 1; i < count; ++i)
            if (voices_[i].age > voices_[pick].age) pick = i;
    }
    // Must come before `start`, whose `begin` reads the flag and doesn't set it.
    voices_[pick].una_corda = una_corda_;
    voices_[pick].start(n, velocity, p_, tuned_frequency(p_, n), sample_rate_);
}

void PianoSynth::note_off(uint8_t n) {
    for (auto& v : voices_) {
        if (!v.active || v.note != n || v.releasing) continue;
        // A held voice is only marked, and `controller` releases it when the last pedal holding it
        // goes up.
        if (sustain_ || (sostenuto_ && sostenuto_held_[n])) v.pedal_held = true;
        else v.release(p_.rel_damping);
    }
}

float PianoSynth::render_frame(float sum) {
    float symp = 0.0f;
    // Ringing strings are ticked four at a time, so that their filter chains overlap.
    std::array<dsp::waveguide::PianoString*, 4> group{};
    std::array<float, 4> drive{}, gains{}, out{};
    size_t grouped = 0;
    for (auto& s : bank_) {
        if (!s.active) continue;
        // The fade runs from 127/128 down to 0 over 128 frames, with no drive from the voices, and
        // then frees the string.
        if (s.fade_count > 0) {
            --s.fade_count;
            symp += s.string.tick(0.0f) * (static_cast<float>(s.fade_count) / 128.0f) * s.level;
            if (s.fade_count == 0) s.active = false;
        } else if (bank_open_) {
            group[grouped] = &s.string;
            drive[grouped] = s.level * sum * 0.15f;
            gains[grouped] = s.level;
            if (++grouped == group.size()) {
                dsp::waveguide::PianoString::tick_group<4>(group, drive, out);
                for (size_t k = 0; k < 4; ++k) symp += out[k] * gains[k];
                grouped = 0;
            }
        }
    }
    // The one to three strings left over from the groups of four.
    for (size_t k = 0; k < grouped; ++k) symp += group[k]->tick(drive[k]) * gains[k];
    const float x = sum + sympathetic_.current * symp * 0.6f;
    float board = 0.0f;
    for (auto& m : modes_) board += m.run(x);
    const float y1 = shelf1_.run(board);
    // A DC blocker: it passes changes and lets a constant offset die away.
    dc_ = 0.998f * dc_ + (y1 - dc_prev_);
    if (std::fabs(dc_) <= 1e-15f) dc_ = 0.0f;
    dc_prev_ = y1;
    const float m = dc_ * body_mix_ + x * (1.0f - body_mix_);
    const float z = lowpass_.run(shelf2_.run(m)) * std::pow(10.0f, gain_db_.current / 20.0f);
    // Saturation at twice the frame rate: the midpoint between the last two samples is shaped as
    // well as the sample itself, which reduces aliasing.
    const float u = std::tanh(0.5f * (z_prev_ + z));
    const float t = std::tanh(z);
    z_prev_ = z;
    constexpr std::array<float, 3> a = {0.0694f, 0.2467f, 0.4599f};
    // Three first-order all-pass sections. Averaged with the direct path they form the low-pass
    // that returns to the frame rate. The midpoint must go through first, in time order; its
    // output is dropped, but it moves the filter states on.
    auto cascade = [&](float s) {
        for (size_t k = 0; k < 3; ++k) {
            const float y = a[k] * (s - sat_y_[k]) + sat_x_[k];
            sat_x_[k] = s;
            sat_y_[k] = flush(y);
            s = y;
        }
        return s;
    };
    (void)cascade(u);
    return 0.5f * (t + cascade(t));
}

void PianoSynth::process(const nodes::ProcessArgs& a) {
    // Modulated values come second, so they win over a change to the same id.
    for (const auto& p : a.param_changes) set_param(p.id, static_cast<float>(p.value));
    for (const auto& p : a.modulated) set_param(p.id, p.value);
    const size_t frames = a.buffer.size() / 2;
    // Also keeps `last` below from wrapping around.
    if (frames == 0) return;
    physical::EventCursor notes(a.events, frames);
    size_t cc = 0;
    const size_t last = frames - 1;
    // The voices never read what the smoothers or the body do, and change only through events:
    // between two event frames each voice renders its stretch in one go, summed per frame in
    // voice order as a frame at a time would.
    constexpr size_t kStretch = 64;
    std::array<float, kStretch> voice_out, sum;
    for (size_t i = 0; i < frames;) {
        // Controllers before notes; one past the block is taken at its last frame.
        while (cc < a.controllers.size() && std::min<size_t>(a.controllers[cc].offset, last) <= i) {
            controller(a.controllers[cc].cc, a.controllers[cc].value);
            ++cc;
        }
        notes.consume(i, [&](const core::BlockEvent& e) {
            if (e.velocity > 0) note_on(e.key, e.velocity);
            else note_off(e.key);
        });
        // The stretch ends at the nearest of 64 frames, the next controller and the next note, so
        // events act on their exact frame. With a note at 30 and a controller at 100 in a block of
        // 128, the stretches are 0-30, 30-94, 94-100 and 100-128.
        size_t end = std::min(frames, i + kStretch);
        if (cc < a.controllers.size()) end = std::min(end, std::max(std::min<size_t>(a.controllers[cc].offset, last), i + 1));
        for (const auto& e : a.events)
            if (e.kind != core::block_event_not_a_note && std::min<size_t>(e.offset, last) > i)
                end = std::min<size_t>(end, std::min<size_t>(e.offset, last));
        const size_t n = end - i;
        std::fill_n(sum.begin(), n, 0.0f);
        for (auto& v : voices_) {
            v.render(p_, voice_out.data(), n);
            for (size_t k = 0; k < n; ++k) sum[k] += voice_out[k];
        }
        for (size_t k = 0; k < n; ++k) {
            for (Smoothed* s : {&gain_db_, &board_size_, &tone_, &body_level_, &sympathetic_, &lp_cutoff_}) s->step(smooth_coef_);
            // The filters follow the glides in steps of 32 frames, as the sines and powers are too
            // costly per frame. Frame 0 of a block is among them, so new settings act at once.
            if ((i + k) % 32 == 0) refresh_coefficients();
            const float out = render_frame(sum[k]);
            a.buffer[2 * (i + k)] = out;
            a.buffer[2 * (i + k) + 1] = out;
        }
        i = end;
    }
}

}  // namespace plix::synths::piano
