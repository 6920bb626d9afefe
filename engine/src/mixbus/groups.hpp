#pragma once
// Group buses: which tracks feed which group, and the order in which groups are summed
// (children before parents). Groups caught in a cycle are never emitted and stay silent.

#include "engine_base/transport.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace plix::mixbus {

inline constexpr std::size_t kGroupTrackLimit = core::max_tracks;

struct GroupGraph {
    std::vector<std::uint8_t> track_is_group;
    std::vector<std::uint8_t> routed_to_group;
    std::vector<std::pair<std::size_t, std::size_t>> links;  // (child, group)
    std::vector<std::size_t> order;                          // groups, children first
    std::vector<std::uint16_t> pending_children;             // scratch
    std::vector<std::uint8_t> emitted;                       // scratch

    // Room for every track the engine can hold, so that no track count grows a list.
    GroupGraph() {
        links.reserve(kGroupTrackLimit);
        reserve(kGroupTrackLimit);
    }
    void reserve(std::size_t tracks) {
        track_is_group.reserve(tracks);
        routed_to_group.reserve(tracks);
        order.reserve(tracks);
        pending_children.reserve(tracks);
        emitted.reserve(tracks);
    }

    // is_group(i) tells whether track i is a group bus; parent(i) gives the index of the first
    // other track whose id equals track i's group target, if any. Only the first 256 tracks take
    // part. Keeps the capacity of every list.
    template <class IsGroup, class Parent>
    void build(std::size_t track_count, IsGroup&& is_group, Parent&& parent) {
        const std::size_t n = track_count < kGroupTrackLimit ? track_count : kGroupTrackLimit;
        track_is_group.assign(n, 0);
        routed_to_group.assign(n, 0);
        pending_children.assign(n, 0);
        emitted.assign(n, 0);
        links.clear();
        order.clear();
        for (std::size_t i = 0; i < n; ++i) track_is_group[i] = is_group(i) ? 1 : 0;
        for (std::size_t i = 0; i < n; ++i) {
            const std::optional<std::size_t> p = parent(i);
            if (!p || *p == i || *p >= n || !track_is_group[*p]) continue;
            routed_to_group[i] = 1;
            links.emplace_back(i, *p);
            // Only child groups hold a parent back: plain tracks are summed whenever the parent is.
            if (track_is_group[i] && pending_children[*p] != UINT16_MAX) ++pending_children[*p];
        }
        bool progressed = true;
        while (progressed) {
            progressed = false;
            for (std::size_t g = 0; g < n; ++g) {
                if (!track_is_group[g] || emitted[g] || pending_children[g] != 0) continue;
                emitted[g] = 1;
                order.push_back(g);
                for (const auto& [child, group] : links)
                    if (child == g && pending_children[group] > 0) --pending_children[group];
                progressed = true;
                break;  // lowest index first on every pass
            }
        }
    }

    bool is_group(std::size_t t) const { return t < track_is_group.size() && track_is_group[t]; }
    bool is_routed(std::size_t t) const { return t < routed_to_group.size() && routed_to_group[t]; }
};

}  // namespace plix::mixbus
