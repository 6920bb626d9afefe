// Notes recorded from note-on and note-off pairs inside a looping clip.

#include "app/note_recording.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace plix::app {
namespace {

// At 120 BPM and 48000 Hz one beat is 24000 samples.
NoteRecorder::Transport at_beat(double beat) {
    NoteRecorder::Transport t;
    t.recording = true;
    t.playing = true;
    t.samples = static_cast<std::uint64_t>(beat * 24000);
    return t;
}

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
        r.note_on(60, c.on, c.length, at_beat(c.on));
        auto n = r.note_off(60, c.length, at_beat(c.off));
        ASSERT_TRUE(n) << c.on;
        EXPECT_DOUBLE_EQ(n->start, c.start) << c.on;
        EXPECT_NEAR(n->duration, c.duration, 1e-9) << c.on;
        EXPECT_EQ(n->key, 60);
        EXPECT_EQ(n->velocity, 100);
        EXPECT_EQ(r.pending_count(), 0u);
    }
}

TEST(NoteRecording, AClipWithoutLengthRecordsNothing) {
    for (double length : {0.0, -1.0, std::nan(""), static_cast<double>(INFINITY)}) {
        NoteRecorder r;
        r.note_on(60, 1.0, length, at_beat(1.0));
        EXPECT_FALSE(r.note_off(60, length, at_beat(2.0))) << length;
    }
}

TEST(NoteRecording, StoppedTransportDropsThePendingNoteAndALaterOnReplacesTheStart) {
    NoteRecorder r;
    r.note_on(60, 1.0, 4.0, at_beat(1.0));
    auto stopped = at_beat(2.0);
    stopped.playing = false;
    EXPECT_FALSE(r.note_off(60, 4.0, stopped));
    EXPECT_EQ(r.pending_count(), 0u);

    r.note_on(62, 1.0, 4.0, at_beat(1.0));
    r.note_on(62, 2.0, 4.0, at_beat(2.0));
    auto n = r.note_off(62, 4.0, at_beat(3.0));
    ASSERT_TRUE(n);
    EXPECT_DOUBLE_EQ(n->start, 2.0);

    r.note_on(64, 1.0, 4.0, at_beat(1.0));
    r.set_recording(false);
    EXPECT_EQ(r.pending_count(), 0u);
    EXPECT_FALSE(r.note_off(64, 4.0, at_beat(2.0)));
}

}  // namespace
}  // namespace plix::app
