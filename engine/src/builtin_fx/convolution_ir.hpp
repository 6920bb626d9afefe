#pragma once
// Impulse responses as the convolution reverb takes them: interleaved stereo at the engine's
// rate. A mono response feeds both channels, a response of more channels gives its first two,
// and a response recorded at another rate is resampled, so that it keeps its length in time.

#include "base/result.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string_view>
#include <vector>

namespace plix::builtin_fx {

// `samples` interleaved in the file's channel order; the result is at most `max_frames` frames,
// and only the part of the file that makes them is converted.
Result<std::vector<float>> impulse_response_for_engine(std::span<const float> samples, std::uint16_t channels,
                                                       std::uint32_t file_rate, std::uint32_t engine_rate,
                                                       std::size_t max_frames = SIZE_MAX);

// Decodes an audio file into a response for the engine, at most the reverb's longest
// (`ConvolutionReverb::kMaxFrames` frames). Runs on a decoding thread.
Result<std::vector<float>> load_impulse_response(std::string_view path, std::uint32_t engine_rate);

}  // namespace plix::builtin_fx
