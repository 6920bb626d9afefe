#include "browser/browser_widgets.hpp"

#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "ui/text_input.hpp"
#include "ui/widgets.hpp"

#include <imgui_internal.h>

#include <algorithm>

namespace plix::browser::widgets {

std::string glyph(char32_t code_point) { return ui::icons::text(code_point); }

Clicks button(const std::string& label, const ButtonStyle& style, const char* id) {
    ImFont* font = ui::current_window().shared().fonts.font(style.text_size);
    if (font) ImGui::PushFont(font);
    int colours = 1;
    ImGui::PushStyleColor(ImGuiCol_Text, style.colour);
    if (style.frameless || style.fill) {
        const ImU32 fill = style.fill ? style.fill : IM_COL32(0, 0, 0, 0);
        ImGui::PushStyleColor(ImGuiCol_Button, fill);
        ImGui::PushStyleColor(ImGuiCol_ButtonHovered, style.fill ? style.fill : IM_COL32(255, 255, 255, 20));
        ImGui::PushStyleColor(ImGuiCol_ButtonActive, style.fill ? style.fill : IM_COL32(255, 255, 255, 30));
        colours += 3;
    }
    // Rows stretched across the pane read from the left edge, as lists do.
    const bool row = style.min_size.x > 100;
    if (row) ImGui::PushStyleVar(ImGuiStyleVar_ButtonTextAlign, ImVec2(0.0f, 0.5f));
    if (!style.enabled) ImGui::BeginDisabled();
    const std::string full = id ? label + "##" + id : label;
    const ImVec2 text_size = ImGui::CalcTextSize(label.c_str(), nullptr, true);
    const ImVec2 pad = ImGui::GetStyle().FramePadding;
    const ImVec2 size(std::max(style.min_size.x, text_size.x + pad.x * 2), std::max(style.min_size.y, text_size.y + pad.y * 2));
    Clicks c;
    c.clicked = ImGui::Button(full.c_str(), size);
    ui::log_last_item(label);
    c.hovered = ImGui::IsItemHovered();
    c.double_clicked = c.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    c.secondary = ImGui::IsItemClicked(ImGuiMouseButton_Right);
    c.dragged = ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
    if (!style.enabled) ImGui::EndDisabled();
    if (row) ImGui::PopStyleVar();
    ImGui::PopStyleColor(colours);
    if (font) ImGui::PopFont();
    if (style.hover && c.hovered) ImGui::SetTooltip("%s", style.hover);
    return c;
}

ListRows::ListRows(float text_size) : font_(ui::current_window().shared().fonts.font(text_size)) { push(); }

ListRows::~ListRows() { pop(); }

// What `button` sets around a frameless row, less the text's colour, which is the row's own.
void ListRows::push() {
    if (font_) ImGui::PushFont(font_);
    ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, IM_COL32(255, 255, 255, 20));
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, IM_COL32(255, 255, 255, 30));
    ImGui::PushStyleVar(ImGuiStyleVar_ButtonTextAlign, ImVec2(0.0f, 0.5f));
}

void ListRows::pop() {
    ImGui::PopStyleVar();
    ImGui::PopStyleColor(3);
    if (font_) ImGui::PopFont();
}

