// Time of one session render (launch state, clip chains and the note generators) for 32 tracks
// of step, Euclidean and piano-roll clips, reported as a fraction of the buffer period.
#include "model/track.hpp"
#include "sequencing/session/session_renderer.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <vector>

using namespace plix;

namespace {

// Builds a fixed set of tracks whose clips rotate through three sequencer modes, then renders
// consecutive buffers while the beat position moves forward. The output vectors are shared by all
// iterations: event lists are emptied before each render but keep their storage. Only the render
// call lies between the two clock reads, and the median and 99th percentile of those samples
// become the counters.
constexpr float rate = 48000.0f;

// The kind wraps modulo 3, so callers can pass a bare track index: 0 gives step, 1 Euclidean, 2
// piano roll, and 3 step again.
model::Clip clip_of_kind(size_t kind) {
    auto c = model::Clip::make_default();
    switch (kind % 3) {
        case 0:
            c.sequencer_mode = model::SequencerMode::StepSequencer;
            c.step_sequencer.performance_chord.steps[4] = 9;
            c.step_sequencer.humanize.timing_amount = 0.1f;
            break;
        case 1:
            c.sequencer_mode = model::SequencerMode::Euclidean;
            c.euclidean_sequencer.lfos[0] = {model::LfoShape::Sine, 2.0f, 0.0f, false};
            c.euclidean_sequencer.mod_matrix.push_back({0, 1, model::EuclideanModTarget::Pulses, 0.2f});
            break;
        default:
            // Sixteen notes start 0.25 apart, from 0 to 3.75, on keys 48 to 63; a duration of 0.2
            // ends each before the next begins.
            for (int i = 0; i < 16; ++i) {
                auto n = model::Note::make_default();
                n.start = 0.25 * i;
                n.duration = 0.2;
                n.key = static_cast<uint8_t>(48 + i);
                n.velocity = 100;
                c.notes.push_back(n);
            }
            break;
    }
    return c;
}

void session_render(benchmark::State& state) {
    const size_t tracks = static_cast<size_t>(state.range(0));
    const size_t frames = static_cast<size_t>(state.range(1));
    std::vector<model::Track> list(tracks);
    for (size_t t = 0; t < tracks; ++t) {
        // The two clips of a track always differ in kind: track 2 gets a piano-roll clip, then
        // kind 3, which wraps to step.
        list[t].clips = {clip_of_kind(t), clip_of_kind(t + 1)};
        list[t].active_clip_index = 0;
        list[t].clips[0].follow_action = model::FollowAction{model::FollowAction::Kind::PlayNext, 0};
        list[t].clips[1].follow_action = model::FollowAction{model::FollowAction::Kind::PlayNext, 0};
    }
    auto scenes = model::SceneChain::make_default();
    auto groove = model::GrooveTemplate::make_default();
    std::vector<std::vector<core::BlockEvent>> events(tracks);
    std::vector<std::vector<float>> audio(tracks, std::vector<float>(2 * frames));
    std::vector<std::vector<core::ActiveNote>> held(tracks);
    std::vector<std::vector<core::NoteExpressionEvent>> expressions(tracks);
    // Reserving here keeps growth of these lists out of the timed call up to 512 entries each.
    for (auto& e : events) e.reserve(512);
    for (auto& h : held) h.reserve(512);
    for (auto& x : expressions) x.reserve(512);
    WyRand rng(1);
    sequencing::SessionRenderer renderer(tracks);
    // At 120 beats per minute a beat lasts 24000 frames, so 256 frames advance about 0.0107 beats.
    // The tempo given to SessionInput must match this 120.
    const double beats_per_buffer = static_cast<double>(frames) / (60.0 * rate / 120.0);
    double beat = 0.0;
    std::vector<double> fractions;
    fractions.reserve(1 << 20);
    const double period = static_cast<double>(frames) / rate;
    for (auto _ : state) {
        for (auto& e : events) e.clear();
        for (auto& x : expressions) x.clear();
        for (auto& h : held) h.clear();  // the engine counts these down; here they are dropped
        sequencing::SessionInput in{list, scenes, groove, tracks, rate, 120.0f, beat, frames, {},
                                    sequencing::SessionOutputs{.events = events, .audio = audio, .expressions = expressions,
                                                               .params = {}, .cc = {}, .held_notes = held,
                                                               .clip_positions = {}, .side_audio = {}, .side_used = {}},
                                    rng};
        const auto t0 = std::chrono::steady_clock::now();
        renderer.render(in);
        const auto t1 = std::chrono::steady_clock::now();
        // Sampling stops at the reserved capacity, so the vector never reallocates during the run;
        // later iterations still render but are not counted.
        if (fractions.size() < fractions.capacity())
            fractions.push_back(std::chrono::duration<double>(t1 - t0).count() / period);
        beat += beats_per_buffer;
        benchmark::ClobberMemory();
    }
    std::sort(fractions.begin(), fractions.end());
    if (!fractions.empty()) {
        state.counters["period_fraction_p50"] = fractions[fractions.size() / 2];
        // Integer division keeps the index below the size: 200 samples read index 198, and one
        // sample reads index 0.
        state.counters["period_fraction_p99"] = fractions[fractions.size() * 99 / 100];
    }
}

}  // namespace

// Each pair is track count, then frames per buffer.
BENCHMARK(session_render)->Args({32, 64})->Args({32, 256})->Args({32, 1024})->Args({8, 256});
