// The console's ground: the pieces that cover an area but the frames standing on it, sampled at
// pixel centres, and the frames that leave their fill to it (the strips: console_strips_test).

#include "master_fixture.hpp"

#include "master_panel/console_ground.hpp"
#include "master_panel/section_frame.hpp"
#include "ui/style.hpp"

#include <fmt/format.h>

#include <cmath>
#include <string>
#include <vector>

namespace plix::master_panel::test {
namespace {

// A clip too large to cut anything, for frames that are visible as a whole.
const ImVec4 everywhere(-1e9f, -1e9f, 1e9f, 1e9f);

// The right and bottom edges are excluded, so a point on the border between two adjoining pieces
// counts for one of them only.
bool within(ImVec2 p, ImVec4 r) { return p.x >= r.x && p.x < r.z && p.y >= r.y && p.y < r.w; }

// How far p lies inside the rounding of a rounded rectangle's corner square: > 0 outside the
// quarter disc (the corner is cut off there), < 0 inside, in pixels; 0 away from the corners.
float past_rounding(ImVec2 p, ImVec2 min, ImVec2 max, float r) {
    if (r <= 0) return 0;
    // In the band of a corner, cx and cy are the centre of that corner's circle; elsewhere they
    // are the point itself, which the test for equality below uses to recognise points outside the
    // corner squares. For a frame from (4, 4) with radius 6, the point (4.5, 4.5) is 7.78 from
    // (10, 10), so 1.78 past the rounding.
    const float cx = p.x < min.x + r ? min.x + r : p.x > max.x - r ? max.x - r : p.x;
    const float cy = p.y < min.y + r ? min.y + r : p.y > max.y - r ? max.y - r : p.y;
    if (cx == p.x || cy == p.y) return 0;
    return std::hypot(p.x - cx, p.y - cy) - r;
}

// How many pieces paint the point, and whether one of them paints it only at the smoothed edge of
// a corner's arc (where either answer looks the same).
struct Cover {
    int pieces = 0;
    bool at_arc = false;
};

Cover cover(ImVec2 p, const std::vector<GroundPiece>& pieces) {
    Cover c;
    for (const GroundPiece& g : pieces) {
        if (!within(p, g.clip) || !within(p, ImVec4(g.min.x, g.min.y, g.max.x, g.max.y))) continue;
        // A negative corner marks a plain rectangle, which paints all of its area.
        if (g.corner < 0) {
            ++c.pieces;
            continue;
        }
        // The piece keeps the corner square outside the disc around the hole's inner corner.
        const ImVec2 centre[4] = {g.max, ImVec2(g.min.x, g.max.y), g.min, ImVec2(g.max.x, g.min.y)};
        // The corners count clockwise from the top left. The disc's centre is the vertex of the
        // piece that points into the frame: for corner 0, the top left, that is the piece's max.
        const float d = std::hypot(p.x - centre[g.corner].x, p.y - centre[g.corner].y) - g.radius;
        if (std::fabs(d) < 1.0f) c.at_arc = true;
        else if (d > 0) ++c.pieces;
    }
    return c;
}

// An area as left, top, right, bottom, and the frames standing on it, each with its corners,
// rounding and the clip it is drawn under.
struct GroundCase {
    const char* what;
    ImVec4 area;
    std::vector<GroundHole> holes;
};

TEST(ConsoleGround, CoversEveryPixelOfTheAreaOnceButWhereAFrameStands) {
    const std::vector<GroundCase> cases = {
        {"no frame: the whole area", {0, 0, 60, 40}, {}},
        {"square frames in a row with gaps", {0, 0, 120, 50}, {{{4, 4}, {40, 46}, 0, everywhere}, {{44, 4}, {80, 30}, 0, everywhere},
                                                             {{84, 10}, {116, 46}, 0, everywhere}}},
        {"rounded frames, as the analyzers and the strips", {0, 0, 130, 70},
         {{{4, 4}, {60, 66}, 6, everywhere}, {{64, 4}, {126, 40}, 6, everywhere}}},
        {"strips scrolled out of their row's clipping, which cuts through their corners", {0, 0, 100, 80},
         {{{-3, 4}, {30, 76}, 6, {0, 0, 87, 72}}, {{34, 4}, {84, 76}, 6, {0, 0, 87, 72}}}},
        {"a frame reaching out of the area", {10, 10, 90, 60}, {{{0, 20}, {50, 70}, 6, everywhere}}},
        {"a frame too small for its rounding", {0, 0, 40, 40}, {{{10, 10}, {18, 30}, 6, everywhere}}},
    };
    for (const GroundCase& c : cases) {
        const auto pieces = ground_pieces(c.area, c.holes);
        int checked = 0;
        // The areas have whole coordinates, so starting 3.5 before them hits pixel centres. The
        // margin of three pixels on each side catches pieces that reach out of the area.
        for (float y = c.area.y - 3.5f; y < c.area.w + 3; y += 1)
            for (float x = c.area.x - 3.5f; x < c.area.z + 3; x += 1) {
                const ImVec2 p(x, y);
                bool hole = false, at_arc = false;
                for (const GroundHole& h : c.holes) {
                    // Only the part of a frame inside its clip is drawn, so the ground must show
                    // again where the clip cuts it off.
                    const ImVec4 shown(std::max(h.min.x, h.clip.x), std::max(h.min.y, h.clip.y), std::min(h.max.x, h.clip.z),
                                       std::min(h.max.y, h.clip.w));
                    if (!within(p, shown)) continue;
                    // The rounding is measured on the whole frame, not on its visible part: a clip
                    // cuts straight and makes no new round corners. The radius is the one really
                    // drawn, since a frame 8 pixels wide has no room for two roundings of 6.
                    const float past = past_rounding(p, h.min, h.max, drawn_radius(h.min, h.max, h.radius));
                    // Exactly 0 means away from the corners, not on an arc, so it must not be
                    // skipped.
                    if (std::fabs(past) < 1.0f && past != 0) at_arc = true;
                    else if (past <= 0) hole = true;
                }
                const Cover got = cover(p, pieces);
                if (at_arc || got.at_arc) continue;
                ++checked;
                // One piece is wanted on open ground and none under a frame or outside the area. A
                // count of 0 on open ground would be a gap, and 2 an overlap.
                const int want = within(p, c.area) && !hole ? 1 : 0;
                ASSERT_EQ(got.pieces, want) << c.what << " at " << x << ", " << y;
            }
        // Guards against a case in which each point was skipped as lying on an arc.
        EXPECT_GT(checked, 0) << c.what;
    }
}

TEST(ConsoleGround, AFrameLeavesItsFillOutOnlyOverAGroundOfItsOwnColour) {
    ui::test::HeadlessUi ui;
    const ImU32 cleared = console_bg;
    // Written inside the frame function and read after the frame, because the ground and its list
    // are gone by then.
    std::size_t holes = 0;
    const auto section = [&](bool on_ground) {
        // The flag is copied, since the parameter no longer exists when the returned function
        // runs; the other captures are locals of the test and outlive it.
        return [&, on_ground] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(400, 300));
            ImGui::Begin("ground", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBackground);
            EXPECT_FALSE(ground_beneath(cleared)) << "no ground";
            {
                // ground_beneath compares with the second colour, the one beneath the frames, and
                // not with the first.
                ConsoleGround ground(IM_COL32(24, 26, 30, 255), on_ground ? cleared : IM_COL32(1, 2, 3, 255));
                EXPECT_EQ(ground_beneath(cleared), on_ground);
                EXPECT_FALSE(ground_beneath(IM_COL32(24, 26, 30, 255))) << "another colour than the window's";
                {
                    // Grounds nest: while this one lives it hides the outer one, and the outer one
                    // counts again once the block ends.
                    ConsoleGround other(IM_COL32(24, 26, 30, 255), IM_COL32(1, 2, 3, 255));
                    EXPECT_FALSE(ground_beneath(cleared)) << "the innermost ground decides";
                }
                // The section has to be drawn while the ground is alive, and the holes read right
                // after it, to see whether it entered itself.
                console_section("section", ImVec2(200, 100), 0xE000, "Section", [] {});
                holes = ground.holes().size();
            }
            EXPECT_FALSE(ground_beneath(cleared)) << "gone with its scope";
            ImGui::End();
        };
    };
    ui.frame(section(false));
    ui.frame(section(false));
    EXPECT_EQ(holes, 0u);
    EXPECT_TRUE(ui.has_fill(console_bg, ImVec2(0, 0), ImVec2(200, 100))) << "over another colour it fills itself";
    ui.frame(section(true));
    EXPECT_EQ(holes, 1u);
    EXPECT_FALSE(ui.has_colour(console_bg)) << "the section left its fill to the ground";
}

}  // namespace
}  // namespace plix::master_panel::test
