/*
 * Checks two parts of the chord browser: turning chords timed in seconds into clips of notes in
 * beats, and the slot that holds one analysis run and its result. The clip test reads the payload
 * fields directly. The slot test plays the worker itself: its start callback keeps the sending end
 * of a channel and gives the slot the receiving end, so a poll sees just what the test has sent or
 * dropped.
 */
#include "browser/chord_display.hpp"

#include <gtest/gtest.h>

namespace plix::browser {
namespace {

using Q = DetectedChordQuality;

ProgressionChord step(int root, Q q, double start, double duration) {
    ProgressionChord p;
    p.root = static_cast<std::uint8_t>(root);
    p.quality = q;
    p.notes = chord_notes(root, q);
    p.start = start;
    p.duration = duration;
    return p;
}

TEST(ChordAnalysis, DisplayPayloadsAreClipsInBeats) {
    ChordAnalysis a;
    a.key_root = 9;
    a.key_mode = 1;
    a.progression = {step(9, Q::Minor, 0.0, 2.0), step(2, Q::Minor, 2.0, 0.1), step(4, Q::Major, 8.0, 1.3)};
    const auto clip = progression_payload(a);
    EXPECT_EQ(clip.name, "A Minor progression");
    EXPECT_DOUBLE_EQ(clip.length_beats, 20.0);  // ends at 9.3 s: 18.6 beats, five bars
    ASSERT_EQ(clip.notes.size(), 9u);
    // Root 9 is placed in the octave that begins at key 60, so 60 + 9 = 69. A second holds two
    // beats, so the chord's 2.0 s last 4 beats.
    EXPECT_EQ(clip.notes[0].key, 69);
    EXPECT_DOUBLE_EQ(clip.notes[0].duration, 4.0);
    EXPECT_DOUBLE_EQ(clip.notes[3].start, 4.0);
    EXPECT_DOUBLE_EQ(clip.notes[3].duration, 0.25);  // a fifth of a beat, floored
    // The silence before the third chord is kept: 8.0 s is beat 16, though the second chord ends
    // near beat 4.
    EXPECT_DOUBLE_EQ(clip.notes[6].start, 16.0);
    for (const auto& n : clip.notes) {
        EXPECT_EQ(n.velocity, 100);
        EXPECT_EQ(n.release_velocity, 64);
        EXPECT_EQ(n.probability, 1.0);
    }
    a.progression = {step(0, Q::Major, 0.0, 8.0)};
    // 8.0 s is exactly 16 beats, four full bars, and rounding up to whole bars must not add a
    // fifth.
    EXPECT_DOUBLE_EQ(progression_payload(a).length_beats, 16.0);
    a.key_root = 0;
    a.key_mode = 0;
    EXPECT_EQ(key_text(a), "C Major");

    const auto one = chord_payload(chord_notes(7, Q::Dom7), chord_name(7, Q::Dom7));
    EXPECT_EQ(one.name, "G7");
    EXPECT_DOUBLE_EQ(one.length_beats, 4.0);
    ASSERT_EQ(one.notes.size(), 4u);
    for (const auto& n : one.notes) {
        EXPECT_EQ(n.start, 0.0);
        EXPECT_EQ(n.duration, 4.0);
    }
}

TEST(ChordAnalysis, SlotRunsOneAnalysisAtATimeAndKeepsTheLastResult) {
    ChordAnalysisSlot slot;
    std::vector<std::string> started;
    std::optional<rt::Sender<ChordAnalysisOutcome>> worker;
    auto start = [&](std::string path) {
        started.push_back(path);
        auto [tx, rx] = rt::bounded<ChordAnalysisOutcome>(1);
        worker = std::move(tx);
        return std::move(rx);
    };
    EXPECT_TRUE(request_chord_analysis(slot, "/s/a.wav", start));
    EXPECT_FALSE(request_chord_analysis(slot, "/s/b.wav", start)) << "one at a time";
    poll_chord_analysis(slot);
    EXPECT_TRUE(slot.running) << "nothing has come yet";

    ChordAnalysis result;
    result.progression_text = "I";
    (void)worker->try_send(ChordAnalysisOutcome{result, {}});
    poll_chord_analysis(slot);
    EXPECT_FALSE(slot.running);
    ASSERT_TRUE(slot.analysis);
    EXPECT_EQ(slot.analysis->progression_text, "I");
    EXPECT_FALSE(request_chord_analysis(slot, "/s/a.wav", start)) << "that file's result is shown";

    // An error clears the result; a worker gone without a word ends the wait the same way.
    EXPECT_TRUE(request_chord_analysis(slot, "/s/b.wav", start));
    // The old result goes as soon as a new run starts, before its outcome is known.
    EXPECT_FALSE(slot.analysis);
    (void)worker->try_send(ChordAnalysisOutcome{std::nullopt, "open: No such file or directory"});
    poll_chord_analysis(slot);
    EXPECT_FALSE(slot.running);
    EXPECT_FALSE(slot.analysis);
    EXPECT_TRUE(request_chord_analysis(slot, "/s/c.wav", start));
    // Dropping the sender closes the channel with nothing in it. The poll must tell this from the
    // empty but open channel earlier, which left the slot running.
    worker.reset();
    poll_chord_analysis(slot);
    EXPECT_FALSE(slot.running);
    // Five requests gave three starts: a refused request does not reach the callback.
    EXPECT_EQ(started, (std::vector<std::string>{"/s/a.wav", "/s/b.wav", "/s/c.wav"}));
}

}  // namespace
}  // namespace plix::browser
