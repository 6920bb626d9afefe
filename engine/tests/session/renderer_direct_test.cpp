// The session renderer called with explicit inputs: drum-lane voices on a pool asset, the
// session sampler pass through its interface, and the per-track outputs it leaves alone.
#include "generator_fixture.hpp"

#include "assets/audio_pool.hpp"
#include "model/track.hpp"
#include "sequencing/session/session_renderer.hpp"
#include "sequencing/session/session_sampler.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <map>

using namespace plix;

namespace {

// Frames per beat at the 48 kHz and 120 BPM that `input` passes: 48000 * 60 / 120 = 24000.
// Changing either there without changing this shifts the beat computed for a following buffer.
constexpr double spb = 24000.0;
// Length of one rendered buffer in frames. The stereo lists hold twice as many floats,
// interleaved, so frame f has its left sample at 2 * f and its right at 2 * f + 1.
constexpr size_t frames = 512;

// Lists for a few tracks and the inputs around them.
struct Rig {
    std::vector<model::Track> tracks;
    model::SceneChain scenes = model::SceneChain::make_default();
    model::GrooveTemplate groove;
    std::vector<std::vector<core::BlockEvent>> events;
    std::vector<std::vector<float>> audio;
    std::vector<std::vector<core::ActiveNote>> held;
    // The fixed seed keeps random draws the same from run to run.
    WyRand rng{17};
    // Keeps its voices between renders, so a hit begun in one buffer can ring into the next. Cases
    // that must not affect each other therefore build a new Rig.
    sequencing::SessionRenderer renderer{8, 4};

    // The engine's lists for audio beside the instrument; given only when `with_side`.
    std::vector<std::vector<float>> side;
    std::vector<uint8_t> side_used;
    // Has to be set before `input` is called, which reads it once while filling the outputs.
    bool with_side = false;

    explicit Rig(size_t n)
        : tracks(n), events(n), audio(n, std::vector<float>(2 * frames)), held(n), side(n, std::vector<float>(2 * frames)),
          side_used(n, 0) {}

    // Builds the input for one buffer that starts at `beat`. The outputs refer to this Rig's own
    // lists, which is why a test reads its results from `events`, `audio` and `side` after the
    // render. Callers add the pool, sampler, flags or limit to the returned value.
    sequencing::SessionInput input(double beat) {
        sequencing::SessionOutputs out{events, audio, {}, {}, {}, held, {}};
        // Without this the side outputs stay empty, and pad samples are then expected in the
        // track's own buffer.
        if (with_side) {
            out.side_audio = side;
            out.side_used = side_used;
        }
        sequencing::SessionInput in{tracks, scenes, groove, tracks.size(), 48000.0f, 120.0f, beat, frames, {}, out, rng};
        return in;
    }
    // Readies the lists for a second render, so that what is found there afterwards came from that
    // render alone. It leaves `held`, the random state and the renderer's voices as they are,
    // because a ringing hit has to survive it.
    void clear() {
        for (auto& e : events) e.clear();
        for (auto* list : {&audio, &side})
            for (auto& a : *list) std::fill(a.begin(), a.end(), 0.0f);
        std::fill(side_used.begin(), side_used.end(), uint8_t{0});
    }
};

// Builds a sixteen-step pattern in which one step sounds. The other steps have velocity 0, which
// keeps them silent, so the key can be given to all sixteen. Steps are a quarter beat apart: step
// 1 lies at beat 0.25. `step` must be below 16, as it indexes the list unchecked.
model::Clip single_step(uint8_t key, size_t step) {
    auto c = model::Clip::make_default();
    c.sequencer_mode = model::SequencerMode::StepSequencer;
    c.step_sequencer.velocity.steps.assign(16, 0);
    c.step_sequencer.velocity.steps[step] = 127;
    c.step_sequencer.pitch.steps.assign(16, key);
    return c;
}

// A fake sampler engine that keeps its calls.
class RecordingSampler final : public sequencing::SessionSampler {
public:
    std::vector<uint32_t> synced;  // asset ids
    std::vector<std::pair<uint8_t, uint8_t>> started;
    std::vector<size_t> processed;  // event counts
    std::map<uint32_t, float> params;
    // Parameter 3 as it stood at each `process` call. Looking at `params` after the render would
    // show only the restored value.
    std::vector<float> param_during_process;
    // Set by the test to choose the answer of `voice_sounding`; `note_on` does not change it.
    bool sounding = false;

