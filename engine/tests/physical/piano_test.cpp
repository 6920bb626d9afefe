// The piano on rendered buffers: tuning over notes, rates, "A4 Freq" and "Stretch"; the decay
// its loss rule promises; its 85-byte record; the pedals and the sympathetic strings.
#include "synths/piano/piano_synth.hpp"
#include "synths/piano/piano_voice.hpp"

#include "render.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace plix::synths::piano {
namespace {

using physical_test::Timed;

double expected_hz(int note, double a4, double stretch) {
    const double e = (note - 69) / 12.0;
    // The sign is taken out before the power, since std::pow of a negative base with exponent 1.5
    // gives NaN.
    const double semis = note - 69 + (e > 0 ? 1 : e < 0 ? -1 : 0) * std::pow(std::fabs(e), 1.5) * stretch * 0.01;
    return a4 * std::exp2(semis / 12.0);
}

TEST(PianoPitch, EveryNoteAtEveryRateFollowsTheTuning) {
    struct Tuning {
        double a4, stretch;
    };
    for (const Tuning tuning : {Tuning{440, 1}, {442, 2}, {432, 0}})
        for (float sr : {44100.0f, 48000.0f, 96000.0f})
            for (int n : {36, 60, 69, 84}) {
                // The two other tunings run at 48 kHz only, which makes 20 renders instead of 36.
                if (tuning.a4 != 440 && sr != 48000.0f) continue;
                SCOPED_TRACE(testing::Message() << sr << " Hz, note " << n << ", A4 " << tuning.a4 << ", stretch "
                                                << tuning.stretch);
                // Unison detune off: three strings a few cents apart beat, and the spectrum's peak
                // wanders around their centre with the window.
                const std::vector<Timed> setup = {{0, Timed::Param, 30, tuning.a4}, {0, Timed::Param, 31, tuning.stretch},
                                                  {0, Timed::Param, 13, 0.0}};
                const double want = expected_hz(n, tuning.a4, tuning.stretch);
                // The expected frequency includes the tuning and stretch, so the search centres on
                // the stretched note rather than on the equal-tempered one.
                const double hz = physical_test::measured_pitch(uri, sr, n, want, setup);
                EXPECT_NEAR(physical_test::cents(hz, want), 0.0, 2.0);
            }
}

// The fundamental of A4 falls 60 dB in the loss rule's T' (unison detune off, so that the three
// strings do not beat; a short "Decay Time", so that 3 s show a clear slope).
TEST(PianoDecay, TheFundamentalOfA4FallsInTheLossRulesTime) {
    const float sr = 48000.0f;
    PianoSynth piano(sr);
    const std::vector<Timed> t = {{0, Timed::Param, 13, 0.0}, {0, Timed::Param, 12, 1.0}, {0, Timed::Note, 69, 100}};
    const auto out = physical_test::left(physical_test::render(piano, sr, static_cast<size_t>(4.2 * sr), t));
    // Taken from the piano's own tuning, so that the level is probed where the string really
    // sounds.
    const float f = tuned_frequency(piano.params(), 69);
    // The decay setting shrinks towards the treble: for note 69 the factor is 1.35 - 1.05 x 69 /
    // 127, about 0.78, so a setting of 1 s becomes 0.78 s and the clamp does not act.
    const float decay = std::clamp(1.0f * (1.35f - 1.05f * 69.0f / 127.0f), 0.1f, 40.0f);
    // The expected time comes from the loss rule itself, so a change to that rule moves the target
    // along; what is tested is that the rendered string obeys it.
    const double t_prime = dsp::waveguide::piano_loss(f, 0.25f, decay, 69, sr).decay_seconds;
    const size_t win = static_cast<size_t>(0.4 * sr);
    auto level_db = [&](double at) {
        const auto start = static_cast<size_t>(at * sr);
        return 20.0 * std::log10(physical_test::magnitude_at(std::span<const float>(out).subspan(start, win), sr, f));
    };
    const double drop = level_db(0.5) - level_db(3.7);
    // The windows start 3.2 s apart: a drop of 96 dB, for example, means 60 x 3.2 / 96 = 2 s. The
    // last one ends at 4.1 s, inside the 4.2 s rendered.
    const double measured = 60.0 * 3.2 / drop;
    EXPECT_NEAR(measured / t_prime, 1.0, 0.2) << "T' " << t_prime << " s, measured " << measured << " s";
}

TEST(PianoState, EightyFiveBytesRoundTripAndShorterFails) {
    PianoSynth a(48000.0f);
    auto fresh = a.save_state();
    ASSERT_TRUE(fresh.ok());
    ASSERT_EQ(fresh.value().size(), 85u);
    // Pins a position in the record. A round trip alone would not notice if saving and loading
    // were both reordered in the same way, though older states would then load wrongly.
    EXPECT_EQ(fresh.value()[72], 32);
    a.set_param(12, 3.25f);
    a.set_param(42, 5.0f);
    a.set_param(30, 451.5f);
    auto saved = a.save_state().value();
    PianoSynth b(48000.0f);
    ASSERT_TRUE(b.load_state(saved).ok());
    // Saving again and comparing bytes covers the whole record, not just the three parameters
    // changed above.
    EXPECT_EQ(b.save_state().value(), saved);
    EXPECT_EQ(b.params().polyphony, 5);
    std::vector<uint8_t> short_state(saved.begin(), saved.end() - 1);
    const Status st = b.load_state(short_state);
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), "Failed to parse PianoSynthState");
    EXPECT_FALSE(PianoSynth::prepare(short_state).ok());
    // Decoding with prepare and then adopting must end in the same state as load_state does
    // directly.
    auto prepared = PianoSynth::prepare(saved);
    ASSERT_TRUE(prepared.ok());
    PianoSynth c(48000.0f);
    ASSERT_TRUE(c.adopt_state(prepared.value()));
    EXPECT_EQ(c.save_state().value(), saved);
}

