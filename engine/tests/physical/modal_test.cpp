// The modal instrument on rendered buffers: pitch, partials at the table's ratios, decay times,
// the released voice's end, and its setter's clamps.
#include "synths/modal_synth/modal_synth.hpp"

#include "render.hpp"

#include <gtest/gtest.h>

namespace plix::synths::modal_synth {
namespace {

using physical_test::Timed;

TEST(ModalPitch, EveryNoteAtEveryRateIsInTune) {
    for (float sr : {44100.0f, 48000.0f, 96000.0f})
        for (int n : {36, 60, 69, 84}) {
            SCOPED_TRACE(testing::Message() << sr << " Hz, note " << n);
            // No setup events are passed, so this checks the tuning of the default settings.
            const double hz = physical_test::measured_pitch(uri, sr, n, physical_test::note_hz(n));
            EXPECT_NEAR(physical_test::cents(hz, physical_test::note_hz(n)), 0.0, 2.0);
        }
}

TEST(ModalSpectrum, PartialsSitAtTheTableRatiosWithTheStretch) {
    struct Case {
        uint8_t type;
        double inharm;
    };
    for (const Case c : {Case{0, 0.0}, {2, 0.3}, {3, 0.5}, {4, 0.0}}) {
        SCOPED_TRACE(testing::Message() << "type " << int(c.type) << ", inharm " << c.inharm);
        const float sr = 48000.0f;
        ModalSynth m(sr);
        // Hardness (id 0) goes to 1 because at 0 only the four lowest modes sound, and six are
        // measured below. The parameters precede the note, which is struck with them.
        const std::vector<Timed> t = {{0, Timed::Param, 3, double(c.type)}, {0, Timed::Param, 13, c.inharm},
                                      {0, Timed::Param, 0, 1.0}, {0, Timed::Param, 40, -12.0}, {0, Timed::Note, 48, 100}};
        const auto out = physical_test::left(physical_test::render(m, sr, 24000, t));
        const double f0 = physical_test::note_hz(48);
        for (size_t i = 0; i < 6; ++i) {
            // The stretch grows with the mode's index: at inharm 0.5, mode index 2 is raised by 1
            // + 2 x 0.01 x 0.5 = 1.01. Index 0 is never stretched, so the fundamental stays at the
            // note.
            const double want = mode_table(c.type).ratio[i] * (1.0 + static_cast<double>(i) * 0.01 * c.inharm) * f0;
            const double hz = physical_test::peak_frequency(out, sr, want, 5.0);
            // A relative error of 0.001 is about 1.7 cents.
            EXPECT_NEAR(hz / want, 1.0, 0.001) << "mode " << i + 1;
        }
    }
}

// Mode i falls 60 dB in table decay x Decay x (0.5 + 0.5 Damping); Damping 0 halves the time.
TEST(ModalDecay, EachModeFallsSixtyDecibelsInItsTime) {
    for (double damping : {0.0, 1.0}) {
        SCOPED_TRACE(damping);
        const float sr = 48000.0f;
        ModalSynth m(sr);
        const std::vector<Timed> t = {{0, Timed::Param, 10, damping}, {0, Timed::Param, 11, 1.0},
                                      {0, Timed::Param, 40, -12.0}, {0, Timed::Note, 57, 60}};
        const auto out = physical_test::left(physical_test::render(m, sr, 48000, t));
        for (size_t i = 0; i < 3; ++i) {
            // Damping 1 gives the table's full time and Damping 0 half of it, since Decay is set
            // to 1 above.
            const double tau = mode_table(0).decay[i] * (0.5 + 0.5 * damping);
            const double hz = mode_table(0).ratio[i] * physical_test::note_hz(57);
            const auto win = static_cast<size_t>(0.1 * sr);
            // A quarter of the 60 dB time should cost 15 dB, the figure the drop is divided by
            // below. Measuring a quarter keeps the later window well above silence.
            const auto gap = static_cast<size_t>(0.25 * tau * sr);
            const auto from = std::span<const float>(out).subspan(1000, win);
            // This window must end inside the 48000 frames: 1000 + gap + 4800 allows a decay time
            // up to about 3.5 s. A longer one in the table would need a longer render.
            const auto to = std::span<const float>(out).subspan(1000 + gap, win);
            const double drop = 20.0 * std::log10(physical_test::magnitude_at(from, sr, hz) / physical_test::magnitude_at(to, sr, hz));
            EXPECT_NEAR(drop / 15.0, 1.0, 0.02) << "mode " << i + 1;
        }
    }
}

TEST(ModalVoices, HardnessZeroKeepsTheFourLowestModes) {
    const float sr = 48000.0f;
    ModalSynth m(sr);
    const std::vector<Timed> t = {{0, Timed::Param, 0, 0.0}, {0, Timed::Note, 45, 100}};
    physical_test::render(m, sr, 64, t);
    // Comparing two booleans checks both directions: the first four modes must ring and all higher
    // ones must be silent.
    for (size_t i = 0; i < mode_count; ++i) EXPECT_EQ(m.voices()[0].modes[i].env > 0.0f, i < 4) << i;
}

TEST(ModalVoices, AReleasedVoiceEndsWithin4603Samples) {
    for (float sr : {44100.0f, 96000.0f}) {
        ModalSynth m(sr);
        // The long Decay keeps the voice from dying by itself, so that its end comes from the
        // release at frame 100.
        const std::vector<Timed> t = {{0, Timed::Param, 11, 10.0}, {0, Timed::Note, 60, 127}, {100, Timed::Note, 60, 0}};
        // This render stops 4602 frames after the note-off with the voice still active; two more
        // frames must end it. The same count holds at both rates, so the release is fixed in
        // samples, not in seconds.
        physical_test::render(m, sr, 100 + 4602, t, 1);
        EXPECT_TRUE(m.voices()[0].active);
        physical_test::render(m, sr, 2, {}, 1);
        EXPECT_FALSE(m.voices()[0].active) << sr;
    }
}

TEST(ModalParams, TypeIsClampedAndTruncatedAndUnknownIdsIgnored) {
    struct Case {
        float value;
        uint8_t type;
    };
    // Fractions are cut, not rounded (3.99 gives 3), values outside 0 to 255 go to the nearer end,
    // and NaN becomes 0.
    for (const Case c : {Case{2.7f, 2}, {-1, 0}, {300, 255}, {NAN, 0}, {3.99f, 3}}) {
        ModalSynth m(48000.0f);
        m.set_param(3, c.value);
        EXPECT_EQ(m.type(), c.type) << c.value;
    }
    ModalSynth m(48000.0f);
    const auto before = m.values();
    m.set_param(4, 1.0f);
    m.set_param(42, 1.0f);
    EXPECT_EQ(m.values(), before);
    m.set_param(40, -100.0f);
    // The gain is stored without a clamp, unlike the type.
    EXPECT_EQ(m.values()[GainDb], -100.0f);
    m.set_param(3, 2.0f);
    const auto saved = m.save_state().value();
    ASSERT_EQ(saved.size(), 48u);
    ModalSynth n(48000.0f);
    ASSERT_TRUE(n.load_state(saved).ok());
    EXPECT_EQ(n.values(), m.values());
    // The type is not part of the record: the saved instrument had type 2, yet the loading one
    // keeps its 0 while all values match.
    EXPECT_EQ(n.type(), 0);
    // One byte short of the 48 is refused.
    EXPECT_EQ(n.load_state(std::vector<uint8_t>(47)).error(), "parse");
}

}  // namespace
}  // namespace plix::synths::modal_synth
