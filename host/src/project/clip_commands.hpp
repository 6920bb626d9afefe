#pragma once
// The engine commands that carry a session clip, built from the interface's clip list.

#include "commands/areas/clip_slot.hpp"
#include "project/project_state.hpp"

#include <cstddef>
#include <vector>

namespace plix::project {

// `SetClip` for the clip now in `slots[slot]`. `engine_size` is how many clips the engine's copy of
// the track holds (the interface's count before it grew the list): a slot past it carries the
// grown list, so that the engine grows its own in step.
commands::cmd::SetClip set_clip_command(const std::vector<project::ClipState>& slots, std::size_t engine_size,
                                        std::size_t track, std::size_t slot);
// `SetClip` for a clip the engine is given under its own form (a name of its own).
commands::cmd::SetClip set_clip_command(const std::vector<project::ClipState>& slots, std::size_t engine_size,
                                        std::size_t track, std::size_t slot, model::Clip engine_clip);

}  // namespace plix::project
