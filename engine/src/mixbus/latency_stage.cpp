// Plug-in delay compensation: each track is held back to the slowest track path (its instrument,
// its chain and the chains of the groups above it); the returns line up in the master section.
#include "mixbus/mix_bus.hpp"

#include "mixbus/mix_math.hpp"
#include "mixbus/stage_common.hpp"
#include "pool/rt_thread_pool.hpp"

#include <algorithm>
#include <optional>

namespace plix::mixbus {

void MixBus::delay_compensation(MixInputs& c, bool apply) {
    auto& b = c.buffers;
    for (std::size_t t = 0; t < c.track_count; ++t) {
        // A stretched track's instrument and effects are at work on another thread: its latency
        // stays as the block before its stretch found it.
        std::uint64_t lat = 0;
        if (stretched(t)) {
            lat = strips[t].latency;
        } else {
            if (c.pool && t < c.track_node_index.size())
                if (auto* inst = c.pool->node(c.track_node_index[t])) lat += inst->latency_samples();
            if (t < strips.size()) lat += strips[t].chain.latency();
            strips[t].latency = lat;
        }
        if (t < b.track_latency.size()) b.track_latency[t] = static_cast<std::uint32_t>(std::min<std::uint64_t>(lat, UINT32_MAX));
    }
    // A track routed into group buses passes through their chains as well: its path adds the
    // chain latency of every group above it, so that children line up with the other tracks
    // after their groups (the group's own delay line only acts before its children join).
    const auto& tracks = c.project.tracks;
    const std::size_t known = std::min(c.track_count, tracks.size());
    auto parent_group = [&](std::size_t i) -> std::optional<std::size_t> {
        if (!tracks[i].group_target) return std::nullopt;
        for (std::size_t j = 0; j < known; ++j)
            if (j != i && tracks[j].is_group && tracks[j].id == *tracks[i].group_target) return j;
        return std::nullopt;
    };
    std::uint64_t track_target = 0;
    for (std::size_t t = 0; t < c.track_count; ++t) {
        std::uint64_t path = strips[t].latency;
        std::optional<std::size_t> g = t < known ? parent_group(t) : std::nullopt;
        for (int depth = 0; g && depth < 8; ++depth) {  // a cycle renders silence anyway
            if (!tracks[*g].frozen && *g < strips.size()) path += strips[*g].chain.latency();
            g = parent_group(*g);
        }
        strips[t].path_latency = path;
        track_target = std::max(track_target, path);
    }
    std::uint64_t return_target = 0;
    for (std::size_t bus = 0; bus < return_buses.size(); ++bus) return_target = std::max(return_target, return_latency(bus));

    const AppliedLatency target{track_target, return_target};
    if (target == AppliedLatency{}) {
        applied_latency = target;
        return;
    }
    if (target != applied_latency) {
        // Stretched tracks rendered ahead through the old delays: the render cannot take them.
        for (std::size_t t = 0; t < strips.size(); ++t) {
            if (stretched(t)) stretch_diverged_ = true;
            else strips[t].delay.clear();
        }
        dry_alignment.clear();
        // A return rendered ahead through the old alignment is still aligned here, but its
        // chain's latency moved under it: the render cannot take it either.
        for (std::size_t bus = 0; bus < return_buses.size(); ++bus)
            if (return_ahead(bus)) stretch_diverged_ = true;
        for (auto& rb : return_buses) rb.alignment.clear();
        applied_latency = target;
    }
    if (track_target == 0 || !apply) return;
    // A delayed track's loudness is taken again after its delay, at its fader.
    for (auto& st : strips) st.loudness_taken = false;
    for (std::size_t t = 0; t < c.track_count && t < strips.size(); ++t)
        if (!stretched(t)) delay_track(c, t);
}

std::uint64_t MixBus::output_latency() const {
    return saturating_add(saturating_add(applied_latency.tracks, applied_latency.returns), master_chain.latency());
}

// Only the track's own buffer and delay line: the tracks may be delayed side by side.
void MixBus::delay_track(MixInputs& c, std::size_t t) {
    const std::uint64_t target = applied_latency.tracks;
    if (target == 0 || t >= strips.size()) return;
    float* buf = buffer_of(c.buffers.buffer_a, t, 2 * c.frames);
    if (!buf) return;
    const std::uint64_t d = target - std::min(target, strips[t].path_latency);
    strips[t].delay.process(buf, c.frames, static_cast<std::uint32_t>(std::min<std::uint64_t>(d, UINT32_MAX)));
}

}  // namespace plix::mixbus
