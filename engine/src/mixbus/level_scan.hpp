#pragma once
// Whole-block scans of samples the mix runs on every track each buffer, resting or not. Eight
// independent lanes with no early exit, so that the compiler's cheapest vectoriser takes them:
// a scan of a silent block then costs a few dozen instructions instead of one per sample.

#include <cstddef>
#include <cstdint>
#include <cstring>

namespace plix::mixbus {

namespace level_scan_detail {
// |v| as the bits of a non-negative float: ordered as the magnitudes are, with every NaN above
// infinity.
inline std::int32_t magnitude_bits(const float* v) {
    std::uint32_t bits;
    std::memcpy(&bits, v, sizeof bits);
    return static_cast<std::int32_t>(bits & 0x7FFFFFFFu);
}
}  // namespace level_scan_detail

// Every value exactly zero, of either sign.
inline bool all_zero(const float* v, std::size_t n) {
    using level_scan_detail::magnitude_bits;
    std::int32_t lanes[8] = {};
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (std::size_t k = 0; k < 8; ++k) lanes[k] |= magnitude_bits(v + i + k);
    std::int32_t any = 0;
    for (; i < n; ++i) any |= magnitude_bits(v + i);
    for (std::int32_t l : lanes) any |= l;
    return any == 0;
}

// Every value of smaller magnitude than `level`, a positive finite level; a NaN or an infinity
// is never below it.
inline bool all_below(const float* v, std::size_t n, float level) {
    using level_scan_detail::magnitude_bits;
    const std::int32_t limit = magnitude_bits(&level);
    std::int32_t lanes[8] = {};
    std::size_t i = 0;
    for (; i + 8 <= n; i += 8)
        for (std::size_t k = 0; k < 8; ++k) lanes[k] |= -static_cast<std::int32_t>(magnitude_bits(v + i + k) >= limit);
    std::int32_t loud = 0;
    for (; i < n; ++i) loud |= -static_cast<std::int32_t>(magnitude_bits(v + i) >= limit);
    for (std::int32_t l : lanes) loud |= l;
    return loud == 0;
}

}  // namespace plix::mixbus
