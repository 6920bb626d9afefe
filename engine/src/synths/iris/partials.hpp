#pragma once
// The image synthesizer's inner loop: one scan head's partials over a run of samples that read
// one frame pair of the tables, each sample at its own position between the two frames. Vector
// versions run where the processor has AVX-512 or AVX2 and FMA; the plain loop is the same
// arithmetic one partial at a time. Sines and pan gains come from polynomials within 3e-7 of
// the exact functions.

#include <cstddef>
#include <span>

namespace plix::synths::iris {

// The longest run one call renders.
inline constexpr std::size_t kMaxRun = 64;

struct PartialRun {
    const float* amp_a;  // the frame pair's cells, from the first partial of the span
    const float* amp_b;
    const float* freq_a;
    const float* freq_b;
    const float* pan_a;
    const float* pan_b;
    const float* ramp;   // i / (N - 1) - 0.5 per partial
    float* phase;
    std::size_t count;   // partials
    const float* u;      // per sample: position between the two frames
    const float* tilt;   // per sample: the frame pair's tilt at that position
    std::size_t samples; // at most kMaxRun
    float ratio;         // note transposition
    float rate;
    float nyquist;
    float* left;         // per sample: the run's stereo sum is added here
    float* right;
};

// Adds the run's per-sample stereo sums to `left` and `right` and advances the phases.
using PartialKernel = void (*)(const PartialRun& run);

// The fastest kernel this processor runs; chosen once, on the first call.
PartialKernel partial_kernel();

struct NamedKernel {
    const char* name;
    PartialKernel kernel;
};
// Every version this processor runs, fastest first, the plain loop last.
std::span<const NamedKernel> partial_kernels();
// The one-at-a-time loop, for comparison.
void sum_partials_plain(const PartialRun& run);

}  // namespace plix::synths::iris
