#pragma once
// The scratch deck curve editor's working copies: one gesture curve per track and bank slot,
// which the editor draws and edits and which the preset menu, the recorder and undo replace. A
// slot nobody has set yet holds the curve of the deck's saved state, else its factory gesture.
// They are kept by the track's identity, so a track that moves, or goes and comes back by undo,
// finds its own curves again.

#include "base/uuid.hpp"
#include "commands/command_channel.hpp"
#include "model/scratch.hpp"
#include "project/by_track.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <span>

namespace plix::document {

inline constexpr std::uint8_t slot_count = 12;

// The factory gesture that a new deck plays in `slot`; the default curve for a slot above 11.
model::ScratchCurveSpec factory_curve(std::uint8_t slot);

// One track's working copies, and whether its deck's saved state was read into them yet.
struct TrackCurves {
    std::array<std::optional<model::ScratchCurveSpec>, slot_count> slots;
    bool seeded = false;
};
using WorkingCopies = project::ByTrack<TrackCurves>;

// The slot's working copy, made from its factory gesture when there is none yet.
model::ScratchCurveSpec& working_copy(WorkingCopies& copies, const Uuid& track, std::uint8_t slot);
void store_working_copy(WorkingCopies& copies, const Uuid& track, std::uint8_t slot, model::ScratchCurveSpec curve);
bool has_working_copy(const WorkingCopies& copies, const Uuid& track, std::uint8_t slot);
// The first time a track is shown, the slots its deck's saved state holds curves for take them
// as working copies (a slot already set keeps its copy); later calls do nothing. A state that
// does not decode leaves the slots to their factory gestures.
void seed_working_copies(WorkingCopies& copies, const Uuid& track, std::span<const std::uint8_t> saved_state);

// Hands the deck of `track` its own copy of the curve for `slot` without waiting; true when the
// channel took it.
bool send_curve(commands::CommandSender& command_tx, std::uint64_t track, std::uint8_t slot,
                const model::ScratchCurveSpec& curve);
// The same, waiting a short while when the channel is full (undo and redo, which must reach the
// engine if they can).
bool send_curve_waiting(commands::CommandSender& command_tx, std::uint64_t track, std::uint8_t slot,
                        const model::ScratchCurveSpec& curve);

}  // namespace plix::document
