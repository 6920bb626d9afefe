// Arrangement automation: the curve rule, segments, per-sample volume, pan and trim, and the
// four-per-buffer parameter and controller points.
#include "../support/sequencing_fixture.hpp"

#include "model/track.hpp"
#include "sequencing/arrangement_automation.hpp"

#include <gtest/gtest.h>

namespace plix::sequencing {
namespace {

using model::AutomationPoint;
using model::CurveKind;

TEST(ArrangementAutomation, CurveTable) {
    struct Case {
        CurveKind kind;
        float tension;
        double t;
        float value;
    };
    // With tension 1 the midpoint is 0.5 to the seventh power, 0.0078125, and tension -1 mirrors
    // it to 1 - 0.0078125. Step holds the left value up to the next point, and times outside the
    // points take the nearest end's value.
    for (const auto& c : {Case{CurveKind::Linear, 0, 0.25, 0.25f}, Case{CurveKind::Step, 0, 0.9, 0.0f},
                          Case{CurveKind::Sine, 0, 0.5, 0.5f}, Case{CurveKind::Sine, 0, 0.25, 0.14644661f},
                          Case{CurveKind::Bezier, 0.00005f, 0.3, 0.3f}, Case{CurveKind::Bezier, 1.0f, 0.5, 0.0078125f},
                          Case{CurveKind::Bezier, -1.0f, 0.5, 0.9921875f}, Case{CurveKind::Linear, 0, -1.0, 0.0f},
                          Case{CurveKind::Linear, 0, 3.0, 1.0f}}) {
        // The left point's kind and tension shape the stretch to the next point. Running from 0 to
        // 1 on both axes makes the result the bare curve.
        std::vector<AutomationPoint> pts{{0.0, 0.0f, c.tension, c.kind}, {1.0, 1.0f, 0, CurveKind::Linear}};
        EXPECT_NEAR(curve_value(pts, c.t), c.value, 1e-6) << static_cast<int>(c.kind) << " " << c.tension << " at " << c.t;
    }
    // Without points the curve is 1, not 0.
    EXPECT_EQ(curve_value({}, 0.5), 1.0f);
    // Points this close count as having no width between them, so the left value 0.2 comes back
    // rather than the midpoint 0.55.
    std::vector<AutomationPoint> close{{0.0, 0.2f, 0, CurveKind::Linear}, {1e-10, 0.9f, 0, CurveKind::Linear}, {1.0, 0.9f}};
    EXPECT_FLOAT_EQ(curve_value(close, 0.5e-10), 0.2f);
}

TEST(ArrangementAutomation, LaterSegmentWinsAndLoopingSegmentsKeepCounting) {
    model::AutomationLane lane;
    lane.points = {{0.0, 0.1f}};
    model::AutomSegment a{0.0, 4.0, {{0.0, 0.3f}}, false, 1};
    model::AutomSegment b{2.0, 1.0, {{0.0, 0.6f}}, false, 2};
    // The length of 1 is shorter than the last point at beat 2, which lets the check below tell
    // the two apart: the loop repeats every 2 beats and does not end with the length.
    model::AutomSegment looped{10.0, 1.0, {{0.0, 0.0f}, {2.0, 1.0f}}, true, 3};
    lane.segments = {a, b, looped};
    EXPECT_FLOAT_EQ(*lane_value_at(lane, 1.0), 0.3f);
    EXPECT_FLOAT_EQ(*lane_value_at(lane, 2.5), 0.6f);
    EXPECT_FLOAT_EQ(*lane_value_at(lane, 3.5), 0.3f) << "the later one stopped counting";
    EXPECT_FLOAT_EQ(*lane_value_at(lane, 5.0), 0.1f) << "base curve";
    // Beat 24.5 is 14.5 beats into the segment; modulo 2 that is 0.5, a quarter of the way from 0
    // to 1.
    EXPECT_NEAR(*lane_value_at(lane, 10.0 + 2.0 * 7 + 0.5), 0.25f, 1e-6) << "looped modulo its last point";
    // With neither points nor segments there is no value at all, unlike curve_value, which falls
    // back to 1.
    model::AutomationLane empty;
    EXPECT_FALSE(lane_value_at(empty, 1.0));
}

TEST(ArrangementAutomation, VolumeFollowsItsCurveSampleBySample) {
    model::TempoMap map;
    const auto clock = SongClock::make(map, 120.0, 48000.0f, 24000, 512);  // buffer starts on beat 1
    model::AutomationLane lane;
    lane.target = model::autom_target::TrackVolume{};
    // At 120 bpm and 48000 Hz a beat is 24000 frames, so the two points span exactly this
    // 512-frame buffer and frame i lies at i / 512 of the curve.
    lane.points = {{1.0, 0.0f, 0, CurveKind::Sine}, {1.0 + 512.0 / 24000.0, 1.0f}};
    // Interleaved stereo filled with ones, so after the volume pass each sample equals the gain
    // applied to it.
    std::vector<float> audio(2 * 512, 1.0f);
    TrackAudio out{audio, {}, nullptr, nullptr};
    automation::render_automation(lane, out, clock, 0, 512, 0.0);
    for (size_t i = 0; i < 512; ++i) {
        const double u = static_cast<double>(i) / 512.0;
        const float want = static_cast<float>(0.5 - 0.5 * std::cos(M_PI * u));
        // ASSERT stops at the first wrong frame instead of reporting up to 512 of them.
        ASSERT_NEAR(audio[2 * i], want, 1e-5) << i;
        ASSERT_EQ(audio[2 * i + 1], audio[2 * i]);
    }
    // Pan writes the per-sample curve and flags it; trim maps through its range.
    std::vector<float> pan(512, 0.0f);
    uint8_t flagged = 0;
    TrackAudio panned{audio, pan, &flagged, nullptr};
    lane.target = model::autom_target::TrackPan{};
    lane.points = {{0.0, 0.75f}};
    // Covers frames 10 to 14 only, so pan[9] must keep its 0. Pan maps 0..1 to -1..1: 0.75 * 2 - 1
    // = 0.5.
    automation::render_automation(lane, panned, clock, 10, 5, 0.0);
    EXPECT_EQ(flagged, 1);
    EXPECT_FLOAT_EQ(pan[10], 0.5f);
    EXPECT_FLOAT_EQ(pan[9], 0.0f);
    // The volume pass has already scaled this buffer, so it goes back to ones before trim is
    // measured: 0 + 0.75 * (2 - 0) = 1.5.
    std::fill(audio.begin(), audio.end(), 1.0f);
    lane.target = model::autom_target::TrackTrim{};
    lane.value_min = 0.0f;
    lane.value_max = 2.0f;
    automation::render_automation(lane, out, clock, 0, 512, 0.0);
    EXPECT_FLOAT_EQ(audio[100], 1.5f);
}

TEST(ArrangementAutomation, ParametersOnTheSongsGridAndControllersClamped) {
    model::TempoMap map;
    std::vector<model::Track> tracks{model::Track::make_default()};
    model::AutomationLane synth;
    synth.target = model::autom_target::SynthParam{9};
    synth.value_min = 10.0f;
    synth.value_max = 20.0f;
    synth.points = {{0.0, 0.5f}};
    model::AutomationLane cc;
    cc.target = model::autom_target::MidiCC{1};
    cc.points = {{0.0, 1.2f}};
    // A copy of the synth lane, so if it spoke outside its clip, its points would show up as extra
    // offsets in the same list.
    model::AutomationLane scoped = synth;
    scoped.clip_scope = 2;
    tracks[0].automation.lanes = {synth, cc, scoped};
    // A value at the buffer's first frame and at every 64th song frame after it, wherever the
    // buffer starts and however long it is.
    struct Case {
        uint64_t start;
        size_t frames;
        std::vector<uint32_t> offsets;
    };
    // The grid belongs to the song, not the buffer: starting at frame 100, the points after the
    // first fall on song frames 128 and 192, offsets 28 and 92, and 256 is past the end. A start
    // already on the grid gives no second point at offset 0.
    for (const auto& c : {Case{0, 512, {0, 64, 128, 192, 256, 320, 384, 448}}, Case{0, 3, {0}},
                          Case{100, 100, {0, 28, 92}}, Case{128, 64, {0}}, Case{127, 2, {0, 1}}}) {
        std::vector<std::vector<core::ParamChange>> params(1);
        std::vector<std::vector<CcEvent>> ccs(1);
        params[0].reserve(1024);  // the room the engine's lists have
        ccs[0].reserve(256);
        automation::render_clip_automation(tracks, 1, {params, ccs},
                                           SongClock::make(map, 120.0, 48000.0f, c.start, c.frames));
        std::vector<uint32_t> got;
        for (const auto& p : params[0]) {
            // Halfway through the lane's range: 10 + 0.5 * (20 - 10).
            EXPECT_DOUBLE_EQ(p.value, 15.0);
            // The cast keeps the low 32 bits of the word, where the frame offset sits.
            got.push_back(static_cast<uint32_t>(p.word));
        }
        EXPECT_EQ(got, c.offsets) << "the scoped lane has no clip from slot 2 here; start " << c.start;
        ASSERT_EQ(ccs[0].size(), c.offsets.size());
        // The point's 1.2 lies above the curve's range and is held to the controller maximum.
        EXPECT_EQ(ccs[0][0].value, 127);
    }
    // A list without room takes nothing rather than growing on the audio thread.
    {
        std::vector<std::vector<core::ParamChange>> params(1);
        std::vector<std::vector<CcEvent>> ccs(1);
        params[0].reserve(3);
        automation::render_clip_automation(tracks, 1, {params, ccs}, SongClock::make(map, 120.0, 48000.0f, 0, 512));
        // Compared with capacity() because reserve may allocate more than asked. This buffer has
        // eight grid points for the lane, more than the three reserved; the controller list has no
        // room at all.
        EXPECT_EQ(params[0].size(), params[0].capacity());
        EXPECT_TRUE(ccs[0].empty());
    }
    // Inside a clip from slot 2 the scoped lane speaks too.
    model::ArrangementClip from_slot;
    from_slot.length.samples = 48000;
    from_slot.source_clip_index = 2;
    tracks[0].arrangement.clips.push_back(from_slot);
    std::vector<std::vector<core::ParamChange>> params(1);
    std::vector<std::vector<CcEvent>> ccs(1);
    params[0].reserve(1024);
    // Three frames hold just the point at offset 0, so the two entries are one from the unscoped
    // lane and one from the scoped lane.
    automation::render_clip_automation(tracks, 1, {params, ccs}, SongClock::make(map, 120.0, 48000.0f, 0, 3));
    EXPECT_EQ(params[0].size(), 2u);
}

}  // namespace
}  // namespace plix::sequencing
