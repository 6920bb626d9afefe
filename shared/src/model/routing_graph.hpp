#pragma once
// Whether a routing choice would make a track's audio feed itself. Audio flows from a track into
// another along two kinds of edge: a track whose audio source is another track's output takes
// that track's sound, and a track with a group target sends its sound into the group. A choice
// adds one edge from -> to; it closes a cycle when `to` already reaches `from`.
//
// Used by the routing menu (so such choices are never offered) and by the engine's command
// handlers (so they are refused whatever sends them); it allocates nothing and takes no lock.

#include "model/track.hpp"

#include <array>
#include <bitset>
#include <cstddef>
#include <vector>

namespace plix::model {

inline constexpr std::size_t routing_graph_limit = 1024;

// From and to are indices into the project's track list. A list longer than the
// limit is treated as closing a cycle (refused), as it cannot be checked without allocating.
// `track_at(i)` gives the record of track i of n and `id_of(i)` the identity group targets and
// audio sources name (the interface keeps it beside the record).
template <class TrackAt, class IdOf>
bool routing_closes_cycle(std::size_t n, const TrackAt& track_at, const IdOf& id_of, std::size_t from, std::size_t to) {
    if (from >= n || to >= n) return false;
    if (from == to) return true;
    if (n > routing_graph_limit) return true;
    std::bitset<routing_graph_limit> seen;
    std::array<std::uint16_t, routing_graph_limit> stack{};
    std::size_t top = 0;
    stack[top++] = static_cast<std::uint16_t>(to);
    seen.set(to);
    while (top > 0) {
        const std::size_t at = stack[--top];
        if (at == from) return true;
        const Track& t = track_at(at);
        const auto visit = [&](std::size_t next) {
            if (next < n && !seen.test(next)) {
                seen.set(next);
                stack[top++] = static_cast<std::uint16_t>(next);
            }
        };
        // Into its group.
        if (t.group_target)
            for (std::size_t g = 0; g < n; ++g)
                if (id_of(g) == *t.group_target) visit(g);
        // Into every track that takes its output as audio input.
        for (std::size_t r = 0; r < n; ++r)
            if (const auto* aux = std::get_if<TrackAudioSource::AuxOutput>(&track_at(r).audio_source.source))
                if (aux->source_track_id == id_of(at)) visit(r);
    }
    return false;
}

inline bool routing_closes_cycle(const std::vector<Track>& tracks, std::size_t from, std::size_t to) {
    return routing_closes_cycle(
        tracks.size(), [&tracks](std::size_t i) -> const Track& { return tracks[i]; },
        [&tracks](std::size_t i) { return tracks[i].id; }, from, to);
}

}  // namespace plix::model
