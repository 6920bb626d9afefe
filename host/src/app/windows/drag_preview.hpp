#pragma once
// The small frame that follows the pointer while something is dragged between the browser, the
// views and the track headers: an icon for the kind of thing and its name.

#include <imgui.h>

#include <cstdint>
#include <optional>
#include <string>

namespace plix::app {

// What the preview needs of the payload in flight: its leading kind tag and its name.
struct DragPreviewItem {
    std::uint8_t kind = 0;
    std::string name;
};

// The icon-font code point for a payload kind.
char32_t drag_preview_icon(std::uint8_t kind);

// One row: the icon at 12 points in the accent colour, the name at 11 points.
void drag_preview_contents(const std::string& icon, const std::string& name);

// Draws the floating frame 12 points right of and below the pointer, above every window and
// without taking input; nothing without a payload or a pointer position.
void draw_drag_preview(const std::optional<DragPreviewItem>& payload, std::optional<ImVec2> pointer);

}  // namespace plix::app
