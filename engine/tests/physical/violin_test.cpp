// The violin on rendered buffers: pitch, the vibrato its pitch track shows, its stereo output,
// the steal that a note-off cancels, and its JSON state with the older binary layout.
#include "synths/violin/violin_synth.hpp"

#include "render.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <string>

namespace plix::synths::violin {
namespace {

using physical_test::Timed;

TEST(ViolinPitch, EveryNoteAtEveryRateIsInTune) {
    const std::vector<Timed> no_vibrato = {{0, Timed::Param, 21, 0.0}};
    for (float sr : {44100.0f, 48000.0f, 96000.0f})
        for (int n : {36, 60, 69, 84}) {
            SCOPED_TRACE(testing::Message() << sr << " Hz, note " << n);
            const double hz = physical_test::measured_pitch(uri, sr, n, physical_test::note_hz(n), no_vibrato, 1.5);
            EXPECT_NEAR(physical_test::cents(hz, physical_test::note_hz(n)), 0.0, 5.0);
        }
}

// The pitch track of a held A4, measured on short windows, swings at the vibrato's rate and depth.
TEST(ViolinPitch, ThePitchTrackShowsTheVibrato) {
    const float sr = 48000.0f;
    ViolinSynth violin(sr);
    const std::vector<Timed> t = {{0, Timed::Note, 69, 110}};
    const auto out = physical_test::left(physical_test::render(violin, sr, static_cast<size_t>(3.0 * sr), t));
    const size_t win = 1024, hop = 240;
    std::vector<double> track;
    for (size_t at = static_cast<size_t>(0.9 * sr); at + win <= out.size(); at += hop)
        track.push_back(physical_test::cents(
            physical_test::peak_frequency(std::span<const float>(out).subspan(at, win), sr, 440.0, 80.0), 440.0));
    double mean = 0.0;
    for (double c : track) mean += c;
    mean /= static_cast<double>(track.size());
    size_t crossings = 0;
    size_t first = 0, last = 0;
    double swing = 0.0;
    for (size_t i = 1; i < track.size(); ++i)
        if ((track[i - 1] - mean < 0) != (track[i] - mean < 0)) {
            if (crossings == 0) first = i;
            last = i;
            ++crossings;
        }
    for (double c : track) swing = std::max(swing, std::fabs(c - mean));
    const double seconds = static_cast<double>((last - first) * hop) / sr;
    const double rate = static_cast<double>(crossings - 1) / 2.0 / seconds;
    EXPECT_NEAR(rate, 5.5, 0.2);
    EXPECT_NEAR(swing, 25.0, 5.0);
}

TEST(ViolinLevel, StereoOutputStaysBelowFullScale) {
    ViolinSynth loud(48000.0f);
    std::vector<Timed> t = {{0, Timed::Param, 40, 12.0}, {0, Timed::Param, 1, 1.0}, {0, Timed::Param, 0, 1.0}};
    for (uint32_t k = 0; k < 16; ++k) t.push_back({k, Timed::Note, 48 + 2 * k, 127});
    EXPECT_LT(physical_test::peak_level(physical_test::render(loud, 48000.0f, 48000, t)), 1.0f);
    // The body spreads one note into two different channels.
    ViolinSynth one(48000.0f);
    const std::vector<Timed> note = {{0, Timed::Note, 62, 100}};
    const auto out = physical_test::render(one, 48000.0f, 24000, note);
    size_t differ = 0;
    for (size_t i = 0; i < out.size(); i += 2) differ += out[i] != out[i + 1];
    EXPECT_GT(differ, out.size() / 4);
}

// A note-off that comes while its note still waits for the stolen voice lets the note go.
TEST(ViolinVoices, ANoteOffCancelsTheNoteWaitingForAStolenVoice) {
    ViolinSynth violin(48000.0f);
    std::vector<Timed> t;
    for (uint32_t k = 0; k < 16; ++k) t.push_back({0, Timed::Note, 40 + k, 100});
    t.push_back({1000, Timed::Note, 90, 100});
    t.push_back({1050, Timed::Note, 90, 0});
    physical_test::render(violin, 48000.0f, 4000, t);
    size_t active = 0;
    for (const auto& v : violin.voices()) {
        EXPECT_FALSE(v.active && v.note == 90);
        active += v.active;
    }
    EXPECT_EQ(active, 15u);  // the stolen voice ended with its fade
    // Without the note-off the note takes the oldest voice after its 3 ms fade.
    ViolinSynth other(48000.0f);
    t.pop_back();
    physical_test::render(other, 48000.0f, 4000, t);
    EXPECT_TRUE(other.voices()[0].active);
    EXPECT_EQ(other.voices()[0].note, 90);
}

std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(ViolinState, RoundTripDefaultsAndDamagedText) {
    ViolinSynth a(48000.0f);
    a.set_param(2, 0.31f);
    a.set_param(21, 300.0f);  // vibrato values are stored unclamped
    a.set_param(40, -7.5f);
    const auto saved = a.save_state().value();
    const std::string text(saved.begin(), saved.end());
    EXPECT_EQ(text.front(), '{');
    EXPECT_NE(text.find("\"position\":0.31"), std::string::npos) << text;
    ViolinSynth b(48000.0f);
    ASSERT_TRUE(b.load_state(saved).ok());
    EXPECT_EQ(b.values(), a.values());

    struct Case {
        std::string text;
        bool loads;
        float noise, width;
    };
    const std::string bow = R"("bow":{"pressure":0.5,"velocity":0.5,"position":0.15)";
    const std::string rest = R"(,"strings":{"inharmonicity":0.1,"damping":0.2,"decay_time":2,"release_damping":0.7},)"
                             R"("vibrato":{"rate":5,"depth":20,"delay":0.3},"body":{"size":0.2,"brightness":0.5,"resonance":0.4)";
    for (const Case& c : {Case{"{" + bow + "}" + rest + R"(},"gain_db":0,"velocity_curve":1.5})", true, 0.2f, 0.25f},
                          {"{" + bow + R"(,"noise":0.6})" + rest + R"(,"width":0.9},"gain_db":0,"velocity_curve":1.5})", true,
                           0.6f, 0.9f},
                          {"{" + bow + "}" + rest + R"(},"gain_db":0})", false, 0, 0},  // no velocity_curve
                          {"{" + bow + "}" + rest + R"(},"gain_db":0,"velocity_curve":1.5}x)", false, 0, 0},
                          {"", false, 0, 0}}) {
        SCOPED_TRACE(c.text);
        ViolinSynth v(48000.0f);
        const auto before = v.values();
        const Status st = v.load_state(bytes(c.text));
        ASSERT_EQ(st.ok(), c.loads);
        if (c.loads) {
            EXPECT_EQ(v.values()[BowNoise], c.noise);
            EXPECT_EQ(v.values()[Width], c.width);
        } else {
            EXPECT_EQ(st.error(), "Failed to parse ViolinSynthState");
            EXPECT_EQ(v.values(), before);
        }
    }
}

TEST(ViolinState, TheOlderLayoutIsExactlySixtyBytesOfFloats) {
    std::vector<uint8_t> binary(60);
    for (size_t i = 0; i < 15; ++i) {
        const auto bits = std::bit_cast<uint32_t>(0.5f + static_cast<float>(i));
        for (int b = 0; b < 4; ++b) binary[4 * i + b] = static_cast<uint8_t>(bits >> (8 * b));
    }
    ViolinSynth v(48000.0f);
    ASSERT_TRUE(v.load_state(binary).ok());
    EXPECT_EQ(v.values()[BowPressure], 0.5f);
    EXPECT_EQ(v.values()[Inharmonicity], 3.5f);
    EXPECT_EQ(v.values()[VelCurve], 14.5f);
    EXPECT_EQ(v.values()[BowNoise], 0.2f);
    EXPECT_EQ(v.values()[Width], 0.25f);
    // Longer input, or text of exactly that length, is not read as numbers.
    auto longer = binary;
    longer.push_back(0);
    EXPECT_FALSE(v.load_state(longer).ok());
    const std::string damaged = R"({"bow":{"pressure":0.5,"velocity":0.5},"gain_db":0.12222222})";
    ASSERT_EQ(damaged.size(), 60u);
    const Status st = v.load_state(bytes(damaged));
    ASSERT_FALSE(st.ok());
    EXPECT_EQ(st.error(), "Failed to parse ViolinSynthState");
    // A value that is not a number is saved as its default, so the state still loads.
    binary[52] = 0, binary[53] = 0, binary[54] = 0xC0, binary[55] = 0x7F;  // gain_db: NaN
    ASSERT_TRUE(v.load_state(binary).ok());
    const auto saved = v.save_state().value();
    EXPECT_EQ(std::string(saved.begin(), saved.end()).find("null"), std::string::npos);
    ViolinSynth w(48000.0f);
    ASSERT_TRUE(w.load_state(saved).ok());
    EXPECT_EQ(w.values()[GainDb], 0.0f);
}

}  // namespace
}  // namespace plix::synths::violin
