#pragma once
// Rendering and measuring helpers for effect tests: block-wise rendering of interleaved stereo,
// impulse responses and their spectra through FFTW.

#include "nodes/effect_node.hpp"

#include <fftw3.h>

#include <algorithm>
#include <cmath>
#include <complex>
#include <cstddef>
#include <vector>

namespace plix::builtin_fx::testing {

inline constexpr double kPi = 3.14159265358979323846;

// Runs `buffer` (interleaved stereo) through the effect in blocks of `block` frames.
inline void render(nodes::EffectNode& fx, std::vector<float>& buffer, float rate, std::size_t block = 512) {
    const std::size_t frames = buffer.size() / 2;
    for (std::size_t start = 0; start < frames; start += block) {
        const std::size_t n = std::min(block, frames - start);
        fx.process(std::span<float>(buffer.data() + 2 * start, 2 * n), n, rate);
    }
}

inline void render_silence(nodes::EffectNode& fx, std::size_t frames, float rate) {
    std::vector<float> zeros(2 * frames, 0.0f);
    render(fx, zeros, rate);
}

// The left and right impulse responses, `frames` long, of an effect in its current state.
struct ImpulseResponse {
    std::vector<float> left, right;
};
inline ImpulseResponse impulse_response(nodes::EffectNode& fx, std::size_t frames, float rate) {
    std::vector<float> buf(2 * frames, 0.0f);
    buf[0] = buf[1] = 1.0f;
    render(fx, buf, rate);
    ImpulseResponse ir;
    for (std::size_t i = 0; i < frames; ++i) {
        ir.left.push_back(buf[2 * i]);
        ir.right.push_back(buf[2 * i + 1]);
    }
    return ir;
}

// The spectrum of a real signal: bins 0 .. n/2.
inline std::vector<std::complex<float>> spectrum(const std::vector<float>& signal) {
    const int n = static_cast<int>(signal.size());
    std::vector<float> in(signal);
    std::vector<std::complex<float>> out(n / 2 + 1);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in.data(), reinterpret_cast<fftwf_complex*>(out.data()), FFTW_ESTIMATE);
    fftwf_execute(plan);
    fftwf_destroy_plan(plan);
    return out;
}

inline double db(double magnitude) { return 20.0 * std::log10(std::max(magnitude, 1e-30)); }

// `count` bins spread evenly on a log scale from `lo` to `hi` Hz, for an FFT of `n` at `rate`.
inline std::vector<std::size_t> log_bins(double lo, double hi, std::size_t count, std::size_t n, double rate) {
    std::vector<std::size_t> bins;
    for (std::size_t i = 0; i < count; ++i) {
        const double f = lo * std::pow(hi / lo, static_cast<double>(i) / static_cast<double>(count - 1));
        bins.push_back(static_cast<std::size_t>(std::lround(f * static_cast<double>(n) / rate)));
    }
    return bins;
}

}  // namespace plix::builtin_fx::testing