TEST(PianoParams, SetterClampsAndRounds) {
    struct Case {
        uint32_t id;
        float value;
        float stored;
    };
    // Polyphony is rounded (7.5 gives 8) and kept within 1 to 32. The other cases cross one limit
    // each, apart from 470 for A4, which is in range and must be kept.
    for (const Case c : {Case{42, 7.5f, 8}, {42, 100, 32}, {42, 0, 1}, {25, 20000, 16000}, {25, 10, 50},
                         {2, 0.9f, 0.5f}, {12, 30, 25}, {40, -40, -24}, {30, 470, 470}}) {
        SCOPED_TRACE(testing::Message() << c.id << " = " << c.value);
        PianoSynth p(48000.0f);
        p.set_param(c.id, c.value);
        const PianoParams& s = p.params();
        // Picks the field that belongs to the id. Anything not listed falls through to a4_freq, so
        // a case with a new id needs its own branch here.
        const float got = c.id == 42 ? s.polyphony : c.id == 25 ? s.lp_cutoff : c.id == 2 ? s.strike_pos
                          : c.id == 12 ? s.decay_time : c.id == 40 ? s.gain_db : s.a4_freq;
        EXPECT_EQ(got, c.stored);
    }
}

TEST(PianoVoices, OneVoiceFadesTheHeldNoteBeforeTheNext) {
    PianoSynth p(48000.0f);
    // Polyphony is 1, so the note at frame 1000 has to take the voice that still sounds note 60.
    const std::vector<Timed> t = {{0, Timed::Param, 42, 1}, {0, Timed::Note, 60, 100}, {1000, Timed::Note, 64, 100}};
    physical_test::render(p, 48000.0f, 1000 + 64, t, 64);
    // At 64 frames after the second note-on, the voice is still fading and still reports the old
    // note.
    EXPECT_TRUE(p.voices()[0].fading);
    EXPECT_EQ(p.voices()[0].note, 60);
    physical_test::render(p, 48000.0f, 64, {}, 64);
    physical_test::render(p, 48000.0f, 64, {}, 64);
    // Another 128 frames later the fade is over and the waiting note plays in the same slot; voice
    // 1 was never used, so the limit of one held throughout.
    EXPECT_FALSE(p.voices()[0].fading);
    EXPECT_EQ(p.voices()[0].note, 64);
    EXPECT_FALSE(p.voices()[1].active);
}

