#pragma once
// Rendering and measuring helpers for the reverb, texture and sequenced-effect tests.

#include "nodes/effect_node.hpp"

#include <fftw3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <complex>
#include <cstdint>
#include <thread>
#include <vector>

namespace plix::builtin_fx::testing {

// Runs `buffer` (interleaved stereo) through the effect in blocks of `block` frames.
inline void render(nodes::EffectNode& fx, std::vector<float>& buffer, float rate, std::size_t block = 512) {
    const std::size_t frames = buffer.size() / 2;
    for (std::size_t start = 0; start < frames; start += block) {
        const std::size_t n = std::min(block, frames - start);
        fx.process(std::span<float>(buffer.data() + 2 * start, 2 * n), n, rate);
    }
}

// Reproducible noise in [-amp, amp).
inline std::vector<float> noise(std::size_t samples, std::uint64_t seed, float amp = 0.5f) {
    std::vector<float> out(samples);
    for (auto& v : out) {
        seed = seed * 6364136223846793005ull + 1442695040888963407ull;
        v = amp * (static_cast<float>(seed >> 40) / 8388608.0f - 1.0f);
    }
    return out;
}

inline double energy(const std::vector<float>& buf, std::size_t from_frame, std::size_t to_frame) {
    double e = 0.0;
    for (std::size_t f = from_frame; f < to_frame; ++f) e += double(buf[2 * f]) * buf[2 * f] + double(buf[2 * f + 1]) * buf[2 * f + 1];
    return e;
}

inline std::vector<float> channel(const std::vector<float>& stereo, std::size_t c) {
    std::vector<float> out(stereo.size() / 2);
    for (std::size_t f = 0; f < out.size(); ++f) out[f] = stereo[2 * f + c];
    return out;
}

// Magnitudes of bins 0 .. n/2 of a real signal.
inline std::vector<double> magnitudes(const std::vector<float>& signal) {
    const int n = static_cast<int>(signal.size());
    std::vector<float> in(signal);
    std::vector<std::complex<float>> out(n / 2 + 1);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in.data(), reinterpret_cast<fftwf_complex*>(out.data()), FFTW_ESTIMATE);
    fftwf_execute(plan);
    fftwf_destroy_plan(plan);
    std::vector<double> m(out.size());
    for (std::size_t i = 0; i < out.size(); ++i) m[i] = std::abs(out[i]);
    return m;
}

// Waits for a condition that another thread brings about, with a generous deadline.
template <class F>
bool eventually(F&& done, std::chrono::seconds limit = std::chrono::seconds(60)) {
    const auto end = std::chrono::steady_clock::now() + limit;
    while (!done()) {
        if (std::chrono::steady_clock::now() > end) return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

}  // namespace plix::builtin_fx::testing