Clicks ListRows::row(const std::string& label, std::size_t shown, ImU32 colour, ImVec2 min_size,
                     MeasuredText& measured) {
    // The toolkit's button, laid out and drawn as it does, but keyed by the id after the "##"
    // alone and with the text measured once: hashing and measuring the whole label again and
    // again was most of a row's cost.
    ImGuiWindow* window = ImGui::GetCurrentWindow();
    if (window->SkipItems) return {};
    const ImGuiStyle& style = ImGui::GetStyle();
    const char* text = label.c_str();
    const char* text_end = text + shown;
    if (measured.font != ImGui::GetFont() || measured.font_size != ImGui::GetFontSize()) {
        measured.font = ImGui::GetFont();
        measured.font_size = ImGui::GetFontSize();
        measured.size = ImGui::CalcTextSize(text, text_end);
    }
    const ImVec2 text_size = measured.size;
    const ImVec2 pad = style.FramePadding;
    const ImVec2 size(std::max(min_size.x, text_size.x + pad.x * 2), std::max(min_size.y, text_size.y + pad.y * 2));
    const ImVec2 at = window->DC.CursorPos;
    const ImRect bb(at, ImVec2(at.x + size.x, at.y + size.y));
    const ImGuiID seed = window->IDStack.back();
    if (!measured.hashed || measured.seed != seed) {
        measured.id = window->GetID(shown + 2 <= label.size() ? text_end + 2 : text);
        measured.seed = seed;
        measured.hashed = true;
    }
    const ImGuiID id = measured.id;
    ImGui::KeepAliveID(id);  // which hashing the id would have done
    ImGui::ItemSize(size, pad.y);
    Clicks c;
    if (ImGui::ItemAdd(bb, id)) {
        bool hovered = false, held = false;
        c.clicked = ImGui::ButtonBehavior(bb, id, &hovered, &held);
        const ImU32 fill = ImGui::GetColorU32(held && hovered ? ImGuiCol_ButtonActive
                                              : hovered       ? ImGuiCol_ButtonHovered
                                                              : ImGuiCol_Button);
        ImGui::RenderNavHighlight(bb, id);
        ImGui::RenderFrame(bb.Min, bb.Max, fill, true, style.FrameRounding);
        // The text placed as the toolkit places a button's, in the row's colour, cut at the row's
        // edge only when it reaches it.
        const ImVec2 min(bb.Min.x + pad.x, bb.Min.y + pad.y);
        const float room = bb.Max.y - pad.y - min.y;
        const ImVec2 pos(min.x, std::max(min.y, min.y + (room - text_size.y) * style.ButtonTextAlign.y));
        const ImVec4 clip(bb.Min.x, bb.Min.y, bb.Max.x, bb.Max.y);
        const bool cut = min.x + text_size.x >= bb.Max.x || min.y + text_size.y >= bb.Max.y;
        window->DrawList->AddText(nullptr, 0.0f, pos, ImGui::GetColorU32(colour), text, text_end, 0.0f,
                                  cut ? &clip : nullptr);
    }
    c.hovered = ImGui::IsItemHovered();
    // Logged even when clipped, as a button is, with what `log_last_item` would ask the toolkit
    // for again.
    ui::current_window().widgets.record(id, std::string_view(text, shown), bb.Min, bb.Max, c.hovered,
                                        ImGui::IsItemActive());
    c.double_clicked = c.hovered && ImGui::IsMouseDoubleClicked(ImGuiMouseButton_Left);
    c.secondary = ImGui::IsItemClicked(ImGuiMouseButton_Right);
    c.dragged = ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
    return c;
}

bool ListRows::begin_context_menu(const char* id) {
    // Asked first as the toolkit asks, so that the rows' look is set aside only for a menu that
    // opens or is open, not on every row.
    const bool opens = ImGui::IsMouseReleased(ImGuiMouseButton_Right) &&
                       ImGui::IsItemHovered(ImGuiHoveredFlags_AllowWhenBlockedByPopup);
    if (!opens && !(ImGui::IsPopupOpen(nullptr, ImGuiPopupFlags_AnyPopupId) && ImGui::IsPopupOpen(id))) return false;
    pop();
    if (ImGui::BeginPopupContextItem(id)) return true;
    push();
    return false;
}

void ListRows::end_context_menu() {
    ImGui::EndPopup();
    push();
}

void text(std::string_view t, float size, ImU32 colour) { ui::label_sized(t, size, colour); }

bool menu_item(const std::string& label) {
    const bool chosen = ImGui::MenuItem(label.c_str());
    ui::log_last_item(label);
    return chosen;
}

void heading(std::string_view t, float size, ImU32 colour) {
    const ui::FontAtlas& fonts = ui::current_window().shared().fonts;
    if (fonts.has_bold()) {
        ui::bold_label(t, size, colour);
        return;
    }
    ui::label_sized(t, size, colour);
    // Without a bold cut in the atlas a second stroke one pixel to the right sets the words bold,
    // as faux-bold renderers do.
    ImFont* font = fonts.font(size);
    if (!font || !ImGui::IsItemVisible()) return;
    const ImVec2 at = ImGui::GetItemRectMin();
    ImGui::GetWindowDrawList()->AddText(font, font->FontSize, ImVec2(at.x + 1, at.y), colour, t.data(), t.data() + t.size());
}

bool text_field(const char* id, const char* hint, std::string& value, float width) {
    ImGui::SetNextItemWidth(std::max(width, 20.0f));
    const bool changed = ImGui::InputTextWithHint(
        id, hint, value.data(), value.capacity() + 1, ImGuiInputTextFlags_CallbackResize,
        ui::resize_string,
        &value);
    ui::log_last_item(id);
    return changed;
}

}  // namespace plix::browser::widgets