    void sync(size_t, const model::SamplerData& s, float) override { synced.push_back(s.source_id); }
    bool voice_sounding(size_t) const override { return sounding; }
    void note_on(size_t, uint8_t key, uint8_t velocity) override { started.emplace_back(key, velocity); }
    void process(size_t, std::span<const core::BlockEvent> events, std::span<float>, size_t) override {
        processed.push_back(events.size());
        // Read here because a modulation offset is in force only around this call. The index
        // operator adds a 0 entry if the parameter was never set.
        param_during_process.push_back(params[3]);
    }
    bool has_instance(size_t) const override { return true; }
    // An arbitrary recognisable value, so the test can tell that the published position came from
    // this call.
    uint64_t position(size_t) const override { return 1234; }
    // Looks up without inserting, since the method is const; an unset parameter reads as 0.
    float param(size_t, uint32_t id) const override { return params.count(id) ? params.at(id) : 0.0f; }
    void set_param(size_t, uint32_t id, float v) override { params[id] = v; }
};

}  // namespace

TEST(SessionRendererDirect, DrumLaneVoicesPlayTheSampleAtTheNotesPitch) {
    Rig rig(1);
    auto& track = rig.tracks[0];
    // No active clip is set on this track: in drum mode its clips sound together as lanes, as the
    // two results below show.
    track.drum_mode = true;
    // Both lanes hit on the same step, but only the first is given a sample. Key 50 can thus reach
    // the instrument while key 72 must not.
    track.clips = {single_step(72, 1), single_step(50, 1)};
    track.clips[0].sampler.source_id = 5;
    // Key 72 lies 12 semitones above the root, so the speed is 2^(12/12) = 2.
    track.clips[0].sampler.root_note = 60;  // an octave up: double speed
    track.clips[0].sampler.gain_db = -6.0f;

    assets::AudioPool pool;
    assets::AudioAsset asset;
    asset.id = 5;
    asset.frames = 200;
    std::vector<float> ramp(400);
    // Left rises by one per frame and right mirrors it, so an output sample tells which source
    // frame it was read from, and swapped channels would show as a wrong sign.
    for (size_t i = 0; i < 200; ++i) ramp[2 * i] = static_cast<float>(i), ramp[2 * i + 1] = -static_cast<float>(i);
    asset.samples = std::make_shared<const std::vector<float>>(std::move(ramp));
    pool.assets[5] = asset;

    // The buffer starts at frame 0.24 * 24000 = 5760 and the step lies at 6000, hence the offset
    // of 240.
    auto in = rig.input(0.24);  // step 1 (beat 0.25) at frame 240 of this buffer
    in.pool = &pool;
    rig.renderer.render(in);
    ASSERT_EQ(rig.events[0].size(), 1u) << "only the unsampled slot's note reaches the instrument";
    EXPECT_EQ(rig.events[0][0].key, 50);
    // Full velocity contributes a factor of 1; -6 dB gives about 0.501.
    const float amp = static_cast<float>(127.0 / 127.0 * std::pow(10.0, -6.0 / 20.0));
    const auto& out = rig.audio[0];
    for (size_t f = 0; f < 240; ++f) ASSERT_EQ(out[2 * f], 0.0f) << f;
    // At double speed the 200 source frames last 100 output frames, 240 to 339. Output frame j
    // reads source frame 2 * j, a whole number, so the expected value needs no interpolation.
    for (size_t j = 0; j < 100; ++j) {
        EXPECT_FLOAT_EQ(out[2 * (240 + j)], static_cast<float>(2 * j) * amp) << j;
        EXPECT_FLOAT_EQ(out[2 * (240 + j) + 1], -static_cast<float>(2 * j) * amp) << j;
    }
    EXPECT_EQ(out[2 * 340], 0.0f) << "the voice ends with its sample";
    EXPECT_FALSE(rig.renderer.voices(0)[0].active);

    // A missing asset silences the voice.
    rig.clear();
    pool.assets.clear();
    // Sixteen quarter-beat steps make a pass of 4 beats, so step 1 falls at frame 240 again.
    rig.renderer.render(rig.input(0.24 + 4.0));
    for (float v : rig.audio[0]) ASSERT_EQ(v, 0.0f);
}

