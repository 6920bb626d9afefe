/*
 * Filters interleaved stereo audio in nested steps: process smooths the settings and derives
 * coefficients, frame_step adds the dry delay, resampling and mix around one frame, block_step
 * applies the drive, and model_step runs the chosen kernel. set_param stores targets, and smoothed
 * copies chase them while audio runs, until reset makes both equal. Each channel owns its filter
 * memories, while the smoothed settings, the dry write position and the dither counter are shared
 * by both. The rate passed down is the one the kernels really run at, so with oversampling it is
 * two or four times the engine's.
 */
#include "builtin_fx/filter.hpp"
#include "builtin_fx/new_state_defaults.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <vector>

namespace plix::builtin_fx {

namespace {

using filter::FilterCurve;
using filter::FilterMode;
using filter::FilterModel;

// The seven-tap halfband of the filter's oversampling stages: c0, 0, c1, 0.5, c1, 0, c0.
constexpr HalfbandTaps<1> kTaps{0.06291427f, 0.18708573f};

constexpr double kPi = 3.14159265358979323846;

// Truncation toward zero with saturation; negatives and NaN give 0.
std::uint64_t whole(float v) {
    // Written as a negated test because NaN fails every comparison and must also end up as 0. A
    // positive value loses its fraction: 2.9 gives 2.
    if (!(v > 0.0f)) return 0;
    // The literal is 2^64, the first float that does not fit; converting it or anything larger
    // would be undefined behaviour.
    if (v >= 18446744073709551616.0f) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}
// NaN fails the first comparison and comes out as lo, so a setting stored through this function is
// never NaN. std::clamp would not give that guarantee.
float clampf(float v, float lo, float hi) { return v >= lo ? (v <= hi ? v : hi) : lo; }

}  // namespace

FilterEffect::FilterEffect(float sample_rate) { derive_rate(sample_rate); }

std::span<const nodes::ParamDescriptor> FilterEffect::table() {
    // Built once, on the first call, so the returned span stays valid. Each row's index must match
    // the cases in set_param and get_param. The FilterEffect constructor must not call table(),
    // since that would re-enter the initialization of this static.
    static const std::vector<nodes::ParamDescriptor> rows = with_new_state_defaults({
        {"Cutoff", "Hz", "Tone", 0, 20.0f, 20000.0f, 1000.0f},   {"Resonance", "%", "Tone", 1, 0.0f, 1.0f, 0.0f},
        {"Mode", "", "Tone", 2, 0.0f, 5.0f, 0.0f},               {"Slope", "", "Tone", 3, 0.0f, 2.0f, 0.0f},
        {"Drive", "dB", "Tone", 4, 0.0f, 24.0f, 0.0f},           {"Mix", "%", "Tone", 5, 0.0f, 1.0f, 1.0f},
        {"Model", "", "Character", 6, 0.0f, 10.0f, 0.0f},        {"Curve", "", "Character", 7, 0.0f, 6.0f, 0.0f},
        {"Oversample", "", "Quality", 8, 0.0f, 2.0f, 0.0f},      {"FB Drive", "", "Character", 9, 0.0f, 1.0f, 0.0f},
        {"Subtype", "", "Character", 10, 0.0f, 15.0f, 0.0f},
    }, FilterEffect(48000.0f));
    return rows;
}

uint32_t FilterEffect::latency_samples() const {
    // The halfband pairs delay the wet signal by 3 frames at 2x and 4 frames at 4x; the dry share
    // is delayed to match.
    return oversample_ == 1 ? 3u : oversample_ == 2 ? 4u : 0u;
}

void FilterEffect::derive_rate(float fs) {
    const double r = fs;
    // One-pole smoothing with a time constant of 5 ms: at 48 kHz each frame covers 1 -
    // exp(-1/240), about 0.0042, of the remaining distance to the target.
    smoothing_coef_ = static_cast<float>(1.0 - std::exp(-1.0 / (0.005 * r)));
    // Poles of the high-pass at 80 Hz before the filter and the low-pass at 18 kHz after it, about
    // 0.9896 and 0.0948 at 48 kHz. The 0.49 limit keeps both corners below half the rate when the
    // rate is low.
    hp_coef_ = static_cast<float>(std::exp(-2.0 * kPi * std::min(0.49 * r, 80.0) / r));
    lp_coef_ = static_cast<float>(std::exp(-2.0 * kPi * std::min(0.49 * r, 18000.0) / r));
    last_rate_ = fs;
}

FilterEffect::Coefs FilterEffect::coefficients(float cutoff, float resonance, float rate) {
    // Damping, the inverse of Q: resonance 0 gives k = 2 (Q 0.5) and resonance 1 gives k = 0.04 (Q
    // 25).
    const double k = 1.0 / (24.5 * static_cast<double>(resonance) + 0.5);
    // The tangent pre-warps the cutoff for the trapezoidal integrators and grows without limit
    // towards half the rate, hence the bound at 0.49. For 1000 Hz at 48 kHz, g is about 0.0655.
    const double g = std::tan(kPi * std::min(0.49 * rate, std::max(20.0, static_cast<double>(cutoff))) / rate);
    // Solves the stage's feedback within the same sample, so kernels multiply by a instead of
    // iterating. With g = 0.0655 and k = 2, a is about 0.0577.
    const double a = g / (1.0 + g * (g + k));
    return {static_cast<float>(g), static_cast<float>(a), static_cast<float>(k + g)};
}

float FilterEffect::model_step(Channel& ch, float x, const Coefs& k, unsigned passes, float rate, float J, float I,
                               bool negative) {
    const auto mode = static_cast<FilterMode>(mode_);
    const auto curve = static_cast<FilterCurve>(curve_);
    switch (static_cast<FilterModel>(model_)) {
        case FilterModel::Clean:
        case FilterModel::Ladder:
        case FilterModel::Diode:
            // Each pass filters the previous pass's output with its own record. Four passes use up
            // the four records in Channel::svf, so a steeper slope would need a larger array.
            // model_ doubles as the kernel's character, which works because these three models are
            // numbered 0 to 2.
            for (unsigned j = 0; j < passes; ++j) x = filter::kernel_b(ch.svf[j], mode, model_, curve, x, k.g, k.a, k.k_plus_g, J);
            return x;
        case FilterModel::CutWrp:
            for (unsigned j = 0; j < passes; ++j) x = filter::cut_warp_step(ch.svf[j], mode, curve, x, k.g, resonance_s_, I, J);
            return x;
        case FilterModel::ResWrp:
            for (unsigned j = 0; j < passes; ++j) x = filter::res_warp_step(ch.svf[j], mode, curve, x, k.g, resonance_s_, I, J);
            return x;
        case FilterModel::Moog:
            for (unsigned j = 0; j < passes; ++j) x = filter::kernel_c(ch.ladder, mode, curve, x, k.g, resonance_s_, J);
            return x;
        case FilterModel::VintLad:
            for (unsigned j = 0; j < passes; ++j) x = filter::kernel_e(ch.ladder, mode, curve, x, k.g, resonance_s_, J);
            return x;
        case FilterModel::K35:
            for (unsigned j = 0; j < passes; ++j) x = filter::k35_step(ch.k35, mode, curve, x, k.g, resonance_s_, J);
            return x;
        case FilterModel::OBXd:
            for (unsigned j = 0; j < passes; ++j) x = filter::obxd_step(ch.obxd, mode, x, k.g, k.a, k.k_plus_g, I);
            return x;
        case FilterModel::Comb: {
            // The comb is tuned by delay, one cutoff period in samples at the running rate: 1000
            // Hz is 48 samples at 48 kHz and 192 at 4x. The floor of 20 Hz prevents division by
            // zero and limits the delay to 9600 samples at 192 kHz, which fits the 16384 cells.
            const float delay = rate / std::max(cutoff_s_, 20.0f);
            for (unsigned j = 0; j < passes; ++j) x = filter::kernel_d(ch.comb, negative, x, delay, resonance_s_);
            return x;
        }
        // Sample and hold runs once per sample, whatever the slope, and uses the cutoff as its
        // hold rate.
        default: return filter::sample_hold_step(ch.hold, x, cutoff_s_, rate);
    }
}

void FilterEffect::block_step(float& l, float& r, const Coefs& k, unsigned passes, float rate) {
    const float gd = drive_gain_s_;
    l *= gd;
    r *= gd;
    // J is the shaping amount for the kernels: the gain above unity plus the feedback drive. 6 dB
    // of drive gives a gain of 1.995 and so J = 0.995 when the feedback drive is 0. The max keeps
    // J from turning negative while the smoothed gain is below 1.
    const float J = std::max(gd - 1.0f, 0.0f) + fb_drive_s_;
    const float I = std::min(1.0f, static_cast<float>(subtype_) / 15.0f);
    const bool negative = subtype_ != 0;
    l = model_step(ch_[0], l, k, passes, rate, J, I, negative);
    r = model_step(ch_[1], r, k, passes, rate, J, I, negative);
    // The clean model without drive skips the clipper, which would otherwise colour a filter meant
    // to stay linear.
    if (model_ != 0 || gd > 1.001f || fb_drive_s_ > 0.01f) {
        l = filter::soft_clip(l);
        r = filter::soft_clip(r);
    }
}

void FilterEffect::frame_step(float* frame, const Coefs& k, unsigned passes, float rate, bool character) {
    // The dry pair waits as long as the wet one spends in the resampling stages.
    const std::size_t lag = latency_samples();
    auto& dry_l = ch_[0].dry;
    auto& dry_r = ch_[1].dry;
    dry_l[dry_pos_] = frame[0];
    dry_r[dry_pos_] = frame[1];
    // The write comes first, so a lag of 0 reads the current frame back. Adding the size before
    // subtracting keeps the unsigned index from wrapping: position 1 with lag 3 reads cell 6. The
    // lag must stay below the 8 cells.
    const std::size_t read = (dry_pos_ + dry_l.size() - lag) % dry_l.size();
    const float dl = dry_l[read], dr = dry_r[read];
    dry_pos_ = (dry_pos_ + 1) % dry_l.size();

    float in[2] = {frame[0], frame[1]};
    if (character) {
        for (std::size_t c = 0; c < 2; ++c) {
            float& h = ch_[c].pre_hp;
            // pre_hp holds a one-pole low-pass of the input; subtracting it leaves the high-passed
            // signal.
            h = filter::flush(in[c] + hp_coef_ * (h - in[c]));
            in[c] -= h;
        }
    }
    // An inaudible offset that changes sign every 16 frames keeps the recursive states from
    // decaying into denormal numbers, which are slow to compute on many processors.
    const float dither = (dither_counter_ & 16u) ? 1e-8f : -1e-8f;
    ++dither_counter_;
    float l = in[0] + dither, r = in[1] + dither;
    if (oversample_ == 0) {
        block_step(l, r, k, passes, rate);
    } else if (oversample_ == 1) {
        float ul[2], ur[2];
        ch_[0].up1.push(kTaps, l, ul[0], ul[1]);
        ch_[1].up1.push(kTaps, r, ur[0], ur[1]);
        // Samples must run in time order because each block_step advances the filter state; the
        // same holds for the four samples at 4x.
        for (std::size_t s = 0; s < 2; ++s) block_step(ul[s], ur[s], k, passes, rate);
        l = ch_[0].down2x.push(kTaps, ul[0], ul[1]);
        r = ch_[1].down2x.push(kTaps, ur[0], ur[1]);
    } else {
        float ul[2], ur[2], wl[4], wr[4];
        ch_[0].up1.push(kTaps, l, ul[0], ul[1]);
        ch_[1].up1.push(kTaps, r, ur[0], ur[1]);
        for (std::size_t s = 0; s < 2; ++s) {
            ch_[0].up2.push(kTaps, ul[s], wl[2 * s], wl[2 * s + 1]);
            ch_[1].up2.push(kTaps, ur[s], wr[2 * s], wr[2 * s + 1]);
        }
        for (std::size_t s = 0; s < 4; ++s) block_step(wl[s], wr[s], k, passes, rate);
        for (std::size_t s = 0; s < 2; ++s) {
            ul[s] = ch_[0].down2.push(kTaps, wl[2 * s], wl[2 * s + 1]);
            ur[s] = ch_[1].down2.push(kTaps, wr[2 * s], wr[2 * s + 1]);
        }
        // The stages are undone in reverse: down2 takes four samples to two, then down1 takes two
        // to one. Each keeps its own history, so no two stages may share an object.
        l = ch_[0].down1.push(kTaps, ul[0], ul[1]);
        r = ch_[1].down1.push(kTaps, ur[0], ur[1]);
    }
    float wet[2] = {l, r};
    if (character) {
        for (std::size_t c = 0; c < 2; ++c) {
            float& q = ch_[c].post_lp;
            q = filter::flush(wet[c] + lp_coef_ * (q - wet[c]));
            wet[c] = q;
        }
    }
    frame[0] = dl * (1.0f - mix_s_) + wet[0] * mix_s_;
    frame[1] = dr * (1.0f - mix_s_) + wet[1] * mix_s_;
}

void FilterEffect::process(std::span<float> buffer, std::size_t frames, float fs) {
    if (std::fabs(last_rate_ - fs) > 1.0f) derive_rate(fs);
    // A pass adds 12 dB per octave, so the slope settings 0, 1 and 2 stand for 12, 24 and 48 dB.
    const unsigned passes = slope_ == 0 ? 1 : slope_ == 1 ? 2 : 4;
    const float drive_target = std::pow(10.0f, drive_db_ / 20.0f);
    const bool character = drive_db_ > 0.5f || fb_drive_ > 0.01f || model_ != 0;
    const float fi = fs * (oversample_ == 0 ? 1.0f : oversample_ == 1 ? 2.0f : 4.0f);
    // Evaluated once per block. A cutoff jump of 1000 Hz needs about 7.6 time constants, 38 ms, to
    // come within 0.5 Hz. Oversampling is excluded because this branch passes the plain rate down,
    // which would mistune the kernels at 2x or 4x.
    const bool settled = std::fabs(cutoff_s_ - cutoff_) < 0.5f && std::fabs(resonance_s_ - resonance_) < 1e-4f &&
                         std::fabs(drive_gain_s_ - drive_target) < 1e-4f && std::fabs(mix_s_ - mix_) < 1e-4f &&
                         oversample_ == 0 && std::fabs(fb_drive_s_ - fb_drive_) < 1e-4f;
    float* p = buffer.data();
    if (settled) {
        const Coefs k = coefficients(cutoff_, resonance_, fs);
        for (std::size_t f = 0; f < frames; ++f) frame_step(p + 2 * f, k, passes, fs, character);
        return;
    }
    const float c = smoothing_coef_;
    for (std::size_t f = 0; f < frames; ++f) {
        cutoff_s_ += c * (cutoff_ - cutoff_s_);
        resonance_s_ += c * (resonance_ - resonance_s_);
        drive_gain_s_ += c * (drive_target - drive_gain_s_);
        mix_s_ += c * (mix_ - mix_s_);
        fb_drive_s_ += c * (fb_drive_ - fb_drive_s_);
        // Recomputed for each frame, tangent included, so that the coefficients follow the glide;
        // the settled branch exists to avoid this cost.
        const Coefs k = coefficients(cutoff_s_, resonance_s_, fi);
        frame_step(p + 2 * f, k, passes, fi, character);
    }
}

void FilterEffect::reset() {
    for (auto& ch : ch_) {
        ch.svf.fill({});
        ch.ladder = {};
        ch.k35 = {};
        ch.obxd = {};
        ch.comb.clear();
        ch.hold = {};
        ch.pre_hp = ch.post_lp = 0.0f;
        ch.up1.clear();
        ch.up2.clear();
        ch.down2x.clear();
        ch.down1.clear();
        ch.down2.clear();
        ch.dry.fill(0.0f);
    }
    dither_counter_ = 0;
    dry_pos_ = 0;
    // Copying the targets after clearing the memories lets the next block start at the current
    // settings instead of gliding from old ones.
    cutoff_s_ = cutoff_;
    resonance_s_ = resonance_;
    drive_gain_s_ = std::pow(10.0f, drive_db_ / 20.0f);
    mix_s_ = mix_;
    fb_drive_s_ = fb_drive_;
}

nodes::EffectState FilterEffect::get_state() const {
    nodes::EffectState st{FxKind{model::FxKind::Filter}, {}, bypassed_};
    st.values.reserve(11);
    // Pushed in parameter order, since load_state takes the position in the list as the index.
    for (std::size_t i = 0; i < 11; ++i) st.values.push_back(get_param(i));
    return st;
}

void FilterEffect::load_state(const nodes::EffectState& state) {
    bypassed_ = state.bypassed;
    const auto& v = state.values;
    const std::size_t n = v.size();
    // Short lists are accepted in steps: fewer than 3 values change nothing but the bypass, 3 to 5
    // set only cutoff, resonance and mode, and 6 or more set as many as there are, up to 11.
    // Settings without a value keep what they had.
    if (n < 3) return;
    set_param(0, v[0]);
    set_param(1, v[1]);
    set_param(2, v[2]);
    if (n < 6) return;
    for (std::size_t i = 3; i < std::min<std::size_t>(n, 11); ++i) set_param(i, v[i]);
}

void FilterEffect::set_param(std::size_t index, float value) {
    switch (index) {
        case 0: cutoff_ = value; break;
        case 1: resonance_ = value; break;
        case 2: {
            const auto w = whole(value);
            // An unknown mode falls back to 0 instead of the nearest valid one, and model, curve
            // and oversampling do the same: 7 becomes mode 0. The slope saturates instead, so 7
            // becomes 2.
            mode_ = w < 6 ? static_cast<std::uint8_t>(w) : 0;
            break;
        }
        case 3: slope_ = static_cast<unsigned>(std::min<std::uint64_t>(whole(value), 2)); break;
        case 4: drive_db_ = clampf(value, 0.0f, 24.0f); break;
        case 5: mix_ = clampf(value, 0.0f, 1.0f); break;
        case 6: {
            const auto w = whole(value);
            model_ = w >= 1 && w <= 10 ? static_cast<std::uint8_t>(w) : 0;
            break;
        }
        case 7: {
            const auto w = whole(value);
            curve_ = w < 7 ? static_cast<std::uint8_t>(w) : 0;
            break;
        }
        case 8: {
            const auto w = whole(value);
            oversample_ = w == 2 ? 2 : w == 1 ? 1 : 0;
            break;
        }
        case 9: fb_drive_ = clampf(value, 0.0f, 1.0f); break;
        case 10: subtype_ = whole(value); break;
        default: break;
    }
}

float FilterEffect::get_param(std::size_t index) const {
    switch (index) {
        case 0: return cutoff_;
        case 1: return resonance_;
        case 2: return mode_;
        case 3: return static_cast<float>(slope_);
        case 4: return drive_db_;
        case 5: return mix_;
        case 6: return model_;
        case 7: return curve_;
        case 8: return oversample_;
        case 9: return fb_drive_;
        case 10: return static_cast<float>(subtype_);
        default: return 0.0f;
    }
}

}  // namespace plix::builtin_fx
