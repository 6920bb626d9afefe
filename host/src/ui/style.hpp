#pragma once
// The workstation's dark look: the five widget states with their fills, outlines and text
// strokes, and the other visual values, mapped onto the toolkit's style.

#include <imgui.h>

namespace plix::ui {

struct Stroke {
    float width = 0;
    ImU32 colour = 0;
};

struct WidgetVisuals {
    ImU32 bg_fill;       // checkbox, radio-button and slider backgrounds
    ImU32 weak_bg_fill;  // button faces
    Stroke outline;
    Stroke fg_stroke;    // text and icons
    float corner_radius;
    float expansion;
};

struct DarkVisuals {
    WidgetVisuals noninteractive;
    WidgetVisuals inactive;
    WidgetVisuals hovered;
    WidgetVisuals active;
    WidgetVisuals open;
    ImU32 selection_bg;
    Stroke selection_stroke;
    ImU32 hyperlink;
    ImU32 faint_bg;
    ImU32 extreme_bg;
    ImU32 code_bg;
    ImU32 warn_fg;
    ImU32 error_fg;
    ImU32 window_fill;
    Stroke window_stroke;
    float window_rounding;
    float menu_rounding;
    ImU32 panel_fill;
    float resize_corner_size;
    float clip_margin;
    Stroke text_cursor;
    float weak_text_opacity;
    float disabled_opacity;
    ImVec2 item_spacing;
    ImVec2 button_padding;
};

// The values of the workstation's dark style.
const DarkVisuals& dark_visuals();

// The toolkit style for these visuals at zoom 1 (the caller scales it).
ImGuiStyle dark_style();

// The user-interface zoom that the application starts with.
inline constexpr float start_zoom = 0.85f;

}  // namespace plix::ui
