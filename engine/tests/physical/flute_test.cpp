// The flute on rendered buffers: pitch over notes and rates, a pitch that holds while the
// vibrato moves the breath, its output stage and its setters.
#include "synths/flute_synth/flute_synth.hpp"

#include "render.hpp"

#include <gtest/gtest.h>

namespace plix::synths::flute_synth {
namespace {

using physical_test::Timed;

TEST(FlutePitch, EveryNoteAtEveryRateIsInTune) {
    // Set at frame 0, so the vibrato is already off when the measured note begins.
    const std::vector<Timed> no_vibrato = {{0, Timed::Param, 31, 0.0}};
    for (float sr : {44100.0f, 48000.0f, 96000.0f})
        for (int n : {36, 60, 69, 84}) {
            SCOPED_TRACE(testing::Message() << sr << " Hz, note " << n);
            const double hz = physical_test::measured_pitch(uri, sr, n, physical_test::note_hz(n), no_vibrato, 1.5);
            // Five cents is a ratio of about 1.0029, or some 1.3 Hz at note 69.
            EXPECT_NEAR(physical_test::cents(hz, physical_test::note_hz(n)), 0.0, 5.0);
        }
}

// The vibrato moves the breath: the level swings, the pitch stays.
TEST(FlutePitch, TheVibratoMovesTheBreathAndNotThePitch) {
    const float sr = 48000.0f;
    FluteSynth flute(sr);
    // Both events share frame 0; the parameter comes first in the list so that the note sounds
    // with full vibrato from its start.
    const std::vector<Timed> t = {{0, Timed::Param, 31, 100.0}, {0, Timed::Note, 67, 100}};
    const auto out = physical_test::left(physical_test::render(flute, sr, static_cast<size_t>(2.5 * sr), t));
    const double f = physical_test::note_hz(67);
    const auto win = static_cast<size_t>(0.2 * sr);
    double lowest = 1e9, highest = -1e9, quiet = 1e9, loud = 0.0;
    // Windows of 0.2 s (9600 frames) start every 0.1 s, so neighbours overlap by half. Starting at
    // 0.8 s skips the note's onset, and the loop bound keeps each subspan inside the 2.5 s buffer.
    for (double at = 0.8; at + 0.2 <= 2.5; at += 0.1) {
        const auto part = std::span<const float>(out).subspan(static_cast<size_t>(at * sr), win);
        const double c = physical_test::cents(physical_test::peak_frequency(part, sr, f), f);
        lowest = std::min(lowest, c), highest = std::max(highest, c);
        // The level uses just the first 1200 frames (25 ms) of the window. An RMS over the full
        // 0.2 s would average much of the swing away.
        const double level = physical_test::rms(part.subspan(0, win / 8));
        quiet = std::min(quiet, level), loud = std::max(loud, level);
    }
    // Only the spread is limited here; a constant offset from the note would pass, and is the
    // business of the pitch test.
    EXPECT_LT(highest - lowest, 2.0) << lowest << " .. " << highest;
    EXPECT_GT(loud / quiet, 1.001);
}

// tanh in single precision rounds to 1 for large sums; it never goes past.
TEST(FluteLevel, TanhKeepsEqualChannelsWithinFullScale) {
    FluteSynth flute(48000.0f);
    std::vector<Timed> t = {{0, Timed::Param, 40, 12.0}};
    for (uint32_t k = 0; k < 12; ++k) t.push_back({0, Timed::Note, 50 + 3 * k, 127});
    const auto out = physical_test::render(flute, 48000.0f, 24000, t);
    EXPECT_LE(physical_test::peak_level(out), 1.0f);
    // The lower bound keeps a silent render from passing the limit above.
    EXPECT_GT(physical_test::peak_level(out), 0.3f);
    for (size_t i = 0; i < out.size(); i += 2) ASSERT_EQ(out[i], out[i + 1]);
}

TEST(FluteParams, StoresEveryValueUnclampedAndIgnoresOtherIds) {
    FluteSynth flute(48000.0f);
    const auto before = flute.values();
    // None of these ids may change a stored value, hence the comparison with the whole array taken
    // before.
    for (uint32_t id : {3u, 13u, 29u, 32u, 42u}) flute.set_param(id, 7.0f);
    EXPECT_EQ(flute.values(), before);
    flute.set_param(30, 50.0f);
    flute.set_param(2, 3.0f);
    EXPECT_EQ(flute.values()[VibRate], 50.0f);
    EXPECT_EQ(flute.values()[Noise], 3.0f);
    // get_param answers 0 although 50 is stored, so stored values have to be read through
    // values().
    EXPECT_EQ(flute.get_param(30), 0.0f);
    const std::vector<Timed> t = {{0, Timed::Note, 60, 100}};
    // The limits apply in the voice, not in the setter: after this render the voice holds 0.5 and
    // 12, while the stored 3 and 50 go into the saved state as they are.
    physical_test::render(flute, 48000.0f, 64, t);
    EXPECT_EQ(flute.voices()[0].noise_amt, 0.5f);
    EXPECT_EQ(flute.voices()[0].vib_rate, 12.0f);
    const auto saved = flute.save_state().value();
    FluteSynth other(48000.0f);
    ASSERT_TRUE(other.load_state(saved).ok());
    EXPECT_EQ(other.values(), flute.values());
    EXPECT_EQ(other.load_state(std::vector<uint8_t>(saved.begin(), saved.end() - 1)).error(), "parse");
}

}  // namespace
}  // namespace plix::synths::flute_synth
