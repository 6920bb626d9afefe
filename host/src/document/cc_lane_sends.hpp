#pragma once
// How the engine hears of a clip's controller lanes changing, for the lane view's edits and for
// the undo history's putting lanes back alike: by the lane commands, which address a lane by its
// controller number and set and erase points by the same rules the record's lane keeps, or, where
// those commands cannot say the change exactly, by the whole clip.

#include "commands/areas/cc_lane.hpp"
#include "commands/command_channel.hpp"
#include "model/cc_lane.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <variant>
#include <vector>

namespace plix::document {

// More lane commands than this go to the engine as one whole-clip replacement.
inline constexpr std::size_t kLaneBatchLimit = 32;

using LaneCommand = std::variant<commands::cmd::AddCcLane, commands::cmd::RemoveCcLane, commands::cmd::SetCcPoint,
                                 commands::cmd::RemoveCcPoint, commands::cmd::ClearCcLane, commands::cmd::SetCcLaneEnabled,
                                 commands::cmd::SetCcLaneInterpolation>;

// The lanes as the engine plays them: the same controllers in the same order, each with the same
// points, switch and curve. A lane's name and height are the window's alone.
bool same_to_engine(const std::vector<model::MidiCCLane>& a, const std::vector<model::MidiCCLane>& b);

// What one command does to a lane list, as the engine's copy takes it.
void follow(std::vector<model::MidiCCLane>& lanes, const LaneCommand& command);

// The commands that turn the engine's lanes of the clip at (`track`, `slot`), `engine_holds`, into
// `now`. Empty when the two are the same to the engine; none when only the whole clip says the
// change exactly (two lanes of one controller, points the engine's rules would merge or move, or
// more than `kLaneBatchLimit` commands).
std::optional<std::vector<LaneCommand>> lane_commands(std::uint64_t track, std::uint64_t slot,
                                                      const std::vector<model::MidiCCLane>& engine_holds,
                                                      const std::vector<model::MidiCCLane>& now);

void send_lane_commands(commands::CommandSender& tx, const std::vector<LaneCommand>& commands);

}  // namespace plix::document
