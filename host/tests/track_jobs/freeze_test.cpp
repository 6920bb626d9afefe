// Freezing: the render range, the note events of a block, the render of a deterministic
// instrument, and the worker's outcomes (the asset and the engine's command, or the track
// unfrozen when its instrument cannot be made).

#include "app/update_logic/freeze_job.hpp"
#include "base/log.hpp"
#include "commands/engine_command.hpp"
#include "offline_render/freeze_render.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstring>

namespace plix::app::update_logic {
namespace {

// Plays a constant 0.25 on both channels and notes every event it is given.
class ConstantInstrument final : public nodes::InstrumentNode {
public:
    std::vector<core::BlockEvent>* seen = nullptr;
    std::vector<std::uint8_t>* loaded = nullptr;
    void process(const nodes::ProcessArgs& a) override {
        for (float& v : a.buffer) v = 0.25f;
        if (seen)
            for (const auto& e : a.events) seen->push_back(e);
    }
    void set_param(uint32_t, float) override {}
    std::span<const nodes::InstrumentParameter> parameters() const override { return {}; }
    Result<std::vector<uint8_t>> save_state() override { return std::vector<uint8_t>{}; }
    Status load_state(std::vector<uint8_t> state) override {
        if (loaded) *loaded = std::move(state);
        return {};
    }
};

model::ArrangementClip clip_at(std::uint64_t start, std::uint64_t length, bool muted = false) {
    auto c = model::ArrangementClip::make_default();
    c.start_time.samples = start;
    c.length.samples = length;
    c.muted = muted;
    c.name = "c";
    return c;
}

// An instrument plays while a MIDI clip of its track with notes in it plays, as live.
model::ArrangementClip midi_clip_at(std::uint64_t start, std::uint64_t length) {
    auto c = clip_at(start, length);
    c.clip_type = model::ArrangementClipType::Midi;
    model::Note n;
    n.key = 60;
    n.velocity = 100;
    n.duration = 0.05;
    c.midi_notes.push_back(n);
    return c;
}

model::Track track_with(std::vector<model::ArrangementClip> clips) {
    model::Track t;
    t.name = "Lead";
    t.arrangement.clips = std::move(clips);
    return t;
}

TEST(Freeze, RenderRangeCoversTheLastClipAndTwoSecondsOfTail) {
    struct Case {
        std::vector<model::ArrangementClip> clips;
        float rate;
        std::optional<std::uint64_t> end;
    };
    const std::vector<Case> cases = {
        {{clip_at(48000, 96000)}, 48000.0f, 240000},
        {{clip_at(0, 0)}, 44100.0f, 176400},
        {{clip_at(0, 1000), clip_at(500000, 100, true)}, 48000.0f, 97000},
        {{clip_at(0, 1000, true)}, 48000.0f, std::nullopt},
        {{}, 48000.0f, std::nullopt},
        // Beyond an hour: nothing is rendered rather than asking for gigabytes.
        {{clip_at(48000ull * 3600, 48000)}, 48000.0f, std::nullopt},
    };
    for (std::size_t i = 0; i < cases.size(); ++i)
        EXPECT_EQ(freeze_render::compute_render_range(track_with(cases[i].clips), cases[i].rate), cases[i].end) << i;
}

TEST(Freeze, NoteOffsComeBeforeNoteOnsAtOneOffset) {
    auto c = clip_at(0, 48000);
    // A note that ends where the next begins, listed after it.
    const auto note = [](double start, std::uint8_t key, std::uint8_t velocity) {
        model::Note n;
        n.start = start;
        n.duration = 0.5;
        n.key = key;
        n.velocity = velocity;
        return n;
    };
    c.midi_notes = {note(0.5, 60, 100), note(0.0, 62, 90)};
    const auto t = track_with({c});
    std::vector<core::BlockEvent> seen;
    ConstantInstrument synth;
    synth.seen = &seen;
    // 120 BPM at 48 kHz: 24000 samples a beat; the meeting point 12000 lies in the 24th block.
    const auto out = freeze_render::render_track(t, 120.0f, 48000.0f, &synth, nullptr, 48000);
    ASSERT_EQ(out.size(), 96000u);
    EXPECT_EQ(out[0], 0.25f);
    EXPECT_EQ(out.back(), 0.25f);
    std::vector<std::pair<std::uint8_t, std::uint8_t>> at_meeting;
    for (const auto& e : seen)
        if (e.offset == 12000 % 512) at_meeting.push_back({e.key, e.velocity});
    ASSERT_EQ(at_meeting.size(), 2u);
    EXPECT_EQ(at_meeting[0], (std::pair<std::uint8_t, std::uint8_t>{62, 0}));
    EXPECT_EQ(at_meeting[1], (std::pair<std::uint8_t, std::uint8_t>{60, 100}));
}

TEST(Freeze, TheRenderListsTheTracksClipsInTheLogOnceAtItsStart) {
    auto audio = clip_at(96000, 1000, true);
    audio.source_id = 3;
    const auto t = track_with({midi_clip_at(0, 48000), audio});
    ConstantInstrument synth;
    log::Capture capture;
    (void)freeze_render::render_track(t, 120.0f, 48000.0f, &synth, nullptr, 2048);
    std::vector<std::string> said;
    for (const auto& l : capture.lines())
        if (l.message.rfind("[Render]", 0) == 0) said.push_back(l.message);
    EXPECT_EQ(said, (std::vector<std::string>{
                        "[Render] collect_midi_events: 2 arrangement clips, bpm=120, spb=24000.0",
                        "[Render]   clip[0] source_id=0 notes=1 start=0 len=48000 muted=false",
                        "[Render]   clip[1] source_id=3 notes=0 start=96000 len=1000 muted=true",
                    }))
        << "logged in the first block only, the muted clip included";
    for (const auto& l : capture.lines())
        if (l.message.rfind("[Render]", 0) == 0) EXPECT_EQ(l.level, log::Level::info) << l.message;
}

TEST(Freeze, ASequencedEffectPlaysItsRowsAlongTheRender) {
    // One saturator row, on for the first four of eight sixteenths: 6000 frames a step at 120 BPM.
    model::SequencedFxRowData row;
    row.row_kind = "audio";
    row.fx_type_str = "Saturator";
    row.base_values = {12, 0, 1, 0};
    row.grid.resize(8);
    for (std::size_t s = 0; s < 4; ++s) row.grid[s].active = true;
    model::FxSlotData slot;
    slot.fx_type = "Sequenced FX";
    slot.sequenced_grid = model::SequencedFxGridData{8, 0.25, {row}};
    auto t = track_with({clip_at(0, 96000)});
    t.fx_slots = {slot};
    ConstantInstrument synth;
    const auto out = freeze_render::render_track(t, 120.0f, 48000.0f, &synth, nullptr, 96000);
    ASSERT_EQ(out.size(), 192000u);
    EXPECT_GT(std::fabs(out[2 * 3000] - 0.25f), 0.01f) << "an active step is saturated";
    EXPECT_EQ(out[2 * 27000], 0.25f) << "an inactive step passes the instrument unchanged";
    EXPECT_GT(std::fabs(out[2 * 51000] - 0.25f), 0.01f) << "the grid starts again after eight steps";
}

// An instrument that notes the transport it reads where the plug-in hosts and the drum
// synthesizer read theirs.
class TransportReader final : public nodes::InstrumentNode {
public:
    bool saw_playing = false;
    double last_beat = -1.0, last_tempo = 0.0;
    void process(const nodes::ProcessArgs& a) override {
        const auto& ts = core::transport_snapshot();
        saw_playing = saw_playing || ts.playing.load() != 0;
        last_beat = ts.beat_position.load();
        last_tempo = ts.tempo.load();
        std::fill(a.buffer.begin(), a.buffer.end(), 0.0f);
    }
    void set_param(uint32_t, float) override {}
    std::span<const nodes::InstrumentParameter> parameters() const override { return {}; }
    Result<std::vector<uint8_t>> save_state() override { return std::vector<uint8_t>{}; }
    Status load_state(std::vector<uint8_t>) override { return {}; }
};

// A freeze made while the song plays: the live engine's transport runs on, and the render reads
// one of its own, standing at the start with the song's tempo, as when it is made while stopped.
TEST(Freeze, TheRenderReadsATransportOfItsOwnNotTheLiveEngines) {
    auto& live = core::transport_snapshot();
    live.playing.store(1);
    live.beat_position.store(37.5);
    live.tempo.store(90.0);
    TransportReader synth;
    (void)freeze_render::render_track(track_with({clip_at(0, 24000)}), 120.0f, 48000.0f, &synth, nullptr, 24000);
    live.playing.store(0);
    live.beat_position.store(0.0);
    live.tempo.store(120.0);
    EXPECT_FALSE(synth.saw_playing);
    EXPECT_EQ(synth.last_beat, 0.0);
    EXPECT_EQ(synth.last_tempo, 120.0);
}

struct WorkerRun {
    std::vector<commands::EngineCommand> commands;
    std::vector<FreezeResult> results;
};

WorkerRun run_worker(FreezeJob job) {
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    auto results = std::make_shared<std::vector<FreezeResult>>();
    job.command_tx = tx;
    job.report = [results](FreezeResult r) { results->push_back(r); };
    freeze_worker(std::move(job));
    WorkerRun run;
    while (auto c = rx.try_recv()) run.commands.push_back(std::move(*c));
    run.results = *results;
    return run;
}

TEST(Freeze, TheWorkerStoresTheRenderAndFreezesTheTrackWithItsSavedSound) {
    FreezeJob job;
    job.track = track_with({midi_clip_at(0, 4800)});
    job.track.plugin_path = "test://constant";
    job.track.plugin_state = std::vector<std::uint8_t>{1, 2, 3};
    job.track_name = "Lead";
    job.track_index = 2;
    job.loop_frames = 4800;
    job.pool = std::make_shared<assets::SharedAudioPool>();
    auto loaded = std::make_shared<std::vector<std::uint8_t>>();
    job.make_instrument = [loaded](std::string_view, nodes::PluginHostMode, double) -> Result<nodes::InstrumentNodePtr> {
        auto s = std::make_unique<ConstantInstrument>();
        s->loaded = loaded.get();
        return nodes::InstrumentNodePtr(std::move(s));
    };
    const auto pool = job.pool;
    const auto run = run_worker(std::move(job));
    EXPECT_EQ(*loaded, (std::vector<std::uint8_t>{1, 2, 3}));
    ASSERT_EQ(run.results.size(), 1u);
    EXPECT_TRUE(run.results[0].success);
    ASSERT_EQ(run.commands.size(), 1u);
    const auto* frozen = run.commands[0].get_if<commands::cmd::FreezeTrack>();
    ASSERT_NE(frozen, nullptr);
    EXPECT_EQ(frozen->track, 2u);
    EXPECT_EQ(frozen->freeze_loop_frames, 4800u);
    const auto* asset = pool->load()->find(frozen->freeze_asset_id);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->frames, 4800u + 96000u);
    EXPECT_EQ(asset->name, "Lead [freeze]");
    EXPECT_EQ((*asset->samples)[100], 0.25f);
}

// Applies a state a turn after it was handed over, as a plug-in does on its own thread; here the
// turn is the first question whether the state is still pending, so that a render that never
// waits never hears it. Plays its gain, which the state and parameter 0 set.
class LateStateInstrument final : public nodes::InstrumentNode {
public:
    void process(const nodes::ProcessArgs& a) override {
        for (float& v : a.buffer) v = gain_;
    }
    void set_param(uint32_t index, float value) override {
        if (index == 0) gain_ = value;
    }
    std::span<const nodes::InstrumentParameter> parameters() const override { return {}; }
    Result<std::vector<uint8_t>> save_state() override { return std::vector<uint8_t>{}; }
    Status load_state(std::vector<uint8_t> state) override {
        if (state.size() != sizeof(float)) return fail("not a gain");
        pending_ = std::move(state);
        return {};
    }
    bool state_pending() const override {
        if (pending_.empty()) return false;
        std::memcpy(&gain_, pending_.data(), sizeof(float));
        pending_.clear();
        return true;
    }

private:
    mutable float gain_ = 1.0f;
    mutable std::vector<uint8_t> pending_;
};

TEST(Freeze, APluginInstrumentRendersInItsSavedStateOnceItHasAppliedIt) {
    FreezeJob job;
    job.track = track_with({midi_clip_at(0, 4800)});
    job.track.plugin_path = "/plugins/Lead.clap";
    const float saved = 0.5f;
    job.track.plugin_state = std::vector<std::uint8_t>(sizeof saved);
    std::memcpy(job.track.plugin_state->data(), &saved, sizeof saved);
    // The parameter list the window kept beside the state: the plug-in's own state stands, as the
    // engine plays it.
    job.track.parameters = {{0u, 0.9f}};
    job.track_name = "Lead";
    job.pool = std::make_shared<assets::SharedAudioPool>();
    job.make_instrument = [](std::string_view, nodes::PluginHostMode, double) -> Result<nodes::InstrumentNodePtr> {
        return nodes::InstrumentNodePtr(std::make_unique<LateStateInstrument>());
    };
    const auto pool = job.pool;
    const auto run = run_worker(std::move(job));
    ASSERT_EQ(run.commands.size(), 1u);
    const auto* frozen = run.commands[0].get_if<commands::cmd::FreezeTrack>();
    ASSERT_NE(frozen, nullptr);
    const auto* asset = pool->load()->find(frozen->freeze_asset_id);
    ASSERT_NE(asset, nullptr);
    const auto& samples = *asset->samples;
    ASSERT_FALSE(samples.empty());
    EXPECT_EQ(samples.front(), 0.5f) << "from the first frame on";
    // To the clip's last frame: past its clips the engine runs no instrument of an arrangement
    // track, and the freeze renders as the engine plays.
    ASSERT_GE(samples.size(), 2u * 4800);
    EXPECT_EQ(samples[2 * 4799 + 1], 0.5f);
}

TEST(Freeze, AnInstrumentThatCannotBeMadeFailsTheFreeze) {
    FreezeJob job;
    job.track = track_with({clip_at(0, 4800)});
    job.track.plugin_path = "/gone/Lead.clap";
    job.track_name = "Lead";
    job.track_index = 1;
    job.pool = std::make_shared<assets::SharedAudioPool>();
    job.make_instrument = [](std::string_view, nodes::PluginHostMode, double) -> Result<nodes::InstrumentNodePtr> {
        return fail("cannot open /gone/Lead.clap");
    };
    const auto pool = job.pool;
    log::Capture capture;
    const auto run = run_worker(std::move(job));
    ASSERT_EQ(run.results.size(), 1u);
    EXPECT_FALSE(run.results[0].success);
    ASSERT_EQ(run.commands.size(), 1u);
    EXPECT_TRUE(run.commands[0].is<commands::cmd::UnfreezeTrack>());
    EXPECT_TRUE(pool->load()->assets.empty());
    bool warned = false;
    for (const auto& l : capture.lines())
        warned |= l.level == log::Level::warn && l.message.find("cannot open /gone/Lead.clap") != std::string::npos;
    EXPECT_TRUE(warned);
}

}  // namespace
}  // namespace plix::app::update_logic

