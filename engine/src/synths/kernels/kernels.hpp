#pragma once
// Per-sample building blocks of the subtractive synthesizers: the band-limited classic shapes,
// the unison oscillator, the distortion curves, the filter modes with their 2x decimator and the
// rational saturator. Pure functions over a small memory owned by the voice; nothing allocates.

#include <array>
#include <bit>
#include <cmath>
#include <cstdint>
#include <span>

namespace plix::synths::kernels {

// x(x² + 27)/(9x² + 27) inside ±3.5, ±1 outside: the stand-in for tanh on every nonlinear path.
// Written with selects instead of branches, so that loops over several channels vectorise.
inline float saturate(float x) {
    const float x2 = x * x;
    const float r = x * (x2 + 27.0f) / (9.0f * x2 + 27.0f);
    const float hi = x > 3.5f ? 1.0f : r;
    return x < -3.5f ? -1.0f : hi;
}
inline float saturate_1_1(float x) { return 1.1f * saturate(x); }

// tan(x) for 0 <= x <= 0.49π, the range of the filters' prewarped cutoffs: the continued fraction
// of tan cut after seven terms, x·P(x²)/Q(x²), in double precision. Within 1e-9 of tan over that
// range, so rounded to float it is the nearest float to tan(x) (the library's tanf is one unit in
// the last place away in about one case in a hundred) at a fraction of the library call's cost;
// the filters call it per sample whenever the cutoff moves. Q has its first zero beyond π/2.
inline float tan_below_half_pi(float x) {
    const double t = x, y = t * t;
    const double p = 2027025.0 + y * (-270270.0 + y * (6930.0 - 36.0 * y));
    const double q = 2027025.0 + y * (-945945.0 + y * (51975.0 + y * (-630.0 + y)));
    return static_cast<float>(t * p / q);
}

// exp2f and sinf as inline code: the C library's own double-precision schemes (a 32-entry table
// of 2^(i/32) times a cubic for exp2f; a quadrant reduction by π/2 and odd or even polynomials
// for sinf), written out so that the per-frame paths need no call. Over every float with
// |x| < 128 (exp2f) and |x| < 8 (sinf) they give the library's value to the bit; a test
// holds that on a dense sample of those ranges. Outside them (and for non-finite input) they
// hand over to the library itself.
namespace library_detail {
inline constexpr uint64_t exp2_table[32] = {
    0x3ff0000000000000ull, 0x3fefd9b0d3158574ull, 0x3fefb5586cf9890full, 0x3fef9301d0125b51ull,
    0x3fef72b83c7d517bull, 0x3fef54873168b9aaull, 0x3fef387a6e756238ull, 0x3fef1e9df51fdee1ull,
    0x3fef06fe0a31b715ull, 0x3feef1a7373aa9cbull, 0x3feedea64c123422ull, 0x3feece086061892dull,
    0x3feebfdad5362a27ull, 0x3feeb42b569d4f82ull, 0x3feeab07dd485429ull, 0x3feea47eb03a5585ull,
    0x3feea09e667f3bcdull, 0x3fee9f75e8ec5f74ull, 0x3feea11473eb0187ull, 0x3feea589994cce13ull,
    0x3feeace5422aa0dbull, 0x3feeb737b0cdc5e5ull, 0x3feec49182a3f090ull, 0x3feed503b23e255dull,
    0x3feee89f995ad3adull, 0x3feeff76f2fb5e47ull, 0x3fef199bdd85529cull, 0x3fef3720dcef9069ull,
    0x3fef5818dcfba487ull, 0x3fef7c97337b9b5full, 0x3fefa4afa2a490daull, 0x3fefd0765b6e4540ull,
};
inline uint32_t top12(float x) { return (std::bit_cast<uint32_t>(x) >> 20) & 0x7ffu; }
}  // namespace library_detail

inline float exp2f_inline(float x) {
    using namespace library_detail;
    if (top12(x) >= top12(128.0f)) [[unlikely]]
        return std::exp2(x);
    constexpr double shift = 0x1.8p+52 / 32.0;
    const double xd = x;
    double kd = xd + shift;
    const uint64_t ki = std::bit_cast<uint64_t>(kd);
    kd -= shift;
    const double r = xd - kd;
    const double s = std::bit_cast<double>(exp2_table[ki % 32] + (ki << 47));
    const double z = 0x1.c6af84b912394p-5 * r + 0x1.ebfce50fac4f3p-3;
    const double r2 = r * r;
    double y = 0x1.62e42ff0c52d6p-1 * r + 1.0;
    y = z * r2 + y;
    return static_cast<float>(y * s);
}

inline float sinf_inline(float y) {
    using namespace library_detail;
    constexpr double s1 = -0x1.555545995a603p-3, s2 = 0x1.1107605230bc4p-7, s3 = -0x1.994eb3774cf24p-13;
    constexpr double c0 = 1.0, c1 = -0x1.ffffffd0c621cp-2, c2 = 0x1.55553e1068f19p-5, c3 = -0x1.6c087e89a359dp-10,
                     c4 = 0x1.99343027bf8c3p-16;
    const uint32_t top = top12(y);
    double x = y;
    auto odd = [&](double a, double a2) {
        const double a3 = a * a2;
        const double t = s2 + a2 * s3;
        const double a7 = a3 * a2;
        return static_cast<float>(a + a3 * s1 + a7 * t);
    };
    if (top < top12(0x1.921FB6p-1f)) {
        if (top < top12(0x1p-12f)) return y;
        return odd(x, x * x);
    }
    if (top >= top12(8.0f)) [[unlikely]]
        return std::sin(y);
    const double r = x * 0x1.45F306DC9C883p+23;
    const int n = (static_cast<int32_t>(r) + 0x800000) >> 24;
    x -= n * 0x1.921FB54442D18p0;
    const double x2 = x * x;
    if ((n & 1) == 0) return odd((n & 2) ? -x : x, x2);
    // The cosine's coefficients, negated as a whole in the quadrants where it enters negated.
    const double g = (n & 2) ? -1.0 : 1.0;
    const double x4 = x2 * x2;
    const double u2 = g * c3 + x2 * (g * c4);
    const double u1 = g * c0 + x2 * (g * c1);
    const double x6 = x4 * x2;
    return static_cast<float>(u1 + x4 * (g * c2) + x6 * u2);
}

inline float polyblep(float p, float dt) {
    if (dt <= 0.0f) return 0.0f;
    if (p < dt) {
        const float t = p / dt;
        return 2.0f * t - t * t - 1.0f;
    }
    if (p > 1.0f - dt) {
        const float t = (p - 1.0f) / dt;
        return t * t + 2.0f * t + 1.0f;
    }
    return 0.0f;
}

inline float polyblamp(float p, float dt) {
    if (dt <= 0.0f) return 0.0f;
    if (p < dt) {
        const float t = p / dt;
        return t * t / 2.0f - t * t * t / 3.0f - t / 2.0f + 1.0f / 6.0f;
    }
    if (p > 1.0f - dt) {
        const float t = (p - 1.0f) / dt;
        return t / 2.0f + t * t / 2.0f + t * t * t / 3.0f + 1.0f / 6.0f;
    }
    return 0.0f;
}

inline float wrap_phase(float p) { return p >= 1.0f ? p - 1.0f : p; }

// Shapes 0..5: sine, saw, square, triangle, plain saw, pulse.
[[gnu::always_inline]] inline float classic_osc(int shape, float p, float dt, float pw) {
    switch (shape) {
        case 1:
            return 2.0f * p - 1.0f - polyblep(p, dt);
        case 2:
            return (p < 0.5f ? 1.0f : -1.0f) + polyblep(p, dt) - polyblep(wrap_phase(p + 0.5f), dt);
        case 3:
            return (p < 0.5f ? 4.0f * p - 1.0f : 3.0f - 4.0f * p) +
                   4.0f * dt * (polyblamp(p, dt) - polyblamp(wrap_phase(p + 0.5f), dt));
        case 4:
            return 2.0f * p - 1.0f;
        case 5: {
            const float w = pw < 0.01f ? 0.01f : (pw > 0.99f ? 0.99f : pw);
            return (p < w ? 1.0f : -1.0f) + polyblep(p, dt) - polyblep(wrap_phase(p + 1.0f - w), dt);
        }
        default:
            return sinf_inline(6.28318530717958647692f * p);
    }
}

// classic_osc over a run of frames whose phases and increments are already worked out:
// out[f] = classic_osc(shape, phase[f], dt[f], pw), the saw and the square four frames at a time.
void classic_osc_block(int shape, const float* phase, const float* dt, size_t frames, float pw, float* out);

struct StereoSample {
    float left = 0.0f;
    float right = 0.0f;
    bool wrapped = false;
};

// Detune ratios and pan gains of the unison voices, recomputed only when their inputs change.
struct UnisonCache {
    int voices = -1;
    float detune = -1.0f;
    float spread = -1.0f;
    std::array<float, 8> ratio{};
    std::array<float, 8> gain_left{};
    std::array<float, 8> gain_right{};
};

StereoSample unison_osc(int shape, int voices, float freq, float detune_cents, float spread, float pw,
                        float sample_rate, std::span<float, 8> phases, UnisonCache& cache);
// unison_osc over `frames` frames, each at its own frequency freq[f], into left[f] and right[f]:
// the same samples as one call a frame, with the shape, the voice count and the cache settled once.
void unison_block(int shape, int voices, const float* freq, size_t frames, float detune_cents, float spread, float pw,
                  float sample_rate, std::span<float, 8> phases, UnisonCache& cache, float* left, float* right);

// Types 0..9: Soft, Hard, Fold, ArcTan, Tape, Tube, Fuzz, Rect, Half, Diode.
float distort(int type, float x, float amount);

inline constexpr int filter_mode_count = 10;
inline constexpr int comb_length = 4800;

// One channel's filter memory. The comb line is owned by the instrument (allocated with it).
struct FilterMemory {
    float ic1[2] = {0, 0};
    float ic2[2] = {0, 0};
    float ladder[4] = {0, 0, 0, 0};
    float tb303[4] = {0, 0, 0, 0};
    float s1 = 0.0f, s2 = 0.0f;
    float decim_in[3] = {0, 0, 0};
    float decim_out[3] = {0, 0, 0};
    std::span<float> comb;  // comb_length samples
    int comb_write = 0;
    bool comb_written = false;  // the comb mode wrote the line since the last clear