TEST(PianoPedals, SustainHoldsPastNoteOffAndItsReleaseFadesTheBank) {
    PianoSynth p(48000.0f);
    // The pedal goes down before the note, and the key comes up at frame 256 while the pedal is
    // still held.
    const std::vector<Timed> t = {{0, Timed::Cc, 64, 127}, {0, Timed::Note, 60, 100}, {256, Timed::Note, 60, 0}};
    physical_test::render(p, 48000.0f, 4800, t);
    EXPECT_TRUE(p.voices()[0].active);
    // The note-off is only remembered, as pedal_held; the release waits for the pedal.
    EXPECT_FALSE(p.voices()[0].releasing);
    EXPECT_TRUE(p.voices()[0].pedal_held);
    size_t ringing = 0;
    for (const auto& s : p.bank()) ringing += s.active;
    EXPECT_EQ(ringing, 4u);  // 72, 79, 84 and 48
    const std::vector<Timed> up = {{0, Timed::Cc, 64, 0}};
    // The bank's fade lasts 128 frames. After 127 the opened strings are still active, and the
    // single frame rendered afterwards ends them.
    physical_test::render(p, 48000.0f, 127, up, 127);
    EXPECT_TRUE(p.voices()[0].releasing);
    // Strings that were never opened have note 0, so this expects exactly the opened ones to be
    // still active.
    for (const auto& s : p.bank()) EXPECT_EQ(s.active, s.note != 0);
    physical_test::render(p, 48000.0f, 1, {}, 1);
    for (const auto& s : p.bank()) EXPECT_FALSE(s.active);
}

// Sostenuto holds only the keys that were down when it went down.
TEST(PianoPedals, SostenutoHoldsTheKeysDownWhenItWentDown) {
    PianoSynth p(48000.0f);
    // Note 60 is down when the pedal is pressed at frame 64; note 64 follows at 128. Both keys are
    // let go with the pedal still down, so only the order of pressing separates them.
    const std::vector<Timed> t = {{0, Timed::Note, 60, 100}, {64, Timed::Cc, 66, 127}, {128, Timed::Note, 64, 100},
                                  {192, Timed::Note, 60, 0}, {256, Timed::Note, 64, 0}};
    physical_test::render(p, 48000.0f, 320, t, 64);
    EXPECT_TRUE(p.voices()[0].pedal_held);
    EXPECT_FALSE(p.voices()[0].releasing);
    EXPECT_TRUE(p.voices()[1].releasing);
    const std::vector<Timed> up = {{0, Timed::Cc, 66, 0}};
    physical_test::render(p, 48000.0f, 64, up, 64);
    // Lifting the pedal passes on the note-off that was held back, and clears the mark.
    EXPECT_TRUE(p.voices()[0].releasing);
    EXPECT_FALSE(p.voices()[0].pedal_held);
}

TEST(PianoPedals, SympatheticStringsStayOnTheKeyboard) {
    struct Case {
        uint8_t note;
        std::vector<int> opened;
    };
    // The strings lie 12, 19 and 24 semitones above the note and 12 below, dropped when outside
    // keys 21 to 108. Note 90 loses 109 and 114 and keeps 102 and 78; note 21 loses 9.
    for (const Case& c : {Case{30, {42, 49, 54}}, {60, {72, 79, 84, 48}}, {90, {102, 78}}, {100, {88}}, {21, {33, 40, 45}}}) {
        SCOPED_TRACE(int(c.note));
        PianoSynth p(48000.0f);
        const std::vector<Timed> t = {{0, Timed::Cc, 64, 127}, {0, Timed::Note, c.note, 100}};
        physical_test::render(p, 48000.0f, 64, t);
        std::vector<int> got;
        for (const auto& s : p.bank())
            if (s.active) got.push_back(s.note);
        // The vectors are compared in bank order, so the sequence in which strings are opened
        // counts too.
        EXPECT_EQ(got, c.opened);
    }
}

