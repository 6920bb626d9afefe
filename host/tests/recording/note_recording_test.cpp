// Notes recorded from note-on and note-off pairs inside a looping clip.

#include "../support/memory_secret_store.hpp"
#include "../support/settings_fixture.hpp"

#include "app/note_recording.hpp"
#include "app/plix_app.hpp"
#include "audio_engine/audio_engine.hpp"
#include "commands/engine_command.hpp"
#include "engine_base/block_events.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace plix::app {
namespace {

// At 120 BPM and 48000 Hz one beat is 24000 samples.
NoteRecorder::Transport at_beat(double beat) {
    // Only these three fields are set; the rest of the Transport keeps its defaults.
    NoteRecorder::Transport t;
    t.recording = true;
    t.playing = true;
    // The cast drops any part of a sample: beat 3.5 becomes 84000 and beat 4.5 becomes 108000.
    t.samples = static_cast<std::uint64_t>(beat * 24000);
    return t;
}

// Times run past the clip, so both ends are judged within the loop. For 3.5 to 4.5 in a clip of 4
// beats, the end falls at 0.5, and 0.5 - 3.5 + 4 gives 1.0. A start at 9.0 falls at 1.0 and an end
// at 10.5 at 2.5, which leaves 1.5. The short case lasts 0.01 beats and is raised to 0.0625.
TEST(NoteRecording, DurationsTable) {
    struct Case {
        double on, off, length;
        double start, duration;
    } cases[] = {
        {3.5, 4.5, 4, 3.5, 1.0},      // wraps past the loop end
        {1.0, 5.0, 4, 1.0, 4.0},      // end equal to the start: the whole clip
        {1.0, 1.01, 4, 1.0, 0.0625},  // never shorter than a sixteenth of a beat
        {9.0, 10.5, 4, 1.0, 1.5},     // the start also loops
    };
    for (const auto& c : cases) {
        NoteRecorder r;
        // The start is handed over in beats, and the same moment is in the transport as samples.
        r.note_on(60, c.on, c.length, at_beat(c.on));
        auto n = r.note_off(60, c.length, at_beat(c.off));
        ASSERT_TRUE(n) << c.on;
        EXPECT_DOUBLE_EQ(n->start, c.start) << c.on;
        // The end is given as whole samples, so the duration is compared with a tolerance instead
        // of exactly.
        EXPECT_NEAR(n->duration, c.duration, 1e-9) << c.on;
        EXPECT_EQ(n->key, 60);
        // note_on is given no velocity here, so 100 is the recorder's own value.
        EXPECT_EQ(n->velocity, 100);
        // The note-off takes the entry out; an entry left behind could pair with a later note-off
        // of the same key.
        EXPECT_EQ(r.pending_count(), 0u);
    }
}

TEST(NoteRecording, AClipWithoutLengthRecordsNothing) {
    // Zero, negative, NaN and infinite lengths give no loop to fold a time into. INFINITY is a
    // float, and the cast gives the braced list the single element type it needs.
    for (double length : {0.0, -1.0, std::nan(""), static_cast<double>(INFINITY)}) {
        NoteRecorder r;
        r.note_on(60, 1.0, length, at_beat(1.0));
        EXPECT_FALSE(r.note_off(60, length, at_beat(2.0))) << length;
    }
}

// The recorder is reused for three situations, each with its own key, so one cannot hide a
// leftover of another.
TEST(NoteRecording, StoppedTransportDropsThePendingNoteAndALaterOnReplacesTheStart) {
    NoteRecorder r;
    r.note_on(60, 1.0, 4.0, at_beat(1.0));
    auto stopped = at_beat(2.0);
    stopped.playing = false;
    // The note-off returns nothing, yet it still clears the entry, so the note cannot be completed
    // once playback resumes.
    EXPECT_FALSE(r.note_off(60, 4.0, stopped));
    EXPECT_EQ(r.pending_count(), 0u);

    r.note_on(62, 1.0, 4.0, at_beat(1.0));
    // A second note-on without a note-off between them keeps one entry per key: the note starts at
    // 2.0 and the press at 1.0 is lost.
    r.note_on(62, 2.0, 4.0, at_beat(2.0));
    auto n = r.note_off(62, 4.0, at_beat(3.0));
    ASSERT_TRUE(n);
    EXPECT_DOUBLE_EQ(n->start, 2.0);

    r.note_on(64, 1.0, 4.0, at_beat(1.0));
    // Switching recording off empties the pending notes at once. The note-off after it finds no
    // entry, although its transport says that recording is on.
    r.set_recording(false);
    EXPECT_EQ(r.pending_count(), 0u);
    EXPECT_FALSE(r.note_off(64, 4.0, at_beat(2.0)));
}

// The application's side: the note goes into the selected clip of the selected track, the piano
// roll's history gets the notes from before, and the engine gets the same note.
class RecordingInTheApp : public test::ConfigFolder {
public:
    void SetUp() override {
        test::ConfigFolder::SetUp();
        StartupServices s;
        // The services keep a plain pointer to the fixture's store, which therefore has to outlive
        // the application.
        s.secret_store = &store;
        // Starting an engine fails on purpose, so no audio thread takes commands and the test can
        // read them itself.
        s.start_engine = [](commands::CommandReceiver, rt::GarbageSender, const audio_engine::EngineStartOptions&)
            -> Result<std::unique_ptr<audio_engine::AudioEngine>> { return fail("no sound device here"); };
        auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
        app = std::make_unique<PlixApp>(tx, std::move(rx), std::move(s));
        app->prefs.app.autosave_enabled = false;
        // The application's sender is replaced after construction. What the constructor may have
        // sent stays in the first channel, and commands_rx begins empty.
        auto [own_tx, own_rx] = rt::unbounded<commands::EngineCommand>();
        app->engine_link.command_tx = own_tx;
        commands_rx = std::move(own_rx);
        app->document.state.tracks.push_back(project::new_track_state());
        app->document.state.tracks.push_back(project::new_track_state());
        // Indexes count from 0: this is the second track and the third slot, the same pair that
        // clip() returns.
        app->document.state.selected_track = 1;
        app->document.state.selected_clip = 2;
        clip().length = 4.0;
        clip().notes.clear();
        // Recording needs this toggle as well as a playing transport; either one alone records
        // nothing.
        set_note_recording(*app, true);
        app->transport.playing = true;
    }
    void TearDown() override {
        app->document.state.project_dirty = false;
        commands_rx = commands::CommandReceiver{};
        app.reset();
        // The snapshot is shared by the whole process, so a position left by play() would reach
        // the next test.
        core::transport_snapshot().beat_position.store(0.0);
        test::ConfigFolder::TearDown();
    }
    // The indexes are fixed and do not follow the selection, so a test can select something else
    // and still check that this clip stayed empty.
    model::Clip& clip() { return app->document.state.tracks[1].slots[2].clip; }
    // Note-on at `on` and note-off at `off`, in beats of the transport.
    void play(std::uint8_t key, double on, double off) {
        // The two ends come from different clocks: the note-on reads the beat from the shared
        // snapshot, the note-off reads the sample count of the application's transport. Both have
        // to be set, each before its own call.
        core::transport_snapshot().beat_position.store(on);
        record_note_on(*app, key);
        app->transport.transport_samples = static_cast<std::uint64_t>(off * 24000);
        record_note_off(*app, key);
    }

