// The engine's copy of a track's automation lanes against the view's: gestures on the lanes,
// each applied through the engine's command processor on its test back end, leave both sides
// with the same lanes (one engine lane per interface lane) and the same segments.

#include "view_fixture.hpp"

#include "../../../engine/tests/commands/command_rig.hpp"

#include "arrangement/auto_lane.hpp"
#include "arrangement/lane_headers.hpp"
#include "arrangement/lane_targets.hpp"
#include "arrangement/arrangement_undo.hpp"
#include "json/record.hpp"
#include "ui/context.hpp"

namespace plix::arrangement::test {
namespace {

float x_of(double beat) { return 180 + static_cast<float>(beat) * 50; }

class AutomationLaneReplay : public ViewFixture {
protected:
    void SetUp() override {
        add("t0");
        tracks[0].slots.resize(3);
        rig->add_track(std::make_unique<plix::test::RecordingInstrument>());
        state.automation_shown[0] = true;
        state.snap_enabled = false;
    }
    void add_lane(model::AutomTarget target, const char* name, std::optional<std::uint64_t> slot) {
        commands::AutomatableParam p;
        p.name = name;
        p.group = "Track";
        p.target = target;
        p.min = 0, p.max = 1;
        add_chosen_lane(state, tracks, 0, lane_for_param(p, slot.has_value(), &tracks[0]), slot);
    }
    // The top of lane `l` (all expanded, 60 high) under track 0's 80-point row.
    static float lane_y(std::size_t l, float value) { return 180 + 60.0f * static_cast<float>(l) + 48 - value * 44; }
    void pencil_stroke(std::size_t l, double from, double to) {
        state.automation_tool = AutomationTool::Pencil;
        drag(ImVec2(x_of(from), lane_y(l, 0.2f)), ImVec2(x_of(to), lane_y(l, 0.8f)));
    }
    void expect_same(const char* step) {
        for (auto& c : sent()) rig->send(std::move(c));
        rig->backend.pump(plix::test::CommandRig::block);
        const auto& ui_lanes = tracks[0].data.automation.lanes;
        const auto& engine = rig->project().tracks[0].automation.lanes;
        ASSERT_EQ(engine.size(), ui_lanes.size()) << step;
        for (const auto& l : ui_lanes) {
            const auto key = commands::LaneKey::of(l);
            const auto n = std::count_if(engine.begin(), engine.end(), [&](const auto& e) { return key.names(e); });
            ASSERT_EQ(n, 1) << step << ": " << l.param_name;
            const auto& e = *std::find_if(engine.begin(), engine.end(), [&](const auto& x) { return key.names(x); });
            EXPECT_TRUE(auto_lane::same_segments(l.segments, e.segments)) << step << ": " << l.param_name;
            EXPECT_EQ(e.clip_scope, l.clip_scope) << step << ": " << l.param_name;
        }
    }
    std::unique_ptr<plix::test::CommandRig> rig = std::make_unique<plix::test::CommandRig>();
};

TEST_F(AutomationLaneReplay, PerClipVolumeAndPanLanesOfOneSlotStayTwoLanesThroughEdits) {
    add_lane(model::autom_target::TrackVolume{}, "Volume", 2);
    add_lane(model::autom_target::TrackPan{}, "Pan", 2);
    add_lane(model::autom_target::TrackPan{}, "Pan", std::nullopt);
    ASSERT_EQ(tracks[0].data.automation.lanes.size(), 3u);
    // A new lane reaches the engine with its first edit; here all three are there from the start.
    for (std::size_t l = 0; l < 3; ++l) auto_lane::sync_lane(tracks, 0, l, tx);
    expect_same("lanes added");
    frame();
    pencil_stroke(0, 1, 3);
    expect_same("volume drawn");
    pencil_stroke(1, 5, 7);
    expect_same("pan drawn");
    pencil_stroke(2, 2, 6);
    expect_same("track pan drawn");
    // Delete the per-clip pan lane's segment with Alt and the pointer: the volume lane keeps its own.
    state.automation_tool = AutomationTool::Pointer;
    ui.window().input.modifiers = {.alt = true};
    click_at(ImVec2(x_of(6), lane_y(1, 0.95f)));
    ui.window().input.modifiers = {};
    ASSERT_TRUE(tracks[0].data.automation.lanes[1].segments.empty());
    expect_same("pan segment deleted");
    undo(state, tracks, tx);
    expect_same("deletion undone");
    click_at(centre_of("lane_arm:0:1"));
    for (auto& c : sent()) rig->send(std::move(c));
    rig->backend.pump(plix::test::CommandRig::block);
    const auto& engine = rig->project().tracks[0].automation.lanes;
    ASSERT_EQ(engine.size(), 3u);
    EXPECT_FALSE(engine[0].armed);
    EXPECT_TRUE(engine[1].armed) << "only the lane armed";
    click_at(centre_of("lane_remove:0:0"));
    expect_same("per-clip volume removed");
}

TEST_F(AutomationLaneReplay, PerClipLanesSurviveSavingAndReopening) {
    add_lane(model::autom_target::TrackVolume{}, "Volume", 2);
    add_lane(model::autom_target::TrackPan{}, "Pan", 2);
    frame();
    pencil_stroke(0, 1, 3);
    pencil_stroke(1, 5, 7);
    expect_same("drawn");
    // Saved and opened again: the engine gets the lanes with the project, the view its copy.
    const std::string saved = json::write(tracks[0].data.automation);
    auto opened = json::read<model::TrackAutomation>(saved);
    ASSERT_TRUE(opened.ok()) << opened.error();
    ASSERT_EQ(opened.value().lanes.size(), 2u);
    EXPECT_EQ(opened.value().lanes[1].clip_scope, 2u);
    (void)sent();
    rig = std::make_unique<plix::test::CommandRig>();
    rig->add_track(std::make_unique<plix::test::RecordingInstrument>());
    rig->project().tracks[0].automation = opened.value();
    tracks[0].data.automation = opened.value();
    state.undo_stack.clear();
    expect_same("reopened");
    pencil_stroke(0, 10, 12);
    pencil_stroke(1, 14, 15);
    expect_same("edited after reopening");
    EXPECT_EQ(rig->project().tracks[0].automation.lanes[0].segments.size(), 2u);
    EXPECT_EQ(rig->project().tracks[0].automation.lanes[1].segments.size(), 2u);
}

}  // namespace
}  // namespace plix::arrangement::test
