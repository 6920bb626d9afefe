#pragma once
// Tables through which the audio thread shows what each modulation source does: one value and
// identity word per source, and a 32-point trail for the sources with a two-dimensional state.
// Racks: 0-127 tracks, 128 master, 129 + i return bus i. Written by the audio thread, read by
// the user interface without locks.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace plix::core {

inline constexpr size_t display_racks = 144;
inline constexpr size_t display_sources_per_rack = 16;
inline constexpr size_t display_sources = display_racks * display_sources_per_rack;
inline constexpr size_t trail_points = 32;
inline constexpr size_t master_rack = 128;
inline constexpr size_t first_return_rack = 129;

struct ModulatorValueTable {
    std::array<std::atomic<float>, display_sources> values{};
    std::array<std::atomic<uint32_t>, display_sources> identities{};
};

struct ModulatorTrailTable {
    std::array<std::atomic<float>, display_sources * trail_points> xs{};
    std::array<std::atomic<float>, display_sources * trail_points> ys{};
    std::array<std::atomic<uint32_t>, display_sources> counters{};
};

struct TrailPreview {
    std::array<float, trail_points> x{};
    std::array<float, trail_points> y{};
    uint32_t head = 0;
};

}  // namespace plix::core