    // Clears every state and the comb line. A line the comb mode did not write since is still
    // all zero and is left alone: a voice that never runs the comb filter never touches it.
    void clear();
};

// The coefficients one filter call derives from mode, cutoff, resonance, drive and rate. Both
// channels of a voice share them; `prepare` recomputes only when an input changed.
struct FilterCoefficients {
    int mode = -1;
    float cutoff = -1.0f, resonance = -1.0f, drive = -1.0f, sample_rate = -1.0f;
    float g = 0, k = 0, a1 = 0, a2 = 0, a3 = 0;  // state-variable
    float ladder_g = 0, ladder_k = 0;            // ladder
    float u303 = 0, rho303 = 0;                  // 303
    float two_pole_g = 0, two_pole_q = 0;        // two-pole
    float comb_delay = 1;                        // comb
    void prepare(int mode, float cutoff, float resonance, float drive, float sample_rate);
};

float filter_sample(const FilterCoefficients& c, FilterMemory& m, float x, float accent);

// The state-variable coefficients (modes 0..4) of `frames` frames at once, each from its own
// cutoff and resonance: the values FilterCoefficients::prepare gives for them, worked out side by
// side in wide registers so a voice whose cutoff moves every frame does not wait on them frame by
// frame.
struct SvfCoefficientBlock {
    static constexpr size_t frames = 64;
    float k[frames], a1[frames], a2[frames], a3[frames];
};
void svf_coefficients(const float* cutoff, const float* resonance, size_t frames, float sample_rate,
                      SvfCoefficientBlock& out);
// The ladder's coefficients (mode 5) of `frames` frames at once into g[f] and k[f]: the values of
// FilterCoefficients::prepare's ladder_g and ladder_k for each cutoff and resonance.
void ladder_coefficients(const float* cutoff, const float* resonance, size_t frames, float sample_rate, float* g,
                         float* k);
// A state-variable mode (0..4) over `frames` frames of both channels of a voice, in place, frame f
// with the coefficients c[f] and drive[f]: the same samples as filter_sample frame by frame, with
// the mode chosen once and the memories held in registers for the run.
void svf_block(int mode, const SvfCoefficientBlock& c, const float* drive, size_t frames, FilterMemory& left,
               FilterMemory& right, float* xl, float* xr);
// One voice's state-variable run for svf_voices: its channels' memories and samples (in place),
// and the coefficients and drive of each of its `frames` frames.
struct SvfVoice {
    FilterMemory* left;
    FilterMemory* right;
    float* xl;
    float* xr;
    const SvfCoefficientBlock* coefficients;
    const float* drive;
    size_t frames;
};
// svf_block on several voices, two voices (four channels) in one register over the frames both
// have: the same samples as svf_block on each voice alone.
void svf_voices(int mode, std::span<const SvfVoice> voices);
// Both channels of a voice, in place; the same result as filter_sample on each channel.
void filter_stereo(const FilterCoefficients& c, FilterMemory& left, FilterMemory& right, float& xl, float& xr,
                   float accent);

// The ladder (mode 5) on an already driven stereo frame, with the coefficients G and k given:
// one voice (two channels) or two voices (four channels) in step.
void ladder_two(FilterMemory (&m)[2], float g, float k, float& xl, float& xr);
void ladder_quad(FilterMemory (&a)[2], FilterMemory (&b)[2], float ga, float ka, float gb, float kb, float& al,
                 float& ar, float& bl, float& br);
// Any number of channels in step over `frames` frames: channel c reads g[c][f], k[c][f] and the
// driven input x[c][f], which takes the output. Groups of eight channels share wide registers.
void ladder_block(std::span<FilterMemory* const> lanes, const float* const* g, const float* const* k, float* const* x,
                  size_t frames);
// The 303 (mode 6) for any number of channels in step over `frames` frames, on already driven
// inputs: channel c reads its coefficient u[c][f] and feedback gain fb[c][f] (tb303_feedback) and
// x[c][f], which takes the output; the same result as filter_stereo on each voice.
void tb303_block(std::span<FilterMemory* const> lanes, const float* const* u, const float* const* fb, float* const* x,
                 size_t frames, float accent);
float tb303_feedback(const FilterCoefficients& c, float accent);
// Four voices (eight channels) in step: lanes[c] with its own g[c], k[c] and sample x[c].
void ladder_eight(FilterMemory* const (&lanes)[8], const float (&g)[8], const float (&k)[8], float (&x)[8]);
// Eight voices (sixteen channels) in step.
void ladder_sixteen(FilterMemory* const (&lanes)[16], const float (&g)[16], const float (&k)[16], float (&x)[16]);

// One pass of the ladder (mode 5) or the 303 (mode 6) at the doubled rate on an input that is
// already driven; a caller that feeds both passes itself decimates them with decimate_2x.
float ladder_pass(const FilterCoefficients& c, FilterMemory& m, float x);
float tb303_pass(const FilterCoefficients& c, FilterMemory& m, float x, float accent);
// The three allpass sections that bring two doubled-rate outputs back down, on a memory of six
// values (the inputs and outputs of the sections).
float decimate_2x(float (&in)[3], float (&out)[3], float o1, float o2);

// One channel, one sample: coefficients derived for this call alone.
float filter(int mode, FilterMemory& m, float x, float cutoff, float resonance, float drive, float sample_rate,
             float accent);

}  // namespace plix::synths::kernels