#include "app/update_logic/pattern_notes.hpp"
#include "../support/played_events.hpp"
#include "sequencing/session/euclidean_clip.hpp"

namespace plix::app::update_logic {
namespace {

std::vector<std::uint8_t> keys_of(const std::vector<model::Note>& notes) {
    std::vector<std::uint8_t> out;
    for (const auto& n : notes) out.push_back(n.key);
    return out;
}

TEST(FreezePatterns, StepPatternsBecomeNotes) {
    auto p = model::StepSequencerData::make_default();
    p.step_resolution = model::StepResolution::Sixteenth;
    p.pitch.loop_start = 0;
    p.pitch.loop_end = 16;
    // Steps over the length: the last step of 4.1 beats starts at 4.0, before the end.
    EXPECT_EQ(clip_pattern_to_notes(p, 4.0).size(), 16u);
    EXPECT_EQ(clip_pattern_to_notes(p, 4.1).size(), 17u);
    const auto plain = clip_pattern_to_notes(p, 0.25);
    ASSERT_EQ(plain.size(), 1u);
    EXPECT_EQ(plain[0].key, 60);
    EXPECT_EQ(plain[0].velocity, 100);
    EXPECT_DOUBLE_EQ(plain[0].duration, 0.125);
    // An empty pitch window plays nothing.
    auto empty = p;
    empty.pitch.loop_end = 0;
    EXPECT_TRUE(clip_pattern_to_notes(empty, 4.0).empty());
    // Chords, clamped at the top.
    auto chord = p;
    chord.performance_chord.steps = {14};
    chord.pitch.steps = {60};
    chord.pitch.loop_end = 1;
    chord.performance_chord.loop_end = 1;
    EXPECT_EQ(keys_of(clip_pattern_to_notes(chord, 0.25)), (std::vector<std::uint8_t>{60, 64, 67, 71, 74}));
    chord.pitch.steps = {120};
    EXPECT_EQ(keys_of(clip_pattern_to_notes(chord, 0.25)), (std::vector<std::uint8_t>{120, 124, 127, 127, 127}));
    // Silenced steps.
    for (auto silence : {+[](model::StepSequencerData& s) { s.velocity.steps = {0}; },
                         +[](model::StepSequencerData& s) { s.gate.steps = {0.0f}; },
                         +[](model::StepSequencerData& s) { s.probability.steps = {0}; },
                         +[](model::StepSequencerData& s) { s.muted = {true}; }}) {
        auto q = p;
        silence(q);
        EXPECT_TRUE(clip_pattern_to_notes(q, 0.25).empty());
    }
}

TEST(FreezePatterns, AnEuclideanClipFreezesToTheRhythmTheSessionPlays) {
    constexpr double spb = 4800.0;
    constexpr double beats = 8.0;
    constexpr std::size_t track = 3;
    auto clip = model::Clip::make_default();
    clip.sequencer_mode = model::SequencerMode::Euclidean;
    auto& d = clip.euclidean_sequencer;
    for (auto& ch : d.channels) ch.pulses = 0, ch.mute = false, ch.solo = false, ch.choke_group = 0;
    d.channels[0].steps = 16, d.channels[0].pulses = 5, d.channels[0].target_note = 36;
    d.channels[1].steps = 8, d.channels[1].pulses = 3, d.channels[1].target_note = 42;
    d.channels[1].probability = 50;  // drawn with the track's launch seed
    // Notes left in the clip from its piano roll, which the session does not play in this mode.
    model::Note drawn;
    drawn.start = 0.5, drawn.duration = 1.0, drawn.key = 90, drawn.velocity = 80;
    clip.notes = {drawn};

    const auto groove = model::GrooveTemplate::make_default();
    WyRand thread_rng(1);
    test::PlayedLists lists;
    sequencing::render_euclidean_clip(
        d, test::whole_clip(beats, spb),
        sequencing::GeneratorContext{groove, thread_rng, PatternSeed::launched_at_start(track).seed, track}, lists.out());
    const auto played = lists.played();
    ASSERT_GT(played.ons(), 10u);
    EXPECT_EQ(test::play_notes(session_clip_notes(clip, beats, track), beats, spb), played);
}

TEST(FreezePatterns, SoloAndMuteChooseTheDrumLanes) {
    auto pad = [](std::uint8_t key, bool solo, bool mute) {
        model::DrumPad d;
        d.seq = model::StepSequencerData::make_default();
        d.seq.pitch.steps = std::vector<std::uint8_t>(16, key);
        d.solo = solo;
        d.mute = mute;
        return d;
    };
    const auto keys = [](const std::vector<model::Note>& notes) {
        std::vector<std::uint8_t> out;
        for (const auto& n : notes)
            if (out.empty() || out.back() != n.key) out.push_back(n.key);
        return out;
    };
    EXPECT_EQ(keys(collect_pattern_notes({pad(36, true, false), pad(38, false, true), pad(42, false, false)}, 1.0)),
              std::vector<std::uint8_t>{36});
    EXPECT_EQ(keys(collect_pattern_notes({pad(36, false, false), pad(38, false, true), pad(42, false, false)}, 1.0)),
              (std::vector<std::uint8_t>{36, 42}));
}


// A track frozen from its session clip is frozen from a clip of the session clip's own kind,
// named as it is and playing at its own speed: an audio clip brings its sample, a MIDI clip its
// notes.
TEST(FreezePatterns, TheClipMadeFromASessionClipKeepsItsKindAndSample) {
    model::Clip midi = model::Clip::make_default();
    midi.name = "Riff";
    model::Note n;
    n.key = 64;
    n.duration = 0.5;
    midi.notes = {n};
    // A sample held by the clip's sampler belongs to the instrument, not to a MIDI clip.
    midi.sampler.source_id = 5;
    model::Clip audio = model::Clip::make_default();
    audio.name = "Loop";
    audio.clip_type = model::ClipType::Audio;
    audio.sampler.source_id = 9;
    const struct {
        const model::Clip* clip;
        model::ArrangementClipType kind;
        std::uint32_t source;
        std::size_t notes;
    } cases[] = {{&midi, model::ArrangementClipType::Midi, 0, 1}, {&audio, model::ArrangementClipType::Audio, 9, 0}};
    for (const auto& c : cases) {
        const auto made = session_freeze_clip(*c.clip, 4.0, 96000, 120.0f, 0);
        EXPECT_EQ(made.clip_type, c.kind) << c.clip->name;
        EXPECT_EQ(made.source_id, c.source) << c.clip->name;
        EXPECT_EQ(made.midi_notes.size(), c.notes) << c.clip->name;
        EXPECT_EQ(made.name, c.clip->name);
        EXPECT_EQ(made.start_time.samples, 0u);
        EXPECT_EQ(made.length.samples, 96000u);
        EXPECT_FLOAT_EQ(made.stretch_ratio, 1.0f) << c.clip->name;
        EXPECT_FLOAT_EQ(made.original_bpm, 120.0f);
        EXPECT_FLOAT_EQ(made.gain, 1.0f);
        EXPECT_EQ(made.loop_crossfade_samples, 512u);
    }
}

}  // namespace
}  // namespace plix::app::update_logic