TEST(SessionRendererDirect, SamplerPassByTriggerMode) {
    using PM = model::PlaybackMode;
    struct Case {
        const char* name;
        PM mode;
        model::TriggerMode trigger;
        // `queued` puts a launch in the track's queue; `sounding` is what the sampler answers
        // about its voice.
        bool queued, sounding;
        // How many notes the sampler pass should start by itself in one buffer; the clip is given
        // no notes of its own here.
        size_t starts;
    };
    const Case cases[] = {
        {"loop starts by itself", PM::Loop, model::TriggerMode::Auto, false, false, 1},
        {"loop already sounding", PM::Loop, model::TriggerMode::Auto, false, true, 0},
        {"midi trigger waits for notes", PM::Loop, model::TriggerMode::Midi, false, false, 0},
        {"one-shot with a queued launch", PM::OneShot, model::TriggerMode::Auto, true, false, 0},
        {"one-shot", PM::OneShot, model::TriggerMode::Auto, false, false, 1},
        {"slice never", PM::Slice, model::TriggerMode::Auto, false, false, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        Rig rig(1);
        auto clip = model::Clip::make_default();
        clip.sampler.source_id = 9;
        clip.sampler.root_note = 48;
        clip.sampler.playback_mode = c.mode;
        clip.sampler.trigger_mode = c.trigger;
        rig.tracks[0].clips = {clip};
        rig.tracks[0].active_clip_index = 0;
        // The queued index names the clip that is already active, so the pending launch is all
        // that differs from the plain one-shot case.
        if (c.queued) rig.tracks[0].queued_clip_index = 0;
        RecordingSampler sampler;
        sampler.sounding = c.sounding;
        sampler.params[3] = 0.25f;
        // One inner list per track, each entry a parameter id and the amount to add: 0.25 + 0.5 =
        // 0.75 during `process`. These values are exact in binary, so the checks can compare
        // floats with plain equality.
        std::vector<std::vector<core::ModulatedParam>> offsets{{core::ModulatedParam{3, 0.5f}}};
        std::array<std::atomic<uint64_t>, 32> positions{};
        auto in = rig.input(1.0);
        in.sampler = &sampler;
        in.param_offsets = offsets;
        in.sampler_positions = positions;
        rig.renderer.render(in);
        EXPECT_EQ(sampler.synced, (std::vector<uint32_t>{9}));
        EXPECT_EQ(sampler.started.size(), c.starts);
        // Cases that start nothing leave the list empty, and indexing it would then be undefined.
        if (c.starts) {
            // A start by itself plays the clip's root note, so the sample sounds at its original
            // speed, with velocity 100.
            EXPECT_EQ(sampler.started[0], (std::pair<uint8_t, uint8_t>{48, 100}));
        }
        // Holds in every case, including those that start no note: the sampler is still processed
        // once per buffer. Being an ASSERT, it also guards the index on the next line.
        ASSERT_EQ(sampler.processed.size(), 1u);
        EXPECT_EQ(sampler.param_during_process[0], 0.75f) << "modulation lent for the render";
        EXPECT_EQ(sampler.params[3], 0.25f) << "and given back";
        EXPECT_EQ(positions[0].load(), 1234u);
    }

    // A clip without a sample plays the track's own sampler; with events, they are sorted first.
    Rig rig(1);
    rig.tracks[0].clips = {model::Clip::make_default()};
    auto n = model::Note::make_default();
    // A tenth of a beat is 2400 frames, far past this 512-frame buffer. The note-off therefore
    // falls outside it, and one event is expected below.
    n.duration = 0.1, n.key = 60, n.velocity = 100;
    rig.tracks[0].clips[0].notes = {n};
    model::SamplerData own;
    own.source_id = 4;
    rig.tracks[0].sampler = own;
    rig.tracks[0].active_clip_index = 0;
    RecordingSampler sampler;
    auto in = rig.input(0.0);
    in.sampler = &sampler;
    rig.renderer.render(in);
    EXPECT_EQ(sampler.synced, (std::vector<uint32_t>{4}));
    EXPECT_EQ(sampler.processed, (std::vector<size_t>{1}));
}

TEST(SessionRendererDirect, TracksBeyondTheLimitAndMutedTracks) {
    Rig rig(3);
    for (auto& t : rig.tracks) {
        // Step 0 lies at beat 0, the first frame of the buffer, so a track that is rendered yields
        // its note at once.
        t.clips = {single_step(60, 0)};
        t.active_clip_index = 0;
    }
    // Track 1 is flagged for the session and within the limit, which leaves the mute as the one
    // reason for its silence.
    rig.tracks[1].mute = true;
    auto in = rig.input(0.0);
    in.track_limit = 2;
    // One flag for each track within the limit; a nonzero flag gives the track to the session.
    const uint8_t flags[] = {1, 1};
    in.session_flags = flags;
    rig.renderer.render(in);
    EXPECT_EQ(rig.events[0].size(), 1u);
    EXPECT_TRUE(rig.events[1].empty()) << "muted: not rendered";
    EXPECT_TRUE(rig.events[2].empty()) << "beyond the limit";

    Rig off(1);
    off.tracks[0].clips = {single_step(60, 0)};
    off.tracks[0].active_clip_index = 0;
    auto in2 = off.input(0.0);
    // The clip is active and the track unmuted, as for track 0 above, so the zero flag alone keeps
    // it silent.
    const uint8_t none[] = {0};
    in2.session_flags = none;
    off.renderer.render(in2);
    EXPECT_TRUE(off.events[0].empty()) << "the arrangement owns the track";
}

TEST(SessionRendererDirect, DrumMachinePadsMuteAndSolo) {
    auto pad = [](uint8_t key) {
        model::DrumPad p;
        p.note = key;
        p.seq = single_step(key, 0).step_sequencer;
        return p;
    };
    struct Case {
        const char* name;
        // `mute1` acts on the pad at index 1, key 38, and `solo2` on the pad at index 2, key 42.
        // With both set, the solo alone decides: 36 is silent although nobody muted it.
        bool mute1, solo2;
        std::vector<uint8_t> keys;
    };
    for (const auto& c : {Case{"all pads", false, false, {36, 38, 42}}, Case{"a muted pad", true, false, {36, 42}},
                          Case{"a soloed pad", true, true, {42}}}) {
        SCOPED_TRACE(c.name);
        Rig rig(1);
        auto clip = model::Clip::make_default();
        clip.sequencer_mode = model::SequencerMode::DrumMachine;
        clip.drum_rack.pads = {pad(36), pad(38), pad(42)};
        clip.drum_rack.pads[1].mute = c.mute1;
        clip.drum_rack.pads[2].solo = c.solo2;
        rig.tracks[0].clips = {clip};
        rig.tracks[0].active_clip_index = 0;
        rig.renderer.render(rig.input(0.0));
        // Keeps note-ons only, as a velocity of 0 marks a note-off. The comparison also fixes the
        // order of the notes, which here follows the order of the pads.
        std::vector<uint8_t> keys;
        for (const auto& e : rig.events[0])
            if (e.velocity) keys.push_back(e.key);
        EXPECT_EQ(keys, c.keys);
    }
}

// In the engine a pad's sample sounds beside the track's instrument, which may write its whole
// buffer: it goes to the side list the mix adds after the instrument, never into the buffer.
TEST(SessionRendererDirect, DrumMachinePadsWithASamplePlayItAndRingOnAfterTheStop) {
    for (bool with_side : {false, true}) {
        SCOPED_TRACE(with_side ? "beside the instrument" : "in the track's buffer");
        Rig rig(1);
        rig.with_side = with_side;
        auto pad = [](uint8_t key) {
            model::DrumPad p;
            p.note = key;
            p.seq = single_step(key, 1).step_sequencer;
            return p;
        };
        auto clip = model::Clip::make_default();
        clip.sequencer_mode = model::SequencerMode::DrumMachine;
        clip.drum_rack.pads = {pad(36), pad(38)};
        // The id 7 has to match the asset's key in the pool below. The second pad gets no sample
        // and so still plays through the instrument.
        clip.drum_rack.pads[0].sample = model::DrumPadSample{7, "kick.wav", -6.0f};
        clip.drum_rack.pads[0].seq.pitch.steps[1] = 48;  // an octave above the pad's note: double speed
        rig.tracks[0].clips = {clip};
        rig.tracks[0].active_clip_index = 0;

        assets::AudioPool pool;
        assets::AudioAsset asset;
        asset.id = 7;
        // At double speed 1200 source frames last 600 output frames, more than the 272 left after
        // frame 240, so the hit has to cross into the next buffer.
        asset.frames = 1200;
        std::vector<float> ramp(2400);
        for (size_t i = 0; i < 1200; ++i) ramp[2 * i] = static_cast<float>(i), ramp[2 * i + 1] = -static_cast<float>(i);
        asset.samples = std::make_shared<const std::vector<float>>(std::move(ramp));
        pool.assets[7] = asset;

        auto in = rig.input(0.24);  // step 1 (beat 0.25) at frame 240 of this buffer
        in.pool = &pool;
        rig.renderer.render(in);
        std::vector<uint8_t> keys;
        for (const auto& e : rig.events[0])
            if (e.velocity) keys.push_back(e.key);
        EXPECT_EQ(keys, (std::vector<uint8_t>{38})) << "only the pad without a sample reaches the instrument";
        const float amp = static_cast<float>(std::pow(10.0, -6.0 / 20.0));
        const auto& out = with_side ? rig.side[0] : rig.audio[0];
        if (with_side) {
            EXPECT_EQ(rig.side_used[0], 1);
            EXPECT_TRUE(std::all_of(rig.audio[0].begin(), rig.audio[0].end(), [](float v) { return v == 0.0f; }));
        }
        for (size_t f = 0; f < 240; ++f) ASSERT_EQ(out[2 * f], 0.0f) << f;
        // 512 - 240 = 272 output frames fit in this buffer; they use up source frames 0 to 543.
        for (size_t j = 0; j < 272; ++j) {
            ASSERT_FLOAT_EQ(out[2 * (240 + j)], static_cast<float>(2 * j) * amp) << j;
            ASSERT_FLOAT_EQ(out[2 * (240 + j) + 1], -static_cast<float>(2 * j) * amp) << j;
        }

        // The clip stopped: the hit plays on from where it was to the end of its sample.
        rig.clear();
        rig.tracks[0].active_clip_index.reset();
        // Exactly one buffer later. The step at beat 0.25 is already past, so sound found here can
        // only come from the voice that was ringing.
        auto next = rig.input(0.24 + 512.0 / spb);
        next.pool = &pool;
        rig.renderer.render(next);
        const auto& after = with_side ? rig.side[0] : rig.audio[0];
        // The voice resumes at source frame 544. The remaining 1200 - 544 = 656 frames last 328
        // output frames, 0 to 327, which gives the two indices checked next.
        EXPECT_FLOAT_EQ(after[0], static_cast<float>(2 * 272) * amp);
        EXPECT_NE(after[2 * 327], 0.0f);
        EXPECT_EQ(after[2 * 328], 0.0f) << "the voice ends with its sample";
        EXPECT_FALSE(rig.renderer.voices(0)[0].active);
    }
}
