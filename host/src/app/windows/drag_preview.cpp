/*
 * Builds a see-through tooltip beside the pointer and draws a rounded frame with an icon and a
 * name in it. draw_drag_preview picks the glyph from the payload's kind, turns it into text and
 * hands it to drag_preview_contents. Nothing is kept between frames, so the preview shows only in
 * frames that call it.
 */
#include "app/windows/drag_preview.hpp"

#include "app/windows/ui_palette.hpp"
#include "ui/frame.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>

namespace plix::app {

char32_t drag_preview_icon(std::uint8_t kind) {
    if (kind == 0) return 0xEA9A;
    if (kind == 1 || kind == 2) return 0xE2DE;  // a plug-in from the browser's plug-ins tab
    return 0xE340;
}

void drag_preview_contents(const std::string& icon, const std::string& name) {
    ui::label_sized(icon, 12, ui_palette.accent);
    ImGui::SameLine();
    ui::label_sized(name, 11, ui_palette.text);
}

void draw_drag_preview(const std::optional<DragPreviewItem>& payload, std::optional<ImVec2> pointer) {
    if (!payload || !pointer) return;
    ImGui::SetNextWindowPos(ImVec2(pointer->x + 12, pointer->y + 12));
    // The tooltip's own background, padding and border are switched off, so the frame below is all
    // that shows.
    ImGui::SetNextWindowBgAlpha(0.0f);
    // A tooltip window lies above every other window and never takes input.
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_WindowBorderSize, 0);
    ImGui::BeginTooltip();
    {
        // The frame has its own block so that its destructor runs before EndTooltip.
        ui::FrameStyle style;
        style.inner = ui::Margin{8, 8, 4, 4};
        style.fill = ui::rgba(30, 32, 38, 220);
        style.stroke = ui::Stroke{1.0f, ui_palette.accent};
        style.corner_radius = 4;
        ui::Frame frame(style);
        drag_preview_contents(ui::icons::text(drag_preview_icon(payload->kind)), payload->name);
    }
    ImGui::EndTooltip();
    ImGui::PopStyleVar(2);
}

}  // namespace plix::app
