/*
 * These tests check Euclidean sequencer values in memory, with no JSON involved. The first two pin
 * what make_default gives for a whole sequencer and for a single channel. The third takes a
 * snapshot of one channel, applies it to another that differs in many fields, and checks that the
 * pattern fields alone change and that no lane storage is shared afterwards.
 */
#include "model/euclidean.hpp"

#include <gtest/gtest.h>

namespace plix::model {
namespace {

TEST(EuclideanDefaults, NewSequencerIsTheDrumKit) {
    const auto d = EuclideanSequencerData::make_default();
    const std::uint8_t notes[8] = {36, 38, 42, 46, 39, 43, 47, 50};
    const std::uint64_t pulses[8] = {4, 2, 8, 0, 0, 0, 0, 0};
    const std::uint64_t offsets[8] = {0, 4, 0, 0, 0, 0, 0, 0};
    for (int i = 0; i < 8; ++i) {
        // Starting from a new channel means the comparison also fails if the sequencer changes any
        // field other than these three.
        auto expected = EuclideanChannelState::make_default();
        expected.target_note = notes[i];
        expected.pulses = pulses[i];
        expected.offset = offsets[i];
        EXPECT_EQ(d.channels[i], expected) << "channel " << i;
    }
    EXPECT_EQ(d.swing, 50);
    EXPECT_EQ(d.step_resolution, StepResolution::Sixteenth);
    EXPECT_EQ(d.scale, Scale::Chromatic);
    EXPECT_EQ(d.root_note, 0);
    for (const auto& lfo : d.lfos) EXPECT_EQ(lfo, (EuclideanLfo{LfoShape::Sine, 4.0f, 0.0f, false}));
    EXPECT_TRUE(d.mod_matrix.empty());
}

TEST(EuclideanDefaults, NewChannel) {
    const auto c = EuclideanChannelState::make_default();
    EXPECT_EQ(c.steps, 16u);
    EXPECT_EQ(c.velocity, 100);
    EXPECT_EQ(c.probability, 100);
    EXPECT_FLOAT_EQ(c.gate_length, 0.25f);
    EXPECT_EQ(c.ratchet, (RatchetSettings{1, 0}));
    EXPECT_EQ(c.accent_amount, 20);
    EXPECT_EQ(c.step_pitch_mod, std::vector<std::int8_t>(64, 0));
    // The ratchet lane is filled with 1, not 0 like the pitch lane. The parentheses matter in
    // these vectors: (64, 1) is 64 elements of value 1, while braces would make a list of two.
    EXPECT_EQ(c.step_ratchet_mod, std::vector<std::uint8_t>(64, 1));
    EXPECT_EQ(c.step_tie_mod, std::vector<bool>(64, false));
    EXPECT_EQ(c.step_cond_mod, std::vector<StepCondition>(64, StepCondition{}));
    for (const auto& bank : c.pattern_banks) EXPECT_FALSE(bank.has_value());
}

TEST(EuclideanSnapshot, ApplyChangesOnlyThePatternPart) {
    auto source = EuclideanChannelState::make_default();
    source.steps = 8;
    source.pulses = 3;
    source.offset = 1;
    source.direction = LaneDirection::Backward;
    source.rotate_reverse = true;
    source.step_pitch_mod.assign(8, 5);
    source.step_cond_mod.assign(8, StepCondition::iteration(1, 2));
    source.step_accent_mod.assign(8, true);
    source.pattern_op = PatternOp::Xor;
    source.pattern_op_source = 3;
    const auto snap = source.snapshot();

    auto channel = EuclideanChannelState::make_default();
    // The fields set from here on lie outside the pattern part and are given unusual values, so
    // that an apply_snapshot that reset or copied them would show.
    channel.velocity = 90;
    channel.probability = 70;
    channel.target_note = 40;
    channel.mute = true;
    channel.solo = true;
    channel.gate_length = 0.5f;
    channel.ratchet = {3, 2};
    channel.humanize = {0.1f, 4, 0.2f};
    channel.step_resolution = StepResolution::Eighth;
    channel.active_modifier = EuclideanModifier::Bend;
    channel.choke_group = 2;
    channel.accent_amount = 33;
    channel.target_midi_channel = 9;
    channel.morph_pos = 1.5f;
    channel.pattern_banks[1] = snap;
    const auto before = channel;
    channel.apply_snapshot(snap);

    EXPECT_EQ(channel.snapshot(), snap);
    EXPECT_EQ(channel.step_pitch_mod.size(), 8u);  // lanes take the snapshot lane's length
    EXPECT_EQ(channel.step_vel_mod.size(), 64u);
    // Everything outside the pattern part stays, banks and morph position included.
    auto expected = before;
    // The pattern fields are listed by hand instead of taken from the snapshot. A field that both
    // snapshot and apply_snapshot forgot would pass the comparison of snapshots above but fail
    // this one.
    expected.steps = 8;
    expected.pulses = 3;
    expected.offset = 1;
    expected.direction = LaneDirection::Backward;
    expected.rotate_reverse = true;
    expected.step_pitch_mod.assign(8, 5);
    expected.step_cond_mod.assign(8, StepCondition::iteration(1, 2));
    expected.step_accent_mod.assign(8, true);
    expected.pattern_op = PatternOp::Xor;
    expected.pattern_op_source = 3;
    EXPECT_EQ(channel, expected);

    // The snapshot does not follow later edits of either channel.
    source.step_pitch_mod[0] = -7;
    channel.step_pitch_mod[0] = -9;
    // A lane shared with either channel would now read -7 or -9 here. The bank was assigned from
    // the same snapshot, so it is checked as a separate copy.
    EXPECT_EQ(snap.step_pitch_mod[0], 5);
    EXPECT_EQ(channel.pattern_banks[1]->step_pitch_mod[0], 5);
    EXPECT_EQ(snap.clone(), snap);
}

}  // namespace
}  // namespace plix::model
