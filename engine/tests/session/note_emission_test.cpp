// The single-note and ratchet emitters and the piano-roll generator, on rendered event lists.
#include "generator_fixture.hpp"

#include "model/clip.hpp"
#include "mixbus/midi_stage.hpp"
#include "sequencing/session/piano_roll.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <numeric>

using namespace plix;
using sequencing::ClipWindow;
using sequencing::StepNote;
using test::Lists;

namespace {

// 48,000 frames per second at two beats per second. Multiplying a distance in beats by this gives
// the frame offsets expected below.
constexpr double spb_48k_120 = 24000.0;

model::Clip piano_clip(std::vector<model::Note> notes, double length = 4.0) {
    auto c = model::Clip::make_default();
    c.length = length;
    c.notes = std::move(notes);
    return c;
}

model::Note note(double start, uint8_t key, double duration = 0.1) {
    auto n = model::Note::make_default();
    n.start = start;
    n.key = key;
    n.velocity = 100;
    n.duration = duration;
    return n;
}

}  // namespace

TEST(NoteEmission, NoteOffBeyondTheBufferGoesToTheHeldNotes) {
    Lists l;
    const uint8_t keys[] = {60, 64};
    const ClipWindow w{0.0, 512.0 / spb_48k_120, spb_48k_120, 512};
    // A gate of 1.0 on a 0.25-beat step lasts 6,000 frames. Started at offset 500 it ends at
    // 6,500, which is 5,988 frames past this 512-frame buffer, so the list gets no note-off and
    // each key is held with that remainder.
    sequencing::emit_note(StepNote{keys, 1.0f, 0.25, 0.0, 90, 500, 0, false}, w, l.out());
    ASSERT_EQ(l.events.size(), 2u);
    EXPECT_EQ(l.events[0], (core::BlockEvent{60, 90, 0, 500, 0}));
    EXPECT_EQ(l.events[1], (core::BlockEvent{64, 90, 0, 500, 0}));
    ASSERT_EQ(l.held.size(), 2u);
    EXPECT_EQ(l.held[0].key, 60);
    EXPECT_EQ(l.held[0].frames_remaining, 5988u);

    l.clear();
    // The short gate ends inside the buffer: 10 + 375 = 385. The note-off then goes straight into
    // the event list, and nothing may stay held, or the key would be released twice.
    sequencing::emit_note(StepNote{std::span(keys, 1), 0.0625f, 0.25, 0.0, 90, 10, 0, false}, w, l.out());
    ASSERT_EQ(l.offs().size(), 1u);
    EXPECT_EQ(l.offs()[0].offset, 385u);  // 1/64 beat = 375 samples
    EXPECT_TRUE(l.held.empty());
}

TEST(NoteEmission, BendCurveEvery128FramesClosedByZero) {
    Lists l;
    const uint8_t key[] = {60};
    const ClipWindow w{0.0, 512.0 / spb_48k_120, spb_48k_120, 512};
    // Shape 16 rises 12 semitones over the step; the note ends at frame 300.
    sequencing::emit_note(StepNote{key, 0.05f, 0.25, 0.0, 100, 0, 16, false}, w, l.out());
    // A gate of 0.05 on a 0.25-beat step is 300 frames. Points fall at 0, 128 and 256; the next,
    // at 384, would be past the end, so the curve closes with zero at frame 299, the last frame of
    // the note.
    ASSERT_EQ(l.expressions.size(), 4u);
    const uint32_t frames[] = {0, 128, 256, 299};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(l.expressions[i].offset, frames[i]);
    // The rise is spread over the whole 6,000-frame step, not over the gated part: 12 x 128 /
    // 6,000 = 0.256 semitones at the second point.
    EXPECT_FLOAT_EQ(l.expressions[1].value, static_cast<float>(12.0 * (128.0 / spb_48k_120) / 0.25));
    EXPECT_EQ(l.expressions[3].value, 0.0f);
    EXPECT_EQ(l.expressions[0].kind, sequencing::expression_pitch_bend);

    l.clear();
    sequencing::emit_note(StepNote{key, 0.05f, 0.25, 0.0, 100, 0, 16, true}, w, l.out());
    EXPECT_TRUE(l.expressions.empty()) << "the no-bend flag";
}