TEST(PianoLevel, EqualChannelsAndAllNotesOffReleases) {
    PianoSynth p(48000.0f);
    std::vector<Timed> t;
    for (uint32_t k = 0; k < 8; ++k) t.push_back({0, Timed::Note, 40 + 5 * k, 127});
    // Controller 123 is All Notes Off. It needs no note-offs: a voice may be inactive or releasing
    // afterwards, but not held.
    t.push_back({9000, Timed::Cc, 123, 0});
    const auto out = physical_test::render(p, 48000.0f, 9600, t);
    for (size_t i = 0; i < out.size(); i += 2) ASSERT_EQ(out[i], out[i + 1]);
    EXPECT_GT(physical_test::peak_level(out), 0.05f);
    for (const auto& v : p.voices()) EXPECT_TRUE(!v.active || v.releasing);
}

// A voice renders stretches of frames with its three strings side by side: bit for bit what a
// frame at a time gives, through the hammer blow, a release with its heavier damping, a note that
// steals the voice while it sounds, and the end of the release.
TEST(PianoVoices, RenderedStretchesMatchFrameByFrameTicks) {
    for (const int note : {33, 69, 96}) {
        SCOPED_TRACE(note);
        PianoParams p;
        PianoVoice by_frame, by_stretch;
        const float f = 440.0f * std::exp2((note - 69) / 12.0f);
        // Both voices get identical calls throughout; any difference in the output then comes from
        // the way the frames are rendered.
        by_frame.start(static_cast<uint8_t>(note), 100, p, f, 48000.0f);
        by_stretch.start(static_cast<uint8_t>(note), 100, p, f, 48000.0f);
        std::vector<float> want, got;
        // Stretch lengths that straddle the internal runs and the flush period of 32 frames.
        const std::array<size_t, 6> stretches = {1, 37, 64, 200, 511, 3};
        // Plays the same frames through both voices. The stretch list restarts at 1 with each call
        // and sums to 816, so 24000 frames take 29 rounds plus 1, 37, 64, 200 and a last piece cut
        // to 34.
        auto play = [&](size_t frames) {
            size_t done = 0, k = 0;
            while (done < frames) {
                const size_t n = std::min(stretches[k++ % stretches.size()], frames - done);
                std::vector<float> out(n);
                by_stretch.render(p, out.data(), n);
                got.insert(got.end(), out.begin(), out.end());
                for (size_t i = 0; i < n; ++i) want.push_back(by_frame.tick(p));
                done += n;
            }
        };
        play(24000);
        by_frame.release(p.rel_damping);
        by_stretch.release(p.rel_damping);
        play(6000);
        // Started without clearing the voice first, so whatever state a running release leaves
        // behind has to match as well.
        by_frame.start(60, 90, p, 261.6f, 48000.0f);
        by_stretch.start(60, 90, p, 261.6f, 48000.0f);
        play(9000);
        by_frame.release(p.rel_damping);
        by_stretch.release(p.rel_damping);
        // Long enough for the release to run out, which checks that both ways end the voice at the
        // same frame.
        play(48000);
        ASSERT_EQ(got.size(), want.size());
        size_t differ = 0;
        // Comparing bytes is stricter than ==, which treats 0.0 and -0.0 as equal. Counting the
        // differences gives one failure instead of thousands.
        for (size_t i = 0; i < got.size(); ++i) differ += std::memcmp(&got[i], &want[i], sizeof(float)) != 0 ? 1 : 0;
        EXPECT_EQ(differ, 0u);
        // Equal flags and ages show that the voices also agree in state after the last sample.
        EXPECT_EQ(by_stretch.active, by_frame.active);
        EXPECT_EQ(by_stretch.age, by_frame.age);
        // Two silent voices would match as well, so the first note must be audible.
        EXPECT_GT(*std::max_element(want.begin(), want.begin() + 24000), 0.01f);
    }
}

}  // namespace
}  // namespace plix::synths::piano
