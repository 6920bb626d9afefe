/*
 * Turns rectangles, sizes and colours into shapes on the ImDrawList passed in, and lays out small
 * text labels in the current ImGui window. The larger painters are stacks of the smaller ones, so
 * their call order is their paint order, with later shapes covering earlier ones. Gradients go
 * through Mesh, which writes vertices and indices by hand because each vertex carries its own
 * colour. The text functions share one choice of font, and the zoom stored by set_panel_zoom()
 * sets the size of the muted and bright captions.
 */
#include "ui/painting.hpp"

#include "frame_io/blending.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/widgets.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>
#include <string>

namespace plix::ui {

namespace {

constexpr ImU32 black(int a) { return IM_COL32(0, 0, 0, a); }
constexpr ImU32 white(int a) { return IM_COL32(255, 255, 255, a); }

// Replaces the alpha bits and keeps the rest; a must be 0..255, which paint_glow_dot() ensures by
// clamping first.
ImU32 alpha_of(ImU32 colour, int a) {
    return (colour & ~IM_COL32_A_MASK) | (static_cast<ImU32>(a) << IM_COL32_A_SHIFT);
}

ImGuiID zoom_id() { return ui::memory_id("widgets.panel_zoom"); }

// A mesh of vertices of one colour each and the triangles between them.
struct Mesh {
    ImDrawList* painter;
    unsigned base;
    ImVec2 uv;
    Mesh(ImDrawList* p, int vertices, int indices) : painter(p) {
        // The counts must match the vertex() and triangle() calls that follow: reserving already
        // adds the indices to the draw command, so writing fewer would leave it drawing unwritten
        // entries.
        painter->PrimReserve(indices, vertices);
        // Read after the reserve, which may start a new vertex range and set the current index
        // back to 0.
        base = painter->_VtxCurrentIdx;
        uv = painter->_Data->TexUvWhitePixel;
    }
    void vertex(ImVec2 pos, ImU32 colour) { painter->PrimWriteVtx(pos, uv, colour); }
    void triangle(unsigned a, unsigned b, unsigned c) {
        painter->PrimWriteIdx(static_cast<ImDrawIdx>(base + a));
        painter->PrimWriteIdx(static_cast<ImDrawIdx>(base + b));
        painter->PrimWriteIdx(static_cast<ImDrawIdx>(base + c));
    }
};

}  // namespace

void fill_circle(ImDrawList* painter, ImVec2 centre, float radius, ImU32 colour) {
    // The painter's own circle skips transparent colours; a path fill adds the shape whatever its alpha.
    constexpr int segments = 32;
    // The arc stops one step short of the full turn, giving 32 distinct points; the fill joins the
    // last to the first.
    painter->PathArcTo(centre, radius, 0.0f, 2.0f * static_cast<float>(M_PI) * (segments - 1) / segments, segments - 1);
    painter->PathFillConvex(colour);
}

void line(ImDrawList* painter, ImVec2 a, ImVec2 b, ImU32 colour, float width) {
    // Straight onto the points given: the painter's own line moves them half a pixel.
    painter->PathLineTo(a);
    painter->PathLineTo(b);
    painter->PathStroke(colour, 0, width);
}

float corner_radius(float value) {
    // Written as a negation so that NaN gives 0 too, as zero and negative values do.
    if (!(value > 0)) return 0;
    return std::min(std::round(value), 255.0f);
}

void fill_rect_premultiplied(ImDrawList* painter, ImVec2 min, ImVec2 max, ImU32 colour, float radius) {
    painter->AddCallback(frame_io::premultiplied_blending, nullptr);
    painter->AddRectFilled(min, max, colour, corner_radius(radius));
    painter->AddCallback(ImDrawCallback_ResetRenderState, nullptr);
}

void stroke_rect(ImDrawList* painter, ImVec2 min, ImVec2 max, ImU32 colour, float radius, float width,
                 StrokePlace place) {
    if (!(width > 0)) return;
    // A stroke is centred on its path, so the path moves by half the width. For a rectangle 0..10
    // and width 2, Inside puts the path at 1..9 and the stroke's outer edge at 0..10; Outside puts
    // it at -1..11. The radius shrinks or grows by the same half, from 6 to 5 or 7, which keeps
    // the corners concentric.
    const float h = place == StrokePlace::Inside ? width * 0.5f : -width * 0.5f;
    const float r = place == StrokePlace::Inside ? std::max(radius - h, 0.0f) : radius - h;
    painter->PathRect(ImVec2(min.x + h, min.y + h), ImVec2(max.x - h, max.y - h), r);
    painter->PathStroke(colour, ImDrawFlags_Closed, width);
}

// Raised is light at the top and left and dark at the bottom and right; inset swaps the two. The
// lines are centred on the edges, so half their width falls outside the rectangle.
void paint_bevel_frame(ImDrawList* painter, ImVec2 min, ImVec2 max, bool inset, float width) {
    const ImU32 light = inset ? white(18) : white(22);
    const ImU32 dark = black(130);
    const ImU32 top_left = inset ? dark : light;
    const ImU32 bottom_right = inset ? light : dark;
    line(painter, min, ImVec2(max.x, min.y), top_left, width);
    line(painter, min, ImVec2(min.x, max.y), top_left, width);
    line(painter, ImVec2(min.x, max.y), max, bottom_right, width);
    line(painter, ImVec2(max.x, min.y), max, bottom_right, width);
}

// The renderer interpolates between vertex colours, so two top and two bottom colours make the
// whole fade. The edges get no anti-aliasing fringe.
void paint_vertical_gradient(ImDrawList* painter, ImVec2 min, ImVec2 max, ImU32 top, ImU32 bottom) {
    Mesh m(painter, 4, 6);
    m.vertex(min, top);
    m.vertex(ImVec2(max.x, min.y), top);
    m.vertex(max, bottom);
    m.vertex(ImVec2(min.x, max.y), bottom);
    m.triangle(0, 1, 2);
    m.triangle(0, 2, 3);
}

// Draws a fan of triangles from the centre to points along the outline. Each vertex takes the
// colour of its own height, so the fade runs downwards and not outwards from the centre.
void paint_rounded_gradient(ImDrawList* painter, ImVec2 min, ImVec2 max, ImU32 top, ImU32 bottom, float radius) {
    if (radius <= 0.1f) {
        paint_vertical_gradient(painter, min, max, top, bottom);
        return;
    }
    const float w = max.x - min.x, h = max.y - min.y;
    // At most half of either side, so opposite corner arcs cannot overlap: a 20 by 8 box with
    // radius 6 uses 4.
    const float r = std::min({radius, w * 0.5f, h * 0.5f});
    auto colour_at = [&](float y) {
        const float t = h <= 0 ? 0.5f : std::clamp((y - min.y) / h, 0.0f, 1.0f);
        return ui::blend_color(top, bottom, t);
    };
    // Nine points from the first corner and eight from each of the other three: 9 + 3 * 8 = 33.
    // Mesh reserves by this number, so it must change together with the loops in corner().
    constexpr int outline_points = 33;
    Mesh m(painter, outline_points + 1, outline_points * 3);
    const ImVec2 c((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f);
    m.vertex(c, colour_at(c.y));
    auto corner = [&](ImVec2 centre, float start_deg, int first_k) {
        for (int k = first_k; k <= 8; ++k) {
            // Eight steps of 11.25 degrees make a quarter turn. As y grows downwards, -90 points
            // up and the outline runs clockwise.
            const float a = (start_deg + 11.25f * static_cast<float>(k)) * static_cast<float>(M_PI) / 180.0f;
            const ImVec2 p(centre.x + r * std::cos(a), centre.y + r * std::sin(a));
            m.vertex(p, colour_at(p.y));
        }
    };
    corner(ImVec2(max.x - r, min.y + r), -90.0f, 0);
    corner(ImVec2(max.x - r, max.y - r), 0.0f, 1);
    corner(ImVec2(min.x + r, max.y - r), 90.0f, 1);
    corner(ImVec2(min.x + r, min.y + r), 180.0f, 1);
    for (unsigned k = 1; k < outline_points; ++k) m.triangle(0, k, k + 1);
    // Closes the fan from the last outline point back to the first; with the 32 triangles of the
    // loop that makes 33.
    m.triangle(0, outline_points, 1);
}

// Three copies of the panel's shape, shifted right and down, the farthest and faintest first.
// Where they overlap the shade adds up, so it is darkest near the panel. The copies also cover the
// panel's own area, so the background must be painted afterwards.
void paint_drop_shadow(ImDrawList* painter, ImVec2 min, ImVec2 max, float z) {
    const float r = corner_radius(6 * z);
    const struct {
        float d;
        int alpha;
    } layers[] = {{3 * z, 30}, {2 * z, 60}, {z, 110}};
    for (const auto& l : layers)
        painter->AddRectFilled(ImVec2(min.x + l.d, min.y + l.d), ImVec2(max.x + l.d, max.y + l.d), black(l.alpha), r);
}

void paint_panel_background(ImDrawList* painter, ImVec2 min, ImVec2 max, float z) {
    const float r = corner_radius(6 * z);
    paint_rounded_gradient(painter, min, max, colours::panel_top, colours::panel_bottom, 6 * z);
    // With z = 1 and a panel of 0..100, this stroke covers 0..1 on the left and top and 101..102
    // on the right and bottom. The opaque outline painted next hides the former, so the order
    // matters.
    stroke_rect(painter, ImVec2(min.x + z, min.y + z), ImVec2(max.x + z, max.y + z), black(200), r, z,
                StrokePlace::Outside);
    stroke_rect(painter, min, max, colours::outline, r, z, StrokePlace::Inside);
}

void paint_raised_panel(ImDrawList* painter, ImVec2 min, ImVec2 max, float z) {
    // Under the opaque background the shadow shows only along the right and bottom edges and in
    // the corners the rounding cuts away. Each of those parts is painted under its own clip, with
    // all three layers in their order, so every pixel ends as painting the whole shadow would
    // leave it, while a software renderer no longer blends the panel's whole area three times.
    // The parts are disjoint and their edges whole pixels, as the renderer's scissor is.
    const float r = corner_radius(6 * z);
    // For a panel from (0, 0) to (200, 100) at z = 1, r is 6, xa 193, yb 93 and xc and yc 8. The
    // parts become a right strip from x 193 to 205, a bottom strip that ends at x 193, and a
    // corner from -2 to 8.
    const float xa = std::floor(max.x - r - 1), yb = std::floor(max.y - r - 1);
    const float xc = std::ceil(min.x + r + 2), yc = std::ceil(min.y + r + 2);
    // Below zoom 1 the nearest layer's soft edge may reach the background's own edge.
    if (z < 1 || xc > xa || yc > yb) {
        // Small panels come here too: their parts would overlap, and the shadow would be blended
        // twice there.
        paint_drop_shadow(painter, min, max, z);
        paint_panel_background(painter, min, max, z);
        return;
    }
    const float left = std::floor(min.x) - 2, top = std::floor(min.y) - 2;
    // The farthest layer reaches 3 * z past the panel; 2 more keep its soft edge from being cut.
    const float right = std::ceil(max.x + 3 * z) + 2, bottom = std::ceil(max.y + 3 * z) + 2;
    const ImVec4 parts[] = {{xa, top, right, bottom}, {left, yb, xa, bottom}, {left, top, xc, yc}};
    for (const ImVec4& p : parts) {
        // The last argument intersects with the clip already set, so the shadow stays within the
        // surrounding area.
        painter->PushClipRect(ImVec2(p.x, p.y), ImVec2(p.z, p.w), true);
        paint_drop_shadow(painter, min, max, z);
        painter->PopClipRect();
    }
    paint_panel_background(painter, min, max, z);
}

void paint_display_well(ImDrawList* painter, ImVec2 min, ImVec2 max, float s) {
    const float w = max.x - min.x, h = max.y - min.y;
    painter->AddRectFilled(min, max, colours::well);
    const ImU32 grid = IM_COL32(0x26, 0x28, 0x2e, 120);
    for (float f : {0.25f, 0.5f, 0.75f}) {
        const float x = min.x + w * f;
        line(painter, ImVec2(x, min.y + 1), ImVec2(x, max.y - 1), grid, 0.5f * s);
    }
    for (float f : {1.0f / 3.0f, 2.0f / 3.0f}) {
        const float y = min.y + h * f;
        line(painter, ImVec2(min.x + 1, y), ImVec2(max.x - 1, y), grid, 0.5f * s);
    }
    {
        // A shade from the top edge that fades out over 3 * s; the next mesh does the same from
        // the left. Both lie over the grid and beneath the outline.
        Mesh m(painter, 4, 6);
        m.vertex(min, black(150));
        m.vertex(ImVec2(max.x, min.y), black(150));
        m.vertex(ImVec2(max.x, min.y + 3 * s), black(0));
        m.vertex(ImVec2(min.x, min.y + 3 * s), black(0));
        m.triangle(0, 1, 2);
        m.triangle(0, 2, 3);
    }
    {
        Mesh m(painter, 4, 6);
        m.vertex(min, black(150));
        m.vertex(ImVec2(min.x + 3 * s, min.y), black(0));
        m.vertex(ImVec2(min.x + 3 * s, max.y), black(0));
        m.vertex(ImVec2(min.x, max.y), black(150));
        m.triangle(0, 1, 2);
        m.triangle(0, 2, 3);
    }
    stroke_rect(painter, min, max, colours::outline, 0, s, StrokePlace::Inside);
}

// Paints from the widest, faintest disc to the smallest, strongest one, so the light builds up
// towards the centre. With r = 4 the glow reaches 15.2 from the centre.
void paint_glow_dot(ImDrawList* painter, ImU32 colour, float cx, float cy, float r, float intensity) {
    const struct {
        float radius;
        float alpha;
    } layers[] = {{3.8f, 6}, {2.8f, 12}, {2.0f, 24}, {1.45f, 48}, {1.0f, 160}, {0.55f, 220}};
    for (const auto& l : layers) {
        // An intensity of 2 turns 160 into 320, cut to 255. NaN passes through the clamp, and
        // converting it to int is undefined, hence the test below.
        const float a = std::clamp(l.alpha * intensity, 0.0f, 255.0f);
        // A layer that comes out transparent is still added, so the shape count never changes.
        const ImU32 c = alpha_of(colour, static_cast<int>(std::isnan(a) ? 0.0f : a));
        fill_circle(painter, ImVec2(cx, cy), l.radius * r, c);
    }
}

// Two columns of three dots around the middle, 6.5 by 11 in size whatever the rectangle or zoom.
void paint_grip(ImDrawList* painter, ImVec2 min, ImVec2 max) {
    const float cx = (min.x + max.x) * 0.5f, cy = (min.y + max.y) * 0.5f;
    const ImU32 grey = IM_COL32(0x8c, 0x8c, 0x8c, 255);
    for (float dx : {-1.75f, 1.75f})
        for (float dy : {-4.0f, 0.0f, 4.0f}) painter->AddCircleFilled(ImVec2(cx + dx, cy + dy), 1.5f, grey);
}

void paint_inset_box(ImDrawList* painter, ImVec2 min, ImVec2 max, float z) {
    const float r = corner_radius(3 * z);
    painter->AddRectFilled(min, max, colours::well, r);
    paint_bevel_frame(painter, min, max, true, z);
    stroke_rect(painter, min, max, colours::outline, r, z, StrokePlace::Inside);
}

float panel_zoom() {
    if (!ui::has_current_window()) return 1.0f;
    if (const float* z = ui::memory().get_temp<float>(zoom_id())) return *z;
    return 1.0f;
}

void set_panel_zoom(float z) { ui::memory().insert_temp(zoom_id(), z); }

namespace {
ImFont* font_for(float size) {
    if (!ui::has_current_window()) return ImGui::GetFont();
    const auto& fonts = ui::current_window().shared().fonts;
    // The size is divided by the zoom the fonts were built at before the lookup: 16 at a built
    // zoom of 2 asks for font 8. A built zoom of 0 counts as 1.
    const float zoom = fonts.built_zoom() > 0 ? fonts.built_zoom() : 1.0f;
    ImFont* f = fonts.font(size / zoom);
    return f ? f : ImGui::GetFont();
}
}  // namespace

void paint_text(ImDrawList* painter, ImVec2 pos, float size, ImU32 colour, std::string_view text) {
    painter->AddText(font_for(size), size, pos, colour, text.data(), text.data() + text.size());
}

// Picks its font as paint_text() does, so the measure matches what is drawn; there is no wrapping.
ImVec2 text_size(float size, std::string_view text) {
    return font_for(size)->CalcTextSizeA(size, FLT_MAX, 0, text.data(), text.data() + text.size());
}

namespace {
bool sized_label(std::string_view text, float size, ImU32 colour) {
    ImFont* font = font_for(size);
    ImGui::PushFont(font);
    // Scales the font just pushed to the exact size: 16 from a 20 point font gives 0.8.
    ImGui::SetWindowFontScale(size / font->FontSize);
    ImGui::PushStyleColor(ImGuiCol_Text, colour);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    // The scale belongs to the window, not the font stack, so popping the font would not undo it.
    // A scale the caller had set is replaced by 1.
    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopFont();
    ui::log_last_item(text);
    return ImGui::IsItemHovered();
}
}  // namespace

bool caption_label_muted(std::string_view text) { return sized_label(text, 8 * panel_zoom(), colours::muted_text); }

bool caption_label_bright(std::string_view text) { return sized_label(text, 8 * panel_zoom(), colours::light_text); }

// The size here and in the two labels below is fixed and does not follow the panel zoom.
void caption_label_fmt(std::string_view text) {
    ImGui::Dummy(ImVec2(0, 2));
    sized_label("  \u25b8 " + std::string(text), 9, colours::muted_text);
}

void menu_note_label(std::string_view text) { sized_label(text, 10, colours::muted_text); }

void section_caption(std::string_view text) { sized_label(text, 10, colours::muted_text); }

}  // namespace plix::ui
