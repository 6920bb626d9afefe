#include "frame_io/hand_cursor.hpp"

#include <imgui.h>

#include <vector>

namespace plix::frame_io {
namespace {

struct Asked {
    ImGuiContext* context;
    int frame;
    HandCursor shape;
};

// One entry per window: each window has a context of its own, all of them on the UI thread.
std::vector<Asked>& asked() {
    static std::vector<Asked> list;
    return list;
}

}  // namespace

void set_hand_cursor(HandCursor shape) {
    ImGui::SetMouseCursor(shape == HandCursor::None ? ImGuiMouseCursor_Arrow : ImGuiMouseCursor_Hand);
    ImGuiContext* context = ImGui::GetCurrentContext();
    for (Asked& a : asked())
        if (a.context == context) {
            a = {context, ImGui::GetFrameCount(), shape};
            return;
        }
    asked().push_back({context, ImGui::GetFrameCount(), shape});
}

HandCursor hand_cursor_asked() {
    ImGuiContext* context = ImGui::GetCurrentContext();
    if (context == nullptr || ImGui::GetMouseCursor() != ImGuiMouseCursor_Hand) return HandCursor::None;
    for (const Asked& a : asked())
        if (a.context == context) return a.frame == ImGui::GetFrameCount() ? a.shape : HandCursor::None;
    return HandCursor::None;
}

}  // namespace plix::frame_io
