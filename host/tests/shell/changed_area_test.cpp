// The parts of the window a frame draws differently from the last one: a renderer that keeps its
// last picture draws only these, so a change they miss would stay on screen as a stale picture.

#include "shell/changed_area.hpp"

#include "frame_io/blending.hpp"

#include <gtest/gtest.h>

#include <imgui.h>

#include <algorithm>
#include <functional>
#include <vector>

namespace plix::shell {
namespace {

constexpr int kWidth = 640, kHeight = 480;
const ImVec4 kClear(0.1f, 0.1f, 0.1f, 1.0f);

// One toolkit frame drawn by `paint` on the foreground list of a fresh 640 x 480 context.
class Frames : public ::testing::Test {
protected:
    void SetUp() override {
        context_ = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(kWidth, kHeight);
        io.IniFilename = nullptr;
        unsigned char* pixels = nullptr;
        int w = 0, h = 0;
        io.Fonts->GetTexDataAsAlpha8(&pixels, &w, &h);
    }
    void TearDown() override { ImGui::DestroyContext(context_); }

    std::vector<PixelRect> frame(const std::function<void(ImDrawList&)>& paint, bool everything = false,
                                 ImVec4 clear = kClear) {
        ImGui::NewFrame();
        paint(*ImGui::GetForegroundDrawList());
        ImGui::Render();
        return area_.update(*ImGui::GetDrawData(), kWidth, kHeight, clear, everything);
    }

    static bool covers(const std::vector<PixelRect>& rects, float x, float y) {
        for (const auto& r : rects)
            if (x >= r.x0 && x < r.x1 && y >= r.y0 && y < r.y1) return true;
        return false;
    }

