#include "builtin_fx/convolution_ir.hpp"

#include "assets/audio_pool.hpp"
#include "assets/decode_start.hpp"
#include "assets/size_limits.hpp"
#include "builtin_fx/convolution_reverb.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>

#include <string>

namespace plix::builtin_fx {

Result<std::vector<float>> impulse_response_for_engine(std::span<const float> samples, std::uint16_t channels,
                                                       std::uint32_t file_rate, std::uint32_t engine_rate,
                                                       std::size_t max_frames) {
    if (channels == 0) return fail("impulse response has no channels");
    if (file_rate == 0 || engine_rate == 0) return fail("impulse response rate is 0");
    // No more of the file is converted than makes `max_frames` (and a few frames for the
    // converter's filter). A header claiming a rate no sound file has (1 Hz) is refused before
    // anything is converted: each of its frames would be a second, and 4,096 of them came to
    // 3 GB before the reverb's cut.
    const std::size_t kept = max_frames;
    constexpr std::size_t filter_room = 64;
    const double needed = std::ceil(static_cast<double>(kept) * file_rate / engine_rate) + filter_room;
    const std::size_t frames = std::min<std::size_t>(samples.size() / channels,
                                                     needed < static_cast<double>(SIZE_MAX) ? static_cast<std::size_t>(needed) : SIZE_MAX);
    if (file_rate != engine_rate) {
        auto converted = assets::checked_rate_change(frames, file_rate, engine_rate, 2, "impulse response");
        if (!converted) return std::move(converted).take_error();
    }
    std::vector<float> left(frames), right(frames);
    const std::size_t second = channels > 1 ? 1 : 0;
    for (std::size_t f = 0; f < frames; ++f) {
        left[f] = samples[f * channels];
        right[f] = samples[f * channels + second];
    }
    if (file_rate != engine_rate) {
        const double ratio = static_cast<double>(file_rate) / static_cast<double>(engine_rate);
        auto l = assets::AudioPool::resample_to_engine_rate(left, ratio);
        if (!l) return std::move(l).take_error();
        auto r = assets::AudioPool::resample_to_engine_rate(right, ratio);
        if (!r) return std::move(r).take_error();
        left = std::move(*l);
        right = std::move(*r);
    }
    const std::size_t n = std::min({left.size(), right.size(), kept});
    std::vector<float> out(2 * n);
    for (std::size_t f = 0; f < n; ++f) {
        out[2 * f] = left[f];
        out[2 * f + 1] = right[f];
    }
    return out;
}

Result<std::vector<float>> load_impulse_response(std::string_view path, std::uint32_t engine_rate) {
    if (engine_rate == 0) return fail("impulse response rate is 0");
    // The reverb keeps no more than its longest response: a long file is read only that far.
    constexpr std::size_t kept = ConvolutionReverb::kMaxFrames;
    auto decoded = assets::decode_file_start(path, static_cast<double>(kept) / engine_rate);
    if (!decoded) return fail("cannot decode impulse response " + std::string(path) + ": " + decoded.error());
    if (decoded->samples.empty()) return fail("impulse response " + std::string(path) + " has no samples");
    return impulse_response_for_engine(decoded->samples, decoded->channels, decoded->sample_rate, engine_rate, kept);
}

}  // namespace plix::builtin_fx
