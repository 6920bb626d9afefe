#pragma once
// Small painting and pointer helpers shared by the parts of the timeline: anchored text, the
// scaled clip colours, dashed lines, and the view's own hit regions, each noted in the widget log
// so that tests and screenshots find them by name.

#include <imgui.h>

#include <array>
#include <cstdint>
#include <string>
#include <string_view>

namespace plix::arrangement::paint {

enum class Anchor : std::uint8_t { LeftTop, LeftCenter, Center, CenterBottom };

void text(ImDrawList* painter, ImVec2 pos, Anchor anchor, float size, ImU32 colour, std::string_view s,
          bool monospace = false);
ImVec2 text_size(float size, std::string_view s);
// `s` as it fits in `width` at `size`: whole, or cut after whole characters and ended with "\u2026"
// (nothing where not even that fits).
std::string elided(float size, std::string_view s, float width);

using Rgb = std::array<std::uint8_t, 3>;
// The colour's channels times f (plus 0.5, clamped, truncated) with the given premultiplied alpha.
ImU32 scaled(Rgb c, float f, std::uint8_t alpha);
// A colour from premultiplied bytes.
ImU32 pm(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a);

// 4-point dashes on an 8-point pitch.
void dashed_vline(ImDrawList* painter, float x, float y0, float y1, ImU32 colour, float width);

// The pointer this frame, and whether it is over the view's own window (not a popup above it).
struct Pointer {
    ImVec2 pos{-1e9f, -1e9f};
    bool known = false;
    bool over_view = false;
    bool clicked = false;   // primary pressed this frame
    bool released = false;  // primary released this frame
    bool down = false;
    bool double_clicked = false;
    bool secondary_clicked = false;
    ImVec2 delta{0, 0};
    bool in(ImVec2 min, ImVec2 max) const {
        return known && over_view && pos.x >= min.x && pos.y >= min.y && pos.x <= max.x && pos.y <= max.y;
    }
};
Pointer read_pointer();

// Notes a region of the view in the widget log under `label`.
void log_region(std::string_view label, ImVec2 min, ImVec2 max, bool hovered = false);

}  // namespace plix::arrangement::paint

namespace plix::arrangement::paint {
// A one-line text field over `buffer` at the cursor; true in the frame it is committed (Enter, or
// the field lost the keyboard). `take_focus` gives it the keyboard once.
bool text_field(const char* id, std::string& buffer, float width, bool& take_focus);
// Notes the toolkit's last item in the widget log under `id`.
void log_last_item_as(const char* id);
}  // namespace plix::arrangement::paint
