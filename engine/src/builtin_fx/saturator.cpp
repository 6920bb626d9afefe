/*
 * Distorts an interleaved stereo buffer in place along one of two routes. Tape, Tube, Hard and
 * Soft run through run_smooth, which limits aliasing by averaging the curve between neighbouring
 * samples; Fold runs through run_fold, which folds between half-band filters. Both step the same
 * gain smoothers once a frame and feed the same dry ring. The previous input and its
 * antiderivative are a pair, and must be stored or cleared together.
 */
#include "builtin_fx/saturator.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace plix::builtin_fx {

namespace {

// The two add up to 0.25, which gives both half-band filters a gain of one for a constant signal.
constexpr float kA = 0.06291427f, kB = 0.18708573f;

// The plain curves. Tube is lopsided, approaching 1 above zero and -0.6 below; Soft meets its
// plateau at 1 - 1/3 = 2/3. Tape takes the default branch.
float curve(std::uint8_t type, float u) {
    switch (type) {
        case SaturatorEffect::Tube: return u >= 0.0f ? 1.0f - std::exp(-u) : -0.6f * (1.0f - std::exp(u));
        case SaturatorEffect::Hard: return std::clamp(u, -1.0f, 1.0f);
        case SaturatorEffect::Soft:
            return std::fabs(u) <= 1.0f ? u - u * u * u / 3.0f : (u > 0.0f ? 2.0f / 3.0f : -2.0f / 3.0f);
        default: return std::tanh(u);
    }
}

// The antiderivative of the Hard and Soft curves.
float antiderivative(std::uint8_t type, float u) {
    // The constants make the pieces meet at 1, where Hard gives 0.5 and Soft 5/12 from either
    // side. A gap there would show up as a spike in the averaged slope.
    const float a = std::fabs(u);
    switch (type) {
        case SaturatorEffect::Hard: return a <= 1.0f ? 0.5f * u * u : a - 0.5f;
        default: return a <= 1.0f ? u * u * (0.5f - u * u / 12.0f) : a * (2.0f / 3.0f) - 0.25f;
    }
}

// Tape and Tube in double: their antiderivatives are a small value riding on a large one (ln 2
// for Tape, 1 for Tube), so in float the difference of two neighbouring values cancels on quiet
// signals and the averaged slope turns to noise.
bool needs_double(std::uint8_t type) { return type == SaturatorEffect::Tape || type == SaturatorEffect::Tube; }

double antiderivative_double(std::uint8_t type, double u) {
    // Both Tube branches give 1 at zero; the 0.4 is there to join them.
    if (type == SaturatorEffect::Tube) return u >= 0.0 ? u + std::exp(-u) : 0.6 * (std::exp(u) - u) + 0.4;
    const double a = std::fabs(u);
    constexpr double ln2 = 0.69314718055994530942;
    // This is ln(cosh u) written so that large inputs cannot overflow. Beyond 20 the logarithm
    // term is too small to matter in double.
    return a > 20.0 ? a - ln2 : std::log1p(std::exp(-2.0 * a)) + a - ln2;
}

// The value that belongs to a cleared u_prev_. Had Tube started from 0 instead of 1, a first u of
// 0.01 would give a slope of about 100.
float antiderivative_at_zero(std::uint8_t type) { return type == SaturatorEffect::Tube ? 1.0f : 0.0f; }

float fold(float v) {
    if (!std::isfinite(v)) return 0.0f;
    // Reflects at both limits: 3.5 becomes -1.5 and then -0.5 in one pass. A pass takes 4 off a
    // large positive value, and whatever is still outside after 16 passes is clamped.
    for (int pass = 0; pass < 16 && std::fabs(v) > 1.0f; ++pass) {
        if (v > 1.0f) v = 2.0f - v;
        if (v < -1.0f) v = -2.0f - v;
    }
    return std::clamp(v, -1.0f, 1.0f);
}

// One half-band interpolation output between the two middle values of (x_n, x_n-1, x_n-2, x_n-3).
float halfway(float x0, const std::array<float, 3>& h) { return 2.0f * (kB * (h[0] + h[1]) + kA * (x0 + h[2])); }
// One half-band decimation output: the centre value one frame back and the odd taps around it.
float decimated(float centre1, float x0, const std::array<float, 3>& h) {
    return 0.5f * centre1 + kB * (h[0] + h[1]) + kA * (x0 + h[2]);
}
// Newest first. The filters take the current value separately, so it is pushed after they have
// read the history.
void push(std::array<float, 3>& h, float x) {
    h[2] = h[1];
    h[1] = h[0];
    h[0] = x;
}

}  // namespace

