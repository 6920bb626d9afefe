// The plucked string on rendered buffers: pitch over notes and rates, its level limit, and the
// behaviour every physical model shares (events at their frames, voice stealing, raw states).
#include "synths/plucked_synth/plucked_synth.hpp"

#include "render.hpp"

#include <gtest/gtest.h>

#include <cstring>

namespace plix::synths::plucked_synth {
namespace {

using physical_test::Timed;

constexpr std::array<int, 4> notes = {36, 60, 69, 84};
constexpr std::array<float, 3> rates = {44100.0f, 48000.0f, 96000.0f};

TEST(PluckedPitch, EveryNoteAtEveryRateIsInTune) {
    // Detune is taken out at frame 0, so that the spectrum's peak stands for a single pitch.
    const std::vector<Timed> detune0 = {{0, Timed::Param, 13, 0.0}};
    for (float sr : rates)
        for (int n : notes) {
            SCOPED_TRACE(testing::Message() << sr << " Hz, note " << n);
            const double hz = physical_test::measured_pitch(uri, sr, n, physical_test::note_hz(n), detune0);
            // The limit is 2 cents, a ratio of about 1.0012.
            EXPECT_NEAR(physical_test::cents(hz, physical_test::note_hz(n)), 0.0, 2.0);
        }
}

TEST(PluckedLevel, LoudChordsStayWithinFullScaleOnEqualChannels) {
    PluckedSynth synth(48000.0f);
    std::vector<Timed> t = {{0, Timed::Param, 40, 12.0}, {0, Timed::Param, 22, 0.7}};
    // Sixteen notes from 36 to 81, one more on each frame, so the chord builds up within the first
    // 16 frames.
    for (uint32_t k = 0; k < 16; ++k) t.push_back({k, Timed::Note, 36 + 3 * k, 127});
    const auto out = physical_test::render(synth, 48000.0f, 24000, t);
    EXPECT_LE(physical_test::peak_level(out), 1.0f);
    // Without this, a silent synth would meet the upper limit.
    EXPECT_GT(physical_test::peak_level(out), 0.5f);
    // Samples are interleaved, left then right. The assertion stops at the first unequal pair
    // instead of reporting thousands.
    for (size_t i = 0; i < out.size(); i += 2) ASSERT_EQ(out[i], out[i + 1]);
}

// The body colours the string; it must not multiply it into the output clamp.
TEST(PluckedLevel, ASoftNoteStaysLinearThroughTheBody) {
    std::array<float, 2> peaks{};
    for (size_t i = 0; i < 2; ++i) {
        PluckedSynth synth(48000.0f);
        // The same soft note is rendered at -6 dB and at 0 dB, with nothing else changed.
        const std::vector<Timed> t = {{0, Timed::Param, 40, i == 0 ? -6.0 : 0.0}, {0, Timed::Note, 48, 40}};
        peaks[i] = physical_test::peak_level(physical_test::render(synth, 48000.0f, 12000, t));
    }
    EXPECT_LT(peaks[1], 0.9f);
    EXPECT_GT(peaks[1], 0.01f);
    // Six decibels is a factor of 10^(6/20), about 1.995. If the louder run were pressed against
    // the clamp, its peak would grow by less.
    EXPECT_NEAR(peaks[1] / peaks[0], 1.995f, 0.01f);
}

// The frame's rules, seen through the plucked string.
TEST(PhysicalFrame, GetParamIsZeroAndAnEmptyBlockStillTakesItsChanges) {
    PluckedSynth synth(48000.0f);
    for (uint32_t id : {0u, 12u, 40u, 99u}) EXPECT_EQ(synth.get_param(id), 0.0f);
    // Id 77 belongs to no parameter and must not stop the block from being processed.
    const std::vector<core::ParamChange> changes = {{40, -6.0, 0}, {0, 0.9, 0}, {77, 1.0, 0}};
    nodes::ProcessArgs a;
    // No buffer is set, so the block has zero frames; the changes must be stored all the same.
    a.param_changes = changes;
    synth.process(a);
    EXPECT_EQ(synth.values()[GainDb], -6.0f);
    EXPECT_EQ(synth.values()[PluckPos], 0.5f);  // clamped
}

TEST(PhysicalFrame, StealOrderRunsAcrossBlocks) {
    PluckedSynth synth(48000.0f);
    std::vector<Timed> t;
    // Sixteen notes fill voices 0 to 15 in order, with notes 40 to 55, so that each further note
    // has to steal.
    for (uint32_t k = 0; k < 16; ++k) t.push_back({0, Timed::Note, 40 + k, 100});
    physical_test::render(synth, 48000.0f, 64, t);
    const std::array<uint8_t, 3> extra = {90, 91, 92};
    for (size_t i = 0; i < extra.size(); ++i) {
        const std::vector<Timed> one = {{0, Timed::Note, extra[i], 100}};
        physical_test::render(synth, 48000.0f, 64, one);
        EXPECT_EQ(synth.voices()[i].note, extra[i]) << i;
        // The next voice must still hold its old note: after 90 lands on voice 0, voice 1 keeps
        // 41. Each extra note comes in its own render call, so the steal position has to survive
        // between blocks.
        EXPECT_EQ(synth.voices()[i + 1].note, 40 + i + 1);
    }
}

TEST(PhysicalFrame, NoteOffReleasesEveryVoiceOfTheNoteAndNothingElse) {
    PluckedSynth synth(48000.0f);
    // Note 60 is struck twice and takes two voices. The note-off for 61 matches no voice and must
    // do nothing; the one for 60 releases both.
    const std::vector<Timed> t = {{0, Timed::Note, 60, 100}, {0, Timed::Note, 60, 90}, {0, Timed::Note, 64, 100},
                                  {10, Timed::Note, 61, 0}, {20, Timed::Note, 60, 0}};
    physical_test::render(synth, 48000.0f, 64, t);
    EXPECT_TRUE(synth.voices()[0].releasing);
    EXPECT_TRUE(synth.voices()[1].releasing);
    EXPECT_FALSE(synth.voices()[2].releasing);
    EXPECT_TRUE(synth.voices()[2].active);
}

// An event with an offset past the block must not hold back the ones after it: a stuck note.
TEST(PhysicalFrame, AnEventPastTheBlockIsTakenAtItsLastFrame) {
    PluckedSynth synth(48000.0f);
    // Two interleaved channels of 64 frames.
    std::vector<float> buffer(2 * 64);
    const std::vector<core::BlockEvent> on = {{60, 100, 0, 0, 0}};
    nodes::ProcessArgs a;
    a.buffer = buffer;
    a.events = on;
    synth.process(a);
    // Offsets 500 and 600 lie far outside the 64 frames. Both events must still be taken in this
    // block, the note-on as well as the note-off after it.
    const std::vector<core::BlockEvent> late = {{62, 100, 0, 500, 0}, {60, 0, 0, 600, 0}};
    a.events = late;
    synth.process(a);
    EXPECT_TRUE(synth.voices()[0].releasing);
    EXPECT_TRUE(synth.voices()[1].active);
    EXPECT_EQ(synth.voices()[1].note, 62);
}

TEST(PhysicalFrame, RawStatesLoadFromTheirFirst52Bytes) {
    PluckedSynth a(48000.0f);
    a.set_param(12, 123.5f);  // outside the descriptor range, stored as it is
    a.set_param(40, -80.0f);
    // Given by its bits, so that any rounding on the way through the record shows up in the byte
    // comparisons below.
    a.set_param(2, std::bit_cast<float>(0x3f123457u));
    auto saved = a.save_state();
    ASSERT_TRUE(saved.ok());
    ASSERT_EQ(saved.value().size(), 52u);

    struct Case {
        size_t size;
        bool loads;
    };
    // One byte too few fails, the exact size loads, and eight extra bytes are ignored.
    for (const Case c : {Case{51, false}, {52, true}, {60, true}}) {
        SCOPED_TRACE(c.size);
        std::vector<uint8_t> bytes = saved.value();
        // Cuts the record to 51 bytes or pads it with a non-zero filler, which would show if it
        // were read into a value.
        bytes.resize(c.size, 0xAB);
        PluckedSynth b(48000.0f);
        const auto before = b.values();
        const Status st = b.load_state(bytes);
        EXPECT_EQ(st.ok(), c.loads);
        if (!c.loads) {
            EXPECT_EQ(st.error(), "parse");
            // A refused state must leave the synth exactly as it was, with no values half loaded.
            EXPECT_EQ(std::memcmp(b.values().data(), before.data(), sizeof(before)), 0);
        } else {
            EXPECT_EQ(std::memcmp(b.values().data(), a.values().data(), sizeof(before)), 0);
        }
        // The audio thread's path: decoded elsewhere, swapped in.
        auto prepared = PluckedSynth::prepare(bytes);
        // prepare has to accept and refuse the same sizes as load_state.
        EXPECT_EQ(prepared.ok(), c.loads);
        if (prepared.ok()) {
            PluckedSynth d(48000.0f);
            ASSERT_TRUE(d.adopt_state(prepared.value()));
            EXPECT_EQ(std::memcmp(d.values().data(), a.values().data(), sizeof(before)), 0);
        }
    }
}

}  // namespace
}  // namespace plix::synths::plucked_synth