TEST(NoteEmission, RatchetVelocitiesAndHitsOutsideTheBuffer) {
    WyRand rng(1);
    // Shape 1 falls with the hit index and drops the fraction: 100, 82.5, 65 and 47.5 become 100,
    // 82, 65 and 47. Shape 2 rises from 30 percent, so the last of four hits at 120 gives 120 x
    // 0.825 = 99. Shape 0 leaves the velocity alone.
    EXPECT_EQ(sequencing::ratchet_velocity(100, 0, 4, 1, rng), 100);
    EXPECT_EQ(sequencing::ratchet_velocity(100, 1, 4, 1, rng), 82);
    EXPECT_EQ(sequencing::ratchet_velocity(100, 2, 4, 1, rng), 65);
    EXPECT_EQ(sequencing::ratchet_velocity(100, 3, 4, 1, rng), 47);
    EXPECT_EQ(sequencing::ratchet_velocity(100, 0, 4, 2, rng), 30);
    EXPECT_EQ(sequencing::ratchet_velocity(120, 3, 4, 2, rng), 99);
    EXPECT_EQ(sequencing::ratchet_velocity(100, 1, 4, 0, rng), 100);
    // Shape 3 draws from the generator, so only its range of 15 percent either way can be checked,
    // over many draws.
    for (int i = 0; i < 200; ++i) {
        const auto v = sequencing::ratchet_velocity(100, 1, 4, 3, rng);
        EXPECT_GE(v, 85);
        EXPECT_LE(v, 115);
    }

    // A four-hit ratchet over one beat; the buffer ends between the second and the third hit.
    Lists l;
    const uint8_t key[] = {36};
    const double end = 0.6;
    const ClipWindow w{0.0, end, spb_48k_120, static_cast<uint32_t>(end * spb_48k_120)};
    // The hits are 6,000 frames apart, at 0, 6,000, 12,000 and 18,000. The window is 14,400 frames
    // long, so the first three belong to it and the fourth does not.
    sequencing::emit_ratchet(StepNote{key, 0.5f, 1.0, 0.0, 100, 0, 0, false}, 4, 1, w, l.out(), rng);
    ASSERT_EQ(l.ons().size(), 3u);  // hits at 0, 0.25 and 0.5 beats
    EXPECT_EQ(l.ons()[1].offset, 6000u);
    EXPECT_EQ(l.ons()[1].velocity, 82);
    EXPECT_EQ(l.offs()[0].offset, 3000u);  // half a sub-step

    // The next buffer plays only the fourth hit; nothing before it again.
    l.clear();
    const ClipWindow next{end, 1.2, spb_48k_120, static_cast<uint32_t>(0.6 * spb_48k_120)};
    // The same step is passed again although it began before this window. The last hit lies (0.75
    // - 0.6) x 24,000 = 3,600 frames in, and its velocity of 47 shows that hits are counted from
    // the step's start, not from the buffer's.
    sequencing::emit_ratchet(StepNote{key, 0.5f, 1.0, 0.0, 100, 0, 0, false}, 4, 1, next, l.out(), rng);
    ASSERT_EQ(l.ons().size(), 1u);
    EXPECT_EQ(l.ons()[0].offset, 3600u);  // beat 0.75
    EXPECT_EQ(l.ons()[0].velocity, 47);
}

