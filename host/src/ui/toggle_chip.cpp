/*
 * Lays out and paints one on/off chip, keeping no state: interact supplies the rectangle and the
 * response, and `on` picks the colours.
 */
#include "ui/toggle_chip.hpp"

#include "ui/painting.hpp"
#include "ui/widget_log.hpp"

#include <string>

namespace plix::ui {

Response toggle_chip(std::string_view label, bool on, float width, float height, float z) {
    const std::string id(label);
    const std::string_view shown = ui::visible_label(label);
    const std::string shown_text(shown);
    // The full label is the id, so chips showing the same text can differ after "##".
    Response r = interact(id.c_str(), ImVec2(width, height), shown_text.c_str());
    // An unseen chip still reserves its space and returns its response; just the painting is
    // skipped.
    if (!r.visible) return r;
    ImDrawList* p = ImGui::GetWindowDrawList();
    if (on)
        paint_vertical_gradient(p, r.min, r.max, IM_COL32(0x14, 0x3C, 0x1E, 0xFF), IM_COL32(0x0C, 0x26, 0x12, 0xFF));
    else
        paint_vertical_gradient(p, r.min, r.max, IM_COL32(0x34, 0x37, 0x3E, 0xFF), IM_COL32(0x24, 0x26, 0x2B, 0xFF));
    paint_bevel_frame(p, r.min, r.max, on, z);
    stroke_rect(p, r.min, r.max, colours::outline, corner_radius(z), z, StrokePlace::Inside);
    const float size = 7.5f * z;
    const ImVec2 t = text_size(size, shown);
    const ImVec2 c = r.center();
    paint_text(p, ImVec2(c.x - t.x * 0.5f, c.y - t.y * 0.5f), size, on ? IM_COL32(0x4C, 0xD9, 0x64, 0xFF) : IM_COL32(0x9B, 0xA0, 0xAA, 0xFF),
               shown);
    return r;
}

}  // namespace plix::ui
