/*
 * Draws the boxes, buttons and number fields of the MIDI-effect panels in immediate mode and
 * passes their responses to the shared learn and modulation hook. A panel starts with open_panel,
 * which completes the slot's values, and hands the resulting context to the controls. The
 * drop-downs are all built on combo_box, which owns the popup and calls back for its entries.
 * Ranges come from kind_range, so a knob and its hook cover the same span.
 */
#include "devices/midi_fx/kind_controls.hpp"

#include "midi_fx/descriptors.hpp"
#include "ui/context.hpp"
#include "ui/painting.hpp"
#include "devices/param_controls.hpp"
#include "ui/widgets.hpp"

#include <imgui_internal.h>

#include <algorithm>
#include <cfloat>

namespace plix::devices::midi_fx_panels {

namespace {

using K = model::MidiFxKind;

// The popup sizes itself to its entries, and its place and size are not kept in the toolkit's
// settings.
constexpr ImGuiWindowFlags kPopupFlags =
    ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar | ImGuiWindowFlags_NoSavedSettings;

}  // namespace

// An index without a descriptor keeps the default range of 0 to 1. The stops below use std::min,
// so they can narrow the table's range but not widen it: a table maximum of 24 would stay 24 under
// a stop of 32.
KindRange kind_range(model::MidiFxKind kind, std::uint32_t index) {
    KindRange range;
    for (const auto& d : midi_fx::param_descriptors(kind))
        if (d.index == index) {
            range = {d.min, d.max};
            break;
        }
    // The table reaches further than these two effects read: a knob beyond would turn without
    // changing what is played.
    if (kind == K::Cellular && index == 3) range.max = std::min(range.max, 32.0f);
    if (kind == K::NoteDelay && index == 1) range.max = std::min(range.max, 8.0f);
    // The arpeggiator's swing knob travels to 0.66, short of the table's 0.75: the panel's own
    // range. A larger value that arrives by learn, modulation or a file still plays as it is.
    if (kind == K::Arpeggiator && index == 5) range.max = std::min(range.max, 0.66f);
    return range;
}

// Looks up the kind's range and forwards to the overload that takes one explicitly.
ui::Response hook(const Ctx& ctx, ui::Response r, std::uint32_t index) {
    return hook(ctx, r, index, kind_range(ctx.kind.kind, index));
}

// The address comes from the record the caller stored before the panel, as for every control the
// panels draw themselves; the context only names the kind whose range applies.
ui::Response hook(const Ctx&, ui::Response r, std::uint32_t index, KindRange range) {
    return param_hook(r, index, range.min, range.max);
}

void knob_cell(Ctx& ctx, const char* label, std::uint32_t index, float size, bool log) {
    const KindRange range = kind_range(ctx.kind.kind, index);
    devices::param_knob_cell(ctx, devices::ParamSpec{label, index, log, range.min, range.max}, size);
}

void row_label(std::string_view text) {
    ImGui::AlignTextToFramePadding();
    ui::label_sized(text, 11, ui::colours::muted_text);
}

void popup_heading(std::string_view text, float size) {
    ui::label_sized(text, size, ImGui::GetColorU32(ImGuiCol_TextDisabled));
}

// The colour is pushed and popped under the same test, so the toolkit's style stack stays
// balanced.
bool popup_entry(const char* text, bool marked, ImU32 colour) {
    if (colour) ImGui::PushStyleColor(ImGuiCol_Text, colour);
    const bool clicked = ImGui::Selectable(text, marked);
    if (colour) ImGui::PopStyleColor();
    ui::log_last_item(text);
    return clicked;
}

// Draws the box, then opens and fills its popup within the same call, so the list callback runs
// only in frames where the popup is open. The callback may therefore capture the caller's locals
// by reference.
ui::Response combo_box(const std::string& id, std::string_view shown, float width,
                            const std::function<bool()>& list) {
    ImGui::PushID(id.c_str());
    const ImGuiStyle& style = ImGui::GetStyle();
    const float height = ImGui::GetFrameHeight();
    // A string_view need not end in a null character, and the toolkit calls below need one.
    const std::string text(shown);
    ui::Response r = ui::interact("##box", ImVec2(width, height), text.c_str());
    // Taken under the pushed id and used for both opening and beginning the popup; the two must
    // match, or the list would not appear.
    const ImGuiID popup = ImGui::GetID("##list");
    if (r.visible) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        const ImU32 frame = ImGui::GetColorU32(r.held      ? ImGuiCol_FrameBgActive
                                               : r.hovered ? ImGuiCol_FrameBgHovered
                                                           : ImGuiCol_FrameBg);
        dl->AddRectFilled(r.min, r.max, frame, style.FrameRounding);
        const float arrow_left = r.max.x - height;
        dl->AddRectFilled(ImVec2(arrow_left, r.min.y), r.max,
                          ImGui::GetColorU32(r.hovered ? ImGuiCol_ButtonHovered : ImGuiCol_Button), style.FrameRounding,
                          ImDrawFlags_RoundCornersRight);
        ImGui::RenderArrow(dl, ImVec2(arrow_left + style.FramePadding.y, r.min.y + style.FramePadding.y),
                           ImGui::GetColorU32(ImGuiCol_Text), ImGuiDir_Down, 1.0f);
        ImGui::RenderTextClipped(ImVec2(r.min.x + style.FramePadding.x, r.min.y + style.FramePadding.y),
                                 ImVec2(arrow_left, r.max.y), text.c_str(), nullptr, nullptr);
    }
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // A click on the box while its list is open closes the list: the press outside the list has
    // closed it already, so the release must not open it again.
    if (ImGui::IsItemActivated()) storage->SetBool(popup + 1, ImGui::IsPopupOpen(popup, 0));
    if (r.clicked && !storage->GetBool(popup + 1, false)) ImGui::OpenPopupEx(popup);
    // The list hangs from the box's lower left corner, at least as wide as the box and free to
    // grow.
    ImGui::SetNextWindowPos(ImVec2(r.min.x, r.max.y));
    ImGui::SetNextWindowSizeConstraints(ImVec2(width, 0), ImVec2(FLT_MAX, FLT_MAX));
    if (ImGui::BeginPopupEx(popup, kPopupFlags)) {
        if (list()) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    ImGui::PopID();
    return r;
}

// Returns the choice without storing it, which leaves the write to the caller. The box shows the
// nearest division, while an entry is marked only within the tolerance, so an in-between value
// shows a text with no entry marked.
std::optional<float> division_box(Ctx& ctx, const DivisionBox& box, std::uint32_t index) {
    const float stored = value_at(ctx.values, index);
    const std::size_t shown = nearest_division(box.list, stored);
    std::optional<float> chosen;
    ui::Response r = combo_box(box.id, box.list[shown].text, box.width, [&] {
        for (const auto& d : box.list) {
            const bool marked = std::fabs(d.value - stored) < box.tolerance;
            const ImU32 colour = box.coloured ? echo_division_colour(d.text) : 0;
            if (popup_entry(d.text, marked, colour)) chosen = d.value;
        }
        // True on the frame of the click, which makes combo_box close the popup.
        return chosen.has_value();
    });
    (void)hook(ctx, r, index);
    return chosen;
}

// The options must not be empty, as the cap is their count less one. With three options a stored
// 7.0 shows option 2, and the stored value stays 7.0 until an entry is clicked.
void choice_box(Ctx& ctx, std::string_view label, const std::string& id, std::uint32_t index,
                std::span<const char* const> options, float width, bool hooked) {
    row_label(label);
    ImGui::SameLine();
    const std::uint64_t k = option_at(value_at(ctx.values, index), options.size() - 1);
    ui::Response r = combo_box(id, options[k], width, [&] {
        bool chosen = false;
        for (std::size_t i = 0; i < options.size(); ++i)
            if (popup_entry(options[i], i == k)) {
                write_param(ctx, index, static_cast<float>(i));
                chosen = true;
            }
        return chosen;
    });
    if (hooked) (void)hook(ctx, r, index);
}

void generator_rate_row(Ctx& ctx, const std::string& id_text, float width) {
    row_label("Rate");
    ImGui::SameLine();
    const auto list = generator_rate_divisions();
    // Entries are marked by position instead of tolerance, so one is marked whatever is stored. A
    // click then writes that entry's exact value.
    const std::size_t current = generator_rate_index(value_at(ctx.values, 0));
    ui::Response r = combo_box(id_text + "_rate", list[current].text, width, [&] {
        bool chosen = false;
        for (std::size_t i = 0; i < list.size(); ++i)
            if (popup_entry(list[i].text, i == current)) {
                write_param(ctx, 0, list[i].value);
                chosen = true;
            }
        return chosen;
    });
    (void)hook(ctx, r, 0);
}

ui::Response option_button(const char* label, bool marked, ImVec2 min_size, float text_size,
                                const OptionLook& look, const char* tooltip) {
    ImGui::PushID(label);
    const ImVec2 ts = ui::text_size(text_size, label);
    // The button grows with its label, by 8 across and 4 down beyond the text. A text 40 wide with
    // a minimum of 30 gives a button 48 wide.
    const ImVec2 size(std::max(min_size.x, ts.x + 8), std::max(min_size.y, ts.y + 4));
    ui::Response r = ui::interact("##option", size, label);
    if (r.visible) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled(r.min, r.max, marked ? look.fill_on : look.fill_off, 3.0f);
        const ImVec2 c = r.center();
        ui::paint_text(dl, ImVec2(c.x - ts.x * 0.5f, c.y - ts.y * 0.5f), text_size,
                            marked ? look.text_on : look.text_off, label);
    }
    if (tooltip && r.hovered) ImGui::SetTooltip("%s", tooltip);
    ImGui::PopID();
    return r;
}