TEST(PianoRoll, PassesGrooveAndConditions) {
    auto groove = model::GrooveTemplate::make_default();
    WyRand rng(7);
    // The context refers to the groove rather than copying it: the edits to groove further down
    // take effect through this same ctx.
    const sequencing::GeneratorContext ctx{groove, rng, 0, 0};
    struct Case {
        const char* name;
        double a, b;
        size_t expected_ons;
        uint32_t offset;
    };
    const auto clip = piano_clip({note(0.125, 60)});
    // The clip is 4 beats long, so its note recurs at 0.125, 4.125 and 8.125. The second-pass
    // window starts at 4.0625, giving 0.0625 x 24,000 = 1,500. The next window crosses the loop
    // point but ends before 4.125, and the one to 8.5 contains all three.
    for (const auto& c : {Case{"second pass", 4.0625, 4.1875, 1, 1500}, Case{"not yet", 3.9375, 4.0625, 0, 0},
                          Case{"first pass", 0.0, 0.25, 1, 3000}, Case{"long buffer plays each pass", 0.0, 8.5, 3, 3000}}) {
        SCOPED_TRACE(c.name);
        Lists l;
        sequencing::render_piano_roll_clip(clip, test::beats_window(c.a, c.b, spb_48k_120), ctx, l.out());
        ASSERT_EQ(l.ons().size(), c.expected_ons);
        if (c.expected_ons) {
            EXPECT_EQ(l.ons()[0].offset, c.offset);
        }
    }

    // Swing 0.5 without offsets: odd sixteenths 0.165 x 0.25 beat later.
    groove.swing_amount = 0.5f;
    Lists l;
    sequencing::render_piano_roll_clip(piano_clip({note(0.25, 60), note(0.5, 62)}), test::beats_window(0.0, 1.0, spb_48k_120),
                                       ctx, l.out());
    ASSERT_EQ(l.ons().size(), 2u);
    // The note at 0.25 is sixteenth 1 and moves by 990 frames; the note at 0.5 is sixteenth 2,
    // even, and stays at 12,000.
    EXPECT_EQ(l.ons()[0].offset, static_cast<uint32_t>((0.25 + 0.165 * 0.25) * spb_48k_120));
    EXPECT_EQ(l.ons()[1].offset, 12000u);

    // Groove offsets and velocity factors by sixteenth.
    groove.offsets = {0.0f, 0.5f};
    groove.velocity_scale = {1.0f, 0.5f};
    l.clear();
    sequencing::render_piano_roll_clip(piano_clip({note(0.25, 60)}), test::beats_window(0.0, 1.0, spb_48k_120), ctx, l.out());
    ASSERT_EQ(l.ons().size(), 1u);
    EXPECT_EQ(l.ons()[0].offset, static_cast<uint32_t>(0.375 * spb_48k_120));
    EXPECT_EQ(l.ons()[0].velocity, 50);

    // Iteration{2, 4} plays on passes 1, 5, 9 (counted from 0).
    groove = model::GrooveTemplate::make_default();
    auto it = note(0.0, 60);
    it.condition = model::NoteCondition::iteration(2, 4);
    std::vector<int> passes;
    for (int pass = 0; pass < 10; ++pass) {
        Lists p;
        sequencing::render_piano_roll_clip(piano_clip({it}), test::beats_window(pass * 4.0, pass * 4.0 + 4.0, spb_48k_120),
                                           ctx, p.out());
        if (!p.ons().empty()) passes.push_back(pass);
    }
    EXPECT_EQ(passes, (std::vector<int>{1, 5, 9}));
    auto zero_cycle = note(0.0, 60);
    // A remainder by 0 is undefined in C++, so a cycle of 0 must be handled before the pass number
    // is divided.
    zero_cycle.condition = model::NoteCondition::iteration(1, 0);
    l.clear();
    sequencing::render_piano_roll_clip(piano_clip({zero_cycle}), test::beats_window(0.0, 1.0, spb_48k_120), ctx, l.out());
    EXPECT_EQ(l.ons().size(), 1u) << "a cycle of 0 always plays";
}

