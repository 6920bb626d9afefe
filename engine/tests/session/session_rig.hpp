#pragma once
// The engine core on the test back end with a sequencing stage that forwards the session steps
// to the session renderer. The stage is a double for the wiring only: it stands where the
// engine's sequencer will call the renderer, and logs the notes the renderer wrote.

#include "mixbus/mix_bus.hpp"
#include "../support/engine_doubles.hpp"

#include "sequencing/session/session_renderer.hpp"

#include <memory>
#include <vector>

namespace plix::test {

// A note-on the session renderer wrote, on the transport's frame grid.
struct LoggedNote {
    uint64_t frame = 0;  // buffer start + offset
    size_t track = 0;
    uint8_t key = 0;
    uint8_t velocity = 0;
};

// The session steps alone: every other step of the stage does nothing here.
class SessionForwardingStage final : public core::SequencingStage {
public:
    struct NoAutomation final : mixbus::ArrangementAutomation {
        void clip_automation(std::uint64_t, std::size_t) override {}
        void track_automation(std::size_t, std::uint64_t, std::size_t) override {}
    };
    NoAutomation no_automation;
    void begin_block(core::SequencingBlock&) override {}
    void reset_playback() override {}
    void release_held_samples(core::SequencingBlock&) override {}
    void render_arrangement(core::SequencingBlock&) override {}
    void render_samplers(core::SequencingBlock&) override {}
    void launch_session(core::SequencingBlock&) override {}
    void mark_midi_tracks(core::SequencingBlock&) override {}
    mixbus::ArrangementAutomation& automation() override { return no_automation; }
    uint64_t sampler_position(size_t) const override { return 0; }
    bool sampler_active(size_t) const override { return false; }

    sequencing::SessionRenderer renderer;
    sequencing::SessionFeedback feedback;
    std::vector<LoggedNote> notes;
    std::vector<std::vector<core::BlockEvent>> last_events;  // per track, the last session buffer
    std::vector<sequencing::RandomizedClip> randomized;      // every re-randomized clip, in order
    bool logging = true;

    void render_session(core::SequencingBlock& block) override {
        sequencing::SessionLinks links;
        links.feedback = &feedback;
        renderer.render(block, links);
        if (!logging) return;
        for (const auto& r : renderer.randomized_clips()) randomized.push_back(r);
        auto& events = block.state.mixer_buffers.events;
        last_events.resize(block.track_count);
        for (size_t t = 0; t < block.track_count && t < events.size(); ++t) {
            last_events[t] = events[t];
            for (const auto& e : events[t])
                if (e.velocity) notes.push_back({block.position + e.offset, t, e.key, e.velocity});
        }
    }
};

// A running core at any sample rate, with the forwarding stage installed.
struct SessionEngine {
    commands::CommandSender tx;
    rt::GarbageReceiver gc_rx;
    core::TestBackend backend;
    std::shared_ptr<core::EngineShared> cells;
    SessionForwardingStage* stage = nullptr;
    uint32_t rate;

    explicit SessionEngine(uint32_t sample_rate = 48000, uint32_t buffer = 512, bool pooled = false)
        : backend(2, 4096), rate(sample_rate) {
        auto [ctx, crx] = rt::unbounded<commands::EngineCommand>();
        auto [gtx, grx] = rt::unbounded<rt::Garbage>();
        tx = std::move(ctx);
        gc_rx = std::move(grx);
        core::EngineCoreOptions o;
        o.sample_rate = sample_rate;
        o.buffer_size = buffer;
        o.worker_count = 1;
        o.pooled_render = pooled;
        o.pool_wait_bound = std::chrono::seconds(10);
        o.mix_bus = std::make_unique<SummingMixStage>();
        auto forwarding = std::make_unique<SessionForwardingStage>();
        stage = forwarding.get();
        o.sequencing = std::move(forwarding);
        auto core = core::build_core(std::move(crx), std::move(gtx), std::move(o));
        if (!core.ok()) throw std::runtime_error(core.error());
        cells = core.value().cells;
        (void)backend.start(std::move(core.value().callback));
    }

    void send(commands::EngineCommand c) { (void)tx.send(std::move(c)); }
    core::AudioCallbackState& state() { return *backend.state(); }
    model::Track& track(size_t t) { return state().project.tracks[t]; }

    size_t add_track(std::vector<model::Clip> clips, std::unique_ptr<nodes::InstrumentNode> node = nullptr) {
        auto& s = state();
        auto t = model::Track::make_default();
        t.id = Uuid::new_v4();
        t.volume = 1.0f;
        t.clips = std::move(clips);
        s.project.tracks.push_back(std::move(t));
        if (!node) node = std::make_unique<ProbeInstrument>();
        s.track_node_index.push_back(s.rt_pool->add_node(std::move(node)));
        return s.project.tracks.size() - 1;
    }

    // Starts the transport at `beat` (at the project tempo).
    void play_from(double beat) {
        const double spb = 60.0 * rate / state().transport.bpm;
        cells->sample_position.store(static_cast<uint64_t>(beat * spb));
        send(commands::cmd::Play{});
    }
    double beat() const { return static_cast<double>(cells->sample_position.load()) / (60.0 * rate / 120.0); }
    // Pumps buffers of `frames` frames until the transport reaches `beat` (at 120 BPM).
    void pump_until(double beat_target, size_t frames) {
        while (beat() < beat_target) backend.pump(frames);
    }
};

// Clips for the launch tests.
inline model::Clip note_clip(double length, std::vector<std::pair<double, uint8_t>> notes, double duration = 0.1) {
    auto c = model::Clip::make_default();
    c.length = length;
    c.notes.clear();
    for (auto [start, key] : notes) {
        auto n = model::Note::make_default();
        n.start = start;
        n.key = key;
        n.velocity = 100;
        n.duration = duration;
        c.notes.push_back(n);
    }
    return c;
}

inline model::Clip step_clip(uint8_t key = 60) {
    auto c = model::Clip::make_default();
    c.sequencer_mode = model::SequencerMode::StepSequencer;
    c.step_sequencer = model::StepSequencerData::make_default();
    c.step_sequencer.pitch.steps.assign(16, key);
    return c;
}

}  // namespace plix::test
