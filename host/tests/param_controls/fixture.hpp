#pragma once
// What the parameter-control tests share: a headless toolkit with one borderless window at the
// origin, and a way to read back exactly what one call added to the window's painter.

#include "../ui/headless_ui.hpp"

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <vector>

namespace plix::devices::test {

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

}  // namespace plix::devices::test

namespace plix::devices::test {

// A digest of what the last finished frame logged and drew: every widget's id, label and
// rectangle, every parameter range noted, and every triangle's corners and colours, to the bit.
// Two frames agree on it when they show the same widgets under the same ids and paint the same.
// Where a glyph sits in the font atlas is left out: it moves with the fonts the atlas holds.
inline std::uint64_t frame_fingerprint(HeadlessUi& ui) {
    std::uint64_t h = 0xcbf29ce484222325ull;
    auto mix = [&](const void* data, std::size_t n) {
        const auto* p = static_cast<const unsigned char*>(data);
        for (std::size_t i = 0; i < n; ++i) h = (h ^ p[i]) * 0x100000001b3ull;
    };
    auto mix_value = [&](auto v) { mix(&v, sizeof v); };
    auto mix_point = [&](ImVec2 v) { mix_value(v.x), mix_value(v.y); };
    const auto& log = ui.window().widgets;
    for (const auto& w : log.last_frame()) {
        mix_value(w.id);
        mix(w.label.data(), w.label.size());
        mix_point(w.min);
        mix_point(w.max);
    }
    for (const auto& r : log.last_frame_ranges()) {
        mix_value(r.id);
        mix(r.label.data(), r.label.size());
        mix_value(r.min);
        mix_value(r.max);
    }
    for (const auto& t : ui.triangles()) {
        for (ImVec2 p : {t.a, t.b, t.c}) mix_point(p);
        for (ImU32 c : {t.colour, t.colour_b, t.colour_c}) mix_value(c);
    }
    return h;
}

}  // namespace plix::devices::test
