#pragma once
// A framed area: inner margins around its contents, a fill, an outline stroke and a corner
// radius, drawn behind the contents once their size is known. Frames nest.

#include "ui/style.hpp"

#include <imgui.h>

namespace plix::ui {

struct Margin {
    float left = 0, right = 0, top = 0, bottom = 0;
    static Margin same(float m) { return {m, m, m, m}; }
    static Margin symmetric(float x, float y) { return {x, x, y, y}; }
};

struct FrameStyle {
    Margin inner;
    ImU32 fill = 0;  // 0: no fill
    Stroke stroke;   // width 0: no outline
    float corner_radius = 0;
};

class Frame {
public:
    explicit Frame(const FrameStyle& style);
    ~Frame();
    Frame(const Frame&) = delete;
    Frame& operator=(const Frame&) = delete;
    // The outer rectangle, valid after the destructor ran (read it via `last_rect`).
private:
    FrameStyle style_;
    ImDrawListSplitter splitter_;
    ImDrawList* list_ = nullptr;
    ImVec2 start_;
};

// Draws the frame's fill and stroke over a known rectangle (panels use this).
void paint_frame(ImDrawList* list, ImVec2 min, ImVec2 max, const FrameStyle& style);

}  // namespace plix::ui
