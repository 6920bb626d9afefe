/*
 * Keeps the dragged item in one slot of the interface's shared temporary memory and draws the
 * label that follows the pointer. A drag source sets the payload, views may look at it through a
 * copy, and the target that accepts it takes it, which empties the slot. The label is drawn from
 * the same slot, so it disappears as soon as the payload is taken or cleared.
 */
#include "app/drag_label.hpp"

#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/frame.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>

namespace plix::app {

namespace {

ImGuiID payload_id() { return ui::memory_id("drag_payload"); }

const char* kind_icon(std::size_t kind) {
    // The number is the variant's index, so reordering DragPayload's alternatives would change
    // icons without a compile error. Instruments (1) and effects (2) share a glyph; chords (3)
    // reach the default.
    switch (kind) {
        case 0: return "\uea9a";
        case 1:
        case 2: return "\ue2de";
        default: return "\ue340";
    }
}

}  // namespace

std::optional<DragPayload> get_drag_payload() {
    // The copy stays valid after the slot is cleared, which take_drag_payload relies on.
    if (const auto* p = ui::memory().get_temp<DragPayload>(payload_id())) return *p;
    return std::nullopt;
}

std::optional<DragPayload> take_drag_payload() {
    auto payload = get_drag_payload();
    if (payload) clear_drag_payload();
    return payload;
}

void set_drag_payload(DragPayload payload) { ui::memory().insert_temp(payload_id(), std::move(payload)); }

void clear_drag_payload() { ui::memory().remove<DragPayload>(payload_id()); }

const std::string& payload_name(const DragPayload& payload) {
    // Each alternative needs a `name` string for this to compile. The explicit return type avoids
    // a copy, so the result lives only as long as the payload.
    return std::visit([](const auto& p) -> const std::string& { return p.name; }, payload);
}

const char* drag_icon(const DragPayload& payload) { return kind_icon(payload.index()); }

void drag_preview_contents(std::string_view icon, std::string_view name) {
    ImGui::BeginGroup();
    ui::label_sized(icon, 12, ui::palette::green);
    ImGui::SameLine(0, ImGui::CalcTextSize(" ").x);
    ui::label_sized(name, 11, ui::rgb(235, 235, 240));
    ImGui::EndGroup();
}

void draw_drag_label() {
    const auto payload = get_drag_payload();
    if (!payload) return;
    const auto& in = ui::input();
    const ImGuiViewport* vp = ImGui::GetMainViewport();
    const ImVec2 p(in.pointer_x, in.pointer_y);
    // The right and bottom edges count as outside: with a window at x 0 and 800 wide, 799 draws
    // the label and 800 does not.
    if (!in.pointer_known || p.x < vp->Pos.x || p.y < vp->Pos.y || p.x >= vp->Pos.x + vp->Size.x ||
        p.y >= vp->Pos.y + vp->Size.y)
        return;
    ImGui::SetNextWindowPos(ImVec2(p.x + 12, p.y + 12));
    // The window itself is made invisible, without padding, border or background, because the
    // frame below draws its own.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0.0f);
    ImGui::PushStyleColor(ImGuiCol_WindowBg, IM_COL32(0, 0, 0, 0));
    // NoInputs matters most: without it the label could catch the hover meant for the drop target
    // beneath.
    constexpr ImGuiWindowFlags flags = ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoInputs |
                                       ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoSavedSettings |
                                       ImGuiWindowFlags_NoFocusOnAppearing | ImGuiWindowFlags_NoNav |
                                       ImGuiWindowFlags_Tooltip;
    if (ImGui::Begin("##drag_label", nullptr, flags)) {
        ui::FrameStyle style;
        style.inner = {8, 8, 4, 4};
        style.corner_radius = 4;
        style.fill = ui::rgba(30, 32, 38, 220);
        style.stroke = {1.0f, ui::palette::green};
        // Its scope ends with this block, so the frame is closed before ImGui::End.
        ui::Frame frame(style);
        drag_preview_contents(drag_icon(*payload), payload_name(*payload));
    }
    ImGui::End();
    ImGui::PopStyleColor();
    ImGui::PopStyleVar(2);
}

}  // namespace plix::app
