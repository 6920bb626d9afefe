/*
 * Drives render_cc_lanes with small hand-built clips and compares the events it leaves in the
 * per-track lists. The builders make lanes and a clip, and render calls the renderer on lists with
 * room already reserved and hands back plain events. The cases cover event spacing and lane order,
 * interpolation with loop wrap, inputs that yield nothing, and a list that runs full. A last test
 * checks the deep copy made by clone_cc_lanes.
 */
#include "model/cc_render.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "model/clip.hpp"

using namespace plix::model;

namespace {

MidiCCLane lane(std::uint8_t cc, std::vector<std::pair<double, std::uint8_t>> pts,
                CcInterpolation interp = CcInterpolation::Step, bool enabled = true) {
    MidiCCLane l;
    l.cc_number = cc;
    l.interpolation = interp;
    l.enabled = enabled;
    for (auto [t, v] : pts) {
        MidiCCPoint p;
        p.time_beats = t;
        p.value = v;
        l.points.push_back(p);
    }
    return l;
}

Clip clip_with(std::vector<MidiCCLane> lanes, double length = 4.0) {
    Clip c = Clip::make_default();
    c.length = length;
    c.cc_lanes = std::move(lanes);
    return c;
}

// The lists are reserved before the call because rendering drops events once a list is full; a
// test that expects more than 64 events needs a larger reserve here. The events are copied out
// since the lists die on return.
std::vector<CcEvent> render(const Clip& c, std::uint32_t frames, double beat, float spb,
                            std::size_t track = 0) {
    std::vector<CcEventList> lists(2);
    for (auto& l : lists) l.reserve(64);
    render_cc_lanes(track, c, lists, frames, beat, spb);
    auto ev = lists[track < 2 ? track : 0].events();
    return {ev.begin(), ev.end()};
}

}  // namespace

TEST(CcRender, BlockOffsetsAndLaneOrder) {
    Clip c = clip_with({lane(7, {{0.0, 90}}), lane(10, {{0.0, 5}}, CcInterpolation::Step, false),
                        lane(11, {{0.0, 1}, {2.0, 2}})});
    // Samples per beat large enough that the block stays at beat 0.
    auto ev = render(c, 300, 0.0, 1e9f);
    // Events are grouped by lane, then by frame offset. The disabled lane for CC 10 leaves no gap.
    const std::vector<CcEvent> want = {{0, 7, 90}, {128, 7, 90}, {256, 7, 90},
                                       {0, 11, 1}, {128, 11, 1}, {256, 11, 1}};
    EXPECT_EQ(ev, want);
    // An event falls on frames 0, 128, 256 and so on below the block length: 128 frames give one
    // per enabled lane, 129 give two.
    EXPECT_EQ(render(c, 128, 0.0, 1e9f).size(), 2u);
    EXPECT_EQ(render(c, 129, 0.0, 1e9f).size(), 4u);
}

TEST(CcRender, ValuesAndLoopWrap) {
    struct Case {
        const char* what;
        MidiCCLane lane;
        double beat;
        std::uint8_t value;
    };
    // Beat 0.5 gives 63.5, rounded to 64, and beat 0.25 gives 31.75, rounded to 32.
    const MidiCCLane ramp = lane(1, {{0.0, 0}, {1.0, 127}}, CcInterpolation::Linear);
    const MidiCCLane steps = lane(1, {{0.0, 10}, {1.0, 20}, {3.0, 30}});
    const Case cases[] = {
        {"linear half way rounds away from zero", ramp, 0.5, 64},
        {"linear at a quarter", ramp, 0.25, 32},
        {"after the last point", ramp, 1.5, 127},
        {"step holds the earlier value", steps, 2.9, 20},
        {"step on a point", steps, 1.0, 20},
        {"wraps past the loop length", steps, 5.0, 20},   // reads beat 1.0
        {"negative beat wraps from the end", steps, -1.0, 30},  // reads beat 3.0
        {"before the first point", lane(1, {{0.5, 44}, {1.0, 50}}), 0.25, 44},
        {"not a number reads the first point", steps, std::nan(""), 10},
    };
    for (const Case& k : cases) {
        Clip c = clip_with({k.lane});
        // A one-frame block holds just the event at offset 0, so the value is the one at k.beat
        // itself.
        auto ev = render(c, 1, k.beat, 24000.0f);
        ASSERT_EQ(ev.size(), 1u) << k.what;
        EXPECT_EQ(ev[0].value, k.value) << k.what;
    }
    // Within one block the position advances with the frames: 128 frames = 1 beat here.
    Clip c = clip_with({ramp});
    // At 256 samples per beat the second event, at frame 128, reads beat 0.5 of the ramp, hence
    // 64.
    auto ev = render(c, 256, 0.0, 256.0f);
    ASSERT_EQ(ev.size(), 2u);
    EXPECT_EQ(ev[1].value, 64);
}

TEST(CcRender, NothingToRender) {
    Clip c = clip_with({lane(1, {{0.0, 1}})});
    EXPECT_TRUE(render(c, 0, 0.0, 100.0f).empty());
    EXPECT_TRUE(render(clip_with({lane(1, {{0.0, 1}})}, 0.0), 256, 0.0, 100.0f).empty());
    EXPECT_TRUE(render(clip_with({lane(1, {})}), 256, 0.0, 100.0f).empty());
    EXPECT_TRUE(render(clip_with({}), 256, 0.0, 100.0f).empty());
    // A track index beyond the lists is ignored.
    std::vector<CcEventList> lists(1);
    lists[0].reserve(8);
    render_cc_lanes(1, c, lists, 256, 0.0, 100.0f);
    EXPECT_EQ(lists[0].size(), 0u);
}

TEST(CcRender, FullListDropsInsteadOfGrowing) {
    Clip c = clip_with({lane(1, {{0.0, 1}}), lane(2, {{0.0, 2}})});
    std::vector<CcEventList> lists(1);
    lists[0].reserve(3);
    // reserve may allocate more than asked, so the block length is derived from the real capacity.
    // With a capacity of 3, 384 frames give three events per lane: the first lane fills the list
    // and all three of the second are dropped.
    const auto capacity = lists[0].capacity();
    render_cc_lanes(0, c, lists, 128 * static_cast<std::uint32_t>(capacity), 0.0, 1e9f);
    EXPECT_EQ(lists[0].size(), capacity);
    EXPECT_EQ(lists[0].capacity(), capacity);
    EXPECT_EQ(lists[0].dropped(), capacity);
    lists[0].clear();
    EXPECT_EQ(lists[0].dropped(), 0u);
}

TEST(CcLanes, CloneIsDeep) {
    MidiCCLane l = lane(3, {{0.5, 4}, {1.0, 2}, {2.0, 1}, {2.0, 3}});
    l.name = "Mod";
    std::vector<MidiCCLane> lanes = {l};
    auto copy = clone_cc_lanes(lanes);
    // Changing the source after the copy would show up in the copy if the two shared storage.
    lanes[0].points.clear();
    lanes[0].name = "x";
    ASSERT_EQ(copy.size(), 1u);
    EXPECT_EQ(copy[0], l);
}
