/*
 * Records incoming stereo into a circular buffer and plays it back as many short overlapping
 * grains, each with its own start, pitch and pan. For each frame, process glides the parameters,
 * records unless frozen, starts the grains that are due, sums the active ones, adds the reverb
 * stages and mixes with the dry input. Everything it works on lives in GranularClouds, whose
 * buffers init_buffers must allocate before any other call. prepare derives the lengths that
 * depend on the sample rate, and process calls it again when the rate changes.
 */
#include "builtin_fx/clouds.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace plix::builtin_fx {

namespace clouds {

namespace {

constexpr float kStageCoefficients[4] = {0.7f, 0.7f, 0.6f, 0.6f};
constexpr float kStageSeconds[4] = {0.029f, 0.0094f, 0.0031f, 0.0049f};
// In parameter index order; these must match the defaults in the last column of table().
constexpr float kDefaults[kParams] = {0.5f, 0.5f, 0.0f, 0.5f, 0.5f, 0.5f, 0.3f, 0.0f, 0.0f, 0.0f};

// Zeroes subnormal values, which would slow the arithmetic as stored sound dies away.
inline float flush(float v) { return std::fabs(v) < 1.17549435e-38f ? 0.0f : v; }

std::uint64_t to_unsigned(double v) {
    // Written as a negation so that NaN also gives 0. Casting a negative, NaN or too large double
    // to an unsigned integer is undefined, hence both guards.
    if (!(v > 0.0)) return 0;
    if (v >= 1.8e19) return UINT64_MAX;
    return static_cast<std::uint64_t>(v);
}

// Sets the record to two seconds, up to its capacity, and scales the stage delays and the
// parameter glide to the rate.
void prepare(GranularClouds& c, float fs) {
    c.prepared_rate = fs;
    c.buffer_len = std::min<std::uint64_t>(2 * to_unsigned(fs), kRecordCapacity);
    for (std::size_t s = 0; s < 4; ++s) {
        auto& st = c.stages[s];
        st.length = std::clamp<std::uint64_t>(to_unsigned(kStageSeconds[s] * fs), 4, kStageCapacity);
        // Remembers the longest length since the last reset, so that reset also clears sound left
        // beyond a length that has since become shorter.
        st.used = std::max(st.used, st.length);
    }
    // This is the share of the old distance kept per frame, with a time constant of 5 ms: about
    // 0.9958 at 48 kHz.
    const float coef = static_cast<float>(std::exp(-1.0 / (0.005 * static_cast<double>(fs))));
    for (auto& p : c.params) p.coefficient = coef;
}

// Steps a 64-bit generator whose overflow is intended, and maps its top 31 bits to a value from -1
// up to but not including 1.
double draw(GranularClouds& c) {
    c.rng_state = c.rng_state * 6364136223846793005ull + 1442695040888963407ull;
    const double u = static_cast<double>(c.rng_state >> 33) / 2147483648.0;
    return 2.0 * u - 1.0;
}

void start_grain(GranularClouds& c, double size_s) {
    const double fp = c.prepared_rate;
    const double b = static_cast<double>(c.buffer_len);
    // At 48 kHz a size of 0.255 s gives 12240 frames.
    const std::uint64_t len = std::clamp<std::uint64_t>(to_unsigned(size_s * fp), 64, 96000);
    const double r1 = draw(c);
    const double pos = c.params[Position].current;
    // Never below zero, so the clamp that follows has its bounds in order even when the grain is
    // longer than the record.
    const double hi = std::max(0.0, b - static_cast<double>(len));
    // The distance behind the write position, varied by up to a fifth of the grain's size. With a
    // position of 0.5, a record of 96000 frames and no variation, the grain starts 48000 frames
    // back.
    const double d = std::clamp(pos * b + 0.2 * r1 * size_s * fp, 0.0, hi);
    // fmod keeps the sign of its first argument, so a start before the buffer's beginning needs b
    // added: 100 - 48000 gives -47900, which becomes 48100.
    double start = std::fmod(static_cast<double>(c.write_pos) - d, b);
    if (start < 0.0) start += b;
    const double r2 = draw(c);
    // The angle lies between 0 and a quarter turn, so the cosine and sine gains keep the power
    // equal across the pan. With no spread both are about 0.707.
    const double theta = (0.5 + 0.5 * c.params[Spread].current * r2) * (std::numbers::pi / 2.0);

    CloudsGrain* slot = nullptr;
    for (auto& g : c.grains)
        if (!g.active) {
            slot = &g;
            break;
        }
    if (!slot) {
        slot = &c.grains[0];
        // With no free slot, the grain furthest through its life is replaced. Cross-multiplying
        // compares age over length without dividing.
        for (auto& g : c.grains)
            if (g.age * slot->length >= slot->age * g.length) slot = &g;
    }
    slot->position = start;
    // Semitones become a playback speed: 12 gives 2.0 and -12 gives 0.5.
    slot->increment = std::exp2(static_cast<double>(c.params[Pitch].current) / 12.0);
    slot->length = len;
    slot->age = 0;
    slot->gain_left = static_cast<float>(std::cos(theta));
    slot->gain_right = static_cast<float>(std::sin(theta));
    slot->active = true;
}

}  // namespace

void init_buffers(GranularClouds& c) {
    c.record_left.assign(kRecordCapacity, 0.0f);
    c.record_right.assign(kRecordCapacity, 0.0f);
    c.grains.fill(CloudsGrain{});
    c.write_pos = 0;
    c.recorded_end = 0;
    c.grain_phase = 0.0;
    c.rng_state = 0xDEADBEEFCAFE1234ull;
    for (std::size_t i = 0; i < kParams; ++i) c.params[i] = {kDefaults[i], kDefaults[i], 0.0f};
    for (std::size_t s = 0; s < 4; ++s) {
        // One vector holds both channels: left from 0, right from kStageCapacity.
        c.stages[s].buffer.assign(2 * kStageCapacity, 0.0f);
        c.stages[s].write_index = 0;
        c.stages[s].coefficient = kStageCoefficients[s];
        c.stages[s].used = 0;
    }
    c.bypassed = false;
    // Comes last, because prepare raises each stage's used length from the zero set above and
    // fills in the glide coefficients.
    prepare(c, 48000.0f);
}

void reset(GranularClouds& c) {
    // The record itself is not cleared: with recorded_end at 0, read_interpolated returns silence
    // for all of it. Parameters and the random state are kept.
    c.recorded_end = 0;
    c.write_pos = 0;
    c.grain_phase = 0.0;
    c.grains.fill(CloudsGrain{});
    for (auto& st : c.stages) {
        // Only what was ever in use holds anything.
        std::fill(st.buffer.begin(), st.buffer.begin() + static_cast<std::ptrdiff_t>(st.used), 0.0f);
        std::fill(st.buffer.begin() + kStageCapacity,
                  st.buffer.begin() + static_cast<std::ptrdiff_t>(kStageCapacity + st.used), 0.0f);
        st.write_index = 0;
        // Must follow the fills, which need the old extent.
        st.used = st.length;
    }
}

void restart(GranularClouds& c) {
    reset(c);
    c.rng_state = 0xDEADBEEFCAFE1234ull;  // as `init_buffers` seeds it
    // Only the current values go back; the targets stay, so the parameters glide from the defaults
    // to their settings.
    for (std::size_t i = 0; i < kParams; ++i) c.params[i].current = kDefaults[i];
}

float read_interpolated(const GranularClouds& c, const std::vector<float>& buffer, double position) {
    const double k = std::floor(position);
    const float t = static_cast<float>(position - k);
    // The length must not be zero, since the slow path takes a remainder by it; process reads only
    // when can_play holds.
    const auto b = static_cast<std::int64_t>(c.buffer_len);
    const auto base = static_cast<std::int64_t>(k);
    const float* d = buffer.data();
    const auto end = static_cast<std::int64_t>(c.recorded_end);
    float ym, y0, y1, y2;
    // The test of end against b matters after a drop in sample rate, when recorded_end may lie
    // beyond the shortened record.
    if (base >= 1 && base + 2 < end && end <= b) {
        // Inside the recorded part, away from the seam: the common case, without divisions.
        ym = d[base - 1];
        y0 = d[base];
        y1 = d[base + 1];
        y2 = d[base + 2];
    } else {
        auto at = [&](std::int64_t i) {
            // The remainder of a negative index is negative, so -1 needs b added to reach the last
            // frame. Frames not yet recorded read as zero.
            std::int64_t j = i % b;
            if (j < 0) j += b;
            return j < end ? d[j] : 0.0f;
        };
        ym = at(base - 1);
        y0 = at(base);
        y1 = at(base + 1);
        y2 = at(base + 2);
    }
    const float c1 = 0.5f * (y1 - ym);
    const float c2 = ym - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
    const float c3 = 1.5f * (y0 - y1) + 0.5f * (y2 - ym);
    return ((c3 * t + c2) * t + c1) * t + y0;
}

void process(GranularClouds& c, std::span<float> buffer, std::size_t frames, float fs) {
    if (c.bypassed) return;
    const float diff = std::fabs(fs - c.prepared_rate);
    // Negated so that a NaN difference also leads to prepare.
    if (!(diff < 1.0f)) prepare(c, fs);
    if (frames == 0) return;
    // Below 32 Hz the record is shorter than the shortest grain: nothing can be played back.
    const bool can_play = c.buffer_len >= 64;
    const double b = static_cast<double>(c.buffer_len);
    float* p = buffer.data();
    for (std::size_t i = 0; i < frames; ++i) {
        const float in_l = p[2 * i], in_r = p[2 * i + 1];
        for (auto& sp : c.params) sp.current += (sp.target - sp.current) * (1.0f - sp.coefficient);
        const auto& P = c.params;

        // The second test is true only for NaN, which therefore counts as not frozen.
        if (P[Freeze].current < 0.5f || P[Freeze].current != P[Freeze].current) {
            if (c.buffer_len > 0) {
                // The write position may lie past the end if the record became shorter, so it is
                // wrapped before use.
                const std::uint64_t w = c.write_pos % c.buffer_len;
                const float f = P[Feedback].current;
                c.record_left[w] = flush(in_l + in_l * f);
                c.record_right[w] = flush(in_r + in_r * f);
                c.recorded_end = std::max(c.recorded_end, w + 1);
                c.write_pos = (w + 1) % c.buffer_len;
            }
        }

        const double size_s = (10.0 + 490.0 * static_cast<double>(P[Size].current)) / 1000.0;
        // Grains per second run from 0.5 up to 32 divided by the size. A size of 0.255 s and a
        // density of 0.5 give about 63 starts a second, so about 16 grains overlap.
        const double rho = 0.5 + static_cast<double>(P[Density].current) * (32.0 / size_s - 0.5);
        c.grain_phase += rho / static_cast<double>(fs);
        // The parameters are not clamped: a size near 0 or below makes the rate endless, and more
        // than one start per slot in a frame would only replace grains that never sounded.
        for (std::size_t started = 0; c.grain_phase >= 1.0; ++started) {
            if (started == kGrains) {
                c.grain_phase = std::isfinite(c.grain_phase) ? std::fmod(c.grain_phase, 1.0) : 0.0;
                break;
            }
            c.grain_phase -= 1.0;
            // The phase is used up even when nothing can play, so no starts pile up.
            if (can_play) start_grain(c, size_s);
        }
        // A NaN phase would otherwise stay NaN and no grain would start again.
        if (!(c.grain_phase == c.grain_phase)) c.grain_phase = 0.0;

        float acc_l = 0.0f, acc_r = 0.0f;
        const float x = P[Texture].current;
        std::size_t active = 0;
        for (auto& g : c.grains) {
            if (!g.active || !can_play) continue;
            // Texture blends a flat window into a raised cosine: at 0 the gain is 1 throughout, at
            // 1 it rises from 0 to 1 and falls back, which hides the grain's edges.
            const float window = x * (1.0f - std::cos(2.0f * std::numbers::pi_v<float> * static_cast<float>(g.age) /
                                                      static_cast<float>(g.length))) /
                                     2.0f +
                                 (1.0f - x);
            const float l = read_interpolated(c, c.record_left, g.position);
            const float r = read_interpolated(c, c.record_right, g.position);
            acc_l += g.gain_left * window * l;
            acc_r += g.gain_right * window * r;
            g.position = std::fmod(g.position + g.increment, b);
            if (g.position < 0.0) g.position += b;
            if (++g.age >= g.length) g.active = false;
            if (g.active) ++active;
        }
        // Scales by one over the square root of the grains still active, so four grains are
        // halved. The maximum avoids dividing by zero.
        const float norm = std::min(1.0f, 1.0f / std::sqrt(static_cast<float>(std::max<std::size_t>(active, 1))));
        acc_l *= norm;
        acc_r *= norm;

        const float rev = P[Reverb].current;
        // Below this level the stages stand still and keep their contents until the reverb is
        // turned up again.
        if (rev > 0.001f) {
            float xl = acc_l, xr = acc_r;
            for (auto& st : c.stages) {
                const std::uint64_t w = st.write_index;
                // Read before the slot is overwritten: it holds what was stored one stage length
                // ago.
                const float dl = st.buffer[w], dr = st.buffer[kStageCapacity + w];
                const float g = st.coefficient;
                st.buffer[w] = flush(xl + g * dl);
                st.buffer[kStageCapacity + w] = flush(xr + g * dr);
                st.write_index = (w + 1) % st.length;
                // Each stage's output feeds the next, so xl may change only after the buffer has
                // stored the stage's input.
                xl = flush(dl - g * xl);
                xr = flush(dr - g * xr);
            }
            acc_l += rev * xl;
            acc_r += rev * xr;
        }
        const float m = P[DryWet].current;
        p[2 * i] = (1.0f - m) * in_l + m * acc_l;
        p[2 * i + 1] = (1.0f - m) * in_r + m * acc_r;
    }
}

}  // namespace clouds

