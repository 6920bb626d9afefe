#pragma once
// The ground of the docked console: the panel's colour, painted only around the console's frames.
// Each frame is filled with the colour the window is cleared to, so a frame over a filled panel
// costs two opaque layers for every pixel of it, and a software rasteriser shades both wherever
// something inside moves (the meters, the analyzers' curves). With a ground, the frames leave
// their fill out and the panel's colour goes only where no frame stands: each of those pixels is
// shaded once, and a frame's inside not at all beneath what it holds.

#include <imgui.h>

#include <span>
#include <vector>

namespace plix::master_panel {

// A frame that stands on the ground: its rectangle, the radius of its rounded corners and the
// clipping it was drawn under (only its part inside shows).
struct GroundHole {
    ImVec2 min, max;
    float radius = 0;
    ImVec4 clip;  // x0, y0, x1, y1
};

// One piece of the ground: a rectangle, or the corner of a hole outside its rounding (`corner`
// 0..3 clockwise from top-left, the square `min`..`max` drawn under `clip`).
struct GroundPiece {
    ImVec2 min, max;
    int corner = -1;  // -1: the whole rectangle
    float radius = 0;
    ImVec4 clip;
};

// What covers `area` (x0, y0, x1, y1) but the holes: rectangles where no hole stands, then a
// piece for each rounded corner of each hole. Holes are not to overlap one another.
std::vector<GroundPiece> ground_pieces(ImVec4 area, std::span<const GroundHole> holes);

// The radius a rounded rectangle of this size is drawn with (the toolkit keeps a corner within
// half of each side, less a pixel).
float drawn_radius(ImVec2 min, ImVec2 max, float radius);

// Collects the frames of the console drawn while it lives (one at a time, on the window thread)
// and paints the ground around them. `cleared` is the colour the window is cleared to: only a
// frame filled with it may leave its fill out.
class ConsoleGround {
public:
    ConsoleGround(ImU32 colour, ImU32 cleared);
    ~ConsoleGround();
    ConsoleGround(const ConsoleGround&) = delete;
    ConsoleGround& operator=(const ConsoleGround&) = delete;

    // The ground over `min`..`max` but the frames' places, into `list` (the window's background
    // list: it is drawn beneath every window).
    void paint(ImDrawList* list, ImVec2 min, ImVec2 max) const;

    const std::vector<GroundHole>& holes() const { return holes_; }

private:
    friend bool ground_beneath(ImU32);
    friend void stand_on_ground(ImVec2, ImVec2, float);
    ImU32 colour_, cleared_;
    std::vector<GroundHole> holes_;
    ConsoleGround* outer_;
};

// Whether a frame filled with `fill` stands on a ground that paints around it, and is to leave its
// fill out (and be told to the ground with `stand_on_ground`); false when it fills itself.
bool ground_beneath(ImU32 fill);
// A frame at `min`..`max` with corners rounded by `radius`, drawn under the current window's
// clipping, that left its fill out for the ground.
void stand_on_ground(ImVec2 min, ImVec2 max, float radius);

}  // namespace plix::master_panel