TEST(PianoRoll, NoteValuesExpressionsAndNoteOffs) {
    auto groove = model::GrooveTemplate::make_default();
    WyRand rng(3);
    const sequencing::GeneratorContext ctx{groove, rng, 0, 0};
    // Key 126 raised by 5 would be 131, so it is clamped to 127, the highest MIDI key. The note
    // runs from frame 12,000 to 36,000 and the window ends at 24,000, which leaves 12,000 frames
    // held and no note-off in the list.
    auto n = note(0.5, 126, 1.0);
    n.pitch_offset = 5;
    n.pan = -0.5f;
    n.volume = 0.5f;
    n.pressure = 0.3f;
    Lists l;
    sequencing::render_piano_roll_clip(piano_clip({n}), test::beats_window(0.0, 1.0, spb_48k_120), ctx, l.out());
    ASSERT_EQ(l.events.size(), 1u);
    EXPECT_EQ(l.events[0], (core::BlockEvent{127, 100, 0, 12000, 0}));
    ASSERT_EQ(l.expressions.size(), 3u);
    EXPECT_EQ(l.expressions[0].kind, sequencing::expression_pan);
    EXPECT_EQ(l.expressions[1].kind, sequencing::expression_volume);
    EXPECT_EQ(l.expressions[2].kind, sequencing::expression_pressure);
    ASSERT_EQ(l.held.size(), 1u);
    EXPECT_EQ(l.held[0].frames_remaining, 12000u);

    // Velocity deviation: within the range, clamped, drawn from the seeded generator.
    auto d = note(0.0, 60);
    d.velocity = 120;
    d.velocity_deviation = 20;
    std::vector<uint8_t> seen;
    for (int pass = 0; pass < 50; ++pass) {
        Lists p;
        sequencing::render_piano_roll_clip(piano_clip({d}), test::beats_window(pass * 4.0, pass * 4.0 + 1.0, spb_48k_120),
                                           ctx, p.out());
        ASSERT_EQ(p.ons().size(), 1u);
        seen.push_back(p.ons()[0].velocity);
    }
    // The range is 100 to 140 before clamping, so draws from 127 upwards all end at 127. A minimum
    // below 127 shows that the velocity really varies.
    EXPECT_GE(*std::min_element(seen.begin(), seen.end()), 100);
    EXPECT_EQ(*std::max_element(seen.begin(), seen.end()), 127);
    EXPECT_NE(*std::min_element(seen.begin(), seen.end()), 127);

    // Probability: with the same seed the same notes play.
    auto maybe = note(0.0, 60);
    maybe.probability = 0.5;
    auto played = [&](uint64_t seed) {
        // Each call makes its own generator; sharing the outer one would start the second run from
        // an advanced state and break the comparison.
        WyRand r(seed);
        const sequencing::GeneratorContext c{groove, r, 0, 0};
        std::vector<int> v;
        for (int pass = 0; pass < 64; ++pass) {
            Lists p;
            sequencing::render_piano_roll_clip(piano_clip({maybe}), test::beats_window(pass * 4.0, pass * 4.0 + 1.0, spb_48k_120),
                                               c, p.out());
            v.push_back(static_cast<int>(p.ons().size()));
        }
        return v;
    };
    const auto first = played(11);
    EXPECT_EQ(first, played(11));
    const int count = std::accumulate(first.begin(), first.end(), 0);
    // About 32 of 64 passes should play. The limits lie 16 away, four standard deviations, so they
    // catch a probability that is ignored without depending on the exact draws.
    EXPECT_GT(count, 16);
    EXPECT_LT(count, 48);
}

