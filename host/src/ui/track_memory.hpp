#pragma once
// UI memory kept per track index (a panel's picture, its handles on engine cells) belongs to the
// track at that index only until the track list changes. A panel that keeps such entries registers
// how to forget and renumber them; the paths that replace the project, remove, restore or move a
// track call these, without knowing whose entries they move.

#include "ui/app_memory.hpp"

#include <cstddef>
#include <functional>
#include <optional>
#include <string_view>

namespace plix::ui {

// The index a track now has, from the one it had (none: the track went).
using TrackRenumbering = std::function<std::optional<std::size_t>(std::size_t old_index)>;

struct TrackMemoryHooks {
    // Every track's entries go: another project is opened or a new one started.
    std::function<void(AppMemory&)> forget_all;
    std::function<void(AppMemory&, const TrackRenumbering&)> renumber;
};

// Registers (or replaces) the hooks of `owner`.
void register_track_memory(AppMemory& memory, std::string_view owner, TrackMemoryHooks hooks);
void forget_track_memory(AppMemory& memory);
// The track at `index` went; those after it moved down by one.
void track_memory_removed(AppMemory& memory, std::size_t index);
// A track was put in at `index`; those from there on moved up by one.
void track_memory_inserted(AppMemory& memory, std::size_t index);
// The track at `from` now sits at `to`, those between moved by one to make room.
void track_memory_moved(AppMemory& memory, std::size_t from, std::size_t to);

}  // namespace plix::ui
