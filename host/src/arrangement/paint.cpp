/*
 * Draws text and dashes into an ImGui draw list, builds packed colours, and copies ImGui's mouse
 * state into a plain struct for the timeline. Text measuring and drawing share one font lookup, so
 * a string is placed with the same font and size it is measured with. The hit regions and the text
 * field also record themselves in the current window's widget log. All of it reads the current
 * ImGui context, so the calls belong inside a frame, and the logging ones inside an open window.
 */
#include "arrangement/paint.hpp"

#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/text_input.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace plix::arrangement::paint {

namespace {
ImFont* font_for(float size, bool mono) {
    return ui::current_window().shared().fonts.font(size, mono ? ui::FontFamily::Monospace : ui::FontFamily::Proportional);
}
}  // namespace

ImVec2 text_size(float size, std::string_view s) {
    ImFont* f = font_for(size, false);
    if (!f) return ImVec2(0, 0);
    return f->CalcTextSizeA(size, 1e9f, 0.0f, s.data(), s.data() + s.size());
}

// With ten characters 7 wide each, dots 7 wide and a width of 50, the room is 43 and six
// characters (42) stay before the dots. Each pass measures the whole prefix.
std::string elided(float size, std::string_view s, float width) {
    if (text_size(size, s).x <= width) return std::string(s);
    static constexpr std::string_view dots = "\u2026";
    const float room = width - text_size(size, dots).x;
    if (room < 0) return {};
    // The longest run of whole UTF-8 characters that fits before the dots.
    std::size_t keep = 0;
    for (std::size_t i = 0; i < s.size();) {
        std::size_t next = i + 1;
        while (next < s.size() && (static_cast<unsigned char>(s[next]) & 0xC0) == 0x80) ++next;
        if (text_size(size, s.substr(0, next)).x > room) break;
        keep = i = next;
    }
    return std::string(s.substr(0, keep)) + std::string(dots);
}

void text(ImDrawList* painter, ImVec2 pos, Anchor anchor, float size, ImU32 colour, std::string_view s, bool mono) {
    ImFont* f = font_for(size, mono);
    if (!f) return;
    const ImVec2 sz = f->CalcTextSizeA(size, 1e9f, 0.0f, s.data(), s.data() + s.size());
    ImVec2 p = pos;
    switch (anchor) {
        case Anchor::LeftTop: break;
        case Anchor::LeftCenter: p.y -= sz.y * 0.5f; break;
        case Anchor::Center: p.x -= sz.x * 0.5f, p.y -= sz.y * 0.5f; break;
        case Anchor::CenterBottom: p.x -= sz.x * 0.5f, p.y -= sz.y; break;
    }
    painter->AddText(f, size, p, colour, s.data(), s.data() + s.size());
}

// For a channel of 200, f = 0.5 gives 100 and f = 1.5 is clamped to 255. Only the channels take
// the factor; alpha passes through as given.
ImU32 scaled(Rgb c, float f, std::uint8_t alpha) {
    auto ch = [f](std::uint8_t v) {
        return static_cast<std::uint8_t>(std::clamp(static_cast<float>(v) * f + 0.5f, 0.0f, 255.0f));
    };
    return ui::premultiplied(ch(c[0]), ch(c[1]), ch(c[2]), alpha);
}

ImU32 pm(std::uint8_t r, std::uint8_t g, std::uint8_t b, std::uint8_t a) { return ui::premultiplied(r, g, b, a); }

void dashed_vline(ImDrawList* painter, float x, float y0, float y1, ImU32 colour, float width) {
    // The last dash is cut at y1: from 10 to 20 the dashes are 10 to 14 and 18 to 20.
    for (float y = y0; y < y1; y += 8.0f) painter->AddLine(ImVec2(x, y), ImVec2(x, std::min(y + 4.0f, y1)), colour, width);
}

Pointer read_pointer() {
    const ImGuiIO& io = ImGui::GetIO();
    Pointer p;
    p.known = ImGui::IsMousePosValid(&io.MousePos);
    p.pos = io.MousePos;
    // The flag keeps this true while an item holds the mouse, so a drag does not lose the view.
    p.over_view = ImGui::IsWindowHovered(ImGuiHoveredFlags_AllowWhenBlockedByActiveItem);
    p.clicked = ImGui::IsMouseClicked(0);
    p.released = ImGui::IsMouseReleased(0);
    p.down = ImGui::IsMouseDown(0);
    p.double_clicked = ImGui::IsMouseDoubleClicked(0);
    p.secondary_clicked = ImGui::IsMouseClicked(1);
    p.delta = io.MouseDelta;
    return p;
}

void log_region(std::string_view label, ImVec2 min, ImVec2 max, bool hovered) {
    ui::current_window().widgets.record(ImGui::GetID(label.data(), label.data() + label.size()), label, min, max,
                                        hovered, false);
}

}  // namespace plix::arrangement::paint

namespace plix::arrangement::paint {

bool text_field(const char* id, std::string& buffer, float width, bool& take_focus) {
    if (take_focus) {
        // This aims at the next widget, so it has to come before InputText.
        ImGui::SetKeyboardFocusHere();
        take_focus = false;
    }
    ImGui::SetNextItemWidth(width);
    const bool entered = ImGui::InputText(
        id, buffer.data(), buffer.capacity() + 1, ImGuiInputTextFlags_CallbackResize | ImGuiInputTextFlags_EnterReturnsTrue,
        ui::resize_string,
        &buffer);
    // Both this and the deactivation test below read ImGui's last item, so no other widget may
    // come between them and InputText.
    log_last_item_as(id);
    return entered || ImGui::IsItemDeactivated();
}

void log_last_item_as(const char* id) {
    ui::current_window().widgets.record(ImGui::GetItemID(), id, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                        ImGui::IsItemHovered(), ImGui::IsItemActive());
}

}  // namespace plix::arrangement::paint
