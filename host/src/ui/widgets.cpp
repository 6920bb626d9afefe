/*
 * Draws buttons and labels through the toolkit and notes each in the current window's widget log.
 * The label variants differ in font and share text_in; the italic one then bends the vertices it
 * produced.
 */
#include "ui/widgets.hpp"

#include "ui/context.hpp"
#include "ui/style.hpp"

#include <imgui_internal.h>

namespace plix::ui {

// Reads the toolkit's last item, so call it right after the widget, before another item is
// submitted.
void log_last_item(std::string_view text) {
    current_window().widgets.record(ImGui::GetItemID(), text, ImGui::GetItemRectMin(), ImGui::GetItemRectMax(),
                                    ImGui::IsItemHovered(), ImGui::IsItemActive());
}

bool button(const char* text, ImVec2 size) {
    const bool clicked = ImGui::Button(text, size);
    log_last_item(text);
    const bool active = ImGui::IsItemActive();
    const bool hovered = ImGui::IsItemHovered();
    const DarkVisuals& v = dark_visuals();
    // Active is tested first because a pressed button is usually hovered too.
    const WidgetVisuals& state = active ? v.active : hovered ? v.hovered : v.inactive;
    const float zoom = current_window().shared().fonts.built_zoom();
    ImGui::GetWindowDrawList()->AddRect(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), state.outline.colour,
                                        state.corner_radius * zoom, 0, state.outline.width);
    return clicked;
}

namespace {
void text_in(std::string_view text, ImFont* font, ImU32 colour) {
    if (font) ImGui::PushFont(font);
    // Colour 0 stands for the default, so fully transparent black cannot be asked for.
    ImGui::PushStyleColor(ImGuiCol_Text, colour ? colour : dark_visuals().noninteractive.fg_stroke.colour);
    ImGui::TextUnformatted(text.data(), text.data() + text.size());
    ImGui::PopStyleColor();
    if (font) ImGui::PopFont();
    log_last_item(text);
}
}  // namespace

void label(std::string_view text, ImU32 colour) { text_in(text, nullptr, colour); }

void label_sized(std::string_view text, float size_points, ImU32 colour) {
    text_in(text, current_window().shared().fonts.font(size_points), colour);
}

void mono_label(std::string_view text, float size_points, ImU32 colour) {
    text_in(text, current_window().shared().fonts.font(size_points, FontFamily::Monospace), colour);
}

void bold_label(std::string_view text, float size_points, ImU32 colour) {
    text_in(text, current_window().shared().fonts.font(size_points, FontFamily::Bold), colour);
}

void italic_label(std::string_view text, float size_points, ImU32 colour) {
    ImDrawList* painter = ImGui::GetWindowDrawList();
    // Marks where this label's vertices begin, so that earlier drawing in the window stays
    // upright.
    const int first = painter->VtxBuffer.Size;
    label_sized(text, size_points, colour);
    const float foot = ImGui::GetItemRectMax().y;
    constexpr float slant = 0.2f;  // about 11 degrees, the lean of a typical oblique face
    for (int i = first; i < painter->VtxBuffer.Size; ++i) {
        ImDrawVert& v = painter->VtxBuffer[i];
        // Shifts by height above the foot: with the foot at 20, a vertex at y = 10 moves right by
        // 2 and one at 20 stays. The logged rectangle remains the upright one.
        v.pos.x += (foot - v.pos.y) * slant;
    }
}

}  // namespace plix::ui
