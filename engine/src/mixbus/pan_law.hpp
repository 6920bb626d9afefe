#pragma once
// Constant-power pan law used when a track is placed into the master.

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
    return {std::cos(angle) * gain, std::sin(angle) * gain};
}

}  // namespace plix::mixbus
