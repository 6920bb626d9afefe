/*
 * Draws the application's small custom buttons. The two bevelled ones reserve their area and read
 * the mouse through interact, then paint themselves on the window's draw list from the Response
 * they hand back. Their state is passed in on each call and nothing is kept here between frames.
 * The icon buttons all go through icon_button, which turns a glyph into a label, scales the
 * window's font for one ordinary button and reports the click.
 */
#include "ui/buttons.hpp"

#include "ui/icons.hpp"
#include "ui/painting.hpp"
#include "ui/widget_log.hpp"
#include "ui/widgets.hpp"

#include <string>

namespace plix::ui {

// A button 15 * z high with a small downward triangle at its right end. Every offset is multiplied
// by z, so the drawing keeps its proportions at any zoom, while width is used as given.
Response bevel_button(const char* label, float width, float z) {
    const std::string_view text = ui::visible_label(label);
    // The copy supplies the terminating null that a string_view does not promise; the temporary
    // lives until interact returns.
    Response r = interact(label, ImVec2(width, 15 * z), std::string(text).c_str());
    if (!r.visible) return r;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const bool pressed = r.held;
    // Held is tested before hovered, because a held button is usually hovered too and must show
    // the darker pressed shades.
    const ImU32 top = pressed ? IM_COL32(0x20, 0x22, 0x26, 255)
                      : r.hovered ? IM_COL32(0x3a, 0x3e, 0x46, 255)
                                  : IM_COL32(0x30, 0x33, 0x3a, 255);
    const ImU32 bottom = pressed ? IM_COL32(0x14, 0x15, 0x18, 255)
                         : r.hovered ? IM_COL32(0x26, 0x28, 0x2d, 255)
                                     : IM_COL32(0x1e, 0x20, 0x24, 255);
    paint_vertical_gradient(dl, r.min, r.max, top, bottom);
    paint_bevel_frame(dl, r.min, r.max, pressed, z);
    stroke_rect(dl, r.min, r.max, colours::outline, corner_radius(3 * z), z, StrokePlace::Inside);
    const float cy = (r.min.y + r.max.y) * 0.5f;
    const float v = r.max.x - 7 * z, a = 3.5f * z;
    dl->AddTriangleFilled(ImVec2(v - a / 2, cy - a / 4), ImVec2(v + a / 2, cy - a / 4), ImVec2(v, cy + 0.35f * a),
                          colours::muted_text);
    // The text band stops 12 * z short of the right edge, while the triangle starts 8.75 * z from
    // it. At z = 1 and width 60 the band runs from 4 to 48 and the text is centred on 26.
    const float band_min = r.min.x + 4 * z, band_max = r.max.x - 12 * z;
    const ImVec2 size = text_size(8 * z, text);
    // Text wider than the band is cut at both ends, being centred, and so never runs under the
    // triangle. The push needs its matching pop below.
    dl->PushClipRect(ImVec2(band_min, r.min.y), ImVec2(band_max, r.max.y), true);
    paint_text(dl, ImVec2((band_min + band_max) * 0.5f - size.x * 0.5f, cy - size.y * 0.5f), 8 * z,
               colours::light_text, text);
    dl->PopClipRect();
    return r;
}

// The caller owns the on state: it is only painted here, and a click is left for the caller to act
// on through the returned Response.
Response bevel_toggle_button(const char* label, bool on, float width, float z) {
    const std::string_view text = ui::visible_label(label);
    Response r = interact(label, ImVec2(width, 15 * z), std::string(text).c_str());
    if (!r.visible) return r;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const bool pressed = r.held;
    ImU32 top, bottom;
    // Hovering changes the shades only while the button is on; an off button looks the same until
    // it is held.
    if (pressed || (on && r.hovered)) {
        top = IM_COL32(0x20, 0x22, 0x26, 255);
        bottom = IM_COL32(0x16, 0x17, 0x1a, 255);
    } else if (on) {
        top = IM_COL32(0x2e, 0x30, 0x36, 255);
        bottom = IM_COL32(0x1e, 0x1f, 0x23, 255);
    } else {
        top = IM_COL32(0x34, 0x37, 0x3e, 255);
        bottom = IM_COL32(0x24, 0x26, 0x2b, 255);
    }
    paint_vertical_gradient(dl, r.min, r.max, top, bottom);
    paint_bevel_frame(dl, r.min, r.max, on || pressed, z);
    stroke_rect(dl, r.min, r.max, colours::outline, corner_radius(z), z, StrokePlace::Inside);
    const float cy = (r.min.y + r.max.y) * 0.5f;
    const ImVec2 lamp(r.min.x + 5.5f * z, cy);
    fill_circle(dl, lamp, 3 * z, IM_COL32(0x12, 0x13, 0x15, 255));
    if (on) {
        fill_circle(dl, lamp, 2 * z, colours::accent_green);
        // The translucent halo reaches 9.9 * z from the left edge, just short of the 10 * z where
        // the label's area begins.
        fill_circle(dl, lamp, 4.4f * z, IM_COL32(0x4c, 0xd9, 0x64, 70));
    } else {
        fill_circle(dl, lamp, 2 * z, colours::outline);
    }
    const ImVec2 size = text_size(8 * z, text);
    paint_text(dl, ImVec2((r.min.x + 10 * z + r.max.x) * 0.5f - size.x * 0.5f, cy - size.y * 0.5f), 8 * z,
               on ? colours::light_text : colours::muted_text, text);
    return r;
}

// What an icon button shows in a build without the icon font: there its glyph would be drawn as
// "?", and one button could not be told from another.
static const char* icon_words(char32_t glyph) {
    switch (glyph) {
        case glyph::caret_up: return "\u25b2";
        case glyph::caret_down: return "\u25bc";
        case glyph::trash: return "\u00d7";
        case icons::x: return "\u00d7";
        case glyph::folder_open: return "Open";
        case glyph::corners_out: return "\u2197";
        default: return "\u25cf";
    }
}

bool icon_button(char32_t glyph, float size, const char* id) {
    std::string label = ui::icons::label(glyph, icon_words(glyph));
    const std::string shown = label;
    // Dear ImGui hashes the part after ## into the button's identity without showing it, so two
    // buttons with the same glyph in one window need different ids.
    if (id) label += std::string("##") + id;
    ImFont* font = ImGui::GetFont();
    ImGui::PushFont(font);
    // The scale is relative to the font's own size: 18 over a 12-point font gives 1.5. It belongs
    // to the window, so without the reset below, later text would keep the icon's size.
    ImGui::SetWindowFontScale(size / font->FontSize);
    const bool clicked = ui::button(label.c_str());
    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopFont();
    return clicked;
}

bool icon_button_copy(const char* id) { return icon_button(glyph::copy, 18, id); }
bool icon_button_clipboard(const char* id) { return icon_button(glyph::clipboard, 18, id); }
bool icon_button_dice(const char* id) { return icon_button(glyph::dice_five, 18, id); }
bool icon_button_reset(const char* id) { return icon_button(glyph::arrow_counter_clockwise, 18, id); }
bool icon_button_caret_left(const char* id) { return icon_button(glyph::caret_left, 18, id); }
bool icon_button_caret_right(const char* id) { return icon_button(glyph::caret_right, 18, id); }
bool icon_button_caret_up(float size, const char* id) { return icon_button(glyph::caret_up, size, id); }
bool icon_button_caret_down(float size, const char* id) { return icon_button(glyph::caret_down, size, id); }
bool icon_button_trash(float size, const char* id) { return icon_button(glyph::trash, size, id); }
bool remove_icon_button(float size, const char* id) { return icon_button(glyph::remove, size, id); }
bool icon_button_folder_open(float size, const char* id) { return icon_button(glyph::folder_open, size, id); }
bool icon_button_corners_out(float size, const char* id) { return icon_button(glyph::corners_out, size, id); }
// Give the two directions different ids: both glyphs get the default words from icon_words, so
// those cannot tell the buttons apart.
bool zoom_icon_button(bool zoom_in, const char* id) {
    return icon_button(zoom_in ? glyph::magnifying_glass_plus : glyph::magnifying_glass_minus, 18, id);
}

}  // namespace plix::ui
