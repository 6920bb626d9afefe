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

// The display rack of a modulation rack (kind 0 a track, 1 a return bus, 2 the master, as
// commands::RackLocation counts them); display_racks when the table has no row for it.
constexpr size_t display_rack(uint64_t kind, uint64_t index) {
    switch (kind) {
        case 0: return index < master_rack ? static_cast<size_t>(index) : display_racks;
        case 1: return index < display_racks - first_return_rack ? first_return_rack + static_cast<size_t>(index) : display_racks;
        case 2: return master_rack;
        default: return display_racks;
    }
}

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
