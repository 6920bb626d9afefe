#pragma once
// The bend of one envelope segment, shared by the subtractive synthesizers and by the editor that
// draws their envelopes, so that the picture is the law the voices play: x^c for a positive
// curve, 1 - (1 - x)^-c for a negative one (fast at first), straight near 0. Exponents below 0.1
// are held at 0.1.

#include <algorithm>
#include <cmath>

namespace plix::synths {

inline float envelope_curve_shape(float x, float c) {
    if (std::fabs(c) < 0.01f) return x;
    const auto power = [](float b, float e) {
        if (e == 2.0f) return b * b;
        if (e == 3.0f) return b * b * b;
        if (e == 1.0f) return b;
        return std::pow(b, e);
    };
    if (c < 0.0f) return 1.0f - power(1.0f - x, std::max(-c, 0.1f));
    return power(x, std::max(c, 0.1f));
}

}  // namespace plix::synths
