#pragma once
// The small painting vocabulary every device panel shares: bevelled edges, vertical gradients
// (square and rounded), drop shadows, the panel background, the display well behind plots, glow
// dots, drag grips and caption labels. Pure drawing on the painter the caller hands in; only the
// labels take part in layout. Sizes are in points and scale with the panel zoom.

#include <imgui.h>

#include <string_view>

namespace plix::ui {

// The palette the panels share.
namespace colours {
inline constexpr ImU32 accent_green = IM_COL32(0x4c, 0xd9, 0x64, 255);
inline constexpr ImU32 accent_blue = IM_COL32(0x5a, 0x96, 0xff, 255);
inline constexpr ImU32 muted_text = IM_COL32(0x9b, 0xa0, 0xaa, 255);
inline constexpr ImU32 light_text = IM_COL32(0xeb, 0xeb, 0xf0, 255);
inline constexpr ImU32 outline = IM_COL32(0x37, 0x3a, 0x41, 255);
inline constexpr ImU32 panel_top = IM_COL32(0x26, 0x29, 0x2f, 255);
inline constexpr ImU32 panel_bottom = IM_COL32(0x16, 0x18, 0x1c, 255);
inline constexpr ImU32 well = IM_COL32(0x0a, 0x0b, 0x0e, 255);
}  // namespace colours

// Where a rectangle outline's stroke lies.
enum class StrokePlace { Inside, Outside };

// A corner radius as the painter takes it: the nearest whole point, 0..255.
float corner_radius(float value);
// A straight segment between exactly these points.
void line(ImDrawList* painter, ImVec2 a, ImVec2 b, ImU32 colour, float width);
// A filled circle that is added even when fully transparent.
void fill_circle(ImDrawList* painter, ImVec2 centre, float radius, ImU32 colour);
// A rectangle outline whose whole stroke lies inside (or outside) the rectangle.
void stroke_rect(ImDrawList* painter, ImVec2 min, ImVec2 max, ImU32 colour, float radius, float width,
                 StrokePlace place);

// A rounded rectangle filled with a premultiplied colour whose channels may exceed its alpha (see
// `linear_multiply`): the renderer blends it premultiplied, and what is drawn after it straight
// again. A renderer that does not know the switch draws it straight, darker but harmless.
void fill_rect_premultiplied(ImDrawList* painter, ImVec2 min, ImVec2 max, ImU32 colour, float radius);

void paint_bevel_frame(ImDrawList* painter, ImVec2 min, ImVec2 max, bool inset, float width);
void paint_vertical_gradient(ImDrawList* painter, ImVec2 min, ImVec2 max, ImU32 top, ImU32 bottom);
void paint_rounded_gradient(ImDrawList* painter, ImVec2 min, ImVec2 max, ImU32 top, ImU32 bottom, float radius);
void paint_drop_shadow(ImDrawList* painter, ImVec2 min, ImVec2 max, float z);
void paint_panel_background(ImDrawList* painter, ImVec2 min, ImVec2 max, float z);
// The drop shadow with the panel background over it, as the two painted one after the other;
// only the parts of the shadow that the opaque background leaves visible are filled.
void paint_raised_panel(ImDrawList* painter, ImVec2 min, ImVec2 max, float z);
void paint_display_well(ImDrawList* painter, ImVec2 min, ImVec2 max, float s);
// The colour's own alpha is ignored: the glow's layers carry theirs.
void paint_glow_dot(ImDrawList* painter, ImU32 colour, float cx, float cy, float r, float intensity);
void paint_grip(ImDrawList* painter, ImVec2 min, ImVec2 max);
// The dark sunken box behind small curve editors.
void paint_inset_box(ImDrawList* painter, ImVec2 min, ImVec2 max, float z);

// The panel zoom of the panel being drawn (1 when none stored it), and the panels' way to set it
// before they draw.
float panel_zoom();
void set_panel_zoom(float z);

// Text in the proportional font at `size` points, drawn straight onto a painter.
void paint_text(ImDrawList* painter, ImVec2 pos, float size, ImU32 colour, std::string_view text);
ImVec2 text_size(float size, std::string_view text);

// Labels at the layout position; true when hovered.
bool caption_label_muted(std::string_view text);
bool caption_label_bright(std::string_view text);
// "  ▸ text" in 9 points after 2 points of space.
void caption_label_fmt(std::string_view text);
// A muted note inside a menu, 10 points.
void menu_note_label(std::string_view text);
// The section caption of menus ("Existing", "New"): 10 points, muted, bold where the font has it.
void section_caption(std::string_view text);

}  // namespace plix::ui
