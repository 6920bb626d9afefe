#pragma once
// What a control reports for the frame: its rectangle, how the pointer touched it, and whether it
// changed its value. Controls hand it on to the parameter interactions before they act on it.

#include <imgui.h>

namespace plix::ui {

struct Response {
    ImGuiID id = 0;
    ImVec2 min;
    ImVec2 max;
    bool visible = false;
    bool hovered = false;
    bool held = false;             // the primary button is down on it
    bool clicked = false;          // a primary click (or a keyboard activation) ended on it
    bool secondary_clicked = false;
    bool dragged = false;          // a drag is in progress this frame
    bool changed = false;          // the control set its value this frame
    ImVec2 drag_delta;             // pointer movement of the drag since the last frame

    ImVec2 center() const { return ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f); }
};

// Reserves `size` at the layout position as one item that senses clicks and drags, and reads its
// state. `log_label` names it in the window's widget log. A drag starts when the pointer moves
// while the button is held on the item and lasts until it is released.
Response interact(const char* id, ImVec2 size, const char* log_label);

}  // namespace plix::ui
