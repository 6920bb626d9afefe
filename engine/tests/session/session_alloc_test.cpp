// Counts allocations and frees on the thread that plays the audio thread while the session
// renders step, Euclidean and piano-roll clips on 32 tracks. This program replaces the global
// allocation functions; counting is switched on per thread, only around the steady render.
#include "core_session_rig.hpp"
#include "session_rig.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "../support/alloc_counter.hpp"

using namespace plix;

namespace {

// Counts the notes it is given; allocates nothing.
class CountingInstrument final : public nodes::InstrumentNode {
public:
    explicit CountingInstrument(std::atomic<long>& ons) : ons_(ons) {}
    void process(const nodes::ProcessArgs& a) override {
        for (const auto& e : a.events)
            if (e.velocity) ons_.fetch_add(1, std::memory_order_relaxed);
    }
    void set_param(uint32_t, float) override {}
    std::span<const nodes::InstrumentParameter> parameters() const override { return {}; }
    Result<std::vector<uint8_t>> save_state() override { return fail("no"); }
    Status load_state(std::vector<uint8_t>) override { return fail("no"); }

private:
    // Shared by the instruments of all tracks, so it tells that notes arrived but not which track
    // played them.
    std::atomic<long>& ons_;
};

// Picks a clip by `kind % 3`, so a track index can be passed straight in: of 32 tracks, 11 get
// step clips, 11 Euclidean and 10 piano-roll. Each kind switches on optional features, so that the
// steady render runs more than the plainest path.
model::Clip clip_of_kind(int kind) {
    switch (kind % 3) {
        case 0: {
            auto c = test::step_clip(48);
            c.step_sequencer.performance_chord.steps[2] = 7;
            // Sized to sixteen entries first, so that index 5 exists.
            c.step_sequencer.ratchet.steps.assign(16, model::RatchetSettings{});
            c.step_sequencer.ratchet.steps[5] = {3, 1};
            c.step_sequencer.humanize.timing_amount = 0.1f;
            // A running bank chain: the engine picks each cycle's bank itself.
            model::PatternBankData banks;
            // Copies the pattern as edited so far, so this has to follow the edits above. Changing
            // the second pattern's keys to 55 then makes the two banks differ.
            banks.patterns.fill(c.step_sequencer);
            banks.patterns[1].pitch.steps.assign(16, 55);
            banks.chain = {model::PatternBank::A, model::PatternBank::B};
            banks.chain_active = true;
            c.pattern_banks = banks;
            return c;
        }
        case 1: {
            auto c = model::Clip::make_default();
            c.sequencer_mode = model::SequencerMode::Euclidean;
            c.euclidean_sequencer.lfos[0] = {model::LfoShape::SmoothRandom, 2.0f, 0.0f, false};
            c.euclidean_sequencer.mod_matrix.push_back({0, 0, model::EuclideanModTarget::Velocity, 0.3f});
            c.euclidean_sequencer.channels[2].choke_group = 1;
            // Channels 2 and 3 share a group, since a choke needs a second channel to act on.
            c.euclidean_sequencer.channels[3].choke_group = 1;
            c.euclidean_sequencer.channels[3].pulses = 3;
            return c;
        }
        default: {
            // Five notes of 0.4 beats that never overlap; the last ends at 3.9, inside the 4-beat
            // clip. The indices below follow the order of this list.
            auto c = test::note_clip(4.0, {{0.0, 60}, {0.5, 62}, {1.25, 64}, {2.0, 67}, {3.5, 71}}, 0.4);
            c.notes[1].probability = 0.5;
            c.notes[2].velocity_deviation = 10;
            c.notes[3].pan = 0.5f;
            return c;
        }
    }
}

}  // namespace

