#pragma once
// Panels carved from the window's edges: each top, bottom or side panel takes a strip of the
// part of the window that is still free, in the order they are drawn, and the central panel
// takes what is left. A resizable panel has a drag handle on its inner edge; its size lives in
// the application memory for the whole run.

#include "ui/frame.hpp"

#include <imgui.h>

namespace plix::ui {

enum class Edge { Top, Bottom, Left, Right };

// The panel fill with 8-point margins.
FrameStyle default_panel_frame();

// The grip on a resizable panel's edge while the pointer is elsewhere: it reads at 3:1 or better
// on the panels' fills, as a control does.
inline constexpr ImU32 handle_grip = IM_COL32(125, 130, 140, 255);

struct PanelSpec {
    const char* id = "";
    Edge edge = Edge::Top;
    float size = 100;        // exact size, or the start size when resizable
    bool resizable = false;
    float min_size = 20;
    float max_size = 100000;
    FrameStyle frame = default_panel_frame();
};

// Opens the panel's area; always pair with end_panel().
void begin_panel(const PanelSpec& panel);
void end_panel();
void begin_central_panel(const char* id, const FrameStyle& frame = default_panel_frame());
void end_central_panel();

// What is still free of the window.
ImVec2 free_min();
ImVec2 free_max();

}  // namespace plix::ui
