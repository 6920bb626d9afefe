// The editor view's clip routines: a sample into a clip, the length a sample clip follows, and the
// keys a sliced clip offers.

#include "commands/areas/clip_pattern.hpp"
#include "commands/engine_command.hpp"
#include "device_chain/clip_routines.hpp"
#include "document/sample_length.hpp"

#include <gtest/gtest.h>

namespace plix::device_chain::bottom_panel {
namespace {

namespace cmd = commands::cmd;
using document::follow_sample_length;
using document::sample_clip_length;

// Both ends of one command channel. The routines under test send into tx, and all() drains rx
// without waiting, so each call shows only what was sent since the last.
struct Sent {
    commands::CommandSender tx;
    commands::CommandReceiver rx;
    Sent() {
        auto [t, r] = rt::unbounded<commands::EngineCommand>();
        tx = std::move(t);
        rx = std::move(r);
    }
    std::vector<commands::EngineCommand> all() {
        std::vector<commands::EngineCommand> out;
        while (auto c = rx.try_recv()) out.push_back(std::move(*c));
        return out;
    }
};

TEST(BottomPanelClips, AFirstSampleMutesEveryStepAndTurnsThePianoRollIntoSteps) {
    Sent s;
    std::vector<project::ClipState> slots(2);
    // Four steps, none muted: the state in which a first sample is expected to mute them all.
    slots[1].clip.step_sequencer.muted.assign(4, false);
    const auto loader = [](const std::string&) { return std::optional<std::uint32_t>(7); };
    ASSERT_TRUE(load_clip_sample(slots, 1, "/s/kick.wav", loader, s.tx, 3));
    const auto& c = slots[1].clip;
    EXPECT_EQ(c.sampler.source_id, 7u);
    EXPECT_EQ(c.sampler.source_path, "/s/kick.wav");
    EXPECT_EQ(c.clip_type, model::ClipType::Audio);
    EXPECT_EQ(c.sequencer_mode, model::SequencerMode::StepSequencer);
    EXPECT_EQ(c.step_sequencer.muted, std::vector<bool>(4, true));
    auto cmds = s.all();
    // The order is checked too: the sampler goes first, the pattern data second.
    ASSERT_EQ(cmds.size(), 2u);
    ASSERT_NE(cmds[0].get_if<cmd::SetClipSampler>(), nullptr);
    EXPECT_EQ(cmds[0].get_if<cmd::SetClipSampler>()->slot, 1u);
    EXPECT_EQ(cmds[0].get_if<cmd::SetClipSampler>()->sampler->source_id, 7u);
    ASSERT_NE(cmds[1].get_if<cmd::SetClipPatternData>(), nullptr);
    EXPECT_EQ(cmds[1].get_if<cmd::SetClipPatternData>()->sequencer_mode, model::SequencerMode::StepSequencer);

    // A second sample keeps the pattern; so does a first one where a step was muted already.
    slots[1].clip.step_sequencer.muted = {true, false, false, false};
    ASSERT_TRUE(load_clip_sample(slots, 1, "/s/snare.wav", loader, s.tx, 3));
    EXPECT_EQ(slots[1].clip.step_sequencer.muted, (std::vector<bool>{true, false, false, false}));
    // Slot 0 has had no sample yet, but its second step is muted, and that alone must keep the
    // pattern as it is.
    slots[0].clip.step_sequencer.muted = {false, true};
    ASSERT_TRUE(load_clip_sample(slots, 0, "/s/hat.wav", loader, s.tx, 3));
    EXPECT_EQ(slots[0].clip.step_sequencer.muted, (std::vector<bool>{false, true}));
    // Drained so that the emptiness check below sees only the two refused loads.
    s.all();

    // A failed load or a missing slot changes and sends nothing; the loader still ran first.
    int calls = 0;
    // Only this loader counts its calls; the call for slot 9, beyond the two slots, uses the other
    // one. The count of 1 therefore belongs to the failed load.
    const auto failing = [&](const std::string&) { ++calls; return std::optional<std::uint32_t>(); };
    EXPECT_FALSE(load_clip_sample(slots, 0, "/s/x.wav", failing, s.tx, 3));
    EXPECT_FALSE(load_clip_sample(slots, 9, "/s/x.wav", loader, s.tx, 3));
    EXPECT_EQ(calls, 1);
    EXPECT_TRUE(s.all().empty());
    EXPECT_EQ(slots[0].clip.sampler.source_path, "/s/hat.wav");
}

// The audio thread never allocates: a lane that randomizes itself only changes when the patterns
// it gets carry that lane's state, made by the sender.
TEST(BottomPanelClips, ASampleIntoAClipSendsTheStatesItsRandomizingLanesNeed) {
    Sent s;
    std::vector<project::ClipState> slots(1);
    auto& seq = slots[0].clip.step_sequencer;
    seq.auto_randomize[model::lane_index::velocity].enabled = true;
    seq.auto_randomize[model::lane_index::gate].enabled = false;
    const auto loader = [](const std::string&) { return std::optional<std::uint32_t>(7); };
    ASSERT_TRUE(load_clip_sample(slots, 0, "/s/kick.wav", loader, s.tx, 3));
    const auto cmds = s.all();
    ASSERT_EQ(cmds.size(), 2u);
    // The lane states travel inside the pattern command, the second of the two.
    const auto* patterns = cmds[1].get_if<cmd::SetClipPatternData>();
    ASSERT_NE(patterns, nullptr);
    const auto& states = patterns->patterns->step_sequencer.auto_randomize_state;
    EXPECT_EQ(states.count(model::lane_index::velocity), 1u) << "the enabled lane has its state";
    EXPECT_EQ(states.count(model::lane_index::gate), 0u) << "a lane that stays still needs none";
}

TEST(BottomPanelClips, SampleClipLengthFollowsTheSample) {
    model::SamplerData one_shot = model::SamplerData::make_default();
    one_shot.playback_mode = model::PlaybackMode::OneShot;
    // 48000 frames at 48000 Hz last one second, and 120 beats a minute make that 2 beats.
    EXPECT_DOUBLE_EQ(*sample_clip_length(one_shot, 48000, 120, 48000), 2.0);
    // Twelve semitones up plays the sample twice as fast: half a second, so 1 beat.
    one_shot.pitch_shift = 12;
    EXPECT_DOUBLE_EQ(*sample_clip_length(one_shot, 48000, 120, 48000), 1.0) << "an octave up halves it";
    one_shot.pitch_shift = 0;
    // 30000 / 48000 is 0.625 seconds, or 1.25 beats: exactly five sixteenths of 0.25 beat, so
    // nothing is rounded. One frame more passes that boundary and gives six, 1.5 beats.
    one_shot.sample_end = 30000;  // 1.25 beats
    EXPECT_DOUBLE_EQ(*sample_clip_length(one_shot, 48000, 120, 48000), 1.25);
    one_shot.sample_end = 30001;  // just past: up to the next sixteenth
    EXPECT_DOUBLE_EQ(*sample_clip_length(one_shot, 48000, 120, 48000), 1.5);

    model::SamplerData loop = model::SamplerData::make_default();
    loop.playback_mode = model::PlaybackMode::Loop;
    // The loop's end lies before its start, so the result must be the shortest step, one
    // sixteenth, and not zero or a negative length.
    loop.loop_start = 40000;
    loop.loop_end = 1000;
    EXPECT_DOUBLE_EQ(*sample_clip_length(loop, 48000, 120, 48000), 0.25) << "an end before the start";
    for (auto m : {model::PlaybackMode::Slice, model::PlaybackMode::Gate, model::PlaybackMode::Granular,
                   model::PlaybackMode::Warp}) {
        loop.playback_mode = m;
        // In these modes the sample sets no clip length, so the result is empty and must not be
        // dereferenced.
        EXPECT_FALSE(sample_clip_length(loop, 48000, 120, 48000));
    }

    Sent s;
    project::ClipState clip;
    clip.clip.sampler.playback_mode = model::PlaybackMode::OneShot;
    // The cache holds two floats for each frame, so 96000 values are 48000 frames and the target
    // is again 2 beats.
    clip.audio_cache = std::make_shared<const std::vector<float>>(96000, 0.0f);
    // 0.005 away from the target: the length is left alone and no command goes out, so tiny
    // differences do not cause repeated updates.
    clip.clip.length = 2.005;
    EXPECT_FALSE(follow_sample_length(clip, 0, 0, 120, 48000, s.tx)) << "within 0.01 of the target";
    EXPECT_TRUE(s.all().empty());
    // Two beats off, so this time the clip is changed and exactly one command reports it.
    clip.clip.length = 4;
    EXPECT_TRUE(follow_sample_length(clip, 1, 2, 120, 48000, s.tx));
    EXPECT_DOUBLE_EQ(clip.clip.length, 2.0);
    auto cmds = s.all();
    ASSERT_EQ(cmds.size(), 1u);
    ASSERT_NE(cmds[0].get_if<cmd::SetClipLength>(), nullptr);
    EXPECT_EQ(cmds[0].get_if<cmd::SetClipLength>()->slot, 2u);
}

TEST(BottomPanelClips, SlicedClipsOfferTheirSliceKeys) {
    project::ClipState clip;
    clip.clip.sampler.playback_mode = model::PlaybackMode::Slice;
    // Out of order and with 38 twice, so the expected {36, 38} shows that the keys come back
    // sorted and without duplicates.
    for (std::uint8_t n : {38, 36, 38}) {
        model::SliceMarker m;
        m.midi_note = n;
        clip.clip.sampler.slices.push_back(m);
    }
    const std::optional<std::vector<std::int16_t>> instrument = std::vector<std::int16_t>{60, 62};
    EXPECT_EQ(editor_keys(clip, instrument), (std::vector<std::int16_t>{36, 38}));
    // The slices stay in the clip; only the mode changes. The instrument's keys coming back shows
    // that the mode decides, not the presence of slices.
    clip.clip.sampler.playback_mode = model::PlaybackMode::OneShot;
    EXPECT_EQ(editor_keys(clip, instrument), instrument);
    // With no key list from the instrument there is none to offer, and the result stays empty.
    EXPECT_FALSE(editor_keys(clip, std::nullopt));
}

}  // namespace
}  // namespace plix::device_chain::bottom_panel
