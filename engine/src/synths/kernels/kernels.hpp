#pragma once
// Per-sample building blocks of the subtractive synthesizers: the band-limited classic shapes,
// the unison oscillator, the distortion curves, the filter modes with their 2x decimator and the
// rational saturator. Pure functions over a small memory owned by the voice; nothing allocates.

#include <array>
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
inline float classic_osc(int shape, float p, float dt, float pw) {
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
            return std::sin(6.28318530717958647692f * p);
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

    // Clears every state and the comb line.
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
