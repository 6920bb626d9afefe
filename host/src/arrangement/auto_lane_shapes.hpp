#pragma once
// What keeps a dense automation lane cheap to draw without changing how it looks: copies of the
// small shapes it repeats thousands of times a frame (a breakpoint's diamond, a curve handle, a
// curve-kind glyph), and a reader of the curve's values for times that rise from call to call.

#include "model/automation.hpp"

#include <imgui.h>

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace plix::arrangement::auto_lane {

// `automation::value_at` for times that mostly rise from one call to the next, as the curve's
// samples and the curve handles do: the neighbouring breakpoints are found by stepping on from
// the last ones instead of searching the whole list, and the value is the one `value_at` gives
// for that pair. Anything unusual (a wrapped loop, an unsorted or non-finite list) is handed to
// `value_at` itself, so the result is always the one `value_at` gives.
class CurveReader {
public:
    explicit CurveReader(const std::vector<model::AutomationPoint>& points);
    float at(double time);

private:
    const std::vector<model::AutomationPoint>& points_;
    // Only in a list sorted by time is the pair around a time the one `value_at` finds.
    bool sorted_ = true;
    std::size_t right_ = 0;  // the first breakpoint after the last time read
};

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

}  // namespace plix::arrangement::auto_lane
