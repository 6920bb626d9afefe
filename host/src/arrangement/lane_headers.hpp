#pragma once
// The header side of a track's automation area: the strip with the lane tools and "+ Lane", one
// header per visible lane (fold, arm, remove), and the lane chooser window with its list of what
// a new lane can drive.

#include "view_state/arrangement_state.hpp"
#include "arrangement/paint.hpp"
#include "arrangement/row_layout.hpp"
#include "commands/areas/queries.hpp"
#include "commands/command_channel.hpp"
#include "engine_link/engine_view.hpp"

namespace plix::document {
class EditInlet;
}

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plix::arrangement {

// The strip and the lane headers of track `index`, in the header column from x0 to x1. A lane's
// arming and its removal go through `edits`; without it the arm and remove buttons do nothing.
void draw_lane_headers(view_state::ArrangementViewState& state, ImDrawList* painter, const paint::Pointer& p, Tracks tracks,
                       std::size_t index, float x0, float x1, commands::CommandSender& tx, const engine_link::EngineView& engine,
                       bool& taken, const document::EditInlet* edits = nullptr);
// The chooser, once per frame after the header rows, while it is open.
void lane_chooser_window(view_state::ArrangementViewState& state, Tracks tracks, commands::CommandSender& tx, const engine_link::EngineView& engine);

// What the chooser offers a track: its automatable parameters (a sampler track's instrument
// parameters left out) and the clip slots ("Clip {}" from 1).
std::vector<commands::AutomatableParam> chooser_descriptors(const Tracks& tracks, const engine_link::EngineView& engine, std::uint64_t track);
std::vector<std::pair<std::uint64_t, std::string>> chooser_clips(const Tracks& tracks, std::uint64_t track);

// What the body reports for one frame.
struct ChooserResult {
    std::optional<model::AutomationLane> lane;
    std::optional<std::uint64_t> clip_scope;
    bool close = false;
};

// The chooser's scrollable list for one frame.
void automation_lane_target_list(const std::vector<std::pair<std::uint64_t, std::string>>& clips, view_state::LaneChooser& chooser,
                                 std::uint64_t track, const Tracks& tracks, const std::vector<std::string>& categories,
                                 const std::vector<commands::AutomatableParam>& descriptors, ChooserResult& out);

// Adds the chosen lane to the track (marked with its slot for a per-clip choice). A lane the track
// already has (the same target in the same scope) is shown again instead of added twice, since
// the engine knows the two as one.
void add_chosen_lane(view_state::ArrangementViewState& state, Tracks tracks, std::uint64_t track, model::AutomationLane lane,
                     std::optional<std::uint64_t> clip_scope);

}  // namespace plix::arrangement
