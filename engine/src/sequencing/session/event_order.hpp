#pragma once
// Puts a track's events of one buffer in play order without allocating: by frame offset, a
// note-off before a note-on at the same offset, the order otherwise kept.

#include "engine_base/block_events.hpp"

#include <vector>

namespace plix::sequencing {

inline bool plays_before(const core::BlockEvent& a, const core::BlockEvent& b) {
    if (a.offset != b.offset) return a.offset < b.offset;
    return a.velocity == 0 && b.velocity != 0;
}

// Insertion sort: the lists are short and mostly in order already.
inline void sort_events(std::vector<core::BlockEvent>& events) {
    for (size_t i = 1; i < events.size(); ++i) {
        const core::BlockEvent e = events[i];
        size_t j = i;
        while (j > 0 && plays_before(e, events[j - 1])) {
            events[j] = events[j - 1];
            --j;
        }
        events[j] = e;
    }
}

}  // namespace plix::sequencing
