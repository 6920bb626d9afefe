#pragma once
// Small shapes drawn thousands of times a frame (a breakpoint's diamond, a controller point's
// handle, a note's dot, a one-glyph label): drawn by the toolkit once, then copied, moved, to every
// other place, so a dense lane costs the copies and not the toolkit's stroking and filling each time.
// The copies are the toolkit's own vertices, so what is drawn stays what the toolkit would draw.

#include <imgui.h>

#include <array>
#include <cstdint>
#include <string_view>

namespace plix::ui {

// A small shape drawn by the toolkit once and then copied, moved, wherever it is needed again:
// the same vertices, without the toolkit's per-shape stroking and filling.
class ShapeStamp {
public:
    // Starts a new shape whose first copy is drawn with its reference point at `origin`.
    void begin(ImVec2 origin);
    // Records the geometry that one toolkit primitive added to the painter just now: call
    // `mark` before the primitive and `keep` after it.
    void mark(const ImDrawList* painter);
    void keep(const ImDrawList* painter);
    // True once recorded and within the stamp's capacity; a shape too large to keep is drawn by
    // the toolkit every time instead.
    bool ready() const { return ready_; }
    // The recorded shape with its reference point at `at`.
    void stamp(ImDrawList* painter, ImVec2 at) const;

private:
    static constexpr int kMaxVertices = 256, kMaxIndices = 1024;
    std::array<ImDrawVert, kMaxVertices> vertices_{};
    std::array<std::uint16_t, kMaxIndices> indices_{};  // relative to the shape's first vertex
    int vertex_count_ = 0, index_count_ = 0;
    int mark_vertices_ = 0, mark_indices_ = 0;
    ImVec2 origin_{0, 0};
    bool ready_ = false, overflow_ = false;
};

// One glyph of a font at one size and colour, placed as the toolkit places text: the position
// rounded down to whole pixels, and skipped wherever the painter's clip rectangle would make the
// toolkit skip it.
class GlyphStamp {
public:
    // `text` is one code point in UTF-8; false when the font has nothing visible to draw for it.
    bool set(const ImFont* font, float size, ImU32 colour, std::string_view text);
    void stamp(ImDrawList* painter, ImVec2 left_top) const;

private:
    const ImFontGlyph* glyph_ = nullptr;
    float scale_ = 1, line_height_ = 0;
    ImU32 colour_ = 0;
};

// A disc of `radius` in `fill` with a ring of `ring_thickness` in `ring` (a controller point's
// handle, a note's dot), recorded as `like` would draw them, its anti-aliasing included; drawn by
// the toolkit itself where the recording would not fit.
class DotStamp {
public:
    DotStamp(const ImDrawList* like, float radius, ImU32 fill, ImU32 ring, float ring_thickness);
    // The same triangles as the disc and ring drawn at `centre` on `dl`.
    void draw(ImDrawList* dl, ImVec2 centre) const;

private:
    ShapeStamp stamp_;
    float radius_, ring_thickness_;
    ImU32 fill_, ring_;
};

}  // namespace plix::ui
