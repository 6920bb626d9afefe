// The bass synth's parameter table and setter: raw values kept unclamped, the patch fields
// clamped and converted, and the descriptor list.
#include "synths/bass_synth/bass_synth.hpp"

#include <gtest/gtest.h>

namespace plix::synths::bass_synth {
namespace {

TEST(BassParams, DescriptorsListAllNumbersWithTheReservedOnesEmpty) {
    BassSynth synth(48000.0f);
    const auto list = synth.parameters();
    ASSERT_EQ(list.size(), 114u);
    for (uint32_t i = 0; i < 114; ++i) {
        EXPECT_EQ(list[i].index, i);
        EXPECT_EQ(list[i].flags, 0u);
        // Numbers 76 to 95 keep their places with an empty name, so that a descriptor's position
        // in the list stays equal to its parameter number.
        EXPECT_EQ(list[i].name.empty(), i >= 76 && i <= 95) << i;
        EXPECT_EQ(synth.get_param(i), static_cast<float>(list[i].default_value)) << i;
    }
    EXPECT_EQ(list[16].name, "Filter Cutoff");
    EXPECT_EQ(list[113].name, "Osc2 Color");
    EXPECT_EQ(list[72].max, 255.0);
    // "LFO1 Target" reads 0 although the patch routes LFO 1 to the cutoff.
    EXPECT_EQ(synth.get_param(40), 0.0f);
    EXPECT_EQ(synth.patch().lfo1_target, 1);
    // The raw values and the patch are separate: reading the defaults above must not have written
    // them into the patch.
    EXPECT_EQ(synth.patch(), SynthParams::make_default());
}

TEST(BassParams, SetterClampsAndConvertsWhileTheRawValueStays) {
    struct Case {
        uint32_t id;
        float value;
        // A plain function pointer is enough, as the lambdas below capture nothing and get the
        // patch passed in.
        void (*check)(const SynthParams&);
    };
    // Fractions are cut toward zero (12.7 gives 12, -5.7 gives -5) and numeric fields are held to
    // their range (-7.9 gives octave -3). A filter mode or distortion type past its list falls
    // back to LowPass or SoftClip.
    const Case cases[] = {
        {16, 50000.0f, [](const SynthParams& p) { EXPECT_EQ(p.filter_cutoff, 20000.0f); }},
        {0, 12.7f, [](const SynthParams& p) { EXPECT_EQ(p.osc1_shape_idx, 12); EXPECT_EQ(p.osc1_shape, OscShape::Pulse); }},
        {0, 400.0f, [](const SynthParams& p) { EXPECT_EQ(p.osc1_shape_idx, 30); }},
        {4, 3.0f, [](const SynthParams& p) { EXPECT_EQ(p.osc2_shape, OscShape::Triangle); }},
        {49, 0.0f, [](const SynthParams& p) { EXPECT_EQ(p.unison_count, 1); }},
        {49, 9.0f, [](const SynthParams& p) { EXPECT_EQ(p.unison_count, 8); }},
        {15, 10.0f, [](const SynthParams& p) { EXPECT_EQ(p.filter_mode, FilterMode::LowPass); }},
        {15, 6.0f, [](const SynthParams& p) { EXPECT_EQ(p.filter_mode, FilterMode::Diode303); }},
        {53, 12.0f, [](const SynthParams& p) { EXPECT_EQ(p.dist_type, DistType::SoftClip); }},
        {107, 4.0f, [](const SynthParams& p) { EXPECT_EQ(p.vel_curve, VelCurve::Linear); }},
        {40, 255.0f, [](const SynthParams& p) { EXPECT_EQ(p.lfo1_target, 255); }},
        {1, -7.9f, [](const SynthParams& p) { EXPECT_EQ(p.osc1_octave, -3); }},
        {2, 12.9f, [](const SynthParams& p) { EXPECT_EQ(p.osc1_semi, 12); }},
        {6, -5.7f, [](const SynthParams& p) { EXPECT_EQ(p.osc2_semi, -5); }},
        {12, 1.0f, [](const SynthParams& p) { EXPECT_EQ(p.sub_octave, -2); }},
        {12, 0.0f, [](const SynthParams& p) { EXPECT_EQ(p.sub_octave, -1); }},
        {48, 0.5f, [](const SynthParams& p) { EXPECT_FALSE(p.mono_mode); }},
        {21, 0.0f, [](const SynthParams& p) { EXPECT_EQ(p.amp_attack, 0.1f); }},
        {63, 2.0f, [](const SynthParams& p) { EXPECT_EQ(p.note_priority, NotePriority::High); }},
        {96, 3.0f, [](const SynthParams& p) { EXPECT_EQ(p.drive_type, DriveType::Tanh); }},
        {57, 1.0f, [](const SynthParams& p) { EXPECT_EQ(p.osc1_pw, 0.99f); }},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.id << " = " << c.value);
        // A new synth for each case, so the patch differs from the default by this one setting.
        BassSynth synth(48000.0f);
        synth.set_param(c.id, c.value);
        // The raw value comes back as it was set: a cutoff of 50000 still reads 50000 while the
        // patch holds 20000.
        EXPECT_EQ(synth.get_param(c.id), c.value);
        c.check(synth.patch());
    }
}

TEST(BassParams, ReservedAndUnknownNumbersChangeOnlyTheirRawValue) {
    BassSynth synth(48000.0f);
    // 80 is reserved but inside the table, so its raw value is kept. 500 lies past the 114
    // entries: the write is ignored and reading gives 0, as it does for 114, the first number past
    // the end.
    synth.set_param(80, 3.0f);
    synth.set_param(500, 3.0f);
    EXPECT_EQ(synth.get_param(80), 3.0f);
    EXPECT_EQ(synth.get_param(114), 0.0f);
    EXPECT_EQ(synth.get_param(500), 0.0f);
    EXPECT_EQ(synth.patch(), SynthParams::make_default());
}

TEST(BassParams, CutoffGlidesToItsNewTargetWithAFiveMillisecondTimeConstant) {
    BassSynth synth(48000.0f);
    // Clamped to 20000, so the glide from the default 1000 covers 19000 Hz.
    synth.set_param(16, 50000.0f);
    std::vector<float> buffer(2 * 240);  // 5 ms
    nodes::ProcessArgs a;
    a.buffer = buffer;
    a.sample_rate = 48000.0f;
    // No note is playing: the cutoff glides with the rendered frames alone. After 240 of them it
    // should be near 1000 + 0.632 * 19000, about 13010 Hz.
    synth.process(a);
    // After one time constant the glide has covered 1 - 1/e of the way.
    const float covered = (synth.smoothed_cutoff() - 1000.0f) / 19000.0f;
    EXPECT_NEAR(covered, 1.0f - std::exp(-1.0f), 0.002f);
}

}  // namespace
}  // namespace plix::synths::bass_synth
