// The sampler instance: velocity cross-fade, round robin, note-off rules, choke groups, slot
// choice, start offsets and settings sync.
#include "assets/audio_pool.hpp"
#include "sampler/sampler.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace plix::sampler {
namespace {

// The third field is the kind, 0 for a plain note, and the last is a value that only some kinds
// use.
core::BlockEvent on(uint8_t key, uint8_t velocity, uint32_t offset = 0) { return {key, velocity, 0, offset, 0}; }
core::BlockEvent off(uint8_t key, uint8_t kind = 0, uint32_t offset = 0) { return {key, 0, kind, offset, 0}; }

// An instance with its pool and one second of constant 0.25 at 48 kHz. The level never changes, so
// what a test hears comes from gains and envelopes. Tests edit the instance's settings in place
// after the constructor's sync, so an edit has to come before the note it should affect.
struct Rig {
    assets::AudioPool pool;
    SamplerInstance inst;
    uint32_t asset = 0;

    Rig() {
        asset = pool.insert_stereo_asset(std::vector<float>(2 * 48000, 0.25f), "dc", 48000);
        auto s = model::SamplerData::make_default();
        s.source_id = asset;
        // One millisecond is 48 frames at this rate.
        s.envelope.release_ms = 1;
        sync_settings(inst, s, 48000);
    }
    model::SamplerData& settings() { return inst.settings; }
    int active() const {
        int n = 0;
        for (const auto& v : inst.voices) n += v.active;
        return n;
    }
    // Covers every key, so only velocity and group decide between zones. Left in group 0, zones
    // that match together also sound together, as the cross-fade needs; distinct groups make them
    // take turns.
    model::SampleZone zone(uint8_t vel_low, uint8_t vel_high, uint8_t group = 0) {
        model::SampleZone z;
        z.asset_id = asset;
        z.key_low = 0;
        z.key_high = 127;
        z.vel_low = vel_low;
        z.vel_high = vel_high;
        z.root_note = 60;
        z.round_robin_group = group;
        return z;
    }
};

TEST(Sampler, VelocityCrossfadeSplitsBetweenZones) {
    Rig r;
    r.settings().zones = {r.zone(0, 63), r.zone(64, 127)};
    r.settings().vel_xfade = 8;
    r.settings().velocity_curve = 0.0f;  // linear
    r.settings().vel_to_volume = 0.0f;   // gain = weight
    // Velocity 64 is the first of the upper zone and one step above the lower, within the fade
    // width of 8, so both zones start a voice.
    note_on(r.inst, &r.pool, on(60, 64));
    std::vector<float> gains;
    for (const auto& v : r.inst.voices)
        if (v.active) gains.push_back(v.velocity_gain);
    ASSERT_EQ(gains.size(), 2u);
    // The two gains stand as 7 to 8 and add up to 1: about 0.467 for the lower zone and 0.533 for
    // the upper.
    EXPECT_NEAR(gains[0], 7.0f / 15.0f, 1e-6);
    EXPECT_NEAR(gains[1], 8.0f / 15.0f, 1e-6);
    r.inst.reset();
    // Velocity 100 is 37 steps above the lower zone, far outside the fade, so only the upper zone
    // starts.
    note_on(r.inst, &r.pool, on(60, 100));
    EXPECT_EQ(r.active(), 1);
}

TEST(Sampler, RoundRobinCyclesFromTheFirstMember) {
    Rig r;
    r.settings().zones = {r.zone(0, 127, 1), r.zone(0, 127, 2), r.zone(0, 127, 3)};
    // The roots differ so that the start rate tells which member was chosen: key 60 gives 1 for
    // root 60, about 0.944 for root 61 and about 0.891 for root 62.
    r.settings().zones[1].root_note = 61;
    r.settings().zones[2].root_note = 62;
    std::vector<double> rates;
    for (int i = 0; i < 4; ++i) {
        r.inst.reset();
        start_voice(r.inst, &r.pool, {60, 100});
        for (const auto& v : r.inst.voices)
            if (v.active) rates.push_back(v.start_rate);
    }
    const double down1 = std::pow(2.0, -1.0 / 12), down2 = std::pow(2.0, -2.0 / 12);
    // reset() restarts the counters, so every start is member 1 after a reset ...
    for (double rate : rates) EXPECT_NEAR(rate, 1.0, 1e-9);
    // ... and without resets the members play in turn.
    rates.clear();
    r.inst.reset();
    for (int i = 0; i < 4; ++i) {
        start_voice(r.inst, &r.pool, {60, 100});
        // Earlier voices are still sounding, so start number i lands in slot i. The fourth start
        // comes round to the first member.
        rates.push_back(r.inst.voices[i].start_rate);
    }
    EXPECT_NEAR(rates[0], 1.0, 1e-9);
    EXPECT_NEAR(rates[1], down1, 1e-9);
    EXPECT_NEAR(rates[2], down2, 1e-9);
    EXPECT_NEAR(rates[3], 1.0, 1e-9);
}

TEST(Sampler, NoteOffRulesByModeSustainAndChannel) {
    struct Case {
        model::PlaybackMode mode;
        bool sustain;
        bool released;
    };
    using M = model::PlaybackMode;
    // One-shot and warp notes ignore the release, gate and loop notes enter it. With the sustain
    // pedal down a gate note is only marked as sustained and its envelope is left alone.
    for (const auto& c : {Case{M::OneShot, false, false}, Case{M::Warp, false, false}, Case{M::Gate, false, true},
                          Case{M::Loop, false, true}, Case{M::Gate, true, false}}) {
        Rig r;
        r.settings().playback_mode = c.mode;
        r.inst.sustain = c.sustain;
        note_on(r.inst, &r.pool, on(60, 100));
        release_note(r.inst, off(60));
        const auto& v = r.inst.voices[0];
        EXPECT_EQ(v.amp_env.stage == Release, c.released) << static_cast<int>(c.mode) << c.sustain;
        // The mark is set only when the pedal holds the note back, not when the mode ignores the
        // release.
        EXPECT_EQ(v.sustained, c.sustain);
    }
    // A channel-15 release takes only the oldest of three voices on the key.
    Rig r;
    for (int i = 0; i < 3; ++i) note_on(r.inst, &r.pool, on(60, 100));
    // All three voices share key 60, so a plain release would not tell them apart; this kind must
    // pick by age, and slot 0 was filled first.
    release_note(r.inst, off(60, sample_release_kind));
    int released = 0;
    for (const auto& v : r.inst.voices) released += v.active && v.amp_env.stage == Release;
    EXPECT_EQ(released, 1);
    EXPECT_EQ(r.inst.voices[0].amp_env.stage, Release);
}

TEST(Sampler, ChokeFadeAndSlotChoice) {
    Rig r;
    r.settings().choke_group = 1;
    note_on(r.inst, &r.pool, on(60, 100));
    // A different key in the same choke group: the new note takes its own slot while the old one
    // fades, so both are active until the render.
    note_on(r.inst, &r.pool, on(61, 100));
    EXPECT_TRUE(r.inst.voices[0].choke_fading);
    EXPECT_EQ(r.inst.voices[0].choke_fade_remaining, choke_fade_frames);
    // A fading voice renders its last 128 frames scaled down and then stops.
    std::vector<float> out(2 * 256, 0.0f);
    // 256 frames are more than the whole fade, so the first voice ends inside this one call while
    // the second plays on.
    render_audio_clip(r.inst, &r.pool, out, 256, {});
    EXPECT_FALSE(r.inst.voices[0].active);
    EXPECT_TRUE(r.inst.voices[1].active);

    // All slots busy: a voice 40 frames from the end of its fade is taken before the oldest.
    Rig full;
    // Keys 40 to 47 fill slots 0 to 7 in order, so the key found in a slot later tells whether it
    // was taken.
    for (int i = 0; i < 8; ++i) note_on(full.inst, &full.pool, on(static_cast<uint8_t>(40 + i), 100));
    // The fade is set by hand in the middle of the pool, so that neither the first nor the last
    // slot would be right by accident.
    full.inst.voices[5].choke_fading = true;
    full.inst.voices[5].choke_fade_remaining = 40;
    note_on(full.inst, &full.pool, on(90, 100));
    EXPECT_EQ(full.inst.voices[5].note, 90);
    // No voice is fading any more, since slot 5 now holds the newest note. Age decides, and that
    // is slot 0 with key 40.
    note_on(full.inst, &full.pool, on(91, 100));
    EXPECT_EQ(full.inst.voices[0].note, 91) << "then the oldest";
}

TEST(Sampler, StartsEventsAtTheirFrameAndHonoursTriggerOffsets) {
    Rig r;
    std::vector<float> out(2 * 64, 0.0f);
    render_audio_clip(r.inst, &r.pool, out, 64, std::vector<core::BlockEvent>{on(60, 127, 10)});
    // The output is interleaved, so 2 * f is the left sample of frame f: silence one frame before
    // the event and sound one frame after it.
    EXPECT_EQ(out[2 * 9], 0.0f);
    EXPECT_NE(out[2 * 11], 0.0f);
    // A sample trigger starts at its carried position.
    r.inst.reset();
    core::BlockEvent trigger{60, 100, sample_trigger_kind, 0, 0};
    const float start = 1000.0f;
    // The event's value carries the bits of a float, so they are copied as they are; an assignment
    // would convert the number instead.
    std::memcpy(&trigger.value, &start, sizeof start);
    note_on(r.inst, &r.pool, trigger);
    EXPECT_DOUBLE_EQ(r.inst.voices[0].play_position, 1000.0);
    // Slice mode plays at ratio 1 whatever the key; a unison of 12 makes 8 copies.
    Rig s;
    s.settings().playback_mode = model::PlaybackMode::Slice;
    model::SliceMarker m;
    m.start_frame = 500;
    // Key 40 selects this slice, so the voice must start at its frame 500.
    m.midi_note = 40;
    s.settings().slices.push_back(m);
    s.settings().unison.voices = 12;
    note_on(s.inst, &s.pool, on(40, 100));
    EXPECT_DOUBLE_EQ(s.inst.voices[0].start_rate, 1.0);
    EXPECT_DOUBLE_EQ(s.inst.voices[0].play_position, 500.0);
    EXPECT_EQ(s.inst.voices[0].unison_count, 8u);
    // The copies spread evenly in sign around the middle: the first sits at the full spread on the
    // left, the last at the full spread on the right.
    EXPECT_FLOAT_EQ(s.inst.voices[0].unison[0].pan, -s.settings().unison.stereo_spread);
    EXPECT_FLOAT_EQ(s.inst.voices[0].unison[7].pan, s.settings().unison.stereo_spread);
}

TEST(Sampler, VelocityCurveAndSync) {
    // A curve this close to 0 counts as linear, giving 64 / 127, about 0.504, where a power of
    // 0.005 would give nearly 1. A curve of 2 squares it to about 0.254.
    EXPECT_NEAR(velocity_gain(64, 0.005f, 1.0f, 1.0f), 64.0f / 127.0f, 1e-6);
    EXPECT_NEAR(velocity_gain(64, 2.0f, 1.0f, 1.0f), std::pow(64.0f / 127.0f, 2.0f), 1e-6);
    Rig r;
    note_on(r.inst, &r.pool, on(60, 100));
    const auto before = r.inst.voices[0].amp_env.release;
    // The settings passed in are the instance's own, so the sync must cope with source and target
    // being one object and leave the sounding voice as it was.
    sync_settings(r.inst, r.inst.settings, 48000);
    EXPECT_EQ(r.inst.voices[0].amp_env.release, before);
    auto longer = r.inst.settings;
    longer.envelope.release_ms = 100;
    sync_settings(r.inst, longer, 48000);
    // 100 ms at 48 frames per millisecond; the voice already sounding takes the new release over.
    EXPECT_DOUBLE_EQ(r.inst.voices[0].amp_env.release, 4800.0);
    EXPECT_TRUE(r.inst.voices[0].active) << "a sync restarts nothing";
}

}  // namespace
}  // namespace plix::sampler