    // Members are destroyed in reverse order, so the store is declared ahead of the application
    // that points to it.
    test::MemorySecretStore store;
    std::unique_ptr<PlixApp> app;
    commands::CommandReceiver commands_rx;
};

TEST_F(RecordingInTheApp, ANoteGoesIntoTheSelectedClipAndToTheEngine) {
    // A note that is already in the clip shows that undo restores the former notes instead of
    // emptying the clip.
    model::Note earlier = model::Note::make_default();
    earlier.key = 40;
    clip().notes.push_back(earlier);
    play(64, 3.5, 4.5);
    ASSERT_EQ(clip().notes.size(), 2u);
    const model::Note& n = clip().notes.back();
    EXPECT_DOUBLE_EQ(n.start, 3.5);
    EXPECT_NEAR(n.duration, 1.0, 1e-9);
    EXPECT_EQ(n.key, 64);
    EXPECT_EQ(n.velocity, 100);
    EXPECT_EQ(n.release_velocity, 64);
    EXPECT_TRUE(app->document.state.project_dirty);
    // The first command in the channel has to be the added note, which also shows that nothing was
    // sent ahead of it.
    auto sent = commands_rx.try_recv();
    ASSERT_TRUE(sent);
    const auto* add = sent->get_if<commands::cmd::AddNote>();
    ASSERT_NE(add, nullptr);
    EXPECT_EQ(add->track, 1u);
    EXPECT_EQ(add->clip, 2u);
    EXPECT_EQ(add->note.key, 64);
    EXPECT_DOUBLE_EQ(add->note.start, 3.5);

    // One step in the window's history: undo leaves the notes from before the recorded one, and
    // the engine drops the recorded note.
    ASSERT_EQ(app->document.history.undo_count(), 1u);
    ASSERT_TRUE(app::undo(*app));
    ASSERT_EQ(clip().notes.size(), 1u);
    EXPECT_EQ(clip().notes[0].key, 40);
    sent = commands_rx.try_recv();
    ASSERT_TRUE(sent);
    const auto* removed = sent->get_if<commands::cmd::RemoveNote>();
    ASSERT_NE(removed, nullptr);
    EXPECT_EQ(removed->track, 1u);
    EXPECT_EQ(removed->clip, 2u);
    EXPECT_EQ(removed->key, 64);
    ASSERT_TRUE(app::redo(*app));
    ASSERT_EQ(clip().notes.size(), 2u);
    EXPECT_EQ(clip().notes[1].key, 64);
}

// A recorded note and a volume change made after it are two steps of the one history, taken back
// newest first and done again oldest first.
TEST_F(RecordingInTheApp, ARecordedNoteAndALaterVolumeChangeStepBackInTheirOrder) {
    play(60, 1.0, 2.0);
    ASSERT_EQ(clip().notes.size(), 1u);
    const float volume = app->document.state.tracks[0].data.volume;
    // Pushing the step only records it with its values before and after; the volume itself is
    // written by the assignment below.
    app->document.history.push(document::action::RecordChange{app->document.state.tracks[0].id, {.volume = volume}, {.volume = volume / 2}},
                               [this] { app->document.mark_dirty(); });
    app->document.state.tracks[0].data.volume = volume / 2;

    ASSERT_TRUE(app::undo(*app));
    EXPECT_FLOAT_EQ(app->document.state.tracks[0].data.volume, volume);
    EXPECT_EQ(clip().notes.size(), 1u);
    ASSERT_TRUE(app::undo(*app));
    EXPECT_TRUE(clip().notes.empty());
    // Both steps are taken back by now, so a third undo finds nothing and reports false.
    EXPECT_FALSE(app::undo(*app));

    ASSERT_TRUE(app::redo(*app));
    EXPECT_EQ(clip().notes.size(), 1u);
    EXPECT_FLOAT_EQ(app->document.state.tracks[0].data.volume, volume);
    ASSERT_TRUE(app::redo(*app));
    EXPECT_FLOAT_EQ(app->document.state.tracks[0].data.volume, volume / 2);
}

// MIDI lets a note-on of velocity 0 stand for a note-off, and the recorder has to treat both
// alike. Two overlapping keys show that each ends its own note.
TEST_F(RecordingInTheApp, ANoteOnOfVelocityZeroEndsTheNote) {
    core::transport_snapshot().beat_position.store(1.0);
    record_note_event(*app, true, 60, 90);
    app->transport.transport_samples = 2 * 24000;
    // The snapshot still says beat 1.0 here, as only the sample count moved on.
    record_note_event(*app, true, 62, 80);  // another key starts: nothing recorded yet
    EXPECT_TRUE(clip().notes.empty());
    record_note_event(*app, true, 60, 0);
    ASSERT_EQ(clip().notes.size(), 1u);
    EXPECT_EQ(clip().notes[0].key, 60);
    EXPECT_NEAR(clip().notes[0].duration, 1.0, 1e-9);
    app->transport.transport_samples = 3 * 24000;
    record_note_event(*app, false, 62, 64);
    // Notes join the clip in the order they end, so key 62 comes second.
    ASSERT_EQ(clip().notes.size(), 2u);
    EXPECT_EQ(clip().notes[1].key, 62);
}

TEST_F(RecordingInTheApp, NothingIsRecordedWithoutAUsableTarget) {
    struct Case {
        const char* what;
        std::function<void(RecordingInTheApp&)> arrange;
    } cases[] = {
        {"a clip of length 0", [](RecordingInTheApp& f) { f.clip().length = 0.0; }},
        {"a clip of length NaN", [](RecordingInTheApp& f) { f.clip().length = std::nan(""); }},
        {"no such clip slot", [](RecordingInTheApp& f) { f.app->document.state.selected_clip = 99; }},
        {"no such track", [](RecordingInTheApp& f) { f.app->document.state.selected_track = 7; }},
        {"the record toggle off", [](RecordingInTheApp& f) { set_note_recording(*f.app, false); }},
        {"the transport stopped", [](RecordingInTheApp& f) { f.app->transport.playing = false; }},
    };
    // The cases share one application, so everything an earlier case may have changed is put back
    // before the next one is arranged.
    for (const auto& c : cases) {
        app->document.state.selected_track = 1;
        app->document.state.selected_clip = 2;
        clip().length = 4.0;
        set_note_recording(*app, true);
        app->transport.playing = true;
        c.arrange(*this);
        play(60, 1.0, 2.0);
        EXPECT_TRUE(clip().notes.empty()) << c.what;
        EXPECT_FALSE(commands_rx.try_recv()) << c.what;
        // A refused note must not stay pending either, or it could be completed after the target
        // becomes usable.
        EXPECT_EQ(app->transport.pending_note_ons.pending_count(), 0u) << c.what;
    }
    // Checked once after the loop, this covers all the cases: a refused note adds no undo step.
    EXPECT_EQ(app->document.history.undo_count(), 0u);
}

}  // namespace
}  // namespace plix::app
