#pragma once
// Renders pool audio as a two-channel 32-bit float WAV file with the fixed 68-byte extensible
// header (no other chunks), so gathered assets read the same in every tool.

#include "base/result.hpp"

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace plix::project_io {

inline constexpr std::size_t wav_header_size = 68;

// The header for `sample_count` interleaved stereo float values at `sample_rate`; fails when the
// sizes do not fit the format's 32-bit fields.
Result<std::vector<std::uint8_t>> stereo_float_wav_header(std::uint32_t sample_rate, std::uint64_t sample_count);

// Writes the file through a temporary name and renames it over `destination`.
Status write_stereo_float_wav(const std::filesystem::path& destination, std::uint32_t sample_rate,
                              std::span<const float> samples);

}  // namespace plix::project_io
