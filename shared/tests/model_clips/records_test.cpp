/*
 * Pins the default values of new clips, the default drum kit and new tracks. Each test builds a
 * record through its factory function and compares it with literal values, or with the defaults of
 * a nested record where those are checked as a whole. The tests share no state and need no order.
 */
#include <gtest/gtest.h>

#include "model/clip.hpp"
#include "model/drum_rack.hpp"

using namespace plix::model;

TEST(ClipRecord, NewClipDefaults) {
    Clip c = Clip::make_default();
    EXPECT_EQ(c.name, "New Clip");
    EXPECT_TRUE(c.notes.empty());
    EXPECT_EQ(c.length, 4.0);
    EXPECT_FALSE(c.color.has_value());
    EXPECT_FALSE(c.use_sequencer);
    EXPECT_EQ(c.sequencer_mode, SequencerMode::PianoRoll);
    EXPECT_EQ(c.clip_type, ClipType::Midi);
    EXPECT_EQ(c.step_sequencer, StepSequencerData::make_default());
    EXPECT_EQ(c.euclidean_sequencer, EuclideanSequencerData::make_default());
    EXPECT_EQ(c.sampler, SamplerData::make_default());
    // A new clip has a rack without pads; the kit comes from default_kit() and has to be assigned
    // separately.
    EXPECT_TRUE(c.drum_rack.pads.empty());
    EXPECT_EQ(c.drum_rack.active_pad, 0u);
    EXPECT_FALSE(c.pattern_banks.has_value());
    EXPECT_FALSE(c.zirka_pattern_bytes.has_value());
    EXPECT_EQ(c.follow_action.kind, FollowAction::Kind::Loop);
    EXPECT_TRUE(c.cc_lanes.empty());
}

TEST(DrumRackRecord, DefaultKit) {
    // Pads are compared by index, so the order counts; the notes are not ascending.
    const std::vector<std::pair<std::string, std::uint8_t>> want = {
        {"Kick", 36}, {"Snare", 38}, {"Closed Hat", 42}, {"Open Hat", 46},
        {"Clap", 39}, {"Low Tom", 45}, {"Hi Tom", 50}, {"Crash", 49}};
    auto pads = DrumRackData::default_kit();
    ASSERT_EQ(pads.size(), want.size());
    for (std::size_t i = 0; i < pads.size(); ++i) {
        const DrumPad& p = pads[i];
        EXPECT_EQ(p.name, want[i].first);
        EXPECT_EQ(p.note, want[i].second);
        EXPECT_EQ(p.color, (std::array<std::uint8_t, 3>{100, 150, 200}));
        EXPECT_FALSE(p.mute);
        EXPECT_FALSE(p.solo);
        EXPECT_FALSE(p.sample.has_value());
        // An empty list would let the loop below pass without checking anything.
        ASSERT_FALSE(p.seq.pitch.steps.empty());
        for (auto step : p.seq.pitch.steps) EXPECT_EQ(step, p.note);
        ASSERT_FALSE(p.seq.muted.empty());
        for (bool m : p.seq.muted) EXPECT_TRUE(m);
        // Apart from pitches and mutes the pattern is the default one.
        StepSequencerData seq = p.seq;
        // Overwriting the two fields that differ lets one comparison cover the remaining ones.
        seq.pitch = StepSequencerData::make_default().pitch;
        seq.muted = StepSequencerData::make_default().muted;
        EXPECT_EQ(seq, StepSequencerData::make_default());
    }
}

#include "model/track.hpp"

// The same values are expected in the track JSON tests when a file leaves these keys out.
TEST(TrackRecord, AbsentKeyValues) {
    Track t = Track::make_default();
    EXPECT_EQ(t.trim, 1.0f);
    EXPECT_EQ(t.height, 80.0f);
    EXPECT_EQ(t.color, (std::array<std::uint8_t, 3>{100, 150, 200}));
    EXPECT_TRUE(t.is_expanded);
    EXPECT_EQ(t.arrangement.auto_crossfade_samples, 480u);
    EXPECT_TRUE(std::holds_alternative<TrackAudioSource::OwnPlugin>(t.audio_source.source));
    EXPECT_EQ(t.clip_chain, ClipChain::make_default());
    EXPECT_EQ(t.playback_source, PlaybackSource::Auto);
    EXPECT_EQ(t.record_mode, RecordMode::Auto);
}
