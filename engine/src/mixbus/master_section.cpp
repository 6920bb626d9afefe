#include "mixbus/master_section.hpp"

#include <algorithm>
#include <cstring>

namespace plix::mixbus {

void soft_clip_block(float* values, std::size_t count) {
    for (std::size_t i = 0; i < count; ++i) values[i] = soft_clip(values[i]);
}

void apply_dither(float* stereo, std::size_t frames, std::uint32_t& left_state, std::uint32_t& right_state) {
    for (std::size_t i = 0; i < frames; ++i) {
        const float nl = dither_noise(left_state);
        const float nr = dither_noise(right_state);
        stereo[2 * i] = std::clamp(stereo[2 * i] + nl, -1.0f, 1.0f);
        stereo[2 * i + 1] = std::clamp(stereo[2 * i + 1] + nr, -1.0f, 1.0f);
    }
}

void apply_monitor(float* stereo, std::size_t frames, const MonitorSettings& settings) {
    if (settings.mute) {
        std::fill(stereo, stereo + 2 * frames, 0.0f);
        return;
    }
    for (std::size_t i = 0; i < frames; ++i) {
        float l = stereo[2 * i];
        float r = stereo[2 * i + 1];
        listen_transform(settings.listen_mode, l, r);
        if (settings.invert_left) l = -l;
        if (settings.invert_right) r = -r;
        if (settings.dim) {
            l *= 0.1f;
            r *= 0.1f;
        }
        stereo[2 * i] = l;
        stereo[2 * i + 1] = r;
    }
}

void write_device_output(const float* stereo, std::size_t frames, float* output, std::size_t channels) {
    if (channels == 0) return;
    if (channels == 2) {
        std::memcpy(output, stereo, 2 * frames * sizeof(float));
        return;
    }
    if (channels == 1) {
        for (std::size_t i = 0; i < frames; ++i) output[i] = (stereo[2 * i] + stereo[2 * i + 1]) * 0.5f;
        return;
    }
    for (std::size_t i = 0; i < frames; ++i) {
        float* frame = output + i * channels;
        frame[0] = stereo[2 * i];
        frame[1] = stereo[2 * i + 1];
        std::fill(frame + 2, frame + channels, 0.0f);
    }
}

}  // namespace plix::mixbus
