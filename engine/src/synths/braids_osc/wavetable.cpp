// The macro oscillator's bank of 32 single-cycle waves, built once per process and then only read.
#include "synths/braids_osc/braids_osc.hpp"

#include <cmath>
#include <numbers>

namespace plix::synths::braids_osc {

namespace {

// The waves come from formulas chosen by wave number in wave_sample, sampled at 256 points and
// scaled to a common peak by build_bank. The wavetable_bank function keeps the finished bank in a
// static local, so every oscillator reads the same copy. Neighbouring numbers belong to related
// families, which matters because the oscillator blends between entries.
double wave_sample(int n, int j) {
    const double x = 2.0 * std::numbers::pi * j / 256.0;
    const double o = j / 256.0;
    if (n == 0) return std::sin(x);
    if (n == 1) return std::sin(x) + 0.3 * std::sin(2 * x);
    if (n == 2) return std::sin(x) + 0.5 * std::sin(3 * x);
    if (n == 3) return std::sin(x) + 0.3 * std::sin(2 * x) + 0.2 * std::sin(4 * x);
    if (n < 8) {  // band-limited saws with 4, 8, 12, 16 harmonics
        double s = 0.0;
        for (int k = 1; k <= 4 * n - 12; ++k) s += std::sin(k * x) / k;
        return 2.0 / std::numbers::pi * s;
    }
    if (n < 12) {  // square with a pulse step
        double s = 0.0;
        for (int k = 1; k <= 11; k += 2) s += std::sin(k * x) / k;
        // The step moves from 0.5 down to 0.2 of the cycle as n goes from 8 to 11.
        const double p = 0.5 - 0.1 * (n - 8);
        return 0.6 * (4.0 / std::numbers::pi) * s + (o < p ? 0.36 : -0.36);
    }
    if (n < 16) {  // formant grains
        // f is 2, 4, 6 or 8, and 2.5 f is then 5, 10, 15 or 20, so both sines complete whole
        // cycles.
        const double f = 2.0 * (n - 12) + 2.0;
        return std::exp(-30.0 * (o - 0.2) * (o - 0.2)) * std::sin(f * x) +
               0.5 * std::exp(-40.0 * (o - 0.5) * (o - 0.5)) * std::sin(2.5 * f * x);
    }
    if (n < 20) {  // organ-like
        const double a = 0.3 * (n - 16);
        return std::sin(x) + 0.7 * std::sin(2 * x) + 0.5 * std::sin(3 * x) + 0.4 * std::sin(4 * x) +
               (a + 0.3) * std::sin(6 * x) + (a + 0.2) * std::sin(8 * x);
    }
    if (n < 24)  // inharmonic
        return std::sin(x) + 0.7 * std::sin(2.756 * x) + 0.4 * std::sin(5.404 * x + 0.03 * (n - 20) + 0.02) +
               0.2 * std::sin(8.93 * x);
    if (n < 28) return std::tanh((1.5 * (n - 24) + 1.5) * std::sin(x));  // driven sine
    // Random phases: the generator restarts from the same seed for every sample.
    uint32_t r = static_cast<uint32_t>(n) * 0x9E3779B9u;
    const double rr = 1.0 + 0.5 * n / 31.0;
    double s = 0.0;
    for (int k = 1; k <= 16; ++k) {
        r ^= r << 13;
        r ^= r >> 17;
        r ^= r << 5;
        const double phi = r * std::ldexp(1.0, -32) * 2.0 * std::numbers::pi;
        s += std::sin(k * x + phi) / (k * rr);
    }
    return 0.5 * s;
}

WavetableBank build_bank() {
    WavetableBank bank{};
    for (int n = 0; n < wave_count; ++n) {
        auto& w = bank[n];
        for (int j = 0; j < 256; ++j) w[j] = static_cast<float>(wave_sample(n, j));
        // Copied before scaling, so the loop below applies the same gain to both ends.
        w[256] = w[0];
        float peak = 0.0f;
        for (float v : w) peak = std::max(peak, std::fabs(v));
        // Scales the peak to 0.9; the threshold avoids dividing by a value near 0.
        if (peak > 1e-6f)
            for (float& v : w) v *= 0.9f / peak;
    }
    return bank;
}

}  // namespace

const WavetableBank& wavetable_bank() {
    static const WavetableBank bank = build_bank();
    return bank;
}

}  // namespace plix::synths::braids_osc
