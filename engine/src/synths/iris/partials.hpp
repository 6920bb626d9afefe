#pragma once
// The image synthesizer's inner loop: one scan head's partials for one sample, read from a frame
// pair of the tables. A vector version runs where the processor has AVX2 and FMA; the plain
// loop is the same arithmetic one partial at a time.

#include <cstddef>

namespace plix::synths::iris {

struct PartialSpan {
    const float* amp_a;  // the frame pair's cells, from the first partial of the span
    const float* amp_b;
    const float* freq_a;
    const float* freq_b;
    const float* pan_a;
    const float* pan_b;
    const float* ramp;   // i / (N - 1) - 0.5 per partial
    float* phase;
    std::size_t count;
    float u;             // position between the two frames
    float ratio;         // note transposition
    float rate;
    float nyquist;
    float tilt;
    const float* sine;   // 4097 values of sin(2 pi k / 4096)
};

// Adds the span's stereo sum to left and right and advances its phases.
using PartialKernel = void (*)(const PartialSpan& span, float& left, float& right);

// The fastest kernel this processor runs; chosen once, on the first call.
PartialKernel partial_kernel();
// The one-at-a-time loop, for comparison.
void sum_partials_plain(const PartialSpan& span, float& left, float& right);

}  // namespace plix::synths::iris
