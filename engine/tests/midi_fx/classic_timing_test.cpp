// The classic effects that keep time: arpeggiator, note length, note echo, tuplets, ornaments.
#include "fx_fixture.hpp"

#include <gtest/gtest.h>

namespace plix::midi_fx {
namespace {

using namespace testing;
using model::MidiFxKind;

// 120 bpm at 48 kHz: 24000 frames a beat; blocks of 512 frames.
constexpr double kFramesPerBeat = 24000.0;

// One arpeggio pattern: the keys go down together in the first block, and the notes the steps then
// play are compared in order.
struct ArpCase {
    const char* name;
    float mode;
    float octaves;
    std::vector<MidiEvent> keys;
    // The first eight note-ons, long enough to show where the pattern repeats.
    std::vector<int> expected;
};

TEST(Arpeggiator, OrdersOverOctaves) {
    // Up/down and down/up do not repeat their end notes: 60, 64, 67, 64, 60. In the arrival order
    // case 60 appears twice, since the same note on another channel is a key of its own. With keys
    // 100 and 120 the second octave gives 112 but not 132, and the third gives 124 but not 144, so
    // those rounds have one note each.
    const std::vector<ArpCase> cases{
        {"up two octaves", 0, 2, {on(60), on(64), on(67)}, {60, 64, 67, 72, 76, 79, 60, 64}},
        {"down two octaves", 1, 2, {on(64), on(60), on(67)}, {79, 76, 72, 67, 64, 60, 79, 76}},
        {"up/down", 2, 1, {on(60), on(64), on(67)}, {60, 64, 67, 64, 60, 64, 67, 64}},
        {"down/up", 5, 1, {on(60), on(64), on(67)}, {67, 64, 60, 64, 67, 64, 60, 64}},
        {"order keeps arrival, also on other channels", 4, 1, {on(67), on(60), on(60, 100, 0, 1)},
         {67, 60, 60, 67, 60, 60, 67, 60}},
        {"above 127 left out of that octave only", 0, 3, {on(100), on(120)}, {100, 120, 112, 124, 100, 120, 112, 124}},
    };
    for (const auto& c : cases) {
        // The effect takes rate, octaves, mode in that order, while the case lists mode before
        // octaves.
        auto fx = make(MidiFxKind::Arpeggiator, {0.25f, c.octaves, c.mode});
        // Eight steps of a quarter beat: two beats.
        const auto out = run_blocks(*fx, c.keys, 94);
        auto notes = note_ons(out);
        // The 94 blocks cover 48128 frames, so a ninth step at frame 48000 may be in the list and
        // is cut off. The minimum keeps a short list short: resizing it up to 8 would pad it with
        // zeros.
        notes.resize(std::min<std::size_t>(notes.size(), 8));
        EXPECT_EQ(notes, c.expected) << c.name;
    }
}

TEST(Arpeggiator, StepTimesWithSwingAndGate) {
    // Value 3 is the gate and value 5 the swing.
    auto fx = make(MidiFxKind::Arpeggiator, {0.25f, 1, 0, 0.8f, 0, 0.5f});
    const auto out = run_blocks(*fx, {on(60), on(64)}, 100);
    std::vector<double> on_beats, off_beats;
    for (const auto& e : out) (e.velocity ? on_beats : off_beats).push_back(e.offset / kFramesPerBeat);
    ASSERT_GE(on_beats.size(), 5u);
    // Swing 0.5 delays each odd step by half a step: 0.25 + 0.125 = 0.375 and 0.75 + 0.125 =
    // 0.875. Even steps stay on the grid.
    const double expected[] = {0.0, 0.375, 0.5, 0.875, 1.0};
    for (int i = 0; i < 5; ++i) EXPECT_NEAR(on_beats[i], expected[i], 1e-4) << i;
    EXPECT_NEAR(off_beats[0], 0.2, 1e-4);  // Gate 0.8 of a quarter beat

    // Gate 1: the note-off and the next note-on share a frame, the note-off first.
    auto full = make(MidiFxKind::Arpeggiator, {0.25f, 1, 0, 1.0f});
    // 20 blocks are 10240 frames, which holds the step at 6000 but not the one at 12000, so there
    // is one shared frame to find.
    const auto seq = run_blocks(*full, {on(60), on(64)}, 20);
    bool found = false;
    for (std::size_t i = 1; i < seq.size(); ++i)
        if (seq[i].velocity > 0 && seq[i - 1].velocity == 0 && seq[i - 1].offset == seq[i].offset && seq[i].offset == 6000)
            found = true;
    EXPECT_TRUE(found);
}

TEST(Arpeggiator, KeysLatchAndRelease) {
    auto fx = make(MidiFxKind::Arpeggiator);
    MidiEventList out;
    // The same key twice is held once: the pattern keeps one note.
    fx->process(std::vector<MidiEvent>{on(60), on(60), on(62)}, out, playing_at(0.0), 512, 48000.0f);
    // These blocks continue at frame 512 and run to 12800, which takes in the steps at 6000 and
    // 12000. Step 0 already played 60, so 62 comes next; a pattern holding 60 twice would give 60
    // here.
    EXPECT_EQ(note_ons(run_blocks(*fx, {}, 24, 512 / kFramesPerBeat)), (std::vector<int>{62, 60}));
    out.clear();
    // Releasing the last key stops the sounding note on the key's own frame, also while stopped.
    fx->process(std::vector<MidiEvent>{off(60, 9), off(62, 9)}, out, TransportInfo{}, 512, 48000.0f);
    // Just one note-off comes out: the step at 12000 left 60 sounding, and 62 was held as a key
    // but was not sounding.
    EXPECT_EQ(out, (MidiEventList{off(60, 9)}));

    auto latched = make(MidiFxKind::Arpeggiator, {0.25f, 1, 0, 0.8f, 0, 0, 1});
    // Both keys go down and up within one block, so what plays afterwards comes from the latch
    // alone.
    latched->process(std::vector<MidiEvent>{on(60), on(64), off(60), off(64)}, out, playing_at(0.0), 512, 48000.0f);
    // Step 0 fell in the block above and played 60, so the steps at 6000 and 12000 give 64 and
    // then 60 again.
    EXPECT_EQ(note_ons(run_blocks(*latched, {}, 24, 512 / kFramesPerBeat)), (std::vector<int>{64, 60}));
    // A new key while none is held replaces the latched chord.
    EXPECT_EQ(note_ons(run_blocks(*latched, {on(70)}, 24, 25 * 512 / kFramesPerBeat)), (std::vector<int>{70, 70}));
    // Latch off while no key is held: no further step.
    latched->process(std::vector<MidiEvent>{off(70)}, out, TransportInfo{}, 512, 48000.0f);
    // The same values as before except the last, which switches the latch off.
    latched->set_params(std::vector<float>{0.25f, 1, 0, 0.8f, 0, 0, 0});
    EXPECT_TRUE(note_ons(run_blocks(*latched, {}, 24, 60 * 512 / kFramesPerBeat)).empty());
}

TEST(NoteLength, FixedRelativeClampAndLegato) {
    struct Case {
        const char* name;
        std::vector<float> params;
        // Time from the note-on at beat 0 to the key's release.
        double held_beats;
        double expected_off_beat;  // from the note-on at beat 0
    };
    // Values are mode, length, scale, shortest and longest. Relative and clamped lengths are known
    // once the key is released, so a wanted end that is already past becomes the release itself.
    // Scale 2 on 1.0 beats ends at 2.0, while scale 0.5 would want 0.5 but ends at 1.0. A key held
    // 0.01 beats is stretched to the shortest length, 0.125.
    const std::vector<Case> cases{
        {"fixed, released early", {0, 0.25f}, 0.1, 0.25},
        {"relative scale 2", {1, 0.25f, 2}, 1.0, 2.0},
        {"clamp long: ends when released", {2, 0.25f, 1, 0.125f, 2}, 5.0, 5.0},
        {"clamp short", {2, 0.25f, 1, 0.125f, 2}, 0.01, 0.125},
        {"fixed, held past its length: ends when released", {0, 0.25f}, 1.0, 1.0},
        {"relative scale 0.5: ends when released", {1, 0.25f, 0.5f}, 1.0, 1.0},
    };
    for (const auto& c : cases) {
        auto fx = make(MidiFxKind::NoteLength, c.params);
        std::vector<MidiEvent> all;
        // Splits the release time into a block and an offset in it: 0.1 beats is frame 2400, block
        // 4 at offset 352.
        const int release_block = static_cast<int>(c.held_beats * kFramesPerBeat / 512);
        const std::uint32_t release_off = static_cast<std::uint32_t>(c.held_beats * kFramesPerBeat) - release_block * 512;
        // 120 blocks are 2.56 beats, so the run goes past the latest expected end, also when the
        // release comes early.
        for (int b = 0; b < 120 + release_block; ++b) {
            std::vector<MidiEvent> in;
            if (b == 0) in.push_back(on(60));
            // The note-on is added first, because a hold of 0.01 beats puts both events into block
            // 0.
            if (b == release_block) in.push_back(off(60, release_off));
            MidiEventList out;
            fx->process(in, out, playing_at(b * 512 / kFramesPerBeat), 512, 48000.0f);
            for (auto e : out) {
                e.offset += b * 512;
                all.push_back(e);
            }
        }
        // Exactly one note-on and one note-off; a second release for the same note would show up
        // here.
        ASSERT_EQ(all.size(), 2u) << c.name;
        EXPECT_NEAR(all[1].offset / kFramesPerBeat, c.expected_off_beat, 512 / kFramesPerBeat) << c.name;
    }

    auto legato = make(MidiFxKind::NoteLength, {3});
    MidiEventList out;
    legato->process(std::vector<MidiEvent>{on(60, 100, 0), on(64, 100, 100), off(60, 150), on(67, 100, 200), off(64, 300)},
                    out, playing_at(0), 512, 48000.0f);
    // In legato mode a note ends when the next one starts, on the same frame and with the note-off
    // first. The keys' own note-offs at 150 and 300 leave no event.
    EXPECT_EQ(out, (MidiEventList{on(60, 100, 0), off(60, 100), on(64, 100, 100), off(64, 200), on(67, 100, 200)}));
    out.clear();
    // No note followed 67, so it still sounds until the flush.
    legato->flush_into(out);
    EXPECT_EQ(out, (MidiEventList{off(67)}));
}

TEST(NoteEcho, RepeatsDecayAndStopOnTheFloor) {
    auto fx = make(MidiFxKind::NoteDelay);  // 0.25 beats, 3 repeats, decay 0.7, floor 0.1
    // 60 blocks are 1.28 beats, enough for the last repeat at 0.75.
    const auto out = run_blocks(*fx, {on(60, 100)}, 60);
    std::vector<std::pair<double, int>> ons;
    for (const auto& e : out)
        if (e.velocity) ons.emplace_back(e.offset / kFramesPerBeat, e.velocity);
    ASSERT_EQ(ons.size(), 4u);
    // Each repeat is 0.25 beats later and 0.7 times as loud: 100, 70, 49, then 34.3, sent as 34.
    const std::pair<double, int> expected[] = {{0.0, 100}, {0.25, 70}, {0.5, 49}, {0.75, 34}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(ons[i].first, expected[i].first, 1e-4);
        EXPECT_EQ(ons[i].second, expected[i].second);
    }

    // With decay 0.5 the first repeat would come at velocity 50, which floor 0.5 already cuts, so
    // the played note stays alone.
    auto floored = make(MidiFxKind::NoteDelay, {0.25f, 3, 0.5f, 0, 0.8f, 0.5f});
    EXPECT_EQ(note_ons(run_blocks(*floored, {on(60, 100)}, 60)), (std::vector<int>{60}));

    // Value 3 adds 12 semitones per repeat. The third repeat would be 136 and is clamped to 127,
    // not dropped.
    auto octaves = make(MidiFxKind::NoteDelay, {0.25f, 3, 1.0f, 12, 0.8f, 0});
    EXPECT_EQ(note_ons(run_blocks(*octaves, {on(100)}, 60)), (std::vector<int>{100, 112, 124, 127}));
}

TEST(NoteEcho, TransportStopReleasesTheSoundingEcho) {
    auto fx = make(MidiFxKind::NoteDelay, {0.25f, 3, 0.7f, 0, 2.0f});
    const auto played = run_blocks(*fx, {on(60)}, 13);  // first echo on at 0.25 beats, still sounding
    ASSERT_EQ(note_ons(played), (std::vector<int>{60, 60}));
    MidiEventList out;
    fx->process(std::vector<MidiEvent>{off(60, 4)}, out, TransportInfo{}, 512, 48000.0f);
    // The echo's release comes first at offset 0, then the key's own note-off passes at offset 4.
    // Both are for note 60, as the key and its echo each need one.
    EXPECT_EQ(out, (MidiEventList{off(60), off(60, 4)}));
    out.clear();
    // Beat 2.0 lies past the repeats due at 0.5 and 0.75; had they stayed queued, they could come
    // out late here.
    fx->process(std::vector<MidiEvent>{}, out, playing_at(2.0), 512, 48000.0f);
    EXPECT_TRUE(out.empty()) << "pending echoes were forgotten";
}

TEST(Tuplets, PullsNotesOntoTheGrid) {
    struct Case {
        const char* name;
        std::vector<float> params;
        double on_beat;
        double expected;
    };
    // Division 3 puts grid points a third of a beat apart. At half strength the note moves half
    // the way: 0.30 + 0.5 x 0.0333 = 0.31667. Full swing moves the first point by half a step: 1/3
    // + 1/6 = 0.5.
    const std::vector<Case> cases{
        {"triplet grid", {3, 1, 1}, 0.30, 1.0 / 3.0},
        {"half strength", {3, 1, 0.5f}, 0.30, 0.31667},
        {"swing moves odd points half a step", {3, 1, 1, 1}, 0.30, 0.5},
        {"grid point already passed: sent on the key's frame", {3, 1, 1}, 0.10, 0.0},
    };
    for (const auto& c : cases) {
        auto fx = make(MidiFxKind::Tuplets, c.params);
        const int block = static_cast<int>(c.on_beat * kFramesPerBeat / 512);
        const auto off_in_block = static_cast<std::uint32_t>(c.on_beat * kFramesPerBeat) - block * 512;
        double sent = -1;
        // Looks on for up to 40 blocks, about 0.85 beats, since the note may be held back for a
        // later block; -1 means not sent yet.
        for (int b = block; b < block + 40 && sent < 0; ++b) {
            std::vector<MidiEvent> in;
            if (b == block) in.push_back(on(60, 100, off_in_block));
            MidiEventList out;
            fx->process(in, out, playing_at(b * 512 / kFramesPerBeat), 512, 48000.0f);
            for (const auto& e : out)
                if (e.velocity) sent = (b * 512 + e.offset) / kFramesPerBeat;
        }
        // A note pulled ahead of its key sounds on the key's own frame.
        const double expected = std::max(c.expected, c.on_beat);
        EXPECT_NEAR(sent, expected, 1e-3) << c.name;
    }
    // Only Division given: the others fall back to their defaults.
    auto fx = make(MidiFxKind::Tuplets, {2, 4, 0.2f, 0.5f, 2});
    fx->set_params(std::vector<float>{5});
    EXPECT_EQ(fx->get_params(), (std::vector<float>{5, 1, 1, 0, 1}));
}

TEST(Tuplets, ZeroLengthNoteSendsBothInOneBlockAndBackJumpReleases) {
    auto fx = make(MidiFxKind::Tuplets);
    MidiEventList out;
    // Note-on and note-off pulled onto the same grid point ahead of them (frame 8000, a third of a
    // beat): length 0, note-on first.
    fx->process(std::vector<MidiEvent>{on(60, 100, 100), off(60, 200)}, out, playing_at(7680 / kFramesPerBeat), 512,
                48000.0f);
    EXPECT_EQ(out, (MidiEventList{on(60, 100, 320), off(60, 320)}));
    out.clear();
    // Beat 1.0 is itself a grid point, so 62 goes out at once and is left sounding for the jump
    // below.
    fx->process(std::vector<MidiEvent>{on(62, 100, 0)}, out, playing_at(1.0), 512, 48000.0f);
    EXPECT_EQ(out, (MidiEventList{on(62, 100, 0)}));
    out.clear();
    fx->process(std::vector<MidiEvent>{}, out, playing_at(0.0), 512, 48000.0f);  // jumped back
    EXPECT_EQ(out, (MidiEventList{off(62)}));
}

TEST(Ornaments, FiguresOnTheBeatGrid) {
    struct Case {
        const char* name;
        std::vector<float> params;
        std::uint8_t note;
        std::vector<int> notes;
    };
    // Values are figure, interval, rate and length. A trill of 0.5 beats at rate 0.0625 has 8
    // notes; a length below one rate still gives one. The turn on 3 with interval 5 reaches 8
    // above, and 3 - 5 = -2 below is clamped to 0.
    const std::vector<Case> cases{
        {"trill", {0, 2, 0.0625f, 0.5f}, 60, {60, 62, 60, 62, 60, 62, 60, 62}},
        {"trill shorter than its rate plays one note", {0, 2, 0.25f, 0.0625f}, 60, {60}},
        {"mordent", {1, 2}, 60, {60, 62, 60}},
        {"turn with a lower neighbour below 0", {2, 5}, 3, {8, 3, 0, 3}},
        {"grace", {3, 1, 0.0625f}, 60, {61}},
    };
    for (const auto& c : cases) {
        auto fx = make(MidiFxKind::Ornaments, c.params);
        // The note-on lands at beat 0.5, so the grace note's lead lies inside the same block.
        const auto out = run_blocks(*fx, {on(c.note, 100, 500)}, 60, 0.5 - 500 / kFramesPerBeat);
        EXPECT_EQ(note_ons(out), c.notes) << c.name;
        int offs = 0;
        for (const auto& e : out) offs += e.velocity == 0;
        // The key is not released in this run, so these note-offs come from the effect itself.
        EXPECT_EQ(offs, static_cast<int>(c.notes.size())) << c.name << ": every figure note ends";
    }
    // Trill note length = Rate x Gate; Vel Scale 0 gives velocity 1.
    auto fx = make(MidiFxKind::Ornaments, {0, 2, 0.0625f, 0.5f, 0.7f, 0});
    const auto out = run_blocks(*fx, {on(60, 100, 0)}, 30);
    ASSERT_GE(out.size(), 2u);
    EXPECT_EQ(out[0].velocity, 1);
    EXPECT_EQ(out[1].velocity, 0);
    // 0.0625 x 0.7 = 0.04375 beats, or 1050 frames after the note-on.
    EXPECT_NEAR(out[1].offset / kFramesPerBeat, 0.0625 * 0.7, 1e-4);
    // Stopped: everything passes; note-offs always pass.
    MidiEventList passed;
    fx->process(std::vector<MidiEvent>{on(60), off(61)}, passed, TransportInfo{}, 64, 48000.0f);
    EXPECT_EQ(passed, (MidiEventList{on(60), off(61)}));
}

}  // namespace
}  // namespace plix::midi_fx
