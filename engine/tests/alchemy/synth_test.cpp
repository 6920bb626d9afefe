// The Alchemy instrument as the engine drives it: parameters, voice allocation, the soft reset,
// the master chain's bounds and saved states, measured on rendered blocks.
#include "synths/alchemy/alchemy_synth.hpp"
#include "synths/builtin_instruments.hpp"

#include "../synths/signal_probe.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

namespace plix::synths::alchemy {
namespace {

// Holds the events of one rendered block; offsets in them count frames from the start of that
// block.
struct Block {
    std::vector<core::BlockEvent> notes;
    std::vector<core::CcEvent> controllers;
    std::vector<core::ParamChange> changes;
};

std::vector<float> run(AlchemySynth& s, size_t frames, const Block& b = {}) {
    // Stereo samples are interleaved, so 512 frames give 1024 floats and frame n sits at 2n and 2n
    // + 1. The synth writes into this vector through `a.buffer`, which is why returning it returns
    // the rendered sound.
    std::vector<float> out(2 * frames);
    nodes::ProcessArgs a;
    a.buffer = out;
    a.events = b.notes;
    a.controllers = b.controllers;
    a.param_changes = b.changes;
    a.sample_rate = 48000.0f;
    s.process(a);
    return out;
}

// The second argument is the offset, not the velocity: `on(60, 100)` starts key 60 at frame 100
// with the default velocity.
core::BlockEvent on(uint8_t key, uint32_t offset = 0, uint8_t velocity = 100) { return {key, velocity, 0, offset, 0}; }
// A release is the same event with velocity 0, so `on` with velocity 0 would release too.
core::BlockEvent off(uint8_t key, uint32_t offset = 0) { return {key, 0, 0, offset, 0}; }

float peak(std::span<const float> v) {
    float m = 0.0f;
    for (float x : v) m = std::max(m, std::fabs(x));
    return m;
}

std::vector<uint8_t> bytes(std::string_view s) { return {s.begin(), s.end()}; }

TEST(AlchemySynth, ParameterRules) {
    AlchemySynth s(48000.0f);
    struct Case {
        uint32_t id;
        float value, stored;
    };
    // The rows run in order on one synth. Id 13 cuts fractions (12.7 to 12) and clamps to 0..30,
    // while id 1000 rounds: 2.5 becomes 3, but 2.4 becomes 2, which is not accepted as a target
    // and gives 12. That 12 is a fallback and not the previous value, since the row before stored
    // 3. The unknown id 999 reads as 0.
    const Case cases[] = {
        {13, 12.7f, 12}, {13, 45.0f, 30}, {13, -3.0f, 0}, {15, 20.0f, 11}, {16, 3.9f, 3},
        {1000, 13.0f, 12}, {1000, 2.5f, 3}, {1000, 2.4f, 12}, {1000, 36.0f, 12}, {1002, 17.0f, 17},
        {1001, 3.0f, 1}, {1001, -3.0f, -1}, {36, 0.6f, 1}, {36, 0.4f, 0}, {34, 0.9f, 0.85f},
        {20, 0.0f, 0.05f}, {11, 0.7f, 0.7f}, {999, 5.0f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(::testing::Message() << c.id << " <- " << c.value);
        s.set_param(c.id, c.value);
        EXPECT_FLOAT_EQ(s.get_param(c.id), c.stored);
    }
    // The filter overrides choose the recipe's model and curve, one below the stored number.
    s.set_param(15, 11.0f);
    s.set_param(16, 2.0f);
    EXPECT_EQ(s.recipe().filter_model, 10);
    EXPECT_EQ(s.recipe().filter_curve, 1);
    EXPECT_EQ(s.parameters().size(), 54u);
    EXPECT_EQ(s.parameters()[38].name, "Marbles Matrix 1 Target");
    // Position and id part ways here: entry 38 has id 1000, so a list position can't serve as a
    // parameter id.
    EXPECT_EQ(s.parameters()[38].index, 1000u);
    EXPECT_EQ(s.parameters()[38].default_value, 12.0);  // the slot's current target
}

TEST(AlchemySynth, SmoothedParametersReadBackTheirCurrentValue) {
    AlchemySynth s(48000.0f);
    s.set_param(12, 10.0f);
    // The getter reports the smoothed value, which moves only while frames are rendered; 4800
    // frames are a tenth of a second.
    EXPECT_LT(std::fabs(s.get_param(12)), 0.5f);
    run(s, 4800);
    EXPECT_NEAR(s.get_param(12), 10.0f, 0.01f);
}

TEST(AlchemySynth, ModulationSlotsMoveTheirTargetAcrossItsRange) {
    AlchemySynth s(48000.0f);
    EXPECT_EQ(s.modulated(12, 30.0f, 1.0f), 30.0f);  // no slot amount: not even clamped
    s.set_param(1001, 0.5f);                         // slot 1 targets 12 by default
    // The shift is amount x modulation x range width, with a width of 48: 0.5 x 1 x 48 = 24. The
    // next line would reach 34 and is clamped to 24, and the one after gives 0.5 x -0.5 x 48 =
    // -12.
    EXPECT_EQ(s.modulated(12, 0.0f, 1.0f), 24.0f);
    EXPECT_EQ(s.modulated(12, 10.0f, 1.0f), 24.0f);
    EXPECT_EQ(s.modulated(12, 0.0f, -0.5f), -12.0f);
    EXPECT_EQ(s.modulated(13, 5.0f, 1.0f), 5.0f);  // not modulatable
}

TEST(AlchemySynth, EmptyFormulaPlaysOneSineAtTheNotePitch) {
    AlchemySynth s(48000.0f);
    ASSERT_TRUE(s.load_state(bytes(R"({"ingredients":[]})")).ok());
    run(s, 2048);  // the formula change fades through its reset first
    Block b;
    b.notes = {on(69)};
    std::vector<float> all;
    for (int i = 0; i < 24; ++i) {
        // Only the first block carries the note; sending it each time would retrigger the voice
        // and disturb the measured pitch.
        auto out = run(s, 1024, i == 0 ? b : Block{});
        all.insert(all.end(), out.begin(), out.end());
    }
    const auto left = test::left_channel(all);
    // The first 4096 frames are left out to skip the onset. The window ends at frame 20480, within
    // the 24576 rendered.
    const double f = test::peak_frequency(std::span(left).subspan(4096, 16384), 48000.0);
    // The tolerance is 0.1 percent, under 2 cents.
    EXPECT_NEAR(f, 440.0, 0.44);
}

TEST(AlchemySynth, SeventeenthNoteStealsTheOldestReleasedVoice) {
    AlchemySynth s(48000.0f);
    Block b;
    // Offsets 0 to 15 give every note its own start time, so key 40 is clearly the oldest and 45
    // is older than 47.
    for (uint8_t k = 0; k < 16; ++k) b.notes.push_back(on(40 + k, k));
    run(s, 512, b);
    // Both keys are released at the same offset, which leaves the start time to decide between
    // them.
    run(s, 512, Block{{off(45), off(47)}, {}, {}});
    run(s, 128, Block{{on(80)}, {}, {}});  // shorter than the tail's fade
    int with45 = 0, with47 = 0, with40 = 0, with80 = 0;
    for (const auto& v : s.voices()) {
        if (!v.active) continue;
        with40 += v.note == 40;
        with45 += v.note == 45;
        with47 += v.note == 47;
        with80 += v.note == 80;
    }
    EXPECT_EQ(with80, 1);
    EXPECT_EQ(with45, 0);  // the longest-held released note went first
    EXPECT_EQ(with47, 1);
    EXPECT_EQ(with40, 1);  // the oldest held note stays
    // The stolen voice is not cut off: it moves to a tail voice and fades there while its slot
    // plays the new note.
    EXPECT_TRUE(s.tail_voices()[0].active);
    EXPECT_EQ(s.tail_voices()[0].note, 45);
}

TEST(AlchemySynth, SecondNoteOnAtTheSameOffsetSendsTheFirstToATailVoice) {
    AlchemySynth s(48000.0f);
    // Here 100 is the offset, so both notes fall on frame 100 of the same block.
    run(s, 512, Block{{on(60, 100), on(60, 100)}, {}, {}});
    int main = 0;
    for (const auto& v : s.voices()) main += v.active && v.note == 60;
    EXPECT_EQ(main, 1);
    EXPECT_TRUE(s.tail_voices()[0].active);
    EXPECT_EQ(s.tail_voices()[0].note, 60);
    // The fade is still running at the block's end, 412 frames after the second note.
    EXPECT_GT(s.tail_voices()[0].fade, 0u);
    EXPECT_FALSE(s.tail_voices()[1].active);
}

TEST(AlchemySynth, NoteOffAtOrBeyondTheBlockEndStillReleases) {
    // Valid offsets in a 512-frame block end at 511. A release dropped for lying past that would
    // leave the note sounding on.
    for (uint32_t offset : {512u, 600u, 100000u}) {
        SCOPED_TRACE(offset);
        AlchemySynth s(48000.0f);
        run(s, 512, Block{{on(60)}, {}, {}});
        run(s, 512, Block{{off(60, offset)}, {}, {}});
        EXPECT_TRUE(s.voices()[0].released);
    }
}

TEST(AlchemySynth, ControllersResetAndRelease) {
    AlchemySynth s(48000.0f);
    run(s, 512, Block{{on(60, 0, 127)}, {}, {}});
    // Eight more blocks let the note build up before its level is taken as the reference.
    for (int i = 0; i < 8; ++i) run(s, 512);
    const auto before = run(s, 512);
    ASSERT_GT(peak(before), 0.01f);
    // Controller 120 is MIDI's All Sound Off. The output fades within this block instead of
    // stopping at once, which would click.
    const auto fading = run(s, 512, Block{{}, {{120, 0, 0}}, {}});
    EXPECT_GT(peak(std::span(fading).first(64)), 0.5f * peak(before));
    EXPECT_LT(peak(std::span(fading).last(16)), 0.05f * peak(before));
    // Samples 1022 and 1023 are the left and right of the last frame; the gain has to arrive at
    // exactly zero there, because the voices are cleared at that point.
    EXPECT_EQ(fading[1022], 0.0f);
    EXPECT_EQ(fading[1023], 0.0f);
    EXPECT_EQ(s.out_gain(), 0.0f);
    EXPECT_FALSE(s.voices()[0].active);
    // The next block fades the output back in: a new note rises along the ramp.
    const auto back = run(s, 512, Block{{on(60, 0, 127)}, {}, {}});
    EXPECT_EQ(s.out_gain(), 1.0f);
    // With interleaved samples this compares frames 448 to 511 with frames 64 to 127.
    EXPECT_GT(peak(std::span(back).last(128)), 2.0f * peak(std::span(back).subspan(128, 128)));

    // Controller 123, All Notes Off, only releases the voice, so it can ring out.
    run(s, 512, Block{{}, {{123, 0, 0}}, {}});
    EXPECT_TRUE(s.voices()[0].released);
}

TEST(AlchemySynth, TwentyVoicesAtFullGainStayWithinTheSoftClip) {
    AlchemySynth s(48000.0f);
    // Magic reshapes the recipe, which resets the sound: set it before the notes.
    run(s, 2048, Block{{}, {}, {{10, 2.0, 0}, {17, 2.0, 0}, {2, 1.0, 0}}});
    Block b;
    // Twenty notes meet sixteen voices, so the last four steal and the tail voices add to the load
    // on the master chain.
    for (uint8_t k = 0; k < 20; ++k) b.notes.push_back(on(30 + 3 * k, k * 7, 127));
    float m = 0.0f;
    for (int i = 0; i < 60; ++i) {
        const auto out = run(s, 512, i == 0 ? b : Block{});
        // A NaN has to be caught here: `std::max(m, NaN)` returns m, so `peak` would hide it.
        for (float x : out) ASSERT_TRUE(std::isfinite(x));
        m = std::max(m, peak(out));
    }
    // The lower bound keeps a silent or very quiet render from passing the limit below.
    EXPECT_GT(m, 0.5f);
    EXPECT_LT(m, 1.5f);
}

TEST(AlchemySynth, GarbageStateChangesNeitherSoundNorParameters) {
    // `a` is the untouched reference; `b` gets every broken state in turn and must still match it.
    AlchemySynth a(48000.0f), b(48000.0f);
    const std::string garbage[] = {"", "{", "not json", R"({"ingredients":7})", "\xff\xfe"};
    for (const auto& g : garbage) EXPECT_FALSE(b.load_state(bytes(g)).ok()) << g;
    EXPECT_FALSE(AlchemySynth::prepare(bytes("{")).ok());
    // This covers ids 0 to 37; the patch comparison that follows takes in the rest of the stored
    // state.
    for (uint32_t id = 0; id < 38; ++id) EXPECT_EQ(a.get_param(id), b.get_param(id)) << id;
    EXPECT_EQ(a.patch(), b.patch());
    for (int i = 0; i < 20; ++i) {
        const Block blk = i == 0 ? Block{{on(64)}, {}, {}} : Block{};
        // Vectors are compared sample for sample, so even a hidden reset or a shifted smoother in
        // `b` would show.
        ASSERT_EQ(run(a, 512, blk), run(b, 512, blk)) << i;
    }
}

TEST(AlchemySynth, StatesRoundTripAndPreparedPatchesSwapIn) {
    AlchemySynth a(48000.0f);
    for (auto [id, v] : {std::pair{0u, 0.9f}, {2u, 0.7f}, {9u, 0.4f}, {13u, 7.0f}, {37u, 0.25f}, {1003u, -0.5f}})
        a.set_param(id, v);
    auto saved = a.save_state();
    ASSERT_TRUE(saved.ok());
    AlchemySynth b(48000.0f);
    ASSERT_TRUE(b.load_state(saved.value()).ok());
    EXPECT_EQ(b.patch(), a.patch());
    EXPECT_EQ(b.recipe(), a.recipe());
    // Saving again must give identical bytes, so a state survives any number of load and save
    // rounds unchanged.
    EXPECT_EQ(b.save_state().value(), saved.value());
    // The 0.25 set on id 37 has to reach the reverb itself and not just the stored patch.
    EXPECT_EQ(b.reverb().damping(), 0.25f);

    // The engine's path: decoded off the audio thread, swapped in, the old patch handed back.
    auto prepared = prepare_builtin_state(uri, saved.value());
    ASSERT_TRUE(prepared.ok());
    nodes::PreparedStatePtr state = std::move(prepared.value());
    AlchemySynth c(48000.0f);
    run(c, 512, Block{{on(60)}, {}, {}});
    // The state is passed by reference and swapped. Afterwards it holds the patch `c` had before,
    // which is the default because `c` was only played, never edited.
    ASSERT_TRUE(c.adopt_state(state));
    EXPECT_EQ(c.patch(), a.patch());
    EXPECT_EQ(static_cast<PreparedPatch*>(state.get())->patch, model::AlchemyData::make_default());
    // The recipe's structure changed: the next block fades out for the reset.
    run(c, 256);
    EXPECT_LT(c.out_gain(), 1.0f);
}

// Creation by uri must lead to the same instrument as direct construction, with the same 54
// parameters.
TEST(AlchemySynth, FactoryBuildsIt) {
    auto node = nodes::create_plugin_node("builtin://alchemy", nodes::PluginHostMode::Sandbox, 48000.0);
    ASSERT_TRUE(node.ok()) << node.error();
    EXPECT_EQ(node.value()->name(), "Alchemy");
    EXPECT_EQ(node.value()->parameters().size(), 54u);
}

}  // namespace
}  // namespace plix::synths::alchemy
