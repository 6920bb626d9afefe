/*
 * Turns point sizes into pixels at the interface zoom, measures and draws text, and packs ImGui's
 * state for an area into a Cell. The text helpers share one convention: the font is looked up by
 * the unscaled point size, while measuring and drawing use that size passed through pt. Shortening
 * a name measures with the same call, so a result that fits there also fits when centred_text
 * draws it at that size.
 */
#include "session/session_paint.hpp"

#include "ui/context.hpp"
#include "ui/widgets.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace plix::session {

float pt(float points) { return points * ui::current_window().shared().fonts.built_zoom(); }
ImVec2 pt(float w, float h) { return ImVec2(pt(w), pt(h)); }

ImFont* font_for(float size_points) { return ui::current_window().shared().fonts.font(size_points); }

ImVec2 text_size(std::string_view text, float size_points) {
    ImFont* f = font_for(size_points);
    // With no font the size is zero and centred_text draws nothing; shorten_to_width then returns
    // its text whole for any width not below zero.
    if (!f) return ImVec2(0, 0);
    return f->CalcTextSizeA(pt(size_points), 1e9f, 0.0f, text.data(), text.data() + text.size());
}

void centred_text(ImDrawList* dl, ImVec2 centre, std::string_view text, float size_points, ImU32 colour) {
    ImFont* f = font_for(size_points);
    if (!f) return;
    const ImVec2 s = text_size(text, size_points);
    dl->AddText(f, pt(size_points), ImVec2(std::floor(centre.x - s.x * 0.5f), std::floor(centre.y - s.y * 0.5f)), colour,
                text.data(), text.data() + text.size());
}

void centred_text(ImDrawList* dl, ImVec2 min, ImVec2 max, std::string_view text, float size_points, ImU32 colour) {
    centred_text(dl, ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f), text, size_points, colour);
}

Cell click_cell(const char* id, ImVec2 size, std::string_view log_label) {
    Cell c;
    ImGui::InvisibleButton(id, size, ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    c.min = ImGui::GetItemRectMin();
    c.max = ImGui::GetItemRectMax();
    c.hovered = ImGui::IsItemHovered();
    // A left press counts at once, not on release. The second half accepts activation by keyboard
    // or gamepad, and requires both mouse buttons to be up so that a right press is not taken for
    // it.
    c.clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left) || (ImGui::IsItemActivated() && ImGui::GetIO().NavActive &&
                                                                !ImGui::IsMouseDown(ImGuiMouseButton_Left) &&
                                                                !ImGui::IsMouseDown(ImGuiMouseButton_Right));
    c.secondary = ImGui::IsItemClicked(ImGuiMouseButton_Right);
    c.double_clicked = c.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    ui::log_last_item(log_label);
    return c;
}

Cell hover_area(const char* id, ImVec2 size, std::string_view log_label) {
    Cell c;
    ImGui::Dummy(size);
    c.min = ImGui::GetItemRectMin();
    c.max = ImGui::GetItemRectMax();
    // A plain rectangle test: unlike the item test in click_cell, it does not notice another
    // window lying on top.
    c.hovered = ImGui::IsMouseHoveringRect(c.min, c.max);
    (void)id;
    ui::log_last_item(log_label);
    return c;
}

bool released_inside(ImVec2 min, ImVec2 max) {
    const ImGuiIO& io = ImGui::GetIO();
    bool released = false;
    for (bool r : io.MouseReleased) released = released || r;
    if (!released) return false;
    ImVec2 p = ImGui::IsMousePosValid(&io.MousePos) ? io.MousePos : ImVec2(0, 0);
    return p.x >= min.x && p.x <= max.x && p.y >= min.y && p.y <= max.y;
}

bool any_button_down() {
    for (bool d : ImGui::GetIO().MouseDown)
        if (d) return true;
    return false;
}

std::string shorten_to_width(std::string_view text, float width, float size_points) {
    if (text_size(text, size_points).x <= width) return std::string(text);
    // Character boundaries, so that a name is never cut inside a multi-byte character.
    std::vector<std::size_t> ends;
    // A position ends a character when the byte there is not a UTF-8 continuation byte: C3 A9 21
    // gives the ends 2 and 3.
    for (std::size_t i = 1; i <= text.size(); ++i)
        if (i == text.size() || (static_cast<unsigned char>(text[i]) & 0xC0) != 0x80) ends.push_back(i);
    std::size_t lo = 0, hi = ends.size();  // characters that fit: at least lo, fewer than hi + 1
    while (lo < hi) {
        // Rounded up so the search always moves: with lo 1 and hi 2, rounding down would try 1 for
        // ever. It also keeps mid at 1 or more, so mid - 1 is a valid index.
        const std::size_t mid = (lo + hi + 1) / 2;
        std::string candidate(text.substr(0, ends[mid - 1]));
        candidate += "..";
        if (text_size(candidate, size_points).x <= width)
            lo = mid;
        else
            hi = mid - 1;
    }
    if (lo == 0) return "..";
    return std::string(text.substr(0, ends[lo - 1])) + "..";
}

ImU32 scaled(std::uint8_t r, std::uint8_t g, std::uint8_t b, float factor) {
    auto s = [factor](std::uint8_t c) {
        return static_cast<std::uint8_t>(std::clamp(std::lround(static_cast<float>(c) * factor), 0L, 255L));
    };
    return IM_COL32(s(r), s(g), s(b), 255);
}

}  // namespace plix::session
