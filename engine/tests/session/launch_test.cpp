// Launch state through the engine's test back end: quantised launches, follow actions, clip
// chains, the scene chain, queued stops and switches inside a buffer.
#include "session_rig.hpp"

#include <gtest/gtest.h>

#include <set>

using namespace plix;
using test::note_clip;

namespace {

// Beat 4 is frame 96,000, exactly 375 of these buffers, so the loop ends of 4-beat clips fall on a
// buffer edge and start beats can be compared for equality.
constexpr size_t buffer = 256;  // at 48 kHz and 120 BPM: 24,000 frames per beat

// Filters the log by track and keeps its order, so a test can index the result as the sequence
// that track played.
std::vector<test::LoggedNote> notes_of(const test::SessionEngine& e, size_t track) {
    std::vector<test::LoggedNote> v;
    for (const auto& n : e.stage->notes)
        if (n.track == track) v.push_back(n);
    return v;
}

// The chain comes back already enabled, so assigning it to a track is enough to use it. A repeat
// of 2 plays each step for two loops before moving on.
model::ClipChain chain(std::vector<model::ClipChainStep> steps, model::ChainMode mode = model::ChainMode::Sequential,
                       uint8_t repeat = 1) {
    auto c = model::ClipChain::make_default();
    c.steps = std::move(steps);
    c.mode = mode;
    c.enabled = true;
    c.repeat_each = repeat;
    return c;
}

// The index is not checked here, which lets a test build a step for a slot the track does not
// have.
model::ClipChainStep clip_step(uint64_t i) { return model::chain_step::Clip{i}; }

}  // namespace

// A launch on a stopped track must wait for a loop boundary rather than start at once. Queued at
// beat 5, it starts at beat 8 in both waiting cases; with the transport at 0 it starts
// immediately.
TEST(SessionLaunch, StoppedTrackWaitsForTheLongestPlayingClip) {
    struct Case {
        const char* name;
        bool other_plays;  // another track plays an 8-beat clip since beat 0
        double launch_at;
        double expected_start;
    };
    for (const auto& c : {Case{"behind an 8-beat clip", true, 5.0, 8.0}, Case{"nothing playing, at 0", false, 0.0, 0.0},
                          Case{"nothing playing, own 4 beats", false, 5.0, 8.0}}) {
        SCOPED_TRACE(c.name);
        test::SessionEngine e(48000, buffer);
        e.add_track({note_clip(8.0, {{0.0, 50}})});
        e.add_track({note_clip(4.0, {{0.0, 60}})});
        if (c.other_plays) e.track(0).active_clip_index = 0;
        // A launch at beat 0 is queued before the transport starts, so the first buffer already
        // finds it.
        if (c.launch_at == 0.0) e.track(1).queued_clip_index = 0;
        // When another clip plays, the transport runs from beat 0 so that clip is mid-loop at the
        // launch; otherwise playback begins right at the launch beat.
        e.play_from(c.other_plays ? 0.0 : c.launch_at);
        e.pump_until(c.launch_at, buffer);
        e.track(1).queued_clip_index = 0;
        // The margin of 0.02 beat is 480 frames, more than one 256-frame buffer, which leaves room
        // for pumping in whole buffers without reaching the start.
        e.pump_until(c.expected_start - 0.02, buffer);
        if (c.expected_start > 0.0) {
            EXPECT_FALSE(e.track(1).active_clip_index) << "still waiting";
        }
        e.pump_until(c.expected_start + 0.5, buffer);
        ASSERT_EQ(e.track(1).active_clip_index, 0u);
        EXPECT_FALSE(e.track(1).queued_clip_index);
        EXPECT_EQ(e.stage->renderer.clip_start_beat(1), c.expected_start);
        const auto ons = notes_of(e, 1);
        // Half a beat after the start, the 4-beat clip has reached its note at beat 0 once; a
        // second entry would mean it was started twice. For a start at beat 8 the frame is 8 x
        // 24,000 = 192,000.
        ASSERT_EQ(ons.size(), 1u);
        EXPECT_EQ(ons[0].frame, static_cast<uint64_t>(c.expected_start * 24000));
        EXPECT_EQ(e.stage->feedback.clip_start_beat(1), c.expected_start);
    }
}

