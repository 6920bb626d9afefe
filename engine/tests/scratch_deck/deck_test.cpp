// The scratch deck on rendered blocks: slot choice, gesture timing, release and idling, jump
// smoothing, jog, intensity, parameters and the commands that reach it.
#include "synths/scratch_deck/scratch_deck.hpp"

#include "commands/engine_command.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace plix::synths::scratch_deck {
namespace {

// Drives a ScratchDeck directly, without an engine: tests set parameters or send commands, render
// blocks with note events and read the deck's phase, position and envelope. The deck keeps its
// state between render calls, so frame counts add up across them. With the defaults a gesture
// lasts one beat at 120 BPM, which is 24000 frames at this rate, and most expected phases are
// frame counts divided by that.
constexpr float sr = 48000.0f;
namespace cmd = commands::cmd;

struct Deck {
    ScratchDeck deck{sr};
    std::vector<float> out;

    void render(size_t frames, std::vector<core::BlockEvent> events = {},
                std::vector<core::NoteExpressionEvent> expressions = {}) {
        // Cleared for each block, so what a test reads afterwards comes from the last block alone.
        // The buffer is interleaved stereo, hence twice the frames.
        out.assign(2 * frames, 0.0f);
        nodes::ProcessArgs a;
        a.buffer = out;
        a.events = events;
        a.expressions = expressions;
        deck.process(a);
    }
    // The single default gain point compiles to a constant 1, so a test that gives only positions
    // hears the sound open throughout.
    void gesture(uint8_t slot, std::vector<model::CurvePoint> position, std::vector<model::CurvePoint> gain = {{0, 1}}) {
        model::ScratchCurveSpec g;
        g.position = std::move(position);
        g.gain = std::move(gain);
        deck.handle_command(commands::EngineCommand(cmd::SetScratchDeckGesture{make_gesture_change(slot, g), 0}));
    }
    // Values are interleaved left and right, two per frame.
    void sample(std::vector<float> values) {
        commands::EngineCommand c(cmd::SetScratchDeckSample{
            std::make_shared<const std::vector<float>>(std::move(values)), std::make_shared<const std::string>("s"), 0});
        deck.handle_command(std::move(c));
    }
    static core::BlockEvent on(uint8_t key, uint32_t offset = 0) { return {key, 127, 0, offset, 0}; }
    // A note-off is an event with velocity 0.
    static core::BlockEvent off(uint8_t key, uint32_t offset = 0) { return {key, 0, 0, offset, 0}; }
};

TEST(ScratchDeckEngine, NoteChoosesTheSlotAndTheGestureLastsItsLength) {
    Deck d;
    d.gesture(0, {{0, -0.5f}});
    d.gesture(1, {{0, 0.5f}});
    const double window = 0.25 * sr;
    // The window is 12000 frames, so q = -0.5 lands on frame 3000 and q = 0.5 on 9000. Note 72
    // plays slot 0 again because the twelve slots repeat every octave.
    for (auto [note, q] : {std::pair{60, -0.5}, {61, 0.5}, {72, -0.5}}) {
        d.render(16, {Deck::on(static_cast<uint8_t>(note))});
        EXPECT_DOUBLE_EQ(d.deck.position(), window * (0.5 * q + 0.5)) << note;
    }
    // One beat at 120 BPM is half a second.
    Deck timing;
    timing.render(12000, {Deck::on(60)});
    EXPECT_NEAR(timing.deck.phase(), 0.5f, 1e-3f);
    EXPECT_NEAR(timing.deck.playhead(), timing.deck.phase(), 1e-7f);
    // Together 24100 frames, just past the gesture's end; the phase stops at 1 and does not wrap.
    timing.render(12100);
    EXPECT_EQ(timing.deck.phase(), 1.0f);
    EXPECT_TRUE(timing.deck.playing());  // holds the last point without a note-off
}

TEST(ScratchDeckEngine, ActiveSlotModeTransposesTheGestureSpeed) {
    // The ratio is 2^((note - 60) / 12). In 4800 frames the phase reaches 0.2 at normal speed, 0.4
    // an octave up and 0.1 an octave down.
    for (auto [note, ratio] : {std::pair{72, 2.0f}, {48, 0.5f}, {60, 1.0f}}) {
        Deck d;
        // Parameter 10 makes the notes stop choosing the slot, and parameter 9 names slot 3
        // instead. Its constant 0.25 puts the position at frame 7500 for each note.
        d.deck.set_param(10, 1.0f);
        d.deck.set_param(9, 3.0f);
        d.gesture(3, {{0, 0.25f}});
        d.render(4800, {Deck::on(static_cast<uint8_t>(note))});
        EXPECT_FLOAT_EQ(d.deck.pitch_ratio(), ratio);
        EXPECT_NEAR(d.deck.phase(), std::min(1.0f, 0.2f * ratio), 1e-4f) << note;
        EXPECT_DOUBLE_EQ(d.deck.position(), 0.25 * sr * 0.625);
    }
}

TEST(ScratchDeckEngine, ReleaseFallsSixtyDecibelsInItsTimeAndTheDeckThenIdles) {
    Deck d;
    d.render(480, {Deck::on(60)});
    d.render(480, {Deck::off(61)});  // another note: ignored
    EXPECT_FALSE(d.deck.releasing());
    // Sixty decibels down is a factor of 0.001, reached after 1440 frames.
    d.render(1440, {Deck::off(60)});  // 30 ms
    EXPECT_TRUE(d.deck.releasing());
    EXPECT_NEAR(20.0 * std::log10(d.deck.envelope()), -60.0, 0.1);

    // On a silent sample every frame is quiet: the 257th quiet frame stops the deck.
    Deck quiet;
    quiet.sample({});
    quiet.render(64, {Deck::on(60)});
    // These 256 quiet frames are one too few, so the deck still plays; the single frame after them
    // stops it and returns the playhead to 0.
    quiet.render(256, {Deck::off(60)});
    EXPECT_TRUE(quiet.deck.playing());
    quiet.render(1);
    EXPECT_FALSE(quiet.deck.playing());
    EXPECT_EQ(quiet.deck.playhead(), 0.0f);
    quiet.render(64);
    for (float v : quiet.out) EXPECT_EQ(v, 0.0f);
}

TEST(ScratchDeckEngine, PositionJumpStartsSixtyFourFramesOfSmoothingOnce) {
    Deck d;
    d.deck.set_param(2, 1.0f);  // a one-second window
    // Two jumps 20 frames apart (the gesture lasts 24000 frames).
    d.gesture(0, {{0, -1}, {0.5f, -1}, {0.5f, 0}, {0.50083f, 0}, {0.50083f, 1}, {1, 1}});
    // Renders up to, but not into, the jump at u = 0.5, which is frame 12000.
    d.render(12000, {Deck::on(60)});
    EXPECT_EQ(d.deck.smoothing_counter(), 0u);
    d.render(2);
    EXPECT_EQ(d.deck.smoothing_counter(), 63u);
    d.render(30);  // the second jump inside the 64 frames does not restart the count
    // 63 less the 30 frames just rendered. The second jump comes near frame 12020, and a restart
    // there would have left about 52.
    EXPECT_EQ(d.deck.smoothing_counter(), 33u);
}

TEST(ScratchDeckEngine, JogTouchStopsTheGestureAndJogRunsItBackwards) {
    Deck d;
    d.render(18000, {Deck::on(60)});
    d.deck.set_param(12, 1.0f);
    // The touch takes effect gradually, so the phase is read only after it has settled.
    d.render(4800);  // 100 ms: the release weight has fallen to almost 0
    const float held = d.deck.phase();
    d.render(480);
    EXPECT_NEAR(d.deck.phase(), held, 1e-4f);  // a normal rate would move 0.02
    d.deck.set_param(11, -1.0f);
    d.render(2880);  // four time constants of the jog smoothing
    const float before = d.deck.phase();
    d.render(480);
    // Full backward jog runs at four times the normal speed: 4 * 480 / 24000 is 0.08 of the
    // gesture.
    EXPECT_NEAR(before - d.deck.phase(), 4.0f * 480.0f / 24000.0f, 2e-3f);
    // Long enough to run back past the start, where the phase stops at 0.
    d.render(24000);
    EXPECT_EQ(d.deck.phase(), 0.0f);
}

TEST(ScratchDeckEngine, IntensityZeroHoldsTheWindowMiddleAfterTheStart) {
    Deck d;
    d.deck.set_param(4, 0.0f);
    d.deck.set_param(1, 1.0f);
    d.render(1, {Deck::on(62)});  // "Chirp" starts at q = -1
    // The anchor is one second, 48000 frames, and half the window adds 6000. Following the curve
    // would have started at 48000 itself.
    EXPECT_DOUBLE_EQ(d.deck.position(), sr * 1.0 + 0.25 * sr * 0.5);
    for (int i = 0; i < 5; ++i) {
        d.render(2000);
        EXPECT_DOUBLE_EQ(d.deck.position(), sr * 1.0 + 0.25 * sr * 0.5);
    }
}

TEST(ScratchDeckEngine, ParametersClampAndReadBack) {
    struct Case {
        uint32_t id;
        float value, reads;
    };
    // Slot 4.5 rounds to 5 and 12 is held at 11; the switch turns on at 0.5. The jog parameters 11
    // and 12 read back as 0 whatever was set, and so does the unknown id 99.
    const Case cases[] = {
        {7, -80.0f, -80.0f}, {7, -20.0f, -20.0f}, {9, 4.5f, 5.0f},    {9, 12.0f, 11.0f},  {10, 0.49f, 0.0f},
        {10, 0.5f, 1.0f},    {0, 40.0f, 24.0f},   {2, 0.0f, 0.001f},  {3, 0.0f, 1.0f / 64.0f},
        {5, 9000.0f, 5000.0f}, {1, -3.0f, 0.0f},  {1, 100.0f, 100.0f}, {11, 0.7f, 0.0f}, {12, 1.0f, 0.0f},
        {6, 2.0f, 1.0f},     {99, 1.0f, 0.0f},
    };
    for (const auto& c : cases) {
        // A new deck for each row, so that no earlier value carries over.
        ScratchDeck deck(sr);
        deck.set_param(c.id, c.value);
        EXPECT_FLOAT_EQ(deck.get_param(c.id), c.reads) << c.id << " " << c.value;
    }
    ScratchDeck deck(sr);
    deck.set_param(7, -80.0f);
    // The bottom of the range is stored as an infinite level, yet it reads back as -80 in the
    // table above.
    EXPECT_TRUE(std::isinf(deck.state().surface_db));
    const auto list = deck.parameters();
    ASSERT_EQ(list.size(), 13u);
    EXPECT_EQ(list[7].name, "Surface (dB)");
    EXPECT_EQ(list[5].max, 500.0);
    EXPECT_EQ(deck.name(), "ScratchDeck");
}

TEST(ScratchDeckEngine, SampleCommandsStopTheDeckAndHandTheOldSampleBack) {
    Deck d;
    const size_t chirp = d.deck.sample_frames();
    EXPECT_EQ(chirp, 48000u);
    EXPECT_EQ(d.deck.sample_name(), "(default chirp)");
    d.render(64, {Deck::on(60)});
    // 4000 interleaved values are 2000 frames. The test keeps its own pointer to recognise the
    // sample when it comes back.
    auto list = std::make_shared<const std::vector<float>>(4000, 0.1f);
    commands::EngineCommand set(cmd::SetScratchDeckSample{list, std::make_shared<const std::string>("loop"), 3});
    // set is read again after the move on purpose: the deck exchanges its old sample into the
    // message, so the sender releases it and not the rendering thread.
    d.deck.handle_command(std::move(set));
    EXPECT_FALSE(d.deck.playing());
    EXPECT_EQ(d.deck.sample_frames(), 2000u);
    EXPECT_EQ(d.deck.sample_name(), "loop");
    // The message now holds the chirp it replaced.
    ASSERT_TRUE(set.get_if<cmd::SetScratchDeckSample>()->sample);
    EXPECT_EQ(set.get_if<cmd::SetScratchDeckSample>()->sample->size(), 2 * chirp);

    d.render(64, {Deck::on(60)});
    commands::EngineCommand reset(cmd::ResetScratchDeckSample{3});
    d.deck.handle_command(std::move(reset));
    EXPECT_FALSE(d.deck.playing());
    EXPECT_EQ(d.deck.sample_frames(), chirp);
    EXPECT_EQ(d.deck.sample_name(), "(default chirp)");
    // The reset message has turned into a sample message that carries the replaced list, the same
    // object and not a copy.
    auto* carried = reset.get_if<cmd::SetScratchDeckSample>();
    ASSERT_TRUE(carried);
    EXPECT_EQ(carried->sample, list);
}

TEST(ScratchDeckEngine, ClearedSlotPlaysFlatAndTheHeldFrameDecays) {
    Deck d;
    // Slot 40 is held at the last slot, 11; wrapping round twelve would have hit slot 4.
    commands::EngineCommand clear(cmd::SetScratchDeckGesture{make_gesture_change(40, std::nullopt), 0});
    d.deck.handle_command(std::move(clear));
    EXPECT_FALSE(d.deck.state().slots[11]);
    EXPECT_FALSE(d.deck.compiled_slots()[11]);
    // The replaced gesture travels back in the message.
    auto* change = static_cast<GestureChange*>(clear.get_if<cmd::SetScratchDeckGesture>()->gesture.get());
    ASSERT_TRUE(change->gesture);
    EXPECT_EQ(change->gesture->name, "Drill");
    d.render(4800, {Deck::on(71)});
    // The flat gesture stays at q = 0, the middle of the window, which is frame 6000.
    EXPECT_DOUBLE_EQ(d.deck.position(), 0.25 * sr * 0.5);
    d.render(48000);
    // The index picks the left channel of the last frame. Standing still on one sample frame must
    // fade out and not leave a constant offset.
    EXPECT_LT(std::fabs(d.out[d.out.size() - 2]), 1e-4f);
}

TEST(ScratchDeckEngine, NotesPastTheBlockStartAfterItsLastFrame) {
    Deck d;
    // Offset 64 is one past the block's last frame, so the note starts without rendering anything.
    // Had the tuning of 12 semitones applied, the phase below would reach 0.4.
    d.render(64, {Deck::on(60, 64)}, {{64, 60, 2, 12.0f}});
    EXPECT_TRUE(d.deck.playing());
    EXPECT_EQ(d.deck.phase(), 0.0f);
    for (float v : d.out) EXPECT_EQ(v, 0.0f);
    d.render(4800);
    EXPECT_NEAR(d.deck.phase(), 0.2f, 1e-4f);  // the dropped tuning did not apply
}

TEST(ScratchDeckEngine, DefaultChirpSweepsUnderAHalfSine) {
    const auto chirp = default_chirp(sr);
    // One second of stereo: 48000 frames of two values.
    ASSERT_EQ(chirp.size(), 96000u);
    float peak = 0.0f;
    for (size_t j = 0; j < chirp.size() / 2; ++j) {
        EXPECT_EQ(chirp[2 * j], chirp[2 * j + 1]);
        peak = std::max(peak, std::fabs(chirp[2 * j]));
    }
    // The tolerance is there because the crest of the sweep need not fall exactly on a sample.
    EXPECT_NEAR(peak, 0.7f, 0.01f);
    EXPECT_EQ(chirp[0], 0.0f);
}

}  // namespace
}  // namespace plix::synths::scratch_deck
