#pragma once
// Constant-power pan law used when a track is placed into the master.

#include <algorithm>
#include <cmath>
#include <numbers>

namespace plix::mixbus {

struct StereoGains {
    float left = 0.0f;
    float right = 0.0f;
};

// pan in [-1, 1]; values outside are held at the ends so a runaway curve cannot flip a channel.
// At pan 0 both sides get cos(pi/4) * gain (about -3.01 dB), at -1 only the left side sounds.
inline StereoGains pan_law(float pan, float gain) {
    if (!(pan >= -1.0f)) pan = -1.0f;  // also catches NaN
    if (pan > 1.0f) pan = 1.0f;
    const float angle = (pan + 1.0f) * static_cast<float>(std::numbers::pi / 4.0);
    // Twice the rounded pi/4 lies just past pi/2, where the cosine is about -4e-8: hard right would
    // leak into the left side in reverse phase. The cosine is never negative on [0, pi/2].
    return {std::max(std::cos(angle), 0.0f) * gain, std::sin(angle) * gain};
}

}  // namespace plix::mixbus
