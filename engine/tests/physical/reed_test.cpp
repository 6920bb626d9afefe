// The reed on rendered buffers: pitch for both bores, stereo output, mono legato, the steal that
// a note-off cancels, and its JSON state with the older raw layout.
#include "synths/reed_synth/reed_synth.hpp"

#include "render.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <string>

namespace plix::synths::reed_synth {
namespace {

using physical_test::Timed;

// Each of the 24 combinations must land within 5 cents. The trace names the rate, note and bore of
// one that fails.
TEST(ReedPitch, EveryNoteAtEveryRateIsInTuneOnBothBores) {
    for (double bore : {0.0, 1.0})
        for (float sr : {44100.0f, 48000.0f, 96000.0f})
            for (int n : {36, 60, 69, 84}) {
                SCOPED_TRACE(testing::Message() << sr << " Hz, note " << n << ", bore " << bore);
                const std::vector<Timed> setup = {{0, Timed::Param, 31, 0.0}, {0, Timed::Param, 14, bore}};
                // The peak search reaches only about 60 cents either side of the expected pitch,
                // so a note further off reads as a wrong value near that edge and still fails. The
                // first 0.1 s is skipped, leaving 1.4 s to analyse.
                const double hz = physical_test::measured_pitch(uri, sr, n, physical_test::note_hz(n), setup, 1.5);
                EXPECT_NEAR(physical_test::cents(hz, physical_test::note_hz(n)), 0.0, 5.0);
            }
}

TEST(ReedLevel, StereoOutputStaysBelowFullScale) {
    ReedSynth loud(48000.0f);
    std::vector<Timed> t = {{0, Timed::Param, 40, 12.0}, {0, Timed::Param, 3, 1.0}};
    // Keys 45 to 78 in steps of three start one frame apart, so all twelve fall inside the first
    // 512-frame block.
    for (uint32_t k = 0; k < 12; ++k) t.push_back({k, Timed::Note, 45 + 3 * k, 127});
    const auto out = physical_test::render(loud, 48000.0f, 48000, t);
    EXPECT_LT(physical_test::peak_level(out), 1.0f);
    EXPECT_GT(physical_test::peak_level(out), 0.5f);
    size_t differ = 0;
    // Samples are interleaved, so i is the left channel and i + 1 the right. Of 48000 frames, more
    // than 24000 must differ between the two.
    for (size_t i = 0; i < out.size(); i += 2) differ += out[i] != out[i + 1];
    EXPECT_GT(differ, out.size() / 4);
}

// Mono legato: each step is (key, velocity or 0 for off) and what the one voice plays after it.
TEST(ReedVoices, MonoLegatoFollowsTheHeldNotes) {
    struct Step {
        uint8_t key, velocity;
        bool sounding;
        uint8_t playing;
        bool fresh_attack;
    };
    ReedSynth reed(48000.0f);
    reed.set_param(16, 1.0f);
    const std::vector<Step> steps = {
        {60, 100, true, 60, true},   // C starts the voice
        {64, 100, true, 64, false},  // E legato on the same voice
        {64, 0, true, 60, false},    // back to the held C, no new attack
        {60, 0, false, 60, false},   // the last key lets go
    };
    // One instance runs through all the steps, so keys held in one render are still held in the
    // next. The order of the steps matters.
    for (const Step& s : steps) {
        SCOPED_TRACE(testing::Message() << int(s.key) << "/" << int(s.velocity));
        const std::vector<Timed> t = {{0, Timed::Note, s.key, double(s.velocity)}};
        physical_test::render(reed, 48000.0f, 2400, t);
        const ReedVoice& v = reed.voices()[0];
        EXPECT_EQ(v.active && !v.releasing, s.sounding);
        EXPECT_EQ(v.note, s.playing);
        EXPECT_FALSE(reed.voices()[1].active);
        // A voice started in this step is at most 2400 frames old, the length of one render. One
        // carried over by legato is older, about 4800 after the second step. After the last key
        // lets go, the age is not checked.
        if (s.sounding) EXPECT_EQ(v.age <= 2400, s.fresh_attack);
    }
    // A seventeenth held key pushes the first one out of the stack.
    ReedSynth stack(48000.0f);
    stack.set_param(16, 1.0f);
    std::vector<Timed> keys;
    // Keys 40 to 56 arrive on frames 0 to 16, all within the 64-frame render, and none is
    // released.
    for (uint32_t k = 0; k < 17; ++k) keys.push_back({k, Timed::Note, 40 + k, 100});
    physical_test::render(stack, 48000.0f, 64, keys);
    EXPECT_EQ(stack.held_count(), 16u);
    // Controller 123 is MIDI's All Notes Off, which must empty the stack without a note-off for
    // each key.
    const std::vector<Timed> all_off = {{0, Timed::Cc, 123, 0}};
    physical_test::render(stack, 48000.0f, 64, all_off);
    EXPECT_EQ(stack.held_count(), 0u);
}

TEST(ReedVoices, ANoteOffCancelsTheNoteWaitingForAStolenVoice) {
    ReedSynth reed(48000.0f);
    std::vector<Timed> t;
    // Twelve notes on frame 0 take every voice, so the one at frame 1000 has to steal.
    for (uint32_t k = 0; k < 12; ++k) t.push_back({0, Timed::Note, 50 + k, 100});
    t.push_back({1000, Timed::Note, 90, 100});
    // The note-off follows 50 frames later, about 1 ms, while the stolen voice is still fading and
    // note 90 has not begun.
    t.push_back({1050, Timed::Note, 90, 0});
    physical_test::render(reed, 48000.0f, 4000, t);
    size_t active = 0;
    for (const auto& v : reed.voices()) {
        EXPECT_FALSE(v.active && v.note == 90);
        active += v.active;
    }
    // Twelve voices less the stolen one: it ends, and the cancelled note does not take its place.
    EXPECT_EQ(active, 11u);
}

TEST(ReedParams, SetterClampsAndIgnoresNonFiniteValues) {
    ReedSynth reed(48000.0f);
    // set_param takes parameter ids, while values() is indexed by the enum: id 15 is read back at
    // Attack, 3 at Pressure and 22 at BodyResonance. Zero rises to the lower limit 0.003, 5 falls
    // to the upper limit 0.7, NaN leaves the default 0.6, and the unknown id 99 is ignored.
    reed.set_param(15, 0.0f);
    reed.set_param(3, NAN);
    reed.set_param(22, 5.0f);
    reed.set_param(99, 1.0f);
    EXPECT_EQ(reed.values()[Attack], 0.003f);
    EXPECT_EQ(reed.values()[Pressure], 0.6f);
    EXPECT_EQ(reed.values()[BodyResonance], 0.7f);
    EXPECT_EQ(reed.parameters().size(), 20u);
}

std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(ReedState, KeyOrderDefaultsAndTheOlderRawLayout) {
    ReedSynth fresh(48000.0f);
    const auto saved = fresh.save_state().value();
    const std::string text(saved.begin(), saved.end());
    // Finding the text at position 0 makes this a prefix check, which fixes the order of the first
    // keys.
    EXPECT_EQ(text.rfind(R"({"stiffness":0.5,"embouchure":0.5,"breath_noise":0.08,)", 0), 0u) << text;
    EXPECT_NE(text.find(R"("velocity_curve":1.5,"bore_shape":0.0,)"), std::string::npos) << text;
    EXPECT_EQ(text.substr(text.size() - 16), R"("vib_delay":0.3})");
    ReedSynth back(48000.0f);
    // Moves stiffness off its default of 0.5, so the comparison passes only if loading really
    // overwrites it.
    back.set_param(0, 0.9f);
    ASSERT_TRUE(back.load_state(saved).ok());
    EXPECT_EQ(back.values(), fresh.values());

    const std::string thirteen =
        R"({"stiffness":0.1,"embouchure":0.2,"breath_noise":0.3,"pressure":0.4,"damping":0.5,"decay_time":2,)"
        R"("release_damping":0.6,"register":0.7,"body_size":0.8,"body_brightness":0.9,"body_resonance":0.25,)"
        R"("gain_db":-3,"velocity_curve":2})";
    ReedSynth r(48000.0f);
    ASSERT_TRUE(r.load_state(bytes(thirteen)).ok());
    EXPECT_EQ(r.values()[Stiffness], 0.1f);
    EXPECT_EQ(r.values()[VelocityCurve], 2.0f);
    const ReedParams d = default_params();
    // The thirteen-key record stops at velocity_curve. Everything from BoreShape on is absent from
    // it and must take its default.
    for (size_t i = BoreShape; i < param_count; ++i) EXPECT_EQ(r.values()[i], d[i]) << i;

    struct Case {
        std::vector<uint8_t> input;
        bool loads;
    };
    std::vector<uint8_t> raw(52);
    for (size_t i = 0; i < 13; ++i) {
        // Float i holds 0.25 * (i + 1), from 0.25 for stiffness to 3.25 for velocity_curve. These
        // are exact in binary, so the checks below can compare for equality.
        const auto b = std::bit_cast<uint32_t>(0.25f * static_cast<float>(i + 1));
        // Lowest byte first: 0.25f is 0x3E800000 and is stored as 00 00 80 3E.
        for (int k = 0; k < 4; ++k) raw[4 * i + k] = static_cast<uint8_t>(b >> (8 * k));
    }
    std::string missing = thirteen;
    missing.erase(missing.find(R"(,"gain_db":-3)"), 13);  // a required key gone: a damaged record
    // Broken text as long as thirteen raw floats: length alone must not get it read as numbers.
    std::string damaged52 = R"({"stiffness":0.1,"embouchure":0.2,"pressure":0.4444})";
    ASSERT_EQ(damaged52.size(), 52u);
    for (const Case& c : {Case{raw, true}, {std::vector<uint8_t>(raw.begin(), raw.end() - 1), false},
                          {bytes(missing), false}, {bytes(damaged52), false}, {{}, false}}) {
        SCOPED_TRACE(c.input.size());
        ReedSynth s(48000.0f);
        const Status st = s.load_state(c.input);
        ASSERT_EQ(st.ok(), c.loads);
        if (c.loads) {
            EXPECT_EQ(s.values()[Stiffness], 0.25f);
            EXPECT_EQ(s.values()[VelocityCurve], 3.25f);
            // The raw floats carry no vibrato depth, so this is the default.
            EXPECT_EQ(s.values()[VibDepth], 10.0f);
        } else {
            EXPECT_EQ(st.error(), "Failed to parse ReedSynthState");
            EXPECT_EQ(s.values(), default_params());
        }
    }
    // A value that is not a number is saved as its default, so the state still loads.
    raw[44] = 0, raw[45] = 0, raw[46] = 0xC0, raw[47] = 0x7F;  // gain_db: NaN
    ReedSynth n(48000.0f);
    ASSERT_TRUE(n.load_state(raw).ok());
    const auto with_nan = n.save_state().value();
    // JSON has no NaN, and a null in its place would not be a number to load back.
    EXPECT_EQ(std::string(with_nan.begin(), with_nan.end()).find("null"), std::string::npos);
    ReedSynth m(48000.0f);
    ASSERT_TRUE(m.load_state(with_nan).ok());
    EXPECT_EQ(m.values()[GainDb], 0.0f);
}

}  // namespace
}  // namespace plix::synths::reed_synth
