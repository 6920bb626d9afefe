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

// Advances one channel's generator twice and returns the noise to add: the difference of two
// uniform values in [-1, 1) scaled to one LSB of 24 bits. Both uniforms are u * 2^-31 - 1 for the
// 32-bit words u, so the difference is exactly (u1 - u2) * 2^-31; rounding that integer
// difference to a float once gives the same value as going through doubles, without divisions.
inline float dither_noise(std::uint32_t& state) {
    state = state * 1103515245u + 12345u;
    const std::int64_t u1 = state;
    state = state * 1103515245u + 12345u;
    const std::int64_t u2 = state;
    return static_cast<float>(u1 - u2) * 0x1p-54f;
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

// Whether the settings change the signal at all (mute, a listen mode other than stereo, polarity, dim).
inline bool monitor_changes_signal(const MonitorSettings& s) {
    return s.mute || (s.listen_mode >= 1 && s.listen_mode <= 6) || s.invert_left || s.invert_right || s.dim;
}

// Mute zeroes everything (dim and polarity then have no effect); otherwise listen mode, polarity, dim.
void apply_monitor(float* stereo, std::size_t frames, const MonitorSettings& settings);

// Writes the stereo master into the device buffer of `channels` interleaved channels:
// one channel gets the mono sum (L + R) / 2, two get the block as it is, more get left and right
// on channels 0 and 1 with the remaining channels silent.
void write_device_output(const float* stereo, std::size_t frames, float* output, std::size_t channels);

}  // namespace plix::mixbus
