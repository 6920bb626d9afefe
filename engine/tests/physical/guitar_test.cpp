// The guitar on rendered buffers: pitch over notes and rates, the decay time its "Decay" sets,
// its level limit and release.
#include "synths/guitar_synth/guitar_synth.hpp"

#include "render.hpp"

#include <gtest/gtest.h>

namespace plix::synths::guitar_synth {
namespace {

using physical_test::Timed;

TEST(GuitarPitch, EveryNoteAtEveryRateIsInTune) {
    // The dispersion all-pass at its strongest still leaves the fundamental at the note.
    for (double inharm : {0.1, 1.0})
        for (float sr : {44100.0f, 48000.0f, 96000.0f})
            for (int n : {36, 60, 69, 84}) {
                SCOPED_TRACE(testing::Message() << sr << " Hz, note " << n << ", inharmonicity " << inharm);
                // Applied at frame 0, before the pluck, so the string sounds with this setting
                // from the start.
                const std::vector<Timed> setup = {{0, Timed::Param, 10, inharm}};
                const double hz = physical_test::measured_pitch(uri, sr, n, physical_test::note_hz(n), setup);
                EXPECT_NEAR(physical_test::cents(hz, physical_test::note_hz(n)), 0.0, 2.0);
            }
}

// With Damping 0 the fundamental falls 60 dB in "Decay" seconds.
TEST(GuitarDecay, TheFundamentalFallsInDecaySeconds) {
    struct Case {
        int note;
        double decay;
    };
    // Over the one second measured below, these decays should give drops of 30 dB, about 17.1 dB
    // and 60 dB.
    for (const Case c : {Case{40, 2.0}, {60, 3.5}, {69, 1.0}}) {
        SCOPED_TRACE(c.note);
        const float sr = 48000.0f;
        GuitarSynth g(sr);
        const std::vector<Timed> t = {{0, Timed::Param, 11, 0.0}, {0, Timed::Param, 12, c.decay},
                                      {0, Timed::Note, static_cast<uint32_t>(c.note), 100}};
        // The later window runs from 1.2 s to 1.5 s, so 1.6 s of output is enough; moving the
        // windows later needs a longer render.
        const auto out = physical_test::left(physical_test::render(g, sr, static_cast<size_t>(1.6 * sr), t));
        const double f = physical_test::note_hz(c.note);
        const auto win = static_cast<size_t>(0.3 * sr);
        // Level of the fundamental alone, over 0.3 s from the given time, so that the faster or
        // slower decay of other partials does not enter the slope.
        auto level_db = [&](double at) {
            const auto from = static_cast<size_t>(at * sr);
            return 20.0 * std::log10(physical_test::magnitude_at(std::span<const float>(out).subspan(from, win), sr, f));
        };
        // The windows start 1 s apart, so 60 dB divided by the drop is the decay in seconds: a 30
        // dB drop gives 2 s. Starting at 0.2 s leaves out the pluck itself.
        const double measured = 60.0 * 1.0 / (level_db(0.2) - level_db(1.2));
        // The tolerance is relative: a Decay of 2 s accepts 1.7 s to 2.3 s.
        EXPECT_NEAR(measured / c.decay, 1.0, 0.15) << "measured " << measured << " s";
    }
}

TEST(GuitarLevel, LoudChordsStayWithinFullScaleAndReleaseEnds) {
    GuitarSynth g(48000.0f);
    std::vector<Timed> t = {{0, Timed::Param, 40, 12.0}};
    for (uint32_t k = 0; k < 16; ++k) t.push_back({k, Timed::Note, 40 + 2 * k, 127});
    // Velocity 0 serves as note-off. All sixteen notes are let go at frame 24000, and the render
    // goes on for four more seconds so that each voice can end.
    for (uint32_t k = 0; k < 16; ++k) t.push_back({24000, Timed::Note, 40 + 2 * k, 0});
    const auto out = physical_test::render(g, 48000.0f, 24000 + 4 * 48000, t);
    EXPECT_LE(physical_test::peak_level(out), 1.0f);
    for (size_t i = 0; i < out.size(); i += 2) ASSERT_EQ(out[i], out[i + 1]);
    for (const auto& v : g.voices()) EXPECT_FALSE(v.active);
}

TEST(GuitarParams, ClampsAndRawStateInStorageOrder) {
    GuitarSynth g(48000.0f);
    // Pickup and pluck position are clamped by the setter, to at most 0.95 and at least 0.02.
    // Decay keeps 99 untouched, so the code reading it cannot rely on a range.
    g.set_param(14, 2.0f);
    g.set_param(0, 0.0f);
    g.set_param(12, 99.0f);
    EXPECT_EQ(g.values()[Pickup], 0.95f);
    EXPECT_EQ(g.values()[PluckPos], 0.02f);
    EXPECT_EQ(g.values()[Decay], 99.0f);
    const auto saved = g.save_state().value();
    ASSERT_EQ(saved.size(), 52u);
    GuitarSynth h(48000.0f);
    ASSERT_TRUE(h.load_state(saved).ok());
    EXPECT_EQ(h.values(), g.values());
    // Position in the parameter list is not the id: Pickup is entry 7 but is set through id 14.
    EXPECT_EQ(h.parameters()[7].name, "Pickup");
}

}  // namespace
}  // namespace plix::synths::guitar_synth
