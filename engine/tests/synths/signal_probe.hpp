#pragma once
// Measurements on rendered buffers for the synth tests: the strongest frequency of a stretch of
// samples (Hann window, FFT, parabolic interpolation of the log magnitude around the peak bin).

#include <fftw3.h>

#include <cmath>
#include <numbers>
#include <span>
#include <vector>

namespace plix::synths::test {

inline double peak_frequency(std::span<const float> x, double sample_rate, double min_hz = 20.0) {
    const int n = static_cast<int>(x.size());
    std::vector<float> in(n);
    for (int i = 0; i < n; ++i)
        in[i] = x[i] * static_cast<float>(0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * i / (n - 1)));
    std::vector<fftwf_complex> out(n / 2 + 1);
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(n, in.data(), out.data(), FFTW_ESTIMATE);
    fftwf_execute(plan);
    fftwf_destroy_plan(plan);
    std::vector<double> mag(n / 2 + 1);
    for (int k = 0; k <= n / 2; ++k) mag[k] = std::hypot(out[k][0], out[k][1]) + 1e-12;
    const int first = std::max(1, static_cast<int>(min_hz * n / sample_rate));
    int best = first;
    for (int k = first; k < n / 2; ++k)
        if (mag[k] > mag[best]) best = k;
    const double a = std::log(mag[best - 1]), b = std::log(mag[best]), c = std::log(mag[best + 1]);
    const double shift = 0.5 * (a - c) / (a - 2.0 * b + c);
    return (best + shift) * sample_rate / n;
}

// Every stereo frame's left sample.
inline std::vector<float> left_channel(std::span<const float> interleaved) {
    std::vector<float> out(interleaved.size() / 2);
    for (size_t i = 0; i < out.size(); ++i) out[i] = interleaved[2 * i];
    return out;
}

}  // namespace plix::synths::test
