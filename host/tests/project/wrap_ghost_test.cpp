// Notes that start in the last 1/64 beat of an arrangement MIDI clip would sound again at the
// clip's wrap: the load takes them out of the project before it reaches the engine, and says how
// many it took.

#include "project_fixture.hpp"
#include "recording_sink.hpp"

#include "base/log.hpp"

#include <gtest/gtest.h>

#include <optional>
#include <vector>

namespace plix::project::test {
namespace {

// Tests the removal of such notes first by calling drop_wrap_ghost_notes on projects with a single
// arrangement clip, then through load_project, where the sink shows the notes that are left and
// the log shows the count. Note starts are in beats but clip lengths are in samples, so the
// helpers convert with this constant. It holds for 120 bpm only, and a row with another tempo must
// allow for that.
constexpr double spb = 24000.0;  // samples per beat at 120 bpm and 48 kHz

model::Note note_at(double start) {
    model::Note n;
    n.start = start;
    n.duration = 0.01;
    n.key = 60;
    n.velocity = 100;
    return n;
}

// Four beats become 96000 samples. With loop_samples at 0 the clip wraps at its length, otherwise
// at the loop length.
model::ArrangementClip midi_clip(double length_beats, std::uint64_t loop_samples, std::vector<double> starts) {
    auto c = model::ArrangementClip::make_default();
    c.clip_type = model::ArrangementClipType::Midi;
    c.length.samples = static_cast<std::uint64_t>(length_beats * spb);
    c.loop_length = loop_samples;
    for (double s : starts) c.midi_notes.push_back(note_at(s));
    return c;
}

std::vector<double> starts_of(const model::ArrangementClip& c) {
    std::vector<double> out;
    for (const auto& n : c.midi_notes) out.push_back(n.start);
    return out;
}

TEST(ProjectLoadWrapGhosts, NotesInTheLastSixtyFourthOfAClipAreTakenOut) {
    struct Row {
        const char* name;
        float bpm;
        model::ArrangementClip clip;
        std::vector<double> kept;
    };
    // 1/64 beat is 0.015625, so a 4-beat clip keeps starts below 3.984375. A loop of 2 beats moves
    // the limit to 1.984375, which takes out 1.99 and also 5.0, although 5.0 lies within the
    // clip's 8 beats. In the clip of 0.1 beats, 0.09 is past the limit of 0.084375 and stays only
    // because the clip is so short.
    const std::vector<Row> rows = {
        {"4 beats: 3.98 stays, 3.99 goes", 120.0f, midi_clip(4, 0, {0.0, 3.98, 3.99}), {0.0, 3.98}},
        {"the loop length counts, not the length", 120.0f, midi_clip(8, static_cast<std::uint64_t>(2 * spb), {1.0, 1.99, 5.0}),
         {1.0}},
        {"a clip of 0.1 beats or less is left alone", 120.0f, midi_clip(0.1, 0, {0.09}), {0.09}},
        // 11,520,000 samples: 4 beats at 1 bpm (2,880,000 samples per beat at 48 kHz).
        {"a tempo of 0 counts as 1", 0.0f, midi_clip(480, 0, {0.0, 3.99}), {0.0}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        model::Project p = model::Project::make_default();
        p.bpm = row.bpm;
        p.tracks = {named_track("Keys")};
        p.tracks[0].arrangement.clips = {row.clip};
        auto session = model::Clip::make_default();
        // In a 4-beat arrangement clip this start would be taken out; session clips must keep it.
        session.notes = {note_at(3.999)};
        p.tracks[0].clips = {session};

        // The sample rate must match the one behind spb, or the lengths would come out as other
        // numbers of beats.
        EXPECT_EQ(drop_wrap_ghost_notes(p, 48000), row.clip.midi_notes.size() - row.kept.size());
        EXPECT_EQ(starts_of(p.tracks[0].arrangement.clips[0]), row.kept);
        EXPECT_EQ(p.tracks[0].clips[0].notes.size(), 1u) << "a session clip was touched";
    }
}

TEST(ProjectLoadWrapGhosts, TheLoadSendsTheProjectWithoutThemAndSaysHowMany) {
    model::Project p = model::Project::make_default();
    p.tracks = {named_track("Keys"), named_track("Bass")};
    p.tracks[0].arrangement.clips = {midi_clip(4, 0, {0.0, 3.99})};
    // The note to be removed comes first here, so the one after it has to move up. The log line
    // adds up both tracks.
    p.tracks[1].arrangement.clips = {midi_clip(4, 0, {3.995, 2.0})};

    TempDir dir;
    RecordingFactories factories;
    auto services = services_for(factories, nullptr);
    RecordingSink sink;
    ProjectState state;
    log::Capture capture;
    load_project(state, p, (dir.path / "song.plix").string(), services, sink);

    ASSERT_TRUE(sink.loaded_project);
    EXPECT_EQ(starts_of(sink.loaded_project->tracks[0].arrangement.clips[0]), (std::vector<double>{0.0}));
    EXPECT_EQ(starts_of(sink.loaded_project->tracks[1].arrangement.clips[0]), (std::vector<double>{2.0}));
    EXPECT_TRUE(capture.contains("[ProjectIO] Dropped 2 wrap-ghost MIDI note(s) from arrangement clips"));
}

TEST(ProjectLoadWrapGhosts, AProjectWithoutThemLoadsWithoutTheLine) {
    model::Project p = model::Project::make_default();
    p.tracks = {named_track("Keys")};
    // 3.5 lies well before the limit of 3.984375, so both notes stay and nothing is logged about
    // them.
    p.tracks[0].arrangement.clips = {midi_clip(4, 0, {0.0, 3.5})};
    TempDir dir;
    RecordingFactories factories;
    auto services = services_for(factories, nullptr);
    RecordingSink sink;
    ProjectState state;
    log::Capture capture;
    load_project(state, p, (dir.path / "song.plix").string(), services, sink);
    ASSERT_TRUE(sink.loaded_project);
    EXPECT_EQ(sink.loaded_project->tracks[0].arrangement.clips[0].midi_notes.size(), 2u);
    EXPECT_FALSE(capture.contains("wrap-ghost"));
}

}  // namespace
}  // namespace plix::project::test