TEST(PianoRoll, TimingOffsetAcrossABufferBoundaryPlaysOnceInTheNextBuffer) {
    auto groove = model::GrooveTemplate::make_default();
    WyRand rng(3);
    const sequencing::GeneratorContext ctx{groove, rng, 0, 0};
    auto n = note(0.5, 60);
    n.timing_offset = 0.125;  // moves the note from the first buffer into the second
    const auto clip = piano_clip({n});
    Lists first;
    // The written start 0.5 lies in this window but the shifted start 0.625 does not, so the note
    // must be chosen by its shifted time. The second window then places it at 0.0625 x 24,000 =
    // 1,500.
    sequencing::render_piano_roll_clip(clip, test::beats_window(0.0, 0.5625, spb_48k_120), ctx, first.out());
    EXPECT_TRUE(first.events.empty());
    Lists second;
    sequencing::render_piano_roll_clip(clip, test::beats_window(0.5625, 1.0, spb_48k_120), ctx, second.out());
    ASSERT_EQ(second.ons().size(), 1u);
    EXPECT_EQ(second.ons()[0].offset, 1500u);

    auto pushed = note(0.0, 60);
    pushed.timing_offset = -0.25;  // before the clip's start on the first pass: at the start
    Lists early;
    // The window begins half a beat before the clip, so beat 0 is frame 12,000. The shifted time
    // of -0.25 would be frame 6,000 and is moved up to the clip's start instead of being dropped.
    sequencing::render_piano_roll_clip(piano_clip({pushed}), test::beats_window(-0.5, 0.5, spb_48k_120), ctx,
                                       early.out());
    ASSERT_EQ(early.ons().size(), 1u);
    EXPECT_EQ(early.ons()[0].offset, 12000u) << "nothing sounds before the clip's start";
}

// However short the clip and however wide the buffer in beats (an extreme tempo), a note sounds
// at most about once per frame: the work of one buffer is bounded by the buffer.
TEST(PianoRoll, PassesPerBufferAreBoundedByTheBuffer) {
    auto groove = model::GrooveTemplate::make_default();
    WyRand rng(3);
    const sequencing::GeneratorContext ctx{groove, rng, 0, 0};
    struct Case {
        const char* name;
        double length;
        ClipWindow window;
    };
    // The first clip lasts 0.24 frame and would loop about 1,067 times in 256 frames; the second
    // window spans 2.5e25 passes. Near 1e17 doubles are 16 apart, so adding 1.0 changes nothing
    // and that window has no width in beats despite its 256 frames.
    const Case cases[] = {
        {"clip of 1e-5 beats", 1e-5, test::beats_window(0.0, 256.0 / spb_48k_120, spb_48k_120)},
        {"tempo of 1e30", 4.0, ClipWindow{0.0, 1e26, 256.0 / 1e26, 256}},
        {"window at 1e17 beats", 1e-3, ClipWindow{1e17, 1e17 + 1.0, 256.0, 256}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Lists l;
        sequencing::render_piano_roll_clip(piano_clip({note(0.0, 60, 1e-6)}, c.length), c.window, ctx, l.out());
        EXPECT_LE(l.ons().size(), static_cast<size_t>(c.window.frames) + 3);
    }
}

// A step so short that its end lands on its start frame: the instrument's list is ordered
// note-off first at one frame, so such an end must fall after the start, or the key hangs.
TEST(NoteEmission, ANoteTooShortForAFrameStillEndsAfterItStarts) {
    struct Case {
        float gate;
        uint32_t offset;
    };
    // A gate of 1e-6 lasts 0.006 frame and still rounds onto the start. Offset 510 is the tight
    // case: its end at 511 is the last frame of the buffer, so it must not spill into the held
    // notes.
    const Case cases[] = {{0.0f, 0}, {0.0f, 17}, {1e-6f, 17}, {0.0f, 510}};
    const uint8_t key[] = {60};
    const ClipWindow w{0.0, 512.0 / spb_48k_120, spb_48k_120, 512};
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "gate " << c.gate << " at frame " << c.offset);
        Lists l;
        sequencing::emit_note(StepNote{key, c.gate, 0.25, 0.0, 100, c.offset, 0, false}, w, l.out());
        std::vector<core::BlockEvent> scratch;
        mixbus::sort_block_events(l.events, scratch);
        bool held = false;
        // After sorting, the last event decides. Were both at one frame, the note-off would come
        // first and the note-on last, leaving the key held.
        for (const auto& e : l.events) held = e.velocity != 0;
        EXPECT_FALSE(held) << "the key is released within the buffer";
        ASSERT_EQ(l.offs().size(), 1u);
        EXPECT_EQ(l.offs()[0].offset, c.offset + 1);
        EXPECT_TRUE(l.held.empty());
    }
}