TEST(SessionLaunch, FollowActionsAtTheLoopEnd) {
    using K = model::FollowAction::Kind;
    struct Case {
        K action;
        uint64_t specific;
        uint64_t from;
        std::optional<uint64_t> next;
        double start;  // clip start beat afterwards
    };
    // Next from slot 2 wraps to 0, and previous from slot 0 wraps to 2. Slot 7 does not exist
    // among three clips, so that clip loops on and, as with Loop, keeps its start beat 0.0. Stop
    // leaves no slot playing, yet the start beat still moves to 4.0.
    const Case cases[] = {
        {K::PlayNext, 0, 2, 0, 4.0},      {K::PlayPrevious, 0, 0, 2, 4.0}, {K::PlayFirst, 0, 1, 0, 4.0},
        {K::PlaySpecific, 1, 0, 1, 4.0},  {K::PlaySpecific, 7, 0, 0, 0.0}, {K::Loop, 0, 1, 1, 0.0},
        {K::Stop, 0, 1, std::nullopt, 4.0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.action));
        test::SessionEngine e(48000, buffer);
        std::vector<model::Clip> clips;
        // Each slot has its own key, 60 plus its index, so the logged notes tell which clip
        // sounded.
        for (uint8_t i = 0; i < 3; ++i) clips.push_back(note_clip(4.0, {{0.0, static_cast<uint8_t>(60 + i)}}));
        clips[c.from].follow_action = model::FollowAction{c.action, c.specific};
        e.add_track(clips);
        e.track(0).active_clip_index = c.from;
        e.play_from(0.0);
        e.pump_until(4.5, buffer);
        EXPECT_EQ(e.track(0).active_clip_index, c.next);
        EXPECT_EQ(e.stage->renderer.clip_start_beat(0), c.start);
        const auto ons = notes_of(e, 0);
        // By beat 4.5 a clip that loops or hands over has given a second note at beat 4; after a
        // stop only the first remains.
        ASSERT_EQ(ons.size(), c.next ? 2u : 1u);
        if (c.next) {
            EXPECT_EQ(ons[1].key, 60 + *c.next);
        }
    }
}

TEST(SessionLaunch, RelaunchQueuedStopAndSwitchInsideABuffer) {
    {
        SCOPED_TRACE("launching the playing slot does not restart it");
        test::SessionEngine e(48000, buffer);
        e.add_track({note_clip(4.0, {{0.0, 60}})});
        e.track(0).active_clip_index = 0;
        e.play_from(0.0);
        e.pump_until(2.0, buffer);
        // Slot 0 is already playing, so this launch must be consumed at the loop end without
        // moving the clip's start beat. The two notes are those of beats 0 and 4.
        e.track(0).queued_clip_index = 0;
        e.pump_until(4.5, buffer);
        EXPECT_FALSE(e.track(0).queued_clip_index);
        EXPECT_EQ(e.stage->renderer.clip_start_beat(0), 0.0);
        EXPECT_EQ(notes_of(e, 0).size(), 2u);
    }
    {
        SCOPED_TRACE("a queued stop releases the held notes at offset 0 of the loop-end buffer");
        test::SessionEngine e(48000, buffer);
        // The note begins at 3.5 and is still sounding at the loop end, so the stop has something
        // to release.
        e.add_track({note_clip(4.0, {{3.5, 64}}, 4.0)});
        e.track(0).active_clip_index = 0;
        e.play_from(0.0);
        e.pump_until(1.0, buffer);
        // Pumping single buffers until the slot clears leaves last_events holding the list of the
        // very buffer that made the stop.
        e.track(0).queued_stop = true;
        while (e.track(0).active_clip_index) e.backend.pump(buffer);
        EXPECT_EQ(e.beat(), 4.0) << "stopped in the buffer that ends at the loop end";
        EXPECT_FALSE(e.track(0).queued_stop);
        const auto& last = e.stage->last_events[0];
        // Velocity 0 marks a note-off, here for key 64 at offset 0. That buffer covers frames
        // 95,744 to 96,000, so the release comes one buffer before beat 4.
        EXPECT_NE(std::find(last.begin(), last.end(), core::BlockEvent{64, 0, 0, 0, 0}), last.end());
        EXPECT_TRUE(e.state().active_notes[0].empty());
    }
    {
        SCOPED_TRACE("a switch inside a buffer renders only the new clip from the switch frame");
        constexpr size_t odd = 448;  // beat 4 falls at frame 128 of a buffer
        test::SessionEngine e(48000, odd);
        // Beat 3.995 is frame 95,880, offset 8 in the buffer that starts at 95,872 and also
        // contains the switch at offset 128. The old clip's note therefore lies in the switching
        // buffer, ahead of the switch.
        e.add_track({note_clip(4.0, {{3.995, 70}}), note_clip(4.0, {{0.0, 71}})});
        e.track(0).active_clip_index = 0;
        e.play_from(0.0);
        e.pump_until(1.0, odd);
        e.track(0).queued_clip_index = 1;
        e.pump_until(4.5, odd);
        const auto ons = notes_of(e, 0);
        ASSERT_EQ(ons.size(), 1u) << "the old clip's note just before the switch is not played";
        EXPECT_EQ(ons[0].key, 71);
        EXPECT_EQ(ons[0].frame, 96000u);
        EXPECT_EQ(e.track(0).active_clip_index, 1u);
    }
}

