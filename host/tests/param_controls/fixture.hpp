#pragma once
// What the parameter-control tests share: a headless toolkit with one borderless window at the
// origin, and a way to read back exactly what one call added to the window's painter.

#include "../ui/headless_ui.hpp"

#include <imgui.h>

#include <functional>
#include <vector>

namespace plix::widgets::test {

using ui::test::HeadlessUi;

// The body inside a borderless window filling the display from (0, 0).
inline void in_window(const std::function<void()>& body, ImVec2 size = ImVec2(800, 600)) {
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(size);
    ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
    // Away from the window's edges, so drags in any direction stay on the display.
    ImGui::SetCursorScreenPos(ImVec2(100, 100));
    body();
    ImGui::End();
}

// The vertices and indices that `paint` adds to the current window's painter.
struct Added {
    std::vector<ImDrawVert> vertices;
    std::vector<unsigned> indices;  // relative to the first added vertex
};

inline Added capture(const std::function<void(ImDrawList*)>& paint) {
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const int v0 = dl->VtxBuffer.Size, i0 = dl->IdxBuffer.Size;
    const unsigned base = dl->_VtxCurrentIdx;
    paint(dl);
    Added out;
    for (int i = v0; i < dl->VtxBuffer.Size; ++i) out.vertices.push_back(dl->VtxBuffer[i]);
    for (int i = i0; i < dl->IdxBuffer.Size; ++i) out.indices.push_back(dl->IdxBuffer[i] - base);
    return out;
}

inline unsigned alpha(ImU32 c) { return (c >> IM_COL32_A_SHIFT) & 0xFF; }

}  // namespace plix::widgets::test