std::span<const nodes::ParamDescriptor> GranularCloudsEffect::table() {
    static const std::vector<nodes::ParamDescriptor> rows = {
        {"Position", "", "Granular", 0, 0.0f, 1.0f, 0.5f},   {"Size", "", "Granular", 1, 0.0f, 1.0f, 0.5f},
        {"Pitch", "st", "Granular", 2, -24.0f, 24.0f, 0.0f}, {"Density", "", "Granular", 3, 0.0f, 1.0f, 0.5f},
        {"Texture", "", "Granular", 4, 0.0f, 1.0f, 0.5f},    {"Dry/Wet", "", "Output", 5, 0.0f, 1.0f, 0.5f},
        {"Stereo Spread", "", "Space", 6, 0.0f, 1.0f, 0.3f}, {"Feedback", "", "Granular", 7, 0.0f, 1.0f, 0.0f},
        {"Reverb", "", "Space", 8, 0.0f, 1.0f, 0.0f},        {"Freeze", "", "Granular", 9, 0.0f, 1.0f, 0.0f},
    };
    return rows;
}

nodes::EffectState GranularCloudsEffect::get_state() const {
    nodes::EffectState st{FxKind{model::FxKind::GranularClouds}, {}, c_.bypassed};
    st.values.reserve(clouds::kParams);
    // Saves the targets, so a state taken during a glide still holds the chosen settings.
    for (const auto& p : c_.params) st.values.push_back(p.target);
    return st;
}

void GranularCloudsEffect::load_state(const nodes::EffectState& state) {
    c_.bypassed = state.bypassed;
    // A shorter list leaves the remaining parameters unchanged, and extra values are ignored.
    for (std::size_t i = 0; i < clouds::kParams && i < state.values.size(); ++i) set_value(i, state.values[i]);
}

}  // namespace plix::builtin_fx