// Turns one driven sample into four values, folds each, and filters them back to one. The midpoint
// filters lag 1.5 frames each, which puts V 3 frames back, and the two decimation steps read
// centres one frame older: 3 + 1 + 1 = 5 frames, the delay given to the dry signal.
float SaturatorEffect::FoldChannel::run(float u_n) {
    const float m_n = halfway(u_n, u), p_n = u[0];
    push(u, u_n);
    const float v_n = halfway(m_n, m), w_n = m[0];
    push(m, m_n);
    const float x_n = halfway(p_n, p), y_n = p[0];
    push(p, p_n);
    const float V = fold(v_n), W = fold(w_n), X = fold(x_n), Y = fold(y_n);
    // Reads last frame's centres, so v1 and x1 may be overwritten only after this line. The same
    // holds for m_out1 below.
    const float M = decimated(v1, W, w), P = decimated(x1, Y, y);
    v1 = V;
    x1 = X;
    push(w, W);
    push(y, Y);
    const float out = decimated(m_out1, P, p_out);
    m_out1 = M;
    push(p_out, P);
    return out;
}

std::span<const nodes::ParamDescriptor> SaturatorEffect::table() {
    static const std::vector<nodes::ParamDescriptor> rows = {
        {"Drive", "dB", "Tone", 0, 0.0f, 36.0f, 6.0f},
        {"Type", "", "Tone", 1, 0.0f, 4.0f, 0.0f},
        {"Mix", "%", "Tone", 2, 0.0f, 1.0f, 1.0f},
        {"Output", "dB", "Tone", 3, -24.0f, 6.0f, 0.0f},
    };
    return rows;
}

void SaturatorEffect::step_smoothers() {
    for (Smoothed* s : {&drive_, &output_, &mix_s_}) s->current += (s->target - s->current) * coef_;
}

// Swaps the new sample for the one stored kFoldLatency frames ago. The caller advances dry_pos_
// once both channels are done, because they share it.
float SaturatorEffect::delayed_dry(int c, float x) {
    float& slot = dry_[c][dry_pos_];
    const float old = slot;
    slot = x;
    return old;
}

void SaturatorEffect::process(std::span<float> buffer, std::size_t frames, float sr) {
    if (std::fabs(cached_rate_ - sr) > 0.5f) {
        // A 5 ms glide, about 0.00416 per frame at 48000 Hz. On a rate change the smoothers also
        // jump to their values instead of gliding on.
        coef_ = 1.0f - std::exp(-1.0f / std::max(0.005f * sr, 1.0f));
        cached_rate_ = sr;
        drive_.current = std::pow(10.0f, drive_db_ / 20.0f);
        output_.current = std::pow(10.0f, output_db_ / 20.0f);
        mix_s_.current = mix_;
    }
    // The smoothers work on linear gain, so decibels are converted here: 6 dB is a factor of about
    // 1.995.
    drive_.target = std::pow(10.0f, drive_db_ / 20.0f);
    output_.target = std::pow(10.0f, output_db_ / 20.0f);
    mix_s_.target = mix_;
    if (type_ == Fold)
        run_fold(buffer.data(), frames);
    else
        run_smooth(buffer.data(), frames);
}

void SaturatorEffect::run_smooth(float* buf, std::size_t frames) {
    for (std::size_t i = 0; i < frames; ++i) {
        step_smoothers();
        for (int c = 0; c < 2; ++c) {
            float& sample = buf[2 * i + c];
            // A NaN or infinity would stay in the histories and spoil later frames, so it enters
            // as silence.
            const float x = std::isfinite(sample) ? sample : 0.0f;
            delayed_dry(c, x);  // keeps the fold path's dry history current
            const float u = drive_.current * x;
            // The output is the curve's mean over the step from the last input to this one. For
            // Hard, going from 0.5 to 1.5 gives (1.0 - 0.125) / 1 = 0.875, where the plain curve
            // would give 1. For steps of 1e-5 or less the division is too inexact, so the curve is
            // read at the midpoint.
            const float du = u - u_prev_[c];
            float y;
            double F;
            if (needs_double(type_)) {
                F = antiderivative_double(type_, u);
                y = std::fabs(du) > 1e-5f ? static_cast<float>((F - f_prev_[c]) / (double{u} - double{u_prev_[c]}))
                                          : curve(type_, 0.5f * (u + u_prev_[c]));
            } else {
                // Hard and Soft are exact in float: their antiderivatives start at 0.
                const float Ff = antiderivative(type_, u);
                y = std::fabs(du) > 1e-5f ? (Ff - static_cast<float>(f_prev_[c])) / du
                                          : curve(type_, 0.5f * (u + u_prev_[c]));
                F = Ff;
            }
            u_prev_[c] = u;
            f_prev_[c] = F;
            sample = (1.0f - mix_s_.current) * x + mix_s_.current * (output_.current * y);
        }
        dry_pos_ = (dry_pos_ + 1) % kFoldLatency;
    }
}

