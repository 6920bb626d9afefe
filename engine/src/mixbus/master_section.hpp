#pragma once
// The fixed stages at the end of the master: soft clipper, dither, the monitor (listen) section
// and the copy into the device's output buffer.

#include <cmath>
#include <cstddef>
#include <cstdint>

namespace plix::mixbus {

// y = x - x^3/3 inside [-1, 1], +-2/3 beyond; NaN stays NaN. The output never leaves +-2/3.
inline float soft_clip(float x) {
    if (std::isnan(x)) return x;
    if (x > 1.0f) return 2.0f / 3.0f;
    if (x < -1.0f) return -2.0f / 3.0f;
    return x - x * x * x / 3.0f;
}

void soft_clip_block(float* values, std::size_t count);

// Triangular dither of one LSB of 24 bits. The two words persist from buffer to buffer.
struct DitherState {
    std::uint32_t left = 0x12345678u;
    std::uint32_t right = 0x87654321u;
};

// Advances one channel's generator twice and returns the noise to add.
inline float dither_noise(std::uint32_t& state) {
    state = state * 1103515245u + 12345u;
    const double u1 = state;
    state = state * 1103515245u + 12345u;
    const double u2 = state;
    constexpr double k2pow32 = 4294967296.0;
    const double a = 2.0 * u1 / k2pow32 - 1.0;
    const double b = 2.0 * u2 / k2pow32 - 1.0;
    return static_cast<float>((a - b) * (1.0 / 8388608.0));
}

// Adds the noise per channel and clamps to [-1, 1].
void apply_dither(float* stereo, std::size_t frames, std::uint32_t& left_state, std::uint32_t& right_state);

struct MonitorSettings {
    std::uint32_t listen_mode = 0;
    bool mute = false;
    bool dim = false;
    bool invert_left = false;
    bool invert_right = false;
};

// Listen mode of one frame: 1 and 4 mono, 2 left only, 3 right only, 5 side, 6 swap; others unchanged.
inline void listen_transform(std::uint32_t mode, float& l, float& r) {
    switch (mode) {
        case 1:
        case 4: {
            const float m = (l + r) * 0.5f;
            l = m;
            r = m;
            break;
        }
        case 2: r = l; break;
        case 3: l = r; break;
        case 5: {
            const float s = (l - r) * 0.5f;
            l = s;
            r = -s;
            break;
        }
        case 6: {
            const float t = l;
            l = r;
            r = t;
            break;
        }
        default: break;
    }
}

// Mute zeroes everything (dim and polarity then have no effect); otherwise listen mode, polarity, dim.
void apply_monitor(float* stereo, std::size_t frames, const MonitorSettings& settings);

// Writes the stereo master into the device buffer of `channels` interleaved channels:
// one channel gets the mono sum (L + R) / 2, two get the block as it is, more get left and right
// on channels 0 and 1 with the remaining channels silent.
void write_device_output(const float* stereo, std::size_t frames, float* output, std::size_t channels);

}  // namespace plix::mixbus
