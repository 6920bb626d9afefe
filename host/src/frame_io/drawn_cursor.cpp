#include "frame_io/drawn_cursor.hpp"

#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <vector>

namespace plix::frame_io {
namespace {

struct Asked {
    ImGuiContext* context;
    int frame;
    DrawnCursor shape;
};

// One entry per window: each window has a context of its own, all of them on the UI thread.
std::vector<Asked>& asked() {
    static std::vector<Asked> list;
    return list;
}

// What the toolkit shows where the window layer cannot show ours.
ImGuiMouseCursor stand_in(DrawnCursor shape) {
    switch (shape) {
        case DrawnCursor::Grab:
        case DrawnCursor::Grabbing: return ImGuiMouseCursor_Hand;
        case DrawnCursor::Copy: return ImGuiMouseCursor_ResizeAll;
        case DrawnCursor::Crosshair:
        case DrawnCursor::Help:
        case DrawnCursor::None: break;
    }
    return ImGuiMouseCursor_Arrow;
}

}  // namespace

void set_drawn_cursor(DrawnCursor shape) {
    ImGui::SetMouseCursor(stand_in(shape));
    ImGuiContext* context = ImGui::GetCurrentContext();
    for (Asked& a : asked())
        if (a.context == context) {
            a = {context, ImGui::GetFrameCount(), shape};
            return;
        }
    asked().push_back({context, ImGui::GetFrameCount(), shape});
    // A window closed and another opened may get the same context address, with its frames
    // counted from the start again: its entry leaves with its context.
    ImGuiContextHook forget;
    forget.Type = ImGuiContextHookType_Shutdown;
    forget.Callback = [](ImGuiContext* gone, ImGuiContextHook*) {
        auto& list = asked();
        list.erase(std::remove_if(list.begin(), list.end(), [gone](const Asked& a) { return a.context == gone; }), list.end());
    };
    ImGui::AddContextHook(context, &forget);
}

DrawnCursor drawn_cursor_asked() {
    ImGuiContext* context = ImGui::GetCurrentContext();
    if (context == nullptr) return DrawnCursor::None;
    for (const Asked& a : asked())
        if (a.context == context) {
            if (a.frame != ImGui::GetFrameCount() || ImGui::GetMouseCursor() != stand_in(a.shape)) return DrawnCursor::None;
            return a.shape;
        }
    return DrawnCursor::None;
}

}  // namespace plix::frame_io
