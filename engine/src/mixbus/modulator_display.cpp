/*
 * Turns the current state of each modulation source into something drawable and shares it through
 * tables of atomics. The publishing side reduces a source to one value or a trail point, then
 * stores it in the cell given by rack and source index. The reading side computes the same cell
 * index and copies out the whole trail with the position of its head.
 */
#include "mixbus/modulator_display.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace plix::core {

namespace {
float clamp1(double v) { return static_cast<float>(std::clamp(v, -1.0, 1.0)); }

// A state kind with no branch in the visitor keeps these defaults: value 0 and no trail.
struct Shown {
    float value = 0.0f;
    bool has_trail = false;
    float x = 0.0f, y = 0.0f;
};

Shown shown(const nodes::ModulatorSource& src) {
    Shown s;
    std::visit(
        [&](const auto& st) {
            using T = std::decay_t<decltype(st)>;
            if constexpr (std::is_same_v<T, nodes::LfoState>) {
                // Truncation keeps the sign: a phase of 2.25 shows 0.25, and -1.25 shows -0.25.
                s.value = static_cast<float>(st.phase - std::trunc(st.phase));
            } else if constexpr (std::is_same_v<T, nodes::MarkovState>) {
                // The clock's phase between two ticks, 0 to 1: the walk's picture pulses with it.
                s.value = static_cast<float>(st.phase - std::floor(st.phase));
            } else if constexpr (std::is_same_v<T, nodes::MarblesState> ||
                                 std::is_same_v<T, nodes::CellularState> || std::is_same_v<T, nodes::GranularState> ||
                                 std::is_same_v<T, nodes::TidalState>) {
                s.value = st.last_output;
            } else if constexpr (std::is_same_v<T, nodes::LorenzState>) {
                double c = std::clamp(static_cast<double>(st.rho), 0.0, 1.0);
                // The divisor grows with rho so the figure keeps filling the range: rho 1 gives 3
                // * sqrt(50), about 21.2, while rho 0 gives about 9.5 and is raised to 10.
                double scale = std::max(3.0 * std::sqrt(40.0 * c + 10.0), 10.0);
                s.has_trail = true;
                s.x = clamp1(st.x / scale);
                s.y = clamp1(st.y / scale);
            } else if constexpr (std::is_same_v<T, nodes::OrbitalState>) {
                s.has_trail = true;
                // Positions from -4 to 4 fill the display range; anything beyond sits on its edge.
                s.x = clamp1(st.x * 0.25);
                s.y = clamp1(st.y * 0.25);
            } else if constexpr (std::is_same_v<T, nodes::ChladniState>) {
                constexpr double tau = 2.0 * std::numbers::pi;
                s.has_trail = true;
                s.x = clamp1(std::sin(tau * st.phase_x));
                s.y = clamp1(std::sin(tau * st.phase_y + tau * st.phase_offset));
            }
        },
        static_cast<const nodes::ModulatorStates&>(src));
    return s;
}
}  // namespace

void modulator_display::publish(std::span<const DisplaySource> sources, size_t rack, ModulatorValueTable& values,
                                ModulatorTrailTable& trails) {
    if (rack >= display_racks) return;
    for (size_t m = 0; m < sources.size() && m < display_sources_per_rack; ++m) {
        // An empty entry is skipped but still uses up its index, so the sources after it keep
        // their cells.
        if (!sources[m].source) continue;
        Shown s = shown(*sources[m].source);
        size_t at = rack * display_sources_per_rack + m;
        values.values[at].store(s.value, std::memory_order_relaxed);
        values.outputs[at].store(sources[m].output, std::memory_order_relaxed);
        values.identities[at].store(sources[m].identity, std::memory_order_relaxed);
        if (!s.has_trail) continue;
        // The counter's old value picks the slot, so the points form a ring and a full trail
        // overwrites its oldest one.
        uint32_t slot = trails.counters[at].fetch_add(1, std::memory_order_relaxed) % trail_points;
        trails.xs[at * trail_points + slot].store(s.x, std::memory_order_relaxed);
        trails.ys[at * trail_points + slot].store(s.y, std::memory_order_relaxed);
    }
}

TrailPreview mixer::preview_curve(const ModulatorTrailTable& trails, size_t rack, size_t source) {
    TrailPreview p;
    if (rack >= display_racks || source >= display_sources_per_rack) return p;
    size_t at = rack * display_sources_per_rack + source;
    for (size_t k = 0; k < trail_points; ++k) {
        p.x[k] = trails.xs[at * trail_points + k].load(std::memory_order_relaxed);
        p.y[k] = trails.ys[at * trail_points + k].load(std::memory_order_relaxed);
    }
    // The next slot to be written, which in a full ring holds the oldest point; drawing in time
    // order starts here and wraps.
    p.head = trails.counters[at].load(std::memory_order_relaxed) % trail_points;
    return p;
}

}  // namespace plix::core
