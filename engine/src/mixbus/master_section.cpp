#include "mixbus/master_section.hpp"

#include <algorithm>
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plix::mixbus {

void soft_clip_block(float* values, std::size_t count) {
    std::size_t i = 0;
#if defined(__SSE2__)
    // soft_clip four values at a time, with the same operations in the same order.
    const __m128 one = _mm_set1_ps(1.0f);
    const __m128 minus_one = _mm_set1_ps(-1.0f);
    const __m128 ceiling = _mm_set1_ps(2.0f / 3.0f);
    const __m128 floor = _mm_set1_ps(-2.0f / 3.0f);
    const __m128 three = _mm_set1_ps(3.0f);
    for (; i + 4 <= count; i += 4) {
        const __m128 x = _mm_loadu_ps(values + i);
        __m128 y = _mm_sub_ps(x, _mm_div_ps(_mm_mul_ps(_mm_mul_ps(x, x), x), three));
        const __m128 above = _mm_cmpgt_ps(x, one);
        const __m128 below = _mm_cmplt_ps(x, minus_one);
        y = _mm_or_ps(_mm_andnot_ps(above, y), _mm_and_ps(above, ceiling));
        y = _mm_or_ps(_mm_andnot_ps(below, y), _mm_and_ps(below, floor));
        const __m128 number = _mm_cmpord_ps(x, x);  // a NaN passes unchanged
        y = _mm_or_ps(_mm_and_ps(number, y), _mm_andnot_ps(number, x));
        _mm_storeu_ps(values + i, y);
    }
#endif
    for (; i < count; ++i) values[i] = soft_clip(values[i]);
}

void apply_dither(float* stereo, std::size_t frames, std::uint32_t& left_state, std::uint32_t& right_state) {
    // dither_noise's two steps of the generator, the second taken from the state it started
    // from (the same words modulo 2^32), so that a frame waits on one multiply and not two; the
    // states stay in registers, where through the references each frame's went to memory and
    // back.
    constexpr std::uint32_t a = 1103515245u;
    constexpr std::uint32_t c = 12345u;
    constexpr std::uint32_t a2 = a * a;
    constexpr std::uint32_t c2 = a * c + c;
    std::uint32_t left = left_state;
    std::uint32_t right = right_state;
    for (std::size_t i = 0; i < frames; ++i) {
        const std::int64_t l1 = left * a + c;
        const std::int64_t r1 = right * a + c;
        left = left * a2 + c2;
        right = right * a2 + c2;
        const float nl = static_cast<float>(l1 - std::int64_t{left}) * 0x1p-54f;
        const float nr = static_cast<float>(r1 - std::int64_t{right}) * 0x1p-54f;
        stereo[2 * i] = std::clamp(stereo[2 * i] + nl, -1.0f, 1.0f);
        stereo[2 * i + 1] = std::clamp(stereo[2 * i + 1] + nr, -1.0f, 1.0f);
    }
    left_state = left;
    right_state = right;
}

void apply_monitor(float* stereo, std::size_t frames, const MonitorSettings& settings) {
    if (settings.mute) {
        std::fill(stereo, stereo + 2 * frames, 0.0f);
        return;
    }
    const bool transforms = settings.listen_mode >= 1 && settings.listen_mode <= 6;
    if (!transforms && !settings.invert_left && !settings.invert_right && !settings.dim) return;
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
    // One mono value per frame at the start of a wider interleaved buffer would smear the mix
    // across its channels and leave the rest of the buffer as it was: left and right keep their
    // own channels instead.
    for (std::size_t i = 0; i < frames; ++i) {
        float* frame = output + i * channels;
        frame[0] = stereo[2 * i];
        frame[1] = stereo[2 * i + 1];
        std::fill(frame + 2, frame + channels, 0.0f);
    }
}

}  // namespace plix::mixbus
