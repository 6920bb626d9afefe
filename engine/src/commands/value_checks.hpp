#pragma once
// Admission of the numbers a command carries, on the audio thread, before the command is
// applied. A value that is not a finite number (NaN, an infinity) would reach the mix or an
// effect's state and stay there; such a command is dropped, counted, and named in the log the
// first time its kind is dropped. A finite value outside its range (a gain of 1e30, a tempo of
// 1e-30) is clamped in place and the command goes on. Records that carry lists (notes, clips,
// automation points) are only checked, never repaired here: a point list out of time order or a
// note beyond the timeline drops the command. Nothing here allocates, locks or logs on the audio
// thread; the log line is written by the garbage-collection thread.

#include "commands/command_channel.hpp"
#include "commands/engine_context.hpp"

#include <cstdint>

namespace plix::commands {

// True when the command may be applied (its values possibly clamped); false when it is dropped.
bool admit_command_values(EngineContext& ctx, EngineCommand& command);

// Commands dropped so far by this process, in all and of one kind (by command index).
std::uint64_t dropped_command_count();
std::uint64_t dropped_command_count(std::size_t command_index);

}  // namespace plix::commands