// Three clips make a repeated action visible: acting on all three loop ends inside one buffer
// would step three slots and land on the same slot again, while one action per buffer gives 1, 2,
// 0, 1, 2, 0.
TEST(SessionLaunch, BufferLongerThanTheClipMakesOneLoopEndAction) {
    test::SessionEngine e(48000, 4096);
    std::vector<model::Clip> clips;
    for (int i = 0; i < 3; ++i) {
        clips.push_back(note_clip(0.05, {{0.0, 60}}));
        clips.back().follow_action = model::FollowAction{model::FollowAction::Kind::PlayNext, 0};
    }
    e.add_track(clips);
    e.track(0).active_clip_index = 0;
    e.play_from(0.0);
    for (uint64_t i = 1; i <= 6; ++i) {
        e.backend.pump(4096);  // 0.17 beats: more than three loops of the clip
        EXPECT_EQ(e.track(0).active_clip_index, i % 3) << "buffer " << i;
    }
}

TEST(SessionLaunch, ClipChains) {
    using model::chain_step::Rest;
    struct Case {
        const char* name;
        model::ClipChain chain;
        std::vector<std::optional<uint64_t>> per_loop;  // the slot playing in the middle of each 4-beat loop
    };
    // With a repeat of 2 the slots run 0, 0, 1, 1, 0. After the rest, beats 6 and 10 find the
    // track silent and beat 14 finds slot 0 again. Slot 9 does not exist, so slot 1 keeps playing.
    const Case cases[] = {
        {"repeats", chain({clip_step(0), clip_step(1)}, model::ChainMode::Sequential, 2), {0, 0, 1, 1, 0}},
        {"reverse starts from its last step", chain({clip_step(0), clip_step(1), clip_step(2)}, model::ChainMode::Reverse),
         {2, 1, 0, 2}},
        {"a rest stops until the next bar tries again", chain({clip_step(0), model::ClipChainStep{Rest{}}}),
         {0, std::nullopt, std::nullopt, 0}},
        {"out-of-range slots are ignored", chain({clip_step(1), clip_step(9)}), {1, 1, 1}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        test::SessionEngine e(48000, buffer);
        std::vector<model::Clip> clips;
        for (uint8_t i = 0; i < 3; ++i) clips.push_back(note_clip(4.0, {{0.0, static_cast<uint8_t>(60 + i)}}));
        e.add_track(clips);
        // No slot is set active or queued, so the chain itself has to launch the first clip.
        e.track(0).clip_chain = c.chain;
        e.play_from(0.0);
        for (size_t loop = 0; loop < c.per_loop.size(); ++loop) {
            e.pump_until(loop * 4.0 + 2.0, buffer);
            EXPECT_EQ(e.track(0).active_clip_index, c.per_loop[loop]) << "loop " << loop;
        }
    }
    // The feedback shows the chain's position and where it launched from.
    test::SessionEngine e(48000, buffer);
    e.add_track({note_clip(4.0, {{0.0, 60}}), note_clip(4.0, {{0.0, 61}})});
    e.track(0).clip_chain = chain({clip_step(0), clip_step(1)});
    e.play_from(0.0);
    e.pump_until(5.0, buffer);
    // The chain stepped once, at beat 4, so at beat 5 both the position and the launched cell read
    // 1.
    EXPECT_EQ(e.stage->feedback.cell(0), 1u);
    EXPECT_EQ(e.stage->feedback.cell(sequencing::SessionFeedback::chain_launched + 0), 1u);
}

TEST(SessionLaunch, SceneChain) {
    using model::chain_step::Scene;
    test::SessionEngine e(48000, buffer);
    auto two = [] { return std::vector<model::Clip>{note_clip(4.0, {{0.0, 60}}), note_clip(4.0, {{0.0, 61}})}; };
    e.add_track(two());  // follows the scenes
    e.add_track(two());  // has a queued launch at the rest
    e.add_track(two());  // its own chain
    e.add_track(two());  // follows the scenes
    auto& scenes = e.state().project.scene_chain;
    scenes = model::SceneChain::make_default();
    scenes.enabled = true;
    // Each step lasts one 4-beat loop here: scene 0 from beat 0, scene 1 from beat 4 and the rest
    // from beat 8. The checks at beats 1, 5 and 9 each fall inside one step.
    scenes.steps = {Scene{0}, Scene{1}, model::SceneChainStep{model::chain_step::Rest{}}};
    e.track(2).clip_chain = chain({clip_step(1)});
    e.play_from(0.0);
    e.pump_until(1.0, buffer);
    EXPECT_EQ(e.track(0).active_clip_index, 0u);
    EXPECT_EQ(e.track(3).active_clip_index, 0u);
    EXPECT_EQ(e.track(2).active_clip_index, 1u) << "its own chain, not the scene";
    e.track(1).queued_clip_index = 1;
    e.pump_until(5.0, buffer);
    EXPECT_EQ(e.track(0).active_clip_index, 1u) << "the scene chain stepped on the reference loop";
    EXPECT_EQ(e.stage->renderer.clip_start_beat(0), 4.0);
    EXPECT_EQ(e.stage->feedback.cell(sequencing::SessionFeedback::scene_position), 1u);
    EXPECT_EQ(e.stage->feedback.cell(sequencing::SessionFeedback::scene_launched), 1u);
    // The low cells are indexed by track and hold only a track's own chain step, so a track driven
    // by scenes shows the none value while track 2 shows its step 0.
    EXPECT_EQ(e.stage->feedback.cell(0), sequencing::SessionFeedback::none) << "no chain of its own: no step";
    EXPECT_EQ(e.stage->feedback.cell(2), 0u);
    e.track(1).queued_stop = true;
    e.pump_until(9.0, buffer);
    EXPECT_FALSE(e.track(0).active_clip_index) << "the rest stops the tracks that follow the scenes";
    EXPECT_FALSE(e.track(3).active_clip_index);
    EXPECT_EQ(e.track(2).active_clip_index, 1u);
    EXPECT_FALSE(e.track(1).active_clip_index) << "its own queued stop, not the scene's rest";
}

TEST(SessionLaunch, StepDisplayAndAutoRandomize) {
    test::SessionEngine e(48000, buffer);
    auto c = test::step_clip();
    model::LaneAutoRandomizeConfig every_pass;
    every_pass.enabled = true;
    every_pass.cycle_count = 1.0f;
    c.step_sequencer.auto_randomize[model::lane_index::velocity] = every_pass;
    c.step_sequencer.ensure_state_entries();
    e.add_track({c});
    e.track(0).active_clip_index = 0;
    e.play_from(0.0);
    e.pump_until(1.3, buffer);
    // Sixteenths are 0.25 beat long, so 1.3 / 0.25 = 5.2 gives index 5, counted from 0.
    EXPECT_EQ(e.state().transport.session_word, 5u);  // the sixth sixteenth
    e.pump_until(9.0, buffer);
    ASSERT_FALSE(e.stage->randomized.empty());
    EXPECT_EQ(e.stage->randomized[0], (sequencing::RandomizedClip{0, 0}));
}

TEST(SessionLaunch, PlayRandomFollowsTheSeededGenerator) {
    auto slots_played = [](uint64_t seed) {
        test::SessionEngine e(48000, 1024);
        std::vector<model::Clip> clips;
        for (uint8_t i = 0; i < 4; ++i) {
            clips.push_back(note_clip(1.0, {{0.0, static_cast<uint8_t>(60 + i)}}));
            clips.back().follow_action = model::FollowAction{model::FollowAction::Kind::PlayRandom, 0};
        }
        e.add_track(clips);
        e.track(0).active_clip_index = 0;
        // The seed is set before playback starts, so every random choice of the run comes from it
        // and two runs can be compared.
        e.state().rng = WyRand(seed);
        e.play_from(0.0);
        std::vector<uint64_t> slots;
        for (int loop = 0; loop < 24; ++loop) {
            // Clips last one beat, so reading half a beat into each loop records the choice made
            // at the loop end before it.
            e.pump_until(loop + 0.5, 1024);
            slots.push_back(*e.track(0).active_clip_index);
        }
        return slots;
    };
    const auto a = slots_played(5);
    EXPECT_EQ(a, slots_played(5));
    EXPECT_NE(a, slots_played(6));
    EXPECT_EQ(std::set<uint64_t>(a.begin(), a.end()).size(), 4u) << "every slot, the playing one included, can follow";
}
