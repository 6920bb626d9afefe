/*
 * Splits interleaved stereo into three bands, scales each by a gain derived from its own level,
 * and sums them back in place. Setters and state loading only store values; a corner change or a
 * reset also sets a stale flag, which the next unbypassed block answers by redesigning the
 * filters. Each frame then runs through the crossovers, the per-band dynamics, the mute and solo
 * choice, the dry/wet mix, the silence gate and the fade-in. One saved-value order is shared by
 * the descriptor table, the reader and the value setter, so those three must change together.
 */
#include "builtin_fx/multiband.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <string>
#include <vector>

namespace plix::builtin_fx {

namespace {

constexpr double kPi = 3.14159265358979323846;
constexpr double kQ = 0.70710677f;  // the Butterworth quality as the 32-bit float stores it

// Filter memory feeds back into itself, so one NaN or infinity would stay there for good. Values
// under 1e-9 become zero so that a decaying tail does not linger in very small numbers.
double guarded_state(double z) {
    if (!std::isfinite(z) || std::fabs(z) < 1e-9) return 0.0;
    return z;
}

// 2^(dB * log2(10) / 20) by the float's bit pattern; NaN gives 0.
float band_gain(float db) {
    // The integer part of x becomes the exponent and the fraction fills the mantissa linearly, so
    // the result is exact only at whole powers of two. 0 dB gives exactly 1.0, while -3 dB gives
    // about 0.751 against a true 0.708, an error of roughly half a dB.
    float x = std::clamp(db, -120.0f, 60.0f) * 0.1660964f;
    // Must come before the integer cast, which is undefined for NaN.
    if (std::isnan(x)) return 0.0f;
    x = std::clamp(x, -126.0f, 126.0f);
    return std::bit_cast<float>(static_cast<std::int32_t>((x + 127.0f) * 8388608.0f));
}

// Gain change in dB for a level `over` dB past a threshold: zero below the knee, a straight line
// above it, a parabola between. The pieces meet, since at `over` = half_knee t equals the knee and
// the parabola gives slope * knee / 2. With a 3 dB knee and slope -0.75, a level right on the
// threshold gets -0.75 * 2.25 / 6, about -0.28 dB.
float soft_law(float over, float slope, float half_knee, float knee) {
    if (over <= -half_knee) return 0.0f;
    if (over >= half_knee) return slope * over;
    const float t = over + half_knee;
    return slope * t * t / (2.0f * std::max(knee, 0.001f));
}

float clampf(float v, float lo, float hi) { return std::clamp(v, lo, hi); }

const char* const kBandNames[] = {"Low", "Mid", "High"};

}  // namespace

// Second-order section in transposed form: z1 and z2 hold the partial sums for the next two
// samples. A NaN input yields one zero sample and zeroed memory, after which the filter carries on
// normally.
double MultibandEffect::Section::step(double x) {
    double y = b0 * x + z1;
    double carried = z2;
    if (!std::isfinite(y)) {
        y = 0.0;
        carried = 0.0;
    }
    z1 = guarded_state(b1 * x - a1 * y + carried);
    z2 = guarded_state(b2 * x - a2 * y);
    return y;
}

// Both section pairs share one denominator and differ only in the numerators. Cascading two equal
// Butterworth sections puts each side 6 dB down at the corner and makes low plus high an all-pass.
// The memory z1 and z2 is left alone, so a corner can move while audio runs.
void MultibandEffect::Crossover::design(double corner, double fs) {
    // The tangent grows without bound at half the sample rate, so the corner is held just under
    // it.
    const double fc = std::min(std::max(corner, 10.0), 0.499 * fs);
    const double K = std::tan(kPi * fc / std::max(fs, 1.0));
    const double ik2 = 1.0 / (K * K);
    const double g = ik2 + 1.0 / (kQ * K) + 1.0;
    const double a1 = 2.0 * (1.0 - ik2) / g, a2 = (ik2 - 1.0 / (kQ * K) + 1.0) / g;
    for (int i = 0; i < 4; ++i) {
        Section& sec = s[i];
        if (i < 2) {
            sec.b0 = 1.0 / g;
            sec.b1 = 2.0 / g;
            sec.b2 = 1.0 / g;
        } else {
            sec.b0 = ik2 / g;
            sec.b1 = -2.0 * ik2 / g;
            sec.b2 = ik2 / g;
        }
        sec.a1 = a1;
        sec.a2 = a2;
    }
}

// Advances the memory of the four sections, so it must run exactly once per sample and each
// channel needs its own crossover. The value is rounded to float between the two sections of a
// pair.
void MultibandEffect::Crossover::split(float x, float& low, float& high) {
    low = static_cast<float>(s[1].step(static_cast<float>(s[0].step(x))));
    high = static_cast<float>(s[3].step(static_cast<float>(s[2].step(x))));
}

void MultibandEffect::Crossover::clear() {
    for (Section& sec : s) sec.z1 = sec.z2 = 0.0;
}

std::span<const nodes::ParamDescriptor> MultibandEffect::table() {
    static const std::vector<nodes::ParamDescriptor> rows = [] {
        std::vector<nodes::ParamDescriptor> r;
        for (std::uint64_t b = 0; b < kBandCount; ++b) {
            const std::string band = kBandNames[b];
            // The offsets 0 to 3 within a band must match the cases of `band_value`, which
            // resolves the same indices.
            r.push_back({band + " Threshold", "dB", "Dynamics", 4 * b, -60.0f, 0.0f, -24.0f});
            r.push_back({band + " Ratio", ":1", "Dynamics", 4 * b + 1, 1.0f, 20.0f, 4.0f});
            r.push_back({band + " Attack", "ms", "Dynamics", 4 * b + 2, 0.1f, 100.0f, 5.0f});
            r.push_back({band + " Release", "ms", "Dynamics", 4 * b + 3, 10.0f, 2000.0f, 100.0f});
        }
        return r;
    }();
    return rows;
}

std::span<const nodes::ParamDescriptor> MultibandEffect::value_table() {
    static const std::vector<nodes::ParamDescriptor> rows = [] {
        // Defaults come from a newly built effect, so they follow the member initialisers in the
        // header.
        const MultibandEffect fresh;
        std::vector<nodes::ParamDescriptor> r = {
            {"Low Crossover", "Hz", "Crossover", 0, 20.0f, 2000.0f, fresh.low_hz_},
            {"High Crossover", "Hz", "Crossover", 1, 500.0f, 18000.0f, fresh.high_hz_},
            {"Mix", "%", "Dynamics", 2, 0.0f, 1.0f, fresh.mix_},
            {"RMS Mode", "", "Dynamics", 3, 0.0f, 1.0f, fresh.rms_ ? 1.0f : 0.0f},
            {"Knee", "dB", "Dynamics", 4, 0.0f, 12.0f, fresh.knee_db_},
            {"Output", "dB", "Dynamics", 5, -24.0f, 24.0f, fresh.output_db_},
        };
        const auto automatable = table();
        for (std::uint64_t b = 0; b < kBandCount; ++b) {
            const std::string band = kBandNames[b];
            const Band& d = fresh.bands_[b];
            const std::uint64_t at = 6 + 11 * b;
            // Borrows name, unit and range from the automation row but replaces index and default.
            // The defaults do differ: the automation table lists -24 dB for a threshold, a new
            // band holds 0 dB. Mid Attack is automation index 6 and saved index 6 + 11 + 8 = 25.
            auto like = [&](std::uint64_t index, std::size_t row, float def) {
                nodes::ParamDescriptor p = automatable[4 * b + row];
                p.index = index;
                p.default_value = def;
                return p;
            };
            r.push_back({band + " Active", "", "Dynamics", at, 0.0f, 1.0f, d.active ? 1.0f : 0.0f});
            r.push_back({band + " Solo", "", "Dynamics", at + 1, 0.0f, 1.0f, d.solo ? 1.0f : 0.0f});
            r.push_back({band + " Mute", "", "Dynamics", at + 2, 0.0f, 1.0f, d.mute ? 1.0f : 0.0f});
            r.push_back({band + " Input", "dB", "Dynamics", at + 3, -24.0f, 24.0f, d.input_db});
            r.push_back({band + " Lower Threshold", "dB", "Dynamics", at + 4, -60.0f, 0.0f, d.lower_threshold_db});
            r.push_back({band + " Lower Ratio", ":1", "Dynamics", at + 5, 1.0f, 20.0f, d.lower_ratio});
            r.push_back(like(at + 6, 0, d.upper_threshold_db));
            r.push_back(like(at + 7, 1, d.upper_ratio));
            r.push_back(like(at + 8, 2, d.attack_ms));
            r.push_back(like(at + 9, 3, d.release_ms));
            r.push_back({band + " Output", "dB", "Dynamics", at + 10, -24.0f, 24.0f, d.output_db});
        }
        return r;
    }();
    return rows;
}

// Keeps the corners at least 10 Hz apart, with the low one giving way. A low of 2000 and a high of
// 500 give h = 490, lo = 490 and hi = 500. The stored settings stay as they were set; only the
// designed pair is clamped.
void MultibandEffect::update_coefficients(float fs) {
    const float h = clampf(high_hz_, 30.0f, 20000.0f) - 10.0f;
    const float lo = clampf(low_hz_, 20.0f, h);
    const float hi = clampf(high_hz_, lo + 10.0f, 20000.0f);
    // Crossovers 0 and 1 split left and right at the low corner, 2 and 3 phase-align the low band,
    // and 4 and 5 split the remainder at the high corner.
    x_[0].design(lo, fs);
    x_[1].design(lo, fs);
    for (int i = 2; i < 6; ++i) x_[i].design(hi, fs);
    designed_lo_ = lo;
    designed_hi_ = hi;
    coef_rate_ = fs;
    stale_ = false;
}

// Zeroes filter memory and detectors, including the smoothed gain, which restarts from 0 dB.
// Settings and coefficients survive, so `process` can call it in the middle of a block.
void MultibandEffect::clear_running() {
    for (Crossover& x : x_) x.clear();
    det_ = {};
}

// Replaces l and r with the band's output. The detector runs for an inactive band too, but its
// smoothed gain is then frozen and resumes from the old value on reactivation.
void MultibandEffect::process_band(std::size_t b, float& l, float& r, const BandBlock& k) {
    const Band& band = bands_[b];
    Detector& d = det_[b];
    const float g[2] = {l * k.input_gain, r * k.input_gain};
    float level[2];
    if (rms_) {
        // Running sum over the last 64 frames: the new square goes in and the one it overwrites
        // comes out. Until the ring has filled, the empty slots count as silence and the level
        // reads low.
        const std::size_t pos = d.count % 64;
        ++d.count;
        for (int c = 0; c < 2; ++c) {
            const float sq = g[c] * g[c];
            d.sum[c] += sq - d.ring[c][pos];
            d.ring[c][pos] = sq;
        }
        const float floors[2] = {1e-6f, 1e-5f};
        for (int c = 0; c < 2; ++c) {
            // Rounding in the running sum can leave it slightly negative, which the square root
            // must not see.
            const float rms = std::sqrt(std::max(d.sum[c] / 64.0f, 0.0f));
            level[c] = rms > floors[c] ? 20.0f * std::log10(rms) : -120.0f;
        }
    } else {
        for (int c = 0; c < 2; ++c) {
            // Peaks are taken at once and decay with a 5 ms time constant. `fmax` returns the
            // other operand when one is NaN, so a NaN sample does not reach the envelope.
            float env = k.peak_decay * std::fmax(d.env[c], std::fabs(g[c]));
            if (env < 1e-10f) env = 0.0f;
            d.env[c] = env;
            level[c] = env > 1e-5f ? 20.0f * std::log10(env) : -120.0f;
        }
    }
    float gain;
    if (!band.active) {
        gain = k.bypass_gain;
    } else {
        // The louder channel drives one gain for both, which keeps the stereo image still.
        const float det = level[1] > level[0] ? level[1] : level[0];
        const float half = knee_db_ / 2.0f;
        // A ratio of 4 gives slope -0.75, so 12 dB over the threshold asks for -9 dB. A ratio
        // below 1 turns the slope positive and boosts instead.
        const float down = soft_law(det - band.upper_threshold_db, 1.0f / std::max(band.upper_ratio, 0.01f) - 1.0f,
                                    half, knee_db_);
        float up = soft_law(band.lower_threshold_db - det, band.lower_ratio - 1.0f, half, knee_db_);
        // Fades the upward boost out between -80 and -100 dB, so near-silence is not lifted: at
        // -90 dB half the boost remains, at -100 dB none.
        if (det < -80.0f && up > 0.0f) up *= clampf((det + 100.0f) / 20.0f, 0.0f, 1.0f);
        const float target = clampf(down + up, -120.0f, 48.0f);
        const float prev = d.gain_db;
        // Attack applies while the gain moves further from 0 dB, whether cutting or boosting;
        // release applies on the way back.
        const float c = std::fabs(target) > std::fabs(prev) ? k.attack_coef : k.release_coef;
        float next = target * (1.0f - c) + prev * c;
        // Flushes values below the smallest normal float, and keeps a non-finite gain from feeding
        // back through `prev`.
        if (!std::isfinite(next) || std::fabs(next) < 1.1754944e-38f) next = 0.0f;
        d.gain_db = next;
        gain = band_gain(next + band.output_db);
    }
    l = g[0] * gain;
    r = g[1] * gain;
}

void MultibandEffect::process(std::span<float> buffer, std::size_t frames, float fs) {
    // Bypass leaves the buffer untouched and also stops the detectors, the gate and the fade-in
    // where they are.
    if (bypassed_) return;
    if (stale_ || std::fabs(fs - coef_rate_) > 1.0f) update_coefficients(fs);
    if (frames == 0) return;
    const float g_out = std::pow(10.0f, output_db_ / 20.0f);
    const float c_s = std::exp(-1.0f / (std::max(fs, 1.0f) * 0.015f));
    const float peak_decay = std::exp(-1.0f / (std::max(fs, 1.0f) * 0.005f));
    const bool any_solo = bands_[0].solo || bands_[1].solo || bands_[2].solo;
    // Settings are turned into gains and coefficients once per block, sparing the exponentials per
    // frame. A 10 ms attack at 48 kHz gives exp(-1/480), about 0.998.
    std::array<BandBlock, kBandCount> blocks;
    for (std::size_t b = 0; b < kBandCount; ++b) {
        const Band& band = bands_[b];
        auto coef = [&](float ms) { return std::exp(-1.0f / (std::max(fs, 1.0f) * ms * 0.001f)); };
        blocks[b] = {std::pow(10.0f, band.input_db / 20.0f), coef(std::max(band.attack_ms, 0.1f)),
                     coef(std::max(band.release_ms, 1.0f)), std::pow(10.0f, band.output_db / 20.0f), peak_decay};
    }
    float* buf = buffer.data();
    for (std::size_t i = 0; i < frames; ++i) {
        const float xl = buf[2 * i], xr = buf[2 * i + 1];
        float out[kBandCount][2];
        float l_low, l_rest, r_low, r_rest, a, h;
        x_[0].split(xl, l_low, l_rest);
        x_[1].split(xr, r_low, r_rest);
        // The low band passes an all-pass at the high corner, so the three bands sum in phase.
        x_[2].split(l_low, a, h);
        out[0][0] = a + h;
        x_[3].split(r_low, a, h);
        out[0][1] = a + h;
        x_[4].split(l_rest, out[1][0], out[2][0]);
        x_[5].split(r_rest, out[1][1], out[2][1]);
        float sum[2] = {0.0f, 0.0f};
        for (std::size_t b = 0; b < kBandCount; ++b) {
            // Runs before the mute and solo test, so an unheard band keeps its detector and gain
            // current and returns without a jump. Mute wins over solo.
            process_band(b, out[b][0], out[b][1], blocks[b]);
            const Band& band = bands_[b];
            if (band.mute || (any_solo && !band.solo)) continue;
            sum[0] += out[b][0];
            sum[1] += out[b][1];
        }
        float gate = 1.0f;
        // The gate listens to the dry input. A frame above 0.001 (-60 dB) opens it fully at once;
        // quieter frames close it with a 15 ms time constant.
        if (std::max(std::fabs(xl), std::fabs(xr)) > 0.001f) {
            silence_ = 1.0f;
        } else {
            silence_ *= c_s;
            if (silence_ < 1e-8f) {
                // Reached after about 18 time constants, some 276 ms of quiet. From then on
                // `silence_` stays at 0, so output is zero until a frame passes the threshold
                // again.
                clear_running();
                silence_ = 0.0f;
                gate = 0.0f;
            } else {
                gate = silence_;
            }
        }
        // The first frame after a reset is scaled by 0, the next by 1/128, and full level returns
        // after 128 frames.
        const float fade = fade_in_ ? 1.0f - static_cast<float>(fade_in_) / static_cast<float>(kFadeInFrames) : 1.0f;
        if (fade_in_) --fade_in_;
        const float x[2] = {xl, xr};
        for (int c = 0; c < 2; ++c) {
            // Gate and fade scale the dry part as well as the wet one.
            float y = gate * (mix_ * (sum[c] * g_out) + (1.0f - mix_) * x[c]) * fade;
            buf[2 * i + c] = std::isfinite(y) ? y : 0.0f;
        }
    }
}

// Settings are kept. The stale flag forces a filter redesign in the next unbypassed block.
void MultibandEffect::reset() {
    clear_running();
    silence_ = 0.0f;
    stale_ = true;
    fade_in_ = kFadeInFrames;
}

namespace {
// The band setting an automation index addresses: threshold, ratio, attack, release.
template <class B>
auto band_value(B& band, std::size_t k) -> decltype(&band.attack_ms) {
    // Being a template, it serves both the const getter and the setter. Callers pass an index
    // modulo 4, so the default case means 3.
    switch (k) {
        case 0: return &band.upper_threshold_db;
        case 1: return &band.upper_ratio;
        case 2: return &band.attack_ms;
        default: return &band.release_ms;
    }
}
}  // namespace

void MultibandEffect::set_param(std::size_t index, float value) {
    if (index >= kParamCount) return;
    // These limits are wider than the ranges in the table and equal those in `set_value` for the
    // same four members, so either route stores the same result.
    static constexpr float lo[] = {-120.0f, 0.01f, 0.1f, 1.0f}, hi[] = {0.0f, 100.0f, 5000.0f, 10000.0f};
    const std::size_t k = index % 4;
    *band_value(bands_[index / 4], k) = clampf(value, lo[k], hi[k]);
}

float MultibandEffect::get_param(std::size_t index) const {
    if (index >= kParamCount) return 0.0f;
    return *band_value(bands_[index / 4], index % 4);
}

std::size_t MultibandEffect::read_state(std::span<float> out) const {
    constexpr std::size_t head = 6, per_band = 11;
    const std::size_t n = head + per_band * bands_.size();
    // A span that is too short is left unwritten; the returned count tells the caller the size
    // needed.
    if (out.size() < n) return n;
    (void)nodes::write_state_values(out, {low_hz_, high_hz_, mix_, rms_ ? 1.0f : 0.0f, knee_db_, output_db_});
    for (std::size_t i = 0; i < bands_.size(); ++i) {
        const Band& b = bands_[i];
        (void)nodes::write_state_values(out.subspan(head + per_band * i),
                                        {b.active ? 1.0f : 0.0f, b.solo ? 1.0f : 0.0f, b.mute ? 1.0f : 0.0f, b.input_db,
                                         b.lower_threshold_db, b.lower_ratio, b.upper_threshold_db, b.upper_ratio,
                                         b.attack_ms, b.release_ms, b.output_db});
    }
    return n;
}

void MultibandEffect::set_crossovers(float low_hz, float high_hz) {
    // A non-finite corner keeps the previous pair: the coefficients need finite corners. Any other
    // change is taken however small, so that the corners played follow the values alone and a
    // lane moves them alike in every play, whatever value it starts from.
    if (std::isfinite(low_hz) && std::isfinite(high_hz) && (low_hz_ != low_hz || high_hz_ != high_hz)) {
        low_hz_ = low_hz;
        high_hz_ = high_hz;
        stale_ = true;
    }
}

void MultibandEffect::set_value(std::size_t index, float value) {
    switch (index) {
        case 0: return set_crossovers(value, high_hz_);
        case 1: return set_crossovers(low_hz_, value);
        case 2: mix_ = clampf(value, 0.0f, 1.0f); return;
        case 3: rms_ = value > 0.5f; return;
        case 4: knee_db_ = clampf(value, 0.001f, 24.0f); return;
        case 5: output_db_ = clampf(value, -60.0f, 60.0f); return;
        default: break;
    }
    if (index >= kStateCount) return;
    // Index 25 leaves 19 after the six shared values: 19 / 11 picks band 1 and 19 % 11 = 8 its
    // attack.
    Band& band = bands_[(index - 6) / 11];
    switch ((index - 6) % 11) {
        case 0: band.active = value > 0.5f; break;
        case 1: band.solo = value > 0.5f; break;
        case 2: band.mute = value > 0.5f; break;
        case 3: band.input_db = clampf(value, -60.0f, 60.0f); break;
        case 4: band.lower_threshold_db = clampf(value, -120.0f, 0.0f); break;
        case 5: band.lower_ratio = clampf(value, 0.01f, 100.0f); break;
        case 6: band.upper_threshold_db = clampf(value, -120.0f, 0.0f); break;
        case 7: band.upper_ratio = clampf(value, 0.01f, 100.0f); break;
        case 8: band.attack_ms = clampf(value, 0.1f, 5000.0f); break;
        case 9: band.release_ms = clampf(value, 1.0f, 10000.0f); break;
        default: band.output_db = clampf(value, -60.0f, 60.0f); break;
    }
}

void MultibandEffect::load_state(const nodes::EffectState& state) {
    bypassed_ = state.bypassed;
    const auto& v = state.values;
    // With fewer than six values only the bypass flag is taken.
    if (v.size() < 6) return;
    // Both corners go in together, so a non-finite value in either one rejects the pair.
    set_crossovers(v[0], v[1]);
    for (std::size_t i = 2; i < 6; ++i) set_value(i, v[i]);
    // A band is taken whole or not at all.
    for (std::size_t at = 6; at < kStateCount && v.size() >= at + 11; at += 11)
        for (std::size_t k = at; k < at + 11; ++k) set_value(k, v[k]);
}

}  // namespace plix::builtin_fx
