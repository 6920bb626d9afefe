#pragma once
// Tables through which the audio thread shows what each modulation source does: a kind's own
// reading, the source's last output and an identity word per source, and a 32-point trail for the
// sources with a two-dimensional state.
// Written by the audio thread, read by the user interface without locks. Allocated once with the
// engine's shared cells and never grown.

#include "engine_base/transport.hpp"
#include "rt/zeroed_array.hpp"

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>

namespace plix::core {

// The racks in commands::RackLocation's numbering.
inline constexpr uint64_t track_rack_kind = 0, return_rack_kind = 1, master_rack_kind = 2;

// One row for every track a project may hold, then one for every return bus the mix has room
// for, then the master's, so that no rack's readings land on another's.
inline constexpr size_t display_racks = max_tracks + max_return_buses + 1;
inline constexpr size_t display_sources_per_rack = 16;
inline constexpr size_t display_sources = display_racks * display_sources_per_rack;
inline constexpr size_t trail_points = 32;

// The row of a modulation rack in the tables; display_racks when the table has no row for it.
// Every writer and reader of the tables finds a rack's row here and nowhere else.
constexpr size_t display_rack(uint64_t kind, uint64_t index) {
    constexpr size_t first_return = max_tracks;
    constexpr size_t master = first_return + max_return_buses;
    switch (kind) {
        case track_rack_kind: return index < max_tracks ? static_cast<size_t>(index) : display_racks;
        case return_rack_kind: return index < max_return_buses ? first_return + static_cast<size_t>(index) : display_racks;
        case master_rack_kind: return master;
        default: return display_racks;
    }
}

struct ModulatorValueTable {
    std::array<std::atomic<float>, display_sources> values{};
    // What the source sends to its routings, -1..1: the parameter overlays follow this one.
    std::array<std::atomic<float>, display_sources> outputs{};
    std::array<std::atomic<uint32_t>, display_sources> identities{};

    // A source's published value and identity word by its rack's row; 0 outside the table.
    float value(size_t rack, size_t source) const {
        return rack < display_racks && source < display_sources_per_rack
                   ? values[rack * display_sources_per_rack + source].load(std::memory_order_relaxed)
                   : 0.0f;
    }
    float output(size_t rack, size_t source) const {
        return rack < display_racks && source < display_sources_per_rack
                   ? outputs[rack * display_sources_per_rack + source].load(std::memory_order_relaxed)
                   : 0.0f;
    }
    uint32_t identity(size_t rack, size_t source) const {
        return rack < display_racks && source < display_sources_per_rack
                   ? identities[rack * display_sources_per_rack + source].load(std::memory_order_relaxed)
                   : 0u;
    }
};

// Floats that one thread writes and others read a value at a time, without locks. All zero when
// made, and held by the process only where written or once `hold` has them held: the trails are
// a megabyte that most engines write a few rows of, and an engine nobody watches none.
class SharedFloats {
public:
    explicit SharedFloats(size_t count) : values_(count) {}
    std::atomic_ref<float> operator[](size_t i) { return std::atomic_ref<float>(values_[i]); }
    std::atomic_ref<float> operator[](size_t i) const {
        return std::atomic_ref<float>(const_cast<float&>(values_[i]));
    }
    size_t size() const { return values_.size(); }
    const float* data() const { return values_.data(); }
    // Has every page held, as though written, without changing a value: for a writer that must
    // not wait on the system for a page (the audio thread). Writes the zeros where the system
    // cannot.
    void hold() {
        if (!values_.hold(0, values_.size())) values_.fill_zero();
    }

private:
    rt::ZeroedArray<float> values_;
};

struct ModulatorTrailTable {
    SharedFloats xs{display_sources * trail_points};
    SharedFloats ys{display_sources * trail_points};
    std::array<std::atomic<uint32_t>, display_sources> counters{};
    void hold() {
        xs.hold();
        ys.hold();
    }
};

struct TrailPreview {
    std::array<float, trail_points> x{};
    std::array<float, trail_points> y{};
    uint32_t head = 0;
};

}  // namespace plix::core
