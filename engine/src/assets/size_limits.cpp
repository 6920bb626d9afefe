/*
 * Turns the frame counts, channel counts and rates a file claims into a checked number or an error
 * message. A rate change passes through three steps: checked_rate_change bounds the ratio,
 * resampled_frames works out the new count, and check_asset_size holds it against the limit from
 * max_asset_samples.
 */
#include "assets/size_limits.hpp"

#include <fmt/format.h>

#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace plix::assets {

namespace {
constexpr std::uint64_t kHardLimit = std::uint64_t{1} << 31;
}

std::uint64_t max_asset_samples() {
    // Worked out on the first call and kept; C++ makes this initialisation safe when several
    // threads arrive at once.
    static const std::uint64_t limit = [] {
        const long pages = sysconf(_SC_PHYS_PAGES);
        const long page = sysconf(_SC_PAGESIZE);
        // sysconf returns -1 when it cannot tell, and the hard limit then stands alone.
        if (pages <= 0 || page <= 0) return kHardLimit;
        const std::uint64_t bytes = static_cast<std::uint64_t>(pages) * static_cast<std::uint64_t>(page);
        // With 8 GiB of memory this gives 2 GiB, or 2^29 floats; from 32 GiB upwards the hard
        // limit of 2^31 decides.
        return std::min(kHardLimit, bytes / 4 / sizeof(float));
    }();
    return limit;
}

Status check_file_layout(std::uint64_t channels, std::uint64_t sample_rate, std::string_view what) {
    if (channels == 0) return fail(fmt::format("{}: 0 channels", what));
    if (channels > max_file_channels)
        return fail(fmt::format("{}: {} channels: at most {} are supported", what, channels, max_file_channels));
    if (sample_rate == 0) return fail(fmt::format("{}: a sample rate of 0", what));
    return {};
}

Status check_asset_size(std::uint64_t frames, std::uint64_t channels, std::string_view what) {
    const std::uint64_t limit = max_asset_samples();
    // Dividing the limit instead of multiplying the frames avoids a 64-bit overflow, and rounding
    // down changes no verdict. Zero channels hold no samples and pass.
    if (channels == 0 || frames <= limit / channels) return {};
    return fail(fmt::format("{} would hold {} frames of {} channel(s), more than the {} samples an asset may hold",
                            what, frames, channels, limit));
}

Result<std::uint64_t> resampled_frames(std::uint64_t frames, std::uint32_t from_rate, std::uint32_t to_rate,
                                       std::uint64_t channels, std::string_view what) {
    if (from_rate == 0 || to_rate == 0) return fail(fmt::format("{}: a sample rate of 0 cannot be resampled", what));
    const double out = std::round(static_cast<double>(frames) * static_cast<double>(to_rate) / static_cast<double>(from_rate));
    // The bound is 2^64: converting a double that large to uint64_t would be undefined, so the
    // test comes before the cast.
    if (!(out < 18446744073709551616.0))
        return fail(fmt::format("{} would hold more frames than can be counted", what));
    const auto n = static_cast<std::uint64_t>(out);
    if (auto ok = check_asset_size(n, channels, what); !ok) return std::move(ok).take_error();
    return n;
}

Result<std::uint64_t> checked_rate_change(std::uint64_t frames, std::uint32_t from_rate, std::uint32_t to_rate,
                                          std::uint64_t channels, std::string_view what) {
    // The product is taken in 64 bits because 256 times a large 32-bit rate would wrap. A
    // from_rate of 0 is left for resampled_frames to refuse.
    if (from_rate != 0 && to_rate > std::uint64_t{from_rate} * max_upsampling)
        return fail(fmt::format("{}: a sample rate of {} Hz cannot be brought to {} Hz (at most {} times as many frames)",
                                what, from_rate, to_rate, max_upsampling));
    return resampled_frames(frames, from_rate, to_rate, channels, what);
}

}  // namespace plix::assets
