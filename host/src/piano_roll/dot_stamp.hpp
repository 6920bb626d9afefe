#pragma once
// A small round shape drawn many times a frame (a controller point's handle, a note's dot), built
// once and copied to each place: the triangles the toolkit makes for a disc and its ring, without
// working the circle out again for every point.

#include <imgui.h>

namespace plix::piano_roll {

class DotStamp {
public:
    // A disc of `radius` in `fill` with a ring of `ring_thickness` in `ring`, made as `dl` would
    // make them (its anti-aliasing included).
    DotStamp(const ImDrawList* dl, float radius, ImU32 fill, ImU32 ring, float ring_thickness);

    // The same triangles as the disc and ring drawn at `centre` on `dl`.
    void draw(ImDrawList* dl, ImVec2 centre) const;

private:
    ImVector<ImDrawVert> vtx_;
    ImVector<ImDrawIdx> idx_;
};

}  // namespace plix::piano_roll
