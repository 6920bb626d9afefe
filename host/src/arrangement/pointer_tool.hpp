#pragma once
// The Pointer tool over the clip area: click selection, the clip drags (move, Alt-copy, trims,
// fades, warp markers, clip automation points), the rubber band, takes, double clicks and the
// context menu. Every frame of a drag sends its commands; the release records one undo entry.
// The other tools can call it for the drags they share (the Pencil tool over a clip).

#include "view_state/arrangement_state.hpp"
#include "arrangement/row_layout.hpp"
#include "commands/command_channel.hpp"

#include <imgui.h>

#include <optional>

namespace plix::assets {
struct AudioPool;
}

namespace plix::arrangement {

// What the clip area saw of the pointer this frame, gathered by `read_clip_area`.
struct PointerFrame {
    std::optional<ImVec2> pos;  // none while the pointer is unknown
    // Where the button went down: drags measure from here, so that what is dragged stays under
    // the pointer although the drag is only recognised once the pointer has moved a little.
    std::optional<ImVec2> press_pos;
    bool down = false;          // primary button held
    bool pressed = false;       // primary pressed this frame
    bool clicked = false;       // a primary click on the area (press and release without a drag)
    bool double_clicked = false;
    bool drag_started = false;  // the pointer left the press point with the button held
    bool secondary_clicked = false;
    bool alt = false, ctrl = false, shift = false;
    bool lane_tool_changed = false;  // the automation lane tools took the pointer this frame
    bool lane_drag_active = false;
};

// The clip area's pointer for this frame. Presses count only over the lanes of the view's own
// window; a drag starts once the pointer has moved past the toolkit's drag threshold.
PointerFrame read_clip_area(view_state::ArrangementViewState& state);

void pointer_tool_input(view_state::ArrangementViewState& state, Tracks tracks, const PointerFrame& in, commands::CommandSender& tx,
                        const assets::AudioPool* pool = nullptr);

// Appends the pair unless it is already selected.
void select_clip_add(view_state::ArrangementViewState& state, std::uint64_t track, std::uint64_t clip);

// The track whose row holds screen y, from the frame's row layout; none below the last.
std::optional<std::uint64_t> track_at_y(const view_state::ArrangementViewState& state, const Tracks& tracks, float y);

}  // namespace plix::arrangement
