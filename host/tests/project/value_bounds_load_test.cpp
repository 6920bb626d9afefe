// A loaded project's values are clamped to their ranges and items beyond repair are refused, each
// with a message, before the project reaches the engine; the rest of the project loads as it was.

#include "project_fixture.hpp"
#include "recording_sink.hpp"

#include "base/log.hpp"
#include "model/value_bounds.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <functional>
#include <limits>

namespace plix::project::test {
namespace {

namespace bounds = model::value_bounds;
// Spoils one thing per table row in an otherwise ordinary project, loads it and looks at the
// result from three sides. The project that reaches the sink must hold the repaired value, the log
// must name the change, and the neighbouring track must equal its original. Each row builds its
// own project, state, sink and log capture, so rows cannot affect one another. Shared identities
// have a test of their own, because that fault lies between two tracks and not in one value.
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();

// The spoil function may rely on what the loop sets up before calling it: two tracks, two default
// clips on track 0 and one return bus. The repaired check gets the project as the sink received
// it, not the one that was spoilt.
struct LoadRow {
    const char* name;
    std::function<void(model::Project&)> spoil;  // applied to track 0 or the project
    std::function<bool(const model::Project&)> repaired;
    const char* message;  // a part of the line the load logs
};

// Takes samples, not beats. With a start of UINT64_MAX - 5 and a length of 1000, a plain 64-bit
// sum for the end would wrap round to 994 and look like an early position, so this clip tests that
// the load does not rely on such a sum.
model::ArrangementClip clip_at(std::uint64_t start, std::uint64_t length) {
    auto c = model::ArrangementClip::make_default();
    c.name = "Take";
    c.start_time.samples = start;
    c.length.samples = length;
    return c;
}

// Adds the points in the order given, without sorting or checking, so reversed and NaN times reach
// the load as they are.
model::AutomationLane lane_with(std::vector<double> times) {
    auto lane = model::AutomationLane::make_default();
    for (double t : times) lane.points.push_back(model::AutomationPoint{t, 0.5f});
    return lane;
}

// The name rows work in bytes. 20 << 20 is 20971520, and the two bytes of the accented letter make
// 20971522. With 1023 plain bytes before that letter the name has 1025; a cut at 1024 would split
// the letter, so it falls at 1023. The NUL rows pass an explicit length, because a string built
// from a plain literal would end at the first NUL.
TEST(ProjectLoadBounds, ValuesAreClampedAndItemsRefusedWithAMessage) {
    // A number too large or too small goes to the limit on its side, as infinity does for a send
    // level. NaN has no side, so it gets a fixed value: 1 for a volume, 0.8 for the master. The
    // loudness window and K-meter rows also go to a fixed choice, since 3 and 255 both become 1.
    // In an effect's values a NaN ends the list: of 0.5, NaN and 0.25 only 0.5 is left.
    const std::vector<LoadRow> rows = {
        {"NaN volume", [](auto& p) { p.tracks[0].volume = kNaN; },
         [](const auto& p) { return p.tracks[0].volume == 1.0f; }, "volume nan is out of range, set to 1"},
        {"1e30 trim", [](auto& p) { p.tracks[0].trim = 1e30f; },
         [](const auto& p) { return p.tracks[0].trim == bounds::kMaxGain; }, "trim 1e+30 is out of range"},
        {"-1e30 pan", [](auto& p) { p.tracks[0].pan = -1e30f; }, [](const auto& p) { return p.tracks[0].pan == -1.0f; },
         "pan -1e+30 is out of range"},
        {"infinite send", [](auto& p) { p.tracks[0].send_levels = {std::numeric_limits<float>::infinity()}; },
         [](const auto& p) { return p.tracks[0].send_levels[0] == bounds::kMaxGain; }, "send level inf"},
        {"1e30 tempo", [](auto& p) { p.bpm = 1e30f; }, [](const auto& p) { return p.bpm == bounds::kMaxBpm; },
         "tempo 1e+30 is out of range"},
        {"NaN master volume", [](auto& p) { p.master_volume = kNaN; },
         [](const auto& p) { return p.master_volume == 0.8f; }, "Project: master volume nan is out of range, set to 0.8"},
        {"clip length 1e-300", [](auto& p) { p.tracks[0].clips[0].length = 1e-300; },
         [](const auto& p) { return p.tracks[0].clips[0].length == bounds::kMinClipBeats; }, "length 1e-300"},
        {"note at 1e15 beats",
         [](auto& p) {
             // Only the start is out of range. The default note beside it must stay, which shows
             // that one bad note does not cost the clip its others.
             model::Note n;
             n.start = 1e15;
             n.duration = 1.0;
             p.tracks[0].clips[0].notes = {n, model::Note{}};
         },
         [](const auto& p) { return p.tracks[0].clips[0].notes.size() == 1; }, "refused 1 note(s)"},
        {"arrangement clip at the largest position",
         [](auto& p) { p.tracks[0].arrangement.clips = {clip_at(UINT64_MAX - 5, 1000), clip_at(0, 1000)}; },
         [](const auto& p) { return p.tracks[0].arrangement.clips.size() == 1; },
         "refused arrangement clip 'Take': it lies beyond the timeline"},
        {"automation point at a NaN time",
         [](auto& p) { p.tracks[0].automation.lanes = {lane_with({0.0, std::nan(""), 2.0})}; },
         [](const auto& p) { return p.tracks[0].automation.lanes[0].points.size() == 2; },
         "dropped 1 automation point(s)"},
        {"automation points reversed",
         [](auto& p) { p.tracks[0].automation.lanes = {lane_with({2.0, 1.0, 0.0})}; },
         [](const auto& p) { return bounds::in_order(p.tracks[0].automation.lanes[0].points); },
         "automation points put in time order"},
        {"NaN effect value",
         [](auto& p) { p.tracks[0].fx_slots = {builtin_slot("Filter", {0.5f, kNaN, 0.25f})}; },
         [](const auto& p) { return p.tracks[0].fx_slots[0].values == std::vector<float>{0.5f}; },
         "effect 'Filter' value 1 is not a finite number"},
        {"loudness window 3", [](auto& p) { p.master_console.lufs_window = 3; },
         [](const auto& p) { return p.master_console.lufs_window == 1; }, "loudness timeline window 3 is out of range, set to 1"},
        {"loudness window 255", [](auto& p) { p.master_console.lufs_window = 255; },
         [](const auto& p) { return p.master_console.lufs_window == 1; }, "loudness timeline window 255"},
        {"K-meter scale 4", [](auto& p) { p.master_console.k_system = 4; },
         [](const auto& p) { return p.master_console.k_system == 0; }, "K-meter scale 4 is out of range, set to 0"},
        {"NaN return bus volume", [](auto& p) { p.return_buses[0].volume = kNaN; },
         [](const auto& p) { return p.return_buses[0].volume == 1.0f; }, "Return bus 1 'Verb': volume nan"},
        {"20 MB track name", [](auto& p) { p.tracks[0].name = std::string(20u << 20, 'x') + "\u00e9"; },
         [](const auto& p) { return p.tracks[0].name == std::string(bounds::kMaxNameBytes, 'x'); },
         "Track 1: a name of 20971522 bytes cut to its first 1024"},
        {"a name cut inside a character",
         [](auto& p) { p.tracks[0].name = std::string(bounds::kMaxNameBytes - 1, 'x') + "\u00e9"; },
         [](const auto& p) { return p.tracks[0].name == std::string(bounds::kMaxNameBytes - 1, 'x'); },
         "a name of 1025 bytes cut to its first 1023"},
        {"NUL in a track name", [](auto& p) { p.tracks[0].name = std::string("Ki\0ck\0", 6); },
         [](const auto& p) { return p.tracks[0].name == "Kick"; }, "Track 1: removed 2 NUL character(s) from the name"},
        {"NUL in the project's name", [](auto& p) { p.name = std::string("So\0ng", 5); },
         [](const auto& p) { return p.name == "Song"; }, "Project: removed 1 NUL character(s)"},
        {"20 MB clip name", [](auto& p) { p.tracks[0].clips[0].name = std::string(20u << 20, 'c'); },
         [](const auto& p) { return p.tracks[0].clips[0].name.size() == bounds::kMaxNameBytes; }, "clip: a name of"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        model::Project p = model::Project::make_default();
        p.tracks = {named_track("Spoilt"), named_track("Clean")};
        // The rows index clips[0] and return_buses[0] directly, so both must exist before spoil
        // runs.
        p.tracks[0].clips.assign(2, model::Clip::make_default());
        // Differs from the 1.0 that a repaired volume gets, so a load that reset this track too
        // would fail the comparison.
        p.tracks[1].volume = 0.75f;
        model::ReturnBusData verb;
        verb.name = "Verb";
        p.return_buses = {verb};
        row.spoil(p);

        TempDir dir;
        RecordingFactories factories;
        auto services = services_for(factories, nullptr);
        RecordingSink sink;
        ProjectState state;
        // Created before the load, so that it catches the lines the load writes.
        log::Capture capture;
        load_project(state, p, (dir.path / "song.plix").string(), services, sink);

        ASSERT_TRUE(sink.loaded_project);
        const auto& loaded = *sink.loaded_project;
        EXPECT_TRUE(row.repaired(loaded));
        EXPECT_TRUE(capture.contains(row.message)) << "no line names the change";
        ASSERT_EQ(loaded.tracks.size(), 2u);
        // Compares the whole track, so a change to any compared field fails here, not just one to
        // the volume.
        EXPECT_EQ(loaded.tracks[1], p.tracks[1]) << "the clean track changed";
        EXPECT_TRUE(std::isfinite(loaded.bpm));
    }
}

// The engine and the window find a track by its identity: two tracks with one are said at load,
// and the later one is given an identity of its own, so that each gets its own commands.
TEST(ProjectLoadBounds, TwoTracksWithOneIdentityAreSaidAndTheLaterOneGetsItsOwn) {
    model::Project p = model::Project::make_default();
    p.tracks = {named_track("Drums"), named_track("Bass"), named_track("Keys")};
    // The two tracks that share an identity are not neighbours, so comparing each track with the
    // one before it would miss them.
    p.tracks[2].id = p.tracks[0].id;
    TempDir dir;
    RecordingFactories factories;
    auto services = services_for(factories, nullptr);
    RecordingSink sink;
    ProjectState state;
    log::Capture capture;
    load_project(state, p, (dir.path / "song.plix").string(), services, sink);
    ASSERT_TRUE(sink.loaded_project);
    const auto& loaded = *sink.loaded_project;
    ASSERT_EQ(loaded.tracks.size(), 3u);
    EXPECT_EQ(loaded.tracks[0].id, p.tracks[0].id) << "the first keeps the identity others name";
    EXPECT_NE(loaded.tracks[2].id, p.tracks[0].id);
    // The new identity must not clash with the track in between either.
    EXPECT_NE(loaded.tracks[2].id, p.tracks[1].id);
    EXPECT_EQ(loaded.tracks[2].name, "Keys");
    // Messages count tracks from 1, so row 2 is "Track 3" and row 0 is "track 1".
    EXPECT_TRUE(capture.contains("Track 3 'Keys' has the same identity as track 1 'Drums'; it is given one of its own"));
}

}  // namespace
}  // namespace plix::project::test
