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

// Plays a constant level, so the track's output is its gain times that level: loud enough that
// the master's dither of one 24-bit step is far below the tolerance.
class ConstantInstrument final : public nodes::InstrumentNode {
public:
    void process(const nodes::ProcessArgs& a) override {
        for (float& v : a.buffer) v = 1.0f;
    }
    void set_param(uint32_t, float) override {}
    std::span<const nodes::InstrumentParameter> parameters() const override { return {}; }
    Result<std::vector<uint8_t>> save_state() override { return std::vector<uint8_t>{}; }
    Status load_state(std::vector<uint8_t>) override { return {}; }
};

class AutomationLaneReplay : public ViewFixture {
protected:
    virtual nodes::InstrumentNodePtr instrument() { return std::make_unique<plix::test::RecordingInstrument>(); }
    void SetUp() override {
        add("t0");
        tracks[0].slots.resize(3);
        rig->add_track(instrument());
        state.automation_shown.of(tracks[0].id) = true;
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
        state.automation_tool = view_state::AutomationTool::Pencil;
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
    state.automation_tool = view_state::AutomationTool::Pointer;
    ui.window().input.modifiers = {.alt = true};
    click_at(ImVec2(x_of(6), lane_y(1, 0.95f)));
    ui.window().input.modifiers = {};
    ASSERT_TRUE(tracks[0].data.automation.lanes[1].segments.empty());
    expect_same("pan segment deleted");
    undo(state);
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
    history.clear();
    expect_same("reopened");
    pencil_stroke(0, 10, 12);
    pencil_stroke(1, 14, 15);
    expect_same("edited after reopening");
    EXPECT_EQ(rig->project().tracks[0].automation.lanes[0].segments.size(), 2u);
    EXPECT_EQ(rig->project().tracks[0].automation.lanes[1].segments.size(), 2u);
}

class PlayedVolumeLane : public AutomationLaneReplay {
protected:
    nodes::InstrumentNodePtr instrument() override { return std::make_unique<ConstantInstrument>(); }
    // The master's soft clipper is x - x^3/3 below 1; its inverse by Newton's method gives back
    // the level that went in.
    static float unclip(float y) {
        double x = y;
        for (int i = 0; i < 30; ++i) x -= (x - x * x * x / 3.0 - y) / (1.0 - x * x);
        return static_cast<float>(x);
    }
    // Left channel of the master output from the song's start, `frames` long, before the clipper.
    std::vector<float> play(std::size_t frames) {
        rig->run(commands::cmd::Stop{});
        // The buffer that takes the command is the song's first.
        rig->send(commands::cmd::Play{});
        std::vector<float> left;
        while (left.size() < frames) {
            const auto out = rig->backend.pump(plix::test::CommandRig::block);
            for (std::size_t i = 0; i + 1 < out.size(); i += 2) left.push_back(unclip(out[i]));
        }
        return left;
    }
};

TEST_F(PlayedVolumeLane, APencilDrawnVolumeLaneMovesTheTracksGainAsItsCurveSays) {
    // One beat is 24,000 frames at 120 beats a minute and 48 kHz; the level without a lane is
    // the reference that the lane's value scales.
    constexpr std::size_t beat = 24000;
    const auto plain = play(4 * beat + 1);
    const float level = plain[2 * beat];
    ASSERT_GT(std::fabs(level), 0.5f);
    add_lane(model::autom_target::TrackVolume{}, "Volume", std::nullopt);
    frame();
    pencil_stroke(0, 0, 5);
    expect_same("volume drawn");
    const auto& lane = tracks[0].data.automation.lanes[0];
    ASSERT_EQ(lane.segments.size(), 1u);
    const auto& seg = lane.segments[0];
    ASSERT_LE(seg.start_beat, 0.0);
    const auto played = play(4 * beat + 1);
    for (const double b : {0.0, 2.0, 4.0}) {
        const float gain = played[static_cast<std::size_t>(b) * beat] / level;
        EXPECT_NEAR(gain, automation::value_at(seg.points, b - seg.start_beat), 1e-6) << "beat " << b;
    }
    // The curve rises across the stroke, so the three gains differ.
    EXPECT_LT(played[0], played[4 * beat]);
}

}  // namespace
}  // namespace plix::arrangement::test
