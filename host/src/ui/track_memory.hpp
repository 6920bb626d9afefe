#pragma once
// UI memory kept for a track (a panel's picture, its handles on engine cells) is found by the
// track's identity, so it stays with the track when the track list changes. It belongs to the open
// project, though, and a project opened again brings back the same identities: a panel that keeps
// such entries registers how to forget them, and the paths that replace the project call that,
// without knowing whose entries go.

#include "ui/app_memory.hpp"

#include <functional>
#include <string_view>

namespace plix::ui {

// Registers (or replaces) how `owner` forgets every track's entries.
void register_track_memory(AppMemory& memory, std::string_view owner, std::function<void(AppMemory&)> forget_all);
// Another project is opened or a new one started.
void forget_track_memory(AppMemory& memory);

}  // namespace plix::ui