void same_line_or_wrap(float width, float gap) {
    // The cursor is first moved onto the same line to learn where the control would start, and
    // NewLine takes that back if it does not fit. With the right edge at 300, a start at 280 and a
    // width of 30 wrap.
    ImGui::SameLine(0, gap);
    const float right = ImGui::GetWindowPos().x + ImGui::GetWindowContentRegionMax().x;
    if (ImGui::GetCursorScreenPos().x + width > right) ImGui::NewLine();
}

// Must be called right after the item, before another one replaces it as the toolkit's last item.
ui::Response last_item_response() {
    ui::Response r;
    r.id = ImGui::GetItemID();
    r.min = ImGui::GetItemRectMin();
    r.max = ImGui::GetItemRectMax();
    r.visible = ImGui::IsItemVisible();
    r.hovered = ImGui::IsItemHovered();
    r.held = ImGui::IsItemActive() && ImGui::GetIO().MouseDown[0];
    // A click is a release over the item without a drag, so dragging a number field does not count
    // as one.
    r.clicked = r.hovered && ImGui::IsItemDeactivated() && !ImGui::IsMouseDragPastThreshold(ImGuiMouseButton_Left);
    r.secondary_clicked = r.hovered && ImGui::IsMouseReleased(ImGuiMouseButton_Right);
    r.changed = ImGui::IsItemEdited();
    return r;
}

// Drags a local copy, so the caller's value is untouched until it stores the result. The clamp
// flag holds typed numbers to the range too.
std::optional<int> int_field(const char* id, const char* log_label, int shown, int lo, int hi, float speed,
                             float width, const char* tooltip, ui::Response* response) {
    int v = shown;
    ImGui::SetNextItemWidth(width);
    const bool changed = ImGui::DragInt(id, &v, speed, lo, hi, "%d", ImGuiSliderFlags_AlwaysClamp);
    ui::log_last_item(log_label);
    // Taken before the tooltip is drawn, while the field is still the last item.
    if (response) *response = last_item_response();
    if (tooltip && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tooltip);
    if (!changed || v == shown) return std::nullopt;
    return v;
}

// The padding has to precede the context: panels read by index, and a missing value would read as
// 0 instead of the kind's starting value.
Ctx open_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track, std::uint64_t slot_index) {
    pad_defaults(slot.parameters, slot.fx_type.kind);
    return Ctx{slot.parameters, tx, slot.fx_type, track, slot_index};
}

}  // namespace plix::devices::midi_fx_panels