void SaturatorEffect::run_fold(float* buf, std::size_t frames) {
    for (std::size_t i = 0; i < frames; ++i) {
        step_smoothers();
        for (int c = 0; c < 2; ++c) {
            float& sample = buf[2 * i + c];
            const float x = std::isfinite(sample) ? sample : 0.0f;
            const float y = fold_[c].run(drive_.current * x);
            // The wet signal left the resampling 5 frames late; the dry share waits as long.
            const float dry = delayed_dry(c, x);
            sample = (1.0f - mix_s_.current) * dry + mix_s_.current * (output_.current * y);
        }
        dry_pos_ = (dry_pos_ + 1) % kFoldLatency;
    }
}

void SaturatorEffect::reset() {
    fold_ = {};
    dry_ = {};
    dry_pos_ = 0;
    u_prev_ = {};
    // Has to follow the current type, as the antiderivatives do not share one value at zero.
    f_prev_.fill(antiderivative_at_zero(type_));
}

void SaturatorEffect::select_type(float value) {
    std::uint8_t t = Tape;
    // Fractions are cut off, so 2.9 selects 2; NaN and values outside 1 to 5 select Tape.
    if (value >= 1.0f && value < 5.0f) t = static_cast<std::uint8_t>(value);
    // Repeating the present type leaves the histories alone, so steady automation causes no break
    // in the sound.
    if (t == type_) return;
    type_ = t;
    u_prev_ = {};
    // The stored antiderivative came from the old curve, and subtracting it from the new curve's
    // would give a false jump.
    f_prev_.fill(antiderivative_at_zero(type_));
}

void SaturatorEffect::set_param(std::size_t index, float value) {
    switch (index) {
        case 0:
            drive_db_ = std::clamp(value, 0.0f, 36.0f);
            // Sets current as well as target, so the value applies in full from the next frame.
            drive_.current = drive_.target = std::pow(10.0f, drive_db_ / 20.0f);
            break;
        case 1: select_type(value); break;
        case 2: mix_ = mix_s_.current = mix_s_.target = std::clamp(value, 0.0f, 1.0f); break;
        case 3:
            output_db_ = std::clamp(value, -24.0f, 6.0f);
            output_.current = output_.target = std::pow(10.0f, output_db_ / 20.0f);
            break;
        default: break;
    }
}

float SaturatorEffect::get_param(std::size_t index) const {
    switch (index) {
        case 0: return drive_db_;
        case 1: return static_cast<float>(type_);
        case 2: return mix_;
        case 3: return output_db_;
        default: return 0.0f;
    }
}

nodes::EffectState SaturatorEffect::get_state() const {
    // Saves the values as set, in decibels, not the gliding gains.
    return {FxKind{model::FxKind::Saturator}, {drive_db_, static_cast<float>(type_), mix_, output_db_}, bypassed_};
}

// Only the targets move: a panel edit glides, where automation jumps.
void SaturatorEffect::set_value(std::size_t index, float value) {
    switch (index) {
        case 0:
            drive_db_ = std::clamp(value, 0.0f, 36.0f);
            drive_.target = std::pow(10.0f, drive_db_ / 20.0f);
            break;
        case 1: select_type(value); break;
        case 2: mix_s_.target = mix_ = std::clamp(value, 0.0f, 1.0f); break;
        case 3:
            output_db_ = std::clamp(value, -24.0f, 6.0f);
            output_.target = std::pow(10.0f, output_db_ / 20.0f);
            break;
        default: break;
    }
}

void SaturatorEffect::load_state(const nodes::EffectState& state) {
    bypassed_ = state.bypassed;
    const auto& v = state.values;
    // A short list changes just the bypass flag. A full one goes through set_value, so loaded
    // gains and mix glide in.
    if (v.size() < 4) return;
    for (std::size_t i = 0; i < 4; ++i) set_value(i, v[i]);
}

}  // namespace plix::builtin_fx
