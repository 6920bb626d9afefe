// The harp on rendered buffers: pitch, level, the re-pluck that keeps a ringing string, and its
// body's modes.
#include "synths/harp_synth/harp_synth.hpp"

#include "render.hpp"

#include <gtest/gtest.h>

namespace plix::synths::harp_synth {
namespace {

using physical_test::Timed;

TEST(HarpPitch, EveryNoteAtEveryRateIsInTune) {
    for (float sr : {44100.0f, 48000.0f, 96000.0f})
        for (int n : {36, 60, 69, 84}) {
            SCOPED_TRACE(testing::Message() << sr << " Hz, note " << n);
            const double hz = physical_test::measured_pitch(uri, sr, n, physical_test::note_hz(n));
            EXPECT_NEAR(physical_test::cents(hz, physical_test::note_hz(n)), 0.0, 2.0);
        }
}

TEST(HarpLevel, ThirtyTwoLoudStringsStayWithinFullScale) {
    HarpSynth h(48000.0f);
    std::vector<Timed> t = {{0, Timed::Param, 40, 12.0}};
    for (uint32_t k = 0; k < 32; ++k) t.push_back({k, Timed::Note, 30 + 2 * k, 127});
    const auto out = physical_test::render(h, 48000.0f, 24000, t);
    EXPECT_LE(physical_test::peak_level(out), 1.0f);
    EXPECT_GT(physical_test::peak_level(out), 0.5f);
    for (size_t i = 0; i < out.size(); i += 2) ASSERT_EQ(out[i], out[i + 1]);
}

// Plucking a ringing string again adds the burst to its vibration instead of clearing it, and
// the loop's feedback comes back in over 64 frames.
TEST(HarpVoices, ARepluckKeepsTheRingingString) {
    HarpSynth ringing(48000.0f);
    std::vector<Timed> t;
    for (uint32_t k = 0; k < 32; ++k) t.push_back({0, Timed::Note, 40 + k, 100});
    t.push_back({4800, Timed::Note, 90, 100});  // the 33rd note lands on voice 0 while it rings
    physical_test::render(ringing, 48000.0f, 4801, t, 4801);
    const HarpVoice& v = ringing.voices()[0];
    EXPECT_EQ(v.note, 90);
    EXPECT_FLOAT_EQ(v.feedback_ramp, 1.0f / 64.0f);
    HarpSynth fresh(48000.0f);
    const std::vector<Timed> one = {{0, Timed::Note, 90, 100}};
    physical_test::render(fresh, 48000.0f, 1, one, 1);
    const HarpVoice& w = fresh.voices()[0];
    // The fresh line holds only the burst; the re-plucked one also the old note, further back.
    double old_energy = 0.0, fresh_energy = 0.0;
    for (size_t k = 200; k < 1200; ++k) {
        old_energy += std::fabs(v.string.at_delay(k));
        fresh_energy += std::fabs(w.string.at_delay(k));
    }
    EXPECT_EQ(fresh_energy, 0.0);
    EXPECT_GT(old_energy, 1.0);
    physical_test::render(ringing, 48000.0f, 63, {}, 63);
    EXPECT_FLOAT_EQ(ringing.voices()[0].feedback_ramp, 1.0f);
}

TEST(HarpBody, ModesFollowBodySize) {
    struct Case {
        double size;
        std::array<float, 6> freq;
    };
    for (const Case& c : {Case{0.0, {280, 530, 1100, 2500, 3500, 5000}}, {1.0, {110, 230, 500, 900, 1500, 2500}}}) {
        HarpSynth h(48000.0f);
        const std::vector<Timed> t = {{0, Timed::Param, 20, c.size}};
        physical_test::render(h, 48000.0f, 64, t);
        for (size_t k = 0; k < 6; ++k) EXPECT_FLOAT_EQ(h.body().modes[k].freq, c.freq[k]);
        // Each mode alone, as the harp set it up: its impulse response peaks at its frequency.
        for (size_t k = 0; k < 6; ++k) {
            SCOPED_TRACE(testing::Message() << "size " << c.size << ", mode " << k);
            dsp::waveguide::BodyResonator alone = h.body();
            alone.reset();
            for (size_t j = 0; j < 6; ++j) alone.modes[j].gain = j == k ? 1.0f : 0.0f;
            alone.mix = 1.0f;
            std::vector<float> out(48000);
            for (size_t i = 0; i < out.size(); ++i) out[i] = alone.band_sum(i == 0 ? 1.0f : 0.0f);
            const double hz = physical_test::peak_frequency(out, 48000.0, c.freq[k], 80.0);
            EXPECT_NEAR(hz / c.freq[k], 1.0, 0.03);
        }
    }
}

}  // namespace
}  // namespace plix::synths::harp_synth
