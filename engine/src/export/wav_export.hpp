#pragma once
// Writing captured master audio to a WAV file: optional loudness or peak normalisation, an
// optional limiter pass under a ceiling, and dither with noise shaping for integer samples. The
// container holds exactly one "fmt " and one "data" chunk. Runs on the caller's worker thread on
// its own copies.

#include "base/result.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string>

namespace plix::wav_export {

struct WavExportOptions {
    std::optional<float> loudness_target;  // integrated loudness, LUFS
    std::optional<float> peak_ceiling;     // dB, for the limiter pass
    std::uint32_t sample_rate = 48000;
    std::uint16_t channels = 2;
    bool normalize = false;  // peak normalisation
    // 0 = 16-bit integer, 1 = 24-bit integer, anything else = 32-bit float.
    std::uint8_t sample_format = 2;
    // 0 none, 1 TPDF, 2 Pow-r 1, 3 Pow-r 2, 4 Pow-r 3.
    std::uint8_t dither = 0;
};

// `samples` are interleaved by channel at full scale +-1.0.
Status write_wav(const std::string& path, std::span<const float> samples, const WavExportOptions& options);

// Limits the samples in place under `ceiling_db`. The limiter's look-ahead is compensated: the
// result is sample-aligned with the input and keeps its last frames.
void limit_peaks(std::span<float> samples, std::uint32_t sample_rate, std::uint16_t channels, float ceiling_db);

// The noise-shaping term for a dither kind from a channel's last errors (e[0] newest).
double noise_shaping(std::uint8_t dither, const double (&e)[5]);

}  // namespace plix::wav_export
