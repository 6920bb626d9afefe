#pragma once
// Files dropped on a panel's own drop target (a drum pad, a drum lane) are that panel's: the
// window's general drop handling runs before the panels draw, so it asks whether the pointer lies
// in a target that a panel offered in the frame before and then leaves the drop alone.

#include <imgui.h>

#include <optional>
#include <string>

namespace plix::ui {

// Where files dragged over the current window, or dropped on it in this frame, lie: the drag's
// own place where the window system tells it, else the pointer.
ImVec2 file_pointer();
// Whether files are dragged over the window with the pointer inside the part of the rectangle
// that the window shows.
bool files_dragged_over(ImVec2 min, ImVec2 max);

// Offers the rectangle for this frame.
void offer_file_drop_target(ImVec2 min, ImVec2 max);
// Whether the pointer lies in a target offered in the last frame of the current window.
bool file_drop_target_at(ImVec2 pointer);
// The first dropped path of this frame when the pointer lies in the rectangle.
std::optional<std::string> file_dropped_in(ImVec2 min, ImVec2 max);

}  // namespace plix::ui