    ImGuiContext* context_ = nullptr;
    ChangedArea area_;
};

void scene(ImDrawList& dl, float playhead, ImU32 meter) {
    dl.AddRectFilled(ImVec2(0, 0), ImVec2(kWidth, kHeight), IM_COL32(30, 30, 30, 255));
    dl.AddRectFilled(ImVec2(20, 20), ImVec2(300, 200), IM_COL32(80, 120, 200, 255));
    dl.AddLine(ImVec2(playhead, 0), ImVec2(playhead, 300), IM_COL32(255, 255, 255, 255), 2.0f);
    dl.AddRectFilled(ImVec2(600, 400), ImVec2(610, 470), meter);
}

TEST_F(Frames, TheFirstFrameAndAForcedOneAreDrawnWholeAndAnUnchangedOneNotAtAll) {
    const PixelRect whole{0, 0, kWidth, kHeight};
    const auto paint = [](ImDrawList& dl) { scene(dl, 100, IM_COL32(0, 255, 0, 255)); };
    EXPECT_EQ(frame(paint), std::vector<PixelRect>{whole});
    EXPECT_TRUE(frame(paint).empty());
    EXPECT_TRUE(frame(paint).empty());
    // A texture's pixels changed: the same draw lists show something else.
    EXPECT_EQ(frame(paint, true), std::vector<PixelRect>{whole});
    EXPECT_TRUE(frame(paint).empty());
    // The background colour fills what nothing else covers.
    EXPECT_FALSE(frame(paint, false, ImVec4(0.5f, 0.0f, 0.0f, 1.0f)).empty());
}

// A renderer draws a frame's changed parts in one pass over the draw lists cut into pieces. The
// Vulkan back end sizes its index upload from the frame's index count: a command that reaches
// several parts gives more indices than the frame had.
TEST_F(Frames, APassOverThePartsClipsEachCommandToEveryPartItReachesAndCountsItsIndices) {
    const auto paint = [](ImDrawList& dl) { scene(dl, 100, IM_COL32(0, 255, 0, 255)); };
    frame(paint);
    ImDrawData& draw = *ImGui::GetDrawData();
    const std::vector<PixelRect> parts = {{0, 0, 160, 480}, {160, 0, 320, 480}, {592, 384, 640, 480}};
    const int indices = draw.TotalIdxCount;
    std::vector<std::vector<ImDrawIdx>> before;
    for (int l = 0; l < draw.CmdListsCount; ++l)
        before.emplace_back(draw.CmdLists[l]->IdxBuffer.begin(), draw.CmdLists[l]->IdxBuffer.end());

    PartPass pass;
    pass.cut(draw, parts);
    int cut_indices = 0;
    std::vector<int> per_part(parts.size(), 0);
    for (int l = 0; l < draw.CmdListsCount; ++l) {
        cut_indices += draw.CmdLists[l]->IdxBuffer.Size;
        for (const ImDrawCmd& cmd : draw.CmdLists[l]->CmdBuffer) {
            const auto inside = std::find_if(parts.begin(), parts.end(), [&](const PixelRect& r) {
                return cmd.ClipRect.x >= r.x0 && cmd.ClipRect.y >= r.y0 && cmd.ClipRect.z <= r.x1 && cmd.ClipRect.w <= r.y1;
            });
            ASSERT_NE(inside, parts.end()) << "a piece reaches out of the parts";
            per_part[static_cast<std::size_t>(inside - parts.begin())] += static_cast<int>(cmd.ElemCount);
        }
    }
    EXPECT_GT(cut_indices, indices);  // the background is in every piece
    EXPECT_EQ(draw.TotalIdxCount, cut_indices);
    // The corner part: the background and the meter, not the panel or the playhead.
    EXPECT_EQ(per_part[2], 12);

    pass.restore(draw);
    EXPECT_EQ(draw.TotalIdxCount, indices);
    for (int l = 0; l < draw.CmdListsCount; ++l)
        EXPECT_EQ(std::vector<ImDrawIdx>(draw.CmdLists[l]->IdxBuffer.begin(), draw.CmdLists[l]->IdxBuffer.end()),
                  before[static_cast<std::size_t>(l)]);
}

TEST_F(Frames, AMovedPlayheadAndAChangedMeterRedrawTheirOldAndNewPlacesOnly) {
    frame([](ImDrawList& dl) { scene(dl, 100, IM_COL32(0, 255, 0, 255)); });
    const auto rects = frame([](ImDrawList& dl) { scene(dl, 180, IM_COL32(255, 0, 0, 255)); });
    ASSERT_FALSE(rects.empty());
    EXPECT_LE(rects.size(), ChangedArea::max_rects);
    EXPECT_TRUE(covers(rects, 100, 150));  // where the playhead was
    EXPECT_TRUE(covers(rects, 180, 290));  // where it is
    EXPECT_TRUE(covers(rects, 605, 435));  // the meter
    EXPECT_FALSE(covers(rects, 450, 100));  // far from both
    EXPECT_FALSE(covers(rects, 20, 450));
    int area = 0;
    for (const auto& r : rects) area += r.area();
    EXPECT_LT(area, kWidth * kHeight / 2);
}

// While playing, the playhead moves a few pixels a frame; what is redrawn for it is a column
// little wider than the line, not a band of the window: every redrawn pixel is shaded again.
TEST_F(Frames, APlayheadThatMovesAFewPixelsRedrawsANarrowColumn) {
    const auto paint = [](float x) { return [x](ImDrawList& dl) { scene(dl, x, IM_COL32(0, 255, 0, 255)); }; };
    for (const float from : {100.0f, 127.0f, 158.5f}) {
        SCOPED_TRACE(from);
        frame(paint(from), true);
        const auto rects = frame(paint(from + 3.0f));
        ASSERT_FALSE(rects.empty());
        EXPECT_TRUE(covers(rects, from, 150));
        EXPECT_TRUE(covers(rects, from + 3.0f, 150));
        int left = kWidth, right = 0;
        for (const auto& r : rects) left = std::min(left, r.x0), right = std::max(right, r.x1);
        EXPECT_LE(right - left, 40) << "from " << left << " to " << right;
    }
}

// A meter's bar is one rectangle from its level down to the meter's foot: when the level moves,
// only the pixels around its top change, and the tiles further down show what they showed.
TEST_F(Frames, ABarWhoseTopMovesRedrawsAroundItsTopOnlyUnlessItsFillIsNotOneColour) {
    struct Case {
        const char* what;
        std::function<void(ImDrawList&, float)> bar;
        bool whole;  // the bar's unchanged foot is redrawn too
    };
    const std::vector<Case> cases = {
        {"one colour", [](ImDrawList& dl, float top) { dl.AddRectFilled(ImVec2(600, top), ImVec2(612, 470), IM_COL32(50, 205, 50, 255)); },
         false},
        {"translucent", [](ImDrawList& dl, float top) { dl.AddRectFilled(ImVec2(600, top), ImVec2(612, 470), IM_COL32(50, 205, 50, 128)); },
         false},
        {"a gradient",
         [](ImDrawList& dl, float top) {
             dl.AddRectFilledMultiColor(ImVec2(600, top), ImVec2(612, 470), IM_COL32(255, 0, 0, 255), IM_COL32(255, 0, 0, 255),
                                        IM_COL32(0, 255, 0, 255), IM_COL32(0, 255, 0, 255));
         },
         true},
        {"a picture", [](ImDrawList& dl, float top) {
             dl.AddImage(ImGui::GetIO().Fonts->TexID, ImVec2(600, top), ImVec2(612, 470), ImVec2(0, 0), ImVec2(1, 1));
         },
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        const auto paint = [&](float top) {
            return [&, top](ImDrawList& dl) {
                dl.AddRectFilled(ImVec2(0, 0), ImVec2(kWidth, kHeight), IM_COL32(30, 30, 30, 255));
                c.bar(dl, top);
            };
        };
        frame(paint(200.5f), true);
        const auto rects = frame(paint(203.25f));
        EXPECT_TRUE(covers(rects, 606, 201)) << "where the top was";
        EXPECT_TRUE(covers(rects, 606, 203)) << "where it is";
        EXPECT_EQ(covers(rects, 606, 400), c.whole) << "the foot";
        EXPECT_FALSE(covers(rects, 300, 300));
        // The same bar again changes nothing.
        EXPECT_TRUE(frame(paint(203.25f)).empty());
    }
}

TEST_F(Frames, ChangesTheEyeBarelySeesAndChangesOfOrderOrClippingAreFound) {
    struct Case {
        const char* what;
        std::function<void(ImDrawList&)> before, after;
        ImVec2 inside;
    };
    const auto rect = [](ImDrawList& dl, ImU32 colour) { dl.AddRectFilled(ImVec2(200, 200), ImVec2(260, 260), colour); };
    const std::vector<Case> cases = {
        {"one step of colour", [&](ImDrawList& dl) { rect(dl, IM_COL32(10, 10, 10, 255)); },
         [&](ImDrawList& dl) { rect(dl, IM_COL32(10, 10, 11, 255)); }, ImVec2(230, 230)},
        {"a tenth of a pixel", [](ImDrawList& dl) { dl.AddRectFilled(ImVec2(200, 200), ImVec2(260, 260), IM_COL32_WHITE); },
         [](ImDrawList& dl) { dl.AddRectFilled(ImVec2(200.1f, 200), ImVec2(260.1f, 260), IM_COL32_WHITE); }, ImVec2(259, 230)},
        {"two shapes drawn in the other order",
         [](ImDrawList& dl) {
             dl.AddRectFilled(ImVec2(200, 200), ImVec2(260, 260), IM_COL32(255, 0, 0, 255));
             dl.AddRectFilled(ImVec2(220, 220), ImVec2(280, 280), IM_COL32(0, 0, 255, 255));
         },
         [](ImDrawList& dl) {
             dl.AddRectFilled(ImVec2(220, 220), ImVec2(280, 280), IM_COL32(0, 0, 255, 255));
             dl.AddRectFilled(ImVec2(200, 200), ImVec2(260, 260), IM_COL32(255, 0, 0, 255));
         },
         ImVec2(240, 240)},
        {"the same shape clipped otherwise",
         [](ImDrawList& dl) {
             dl.PushClipRect(ImVec2(0, 0), ImVec2(240, 480));
             dl.AddRectFilled(ImVec2(200, 200), ImVec2(260, 260), IM_COL32_WHITE);
             dl.PopClipRect();
         },
         [](ImDrawList& dl) {
             dl.PushClipRect(ImVec2(0, 0), ImVec2(250, 480));
             dl.AddRectFilled(ImVec2(200, 200), ImVec2(260, 260), IM_COL32_WHITE);
             dl.PopClipRect();
         },
         ImVec2(245, 230)},
        {"a shape that went away", [&](ImDrawList& dl) { rect(dl, IM_COL32_WHITE); }, [](ImDrawList&) {}, ImVec2(230, 230)},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        frame(c.before, true);
        EXPECT_TRUE(frame(c.before).empty());
        EXPECT_TRUE(covers(frame(c.after), c.inside.x, c.inside.y));
    }
}

// A fill blended premultiplied (the learn-mode tint over every control, repainted while learn
// mode lasts) is compared as any other geometry, not redrawn with the whole window each frame;
// the same fill blended the other way shows otherwise and is found.
TEST_F(Frames, AFillBetweenThePremultipliedSwitchAndItsResetRedrawsOnlyItsOwnTiles) {
    const auto paint = [](bool premultiplied, ImU32 tint) {
        return [=](ImDrawList& dl) {
            scene(dl, 100, IM_COL32(0, 255, 0, 255));
            if (premultiplied) dl.AddCallback(frame_io::premultiplied_blending, nullptr);
            dl.AddRectFilled(ImVec2(400, 40), ImVec2(460, 70), tint);
            if (premultiplied) dl.AddCallback(ImDrawCallback_ResetRenderState, nullptr);
        };
    };
    const ImU32 faint = IM_COL32(30, 55, 99, 32), strong = IM_COL32(44, 78, 137, 64);
    frame(paint(true, faint));
    EXPECT_TRUE(frame(paint(true, faint)).empty());
    auto rects = frame(paint(true, strong));
    EXPECT_TRUE(covers(rects, 430, 55));
    EXPECT_FALSE(covers(rects, 20, 450));
    EXPECT_FALSE(covers(rects, 100, 150)) << "the playhead did not move";
    rects = frame(paint(false, strong));
    EXPECT_TRUE(covers(rects, 430, 55)) << "the same fill blended straight";
    EXPECT_FALSE(covers(rects, 20, 450));
}

TEST_F(Frames, ANewSizeIsDrawnWholeAndManyScatteredChangesStayFewPasses) {
    const auto dots = [](int shift) {
        return [shift](ImDrawList& dl) {
            for (int i = 0; i < 40; ++i) {
                const float x = static_cast<float>((i * 97) % (kWidth - 10)), y = static_cast<float>((i * 53) % (kHeight - 10));
                dl.AddRectFilled(ImVec2(x, y), ImVec2(x + 4, y + 4), IM_COL32(shift, 100, 100, 255));
            }
        };
    };
    frame(dots(0));
    const auto rects = frame(dots(1));
    EXPECT_LE(rects.size(), ChangedArea::max_rects);
    // The renderer draws all parts in one pass: a pixel in two of them would be blended twice.
    for (std::size_t i = 0; i < rects.size(); ++i)
        for (std::size_t j = i + 1; j < rects.size(); ++j)
            EXPECT_FALSE(rects[i].x0 < rects[j].x1 && rects[j].x0 < rects[i].x1 && rects[i].y0 < rects[j].y1 &&
                         rects[j].y0 < rects[i].y1)
                << i << " and " << j << " overlap";
    for (int i = 0; i < 40; ++i)
        EXPECT_TRUE(covers(rects, static_cast<float>((i * 97) % (kWidth - 10)) + 2, static_cast<float>((i * 53) % (kHeight - 10)) + 2));
    ImGui::NewFrame();
    dots(1)(*ImGui::GetForegroundDrawList());
    ImGui::Render();
    EXPECT_EQ(area_.update(*ImGui::GetDrawData(), 320, 240, kClear, false), (std::vector<PixelRect>{{0, 0, 320, 240}}));
}

}  // namespace
}  // namespace plix::shell

namespace plix::shell {
namespace {

// A copy of the kept picture (a swap-chain image) that holds an older frame takes the parts of
// every frame since, or the whole picture where those are not all known.
TEST(FrameParts, ACopyTakesThePartsOfEveryFrameAfterTheOneItHoldsOrTheWholePicture) {
    struct Case {
        const char* what;
        int before_new_picture;  // frames of a picture made anew since
        int frames;
        std::uint64_t held;
        bool covered;
        std::vector<int> parts_of;  // the frames whose parts it takes
    };
    const int kept = static_cast<int>(FrameParts::kept);
    const std::vector<Case> cases = {
        {"holding no frame known", 0, 3, 0, false, {}},
        {"holding the last frame but one", 0, 3, 2, true, {3}},
        {"holding a frame three before the newest", 0, 4, 1, true, {2, 3, 4}},
        {"holding the newest", 0, 3, 3, true, {}},
        {"holding the oldest frame whose successors are all kept", 0, kept + 4, 4, true,
         {5, 6, 7, 8, 9, 10, 11, 12}},
        {"holding a frame older than those kept", 0, kept + 4, 3, false, {}},
        {"holding a frame of the picture before", 3, 2, 3, false, {}},
        {"holding a frame of the new picture", 3, 2, 4, true, {5}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        FrameParts history;
        // Frame n's one part is the pixel n columns in: which frames' parts came back shows.
        auto add = [&](int n) { EXPECT_EQ(history.add({PixelRect{n, 0, n + 1, 1}}), static_cast<std::uint64_t>(n)); };
        for (int n = 1; n <= c.before_new_picture; ++n) add(n);
        if (c.before_new_picture > 0) history.forget();
        for (int n = c.before_new_picture + 1; n <= c.before_new_picture + c.frames; ++n) add(n);
        EXPECT_EQ(history.covers(c.held), c.covered);
        if (!c.covered) continue;
        std::vector<int> taken;
        history.since(c.held, [&](const std::vector<PixelRect>& parts) {
            ASSERT_EQ(parts.size(), 1u);
            taken.push_back(parts[0].x0);
        });
        EXPECT_EQ(taken, c.parts_of);
    }
}

}  // namespace
}  // namespace plix::shell
