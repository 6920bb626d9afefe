#pragma once
// The scratch deck curve editor's working copies: one gesture curve per track and bank slot in
// the shared UI memory, which the editor draws and edits and which the preset menu, the recorder
// and undo replace. A slot nobody has set yet holds the curve of the deck's saved state, else its
// factory gesture. They follow their track when tracks are removed, inserted or moved.

#include "commands/command_channel.hpp"
#include "model/scratch.hpp"
#include "ui/app_memory.hpp"

#include <cstdint>
#include <span>

namespace plix::synths::curve_editor {

inline constexpr std::uint8_t slot_count = 12;

// The factory gesture that a new deck plays in `slot`; the default curve for a slot above 11.
model::ScratchCurveSpec factory_curve(std::uint8_t slot);

// The slot's working copy, made from its factory gesture when there is none yet.
model::ScratchCurveSpec& working_copy(ui::AppMemory& memory, std::uint64_t track, std::uint8_t slot);
void store_working_copy(ui::AppMemory& memory, std::uint64_t track, std::uint8_t slot, model::ScratchCurveSpec curve);
bool has_working_copy(ui::AppMemory& memory, std::uint64_t track, std::uint8_t slot);
// The first time a track is shown, the slots its deck's saved state holds curves for take them
// as working copies (a slot already set keeps its copy); later calls do nothing. A state that
// does not decode leaves the slots to their factory gestures.
void seed_working_copies(ui::AppMemory& memory, std::uint64_t track, std::span<const std::uint8_t> saved_state);

// Hands the deck of `track` its own copy of the curve for `slot` without waiting; true when the
// channel took it.
bool send_curve(commands::CommandSender& command_tx, std::uint64_t track, std::uint8_t slot,
                const model::ScratchCurveSpec& curve);
// The same, waiting a short while when the channel is full (undo and redo, which must reach the
// engine if they can).
bool send_curve_waiting(commands::CommandSender& command_tx, std::uint64_t track, std::uint8_t slot,
                        const model::ScratchCurveSpec& curve);

}  // namespace plix::synths::curve_editor