TEST(SessionAllocation, SteadyRenderOfThirtyTwoTracksAllocatesNothing) {
    test::SessionEngine e(48000, 256);
    // The stage's log copies events and grows vectors inside the render, which would be counted as
    // allocations of the renderer.
    e.stage->logging = false;
    std::atomic<long> ons{0};
    for (int t = 0; t < 32; ++t) {
        e.add_track({clip_of_kind(t)}, std::make_unique<CountingInstrument>(ons));
        e.track(t).active_clip_index = 0;
    }
    e.state().project.groove.swing_amount = 0.3f;
    e.play_from(0.0);
    // 400 * 256 = 102400 frames, about 4.27 beats at 120 BPM: just past the first 4-beat loop, so
    // the wrap and the change to the second bank have happened once before counting.
    for (int i = 0; i < 400; ++i) e.backend.pump(256);  // settle: first use happens here

    allocations = 0;
    frees = 0;
    // Taken before counting starts, so that notes from the settling buffers do not help to meet
    // the minimum below.
    const long before = ons.load();
    counting = true;
    for (int i = 0; i < 3000; ++i) e.backend.pump(256);  // 32 beats: every clip loops
    // Has to come before the checks, since the test framework may allocate on this thread.
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    // Without this, silent tracks would pass the zero counts trivially. It asks for an average of
    // 8 notes per track.
    EXPECT_GT(ons.load() - before, 32 * 8) << "the tracks played";
}

// The same through the engine's own sequencer: sampled clips render through the tracks' samplers
// with the buffer's modulation lent, and controller lanes reach the instruments.
TEST(SessionAllocation, SteadyRenderThroughTheEnginesSequencerAllocatesNothing) {
    test::CoreSessionEngine e(256);
    std::atomic<long> ons{0};
    std::vector<float> tone(2 * 48000);
    for (size_t i = 0; i < 48000; ++i) tone[2 * i] = tone[2 * i + 1] = 0.2f * static_cast<float>((i % 100) / 100.0);
    const uint32_t asset = e.add_asset(std::move(tone));
    // A linear ramp over 4 beats keeps the controller value moving, so the lane has something new
    // to send through most of a pass.
    model::MidiCCLane lane;
    lane.cc_number = 1;
    lane.points = {{0.0, 0}, {4.0, 127}};
    lane.interpolation = model::CcInterpolation::Linear;
    for (int t = 0; t < 32; ++t) {
        auto clip = clip_of_kind(t);
        // Every fourth track is sampled, 8 in all, half looping and half gated. As clip kinds
        // repeat every 3 tracks, the sampled clips cover all three kinds, and so do the controller
        // lanes at `t % 4 == 1`.
        if (t % 4 == 0) {
            clip.sampler = model::SamplerData::make_default();
            clip.sampler.source_id = asset;
            clip.sampler.playback_mode = t % 8 == 0 ? model::PlaybackMode::Loop : model::PlaybackMode::Gate;
            clip.sampler.loop_end = 24000;
            // Gives each sampled track two offsets, so parameters are changed and restored around
            // its render in every counted buffer.
            e.mix->offsets[static_cast<size_t>(t)] = {{0, -6.0f}, {11, -2000.0f}};
        }
        if (t % 4 == 1) clip.cc_lanes = {lane};
        e.add_track(test::session_track({clip}), std::make_unique<CountingInstrument>(ons));
        // The launch goes through the command queue instead of setting the active index, so the
        // settling buffers below also have to absorb its handling.
        e.send(commands::cmd::LaunchClip{static_cast<uint64_t>(t), 0});
    }
    e.state().project.groove.swing_amount = 0.3f;
    e.play();
    for (int i = 0; i < 400; ++i) e.backend.pump(256);

    allocations = 0;
    frees = 0;
    const long before = ons.load();
    counting = true;
    for (int i = 0; i < 3000; ++i) e.backend.pump(256);
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    // 24 and not 32, because the 8 sampled clips sound through samplers and are not relied on to
    // reach the counting instruments.
    EXPECT_GT(ons.load() - before, 24 * 8) << "the tracks played";
    // Track 0 holds a looping sample, so it should still sound after all these buffers.
    EXPECT_TRUE(e.sequencer().sampler_active(0)) << "the sampled clips sound";
}
