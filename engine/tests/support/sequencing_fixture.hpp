/*
 * Plays an arrangement through a real core one buffer at a time and returns the samples for a test
 * to measure. SequencingEngine builds the core, hands its callback to the test back end and then
 * edits the callback state directly, without going through the command queue. Assets and tracks
 * are added first, play() starts the transport, and render() pumps buffers. In each buffer
 * ArrangementMixStage turns the track buffers into output and moves the shared song position,
 * which the next buffer starts from.
 */
#pragma once
// A running core on the test back end with the engine's own sequencer, an audio pool and a mix
// stage double that applies the sequencer's track automation and sums each track's main and
// arrangement-audio buffers into the output. Helpers make audio assets with sox and measure
// pitch by FFT.

#include "assets/shared_audio_pool.hpp"
#include "base/uuid.hpp"
#include "commands/engine_command.hpp"
#include "test_backend.hpp"
#include "core/callback_state.hpp"
#include "audio_engine/engine_core.hpp"
#include "core/instrument_stage.hpp"
#include "engine_base/mix_stage.hpp"
#include "mixbus/mix_bus.hpp"
#include "nodes/gain_node.hpp"
#include "sequencing/sequencer.hpp"

#include <fftw3.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <memory>
#include <stdexcept>
#include <string>
#include <vector>

namespace plix::test {

// Keeps no state of its own: gains, buffers and position all live in the callback state it is
// given.
class ArrangementMixStage final : public core::MixStage {
public:
    // With no effects, sends or modulation in this mix, these requests have nothing to act on, and
    // the output depends only on track audio and gain.
    void sync_tracks(size_t) override {}
    void resolve_aux_inputs(const std::vector<model::Track>&) override {}
    void reset_effects() override {}
    void set_track_fx_param(size_t, size_t, size_t, float) override {}
    void set_master_fx_param(size_t, size_t, float) override {}
    void set_return_fx_param(size_t, size_t, size_t, float) override {}
    void update_modulation(core::MixContext&) override {}

    void process(core::MixContext& ctx) override {
        auto& s = ctx.state;
        // Has to come first, because the loop below reads the track buffers this fills.
        core::render_instruments(s, ctx.frames, ctx.track_count);
        auto& mb = s.mixer_buffers;
        // Read once, before the position moves on, so automation for each track is evaluated from
        // the same buffer start.
        const uint64_t position = s.cells->sample_position.load(std::memory_order_relaxed);
        // Clip automation applies only while the arrangement isn't audible, and runs before any
        // gain is read.
        if (ctx.playing && !ctx.arrangement_audible) s.sequencing->automation().clip_automation(position, ctx.frames);
        // The tracks are added on top of one another, so the output must start at zero.
        std::fill(ctx.output.begin(), ctx.output.end(), 0.0f);
        for (size_t t = 0; t < ctx.track_count && t < mb.buffer_a.size(); ++t) {
            // Must stay ahead of the gain read on the next line, or a volume change would be heard
            // one buffer late.
            if (ctx.playing) s.sequencing->automation().track_automation(t, position, ctx.frames);
            const float g = mb.gain[t];
            for (size_t f = 0; f < ctx.frames; ++f)
                for (size_t c = 0; c < ctx.channels && c < 2; ++c) {
                    // Track buffers are interleaved stereo whatever the output layout is. Mono
                    // output gets the left side, and channels past the second stay silent.
                    float v = mb.buffer_a[t][2 * f + c];
                    // The size check comes first so that a track without a flag is treated as
                    // having no arrangement audio.
                    if (t < mb.buffer_c_used.size() && mb.buffer_c_used[t]) v += mb.buffer_c[t][2 * f + c];
                    ctx.output[f * ctx.channels + c] += v * g;
                }
        }
        // Moves last and only while playing; a stopped transport renders the same position again.
        if (ctx.playing) s.cells->sample_position.fetch_add(ctx.frames, std::memory_order_relaxed);
    }
};

// Members are destroyed in reverse order, so the back end and its callback go before the pool, the
// garbage receiver and the command sender. Keep the back end declared last.
struct SequencingEngine {
    static constexpr uint32_t rate = 48000;
    commands::CommandSender tx;
    rt::GarbageReceiver gc_rx;
    std::shared_ptr<assets::SharedAudioPool> pool = std::make_shared<assets::SharedAudioPool>();
    core::TestBackend backend;

    explicit SequencingEngine(uint32_t buffer = 512, size_t clip_voices = sequencing::warp_voice_count,
                              size_t sampler_streams = sequencing::sampler_stretch_streams)
        : backend(2, 4096) {
        auto [ctx, crx] = rt::unbounded<commands::EngineCommand>();
        auto [gtx, grx] = rt::unbounded<rt::Garbage>();
        tx = std::move(ctx);
        gc_rx = std::move(grx);
        core::EngineCoreOptions o;
        o.sample_rate = rate;
        o.buffer_size = buffer;
        o.worker_count = 1;
        // Together with the single worker, this keeps instrument rendering out of the worker pool.
        o.pooled_render = false;
        o.mix_bus = std::make_unique<ArrangementMixStage>();
        o.audio_pool = pool->holder();
        sequencing::SequencerOptions so;
        so.sample_rate = rate;
        // The core and the sequencer get the same holder, so an asset added later through `pool`
        // reaches both. Copy it before `o` is moved into build_core.
        so.audio_pool = o.audio_pool;
        so.clip_voices = clip_voices;
        so.sampler_streams = sampler_streams;
        o.sequencing = std::make_unique<sequencing::Sequencer>(std::move(so));
        auto core = core::build_core(std::move(crx), std::move(gtx), std::move(o));
        if (!core.ok()) throw std::runtime_error(core.error());
        (void)backend.start(std::move(core.value().callback));
    }

    core::AudioCallbackState& state() { return *backend.state(); }
    // The cast is to a reference, so a different sequencer type throws std::bad_cast.
    sequencing::Sequencer& sequencer() { return dynamic_cast<sequencing::Sequencer&>(*state().sequencing); }

    uint32_t add_asset(std::vector<float> stereo) {
        return pool->update([&](assets::AudioPool& p) { return p.insert_stereo_asset(std::move(stereo), "test", rate); });
    }
    uint32_t load_asset(const std::string& path) {
        auto r = pool->update([&](assets::AudioPool& p) { return p.load_file(path, rate); });
        if (!r.ok()) throw std::runtime_error(r.error());
        return r.value();
    }
    // Replaces the caller's id and volume, then returns an index valid for both the project's
    // tracks and their nodes. The two lists must grow together, one entry each per track.
    size_t add_track(model::Track t) {
        t.id = Uuid::new_v4();
        t.volume = 1.0f;
        auto& s = state();
        s.project.tracks.push_back(std::move(t));
        s.track_node_index.push_back(s.rt_pool->add_node(std::make_unique<nodes::GainNode>(1.0f)));
        return s.project.tracks.size() - 1;
    }
    void play() {
        state().project.arrangement_mode = true;
        state().arrangement_fade = 1.0f;  // no session cross-fade at the start
        state().cells->playing.store(true);
    }
    // Interleaved stereo output of `buffers` buffers.
    std::vector<float> render(size_t buffers, size_t frames) { return backend.pump_many(buffers, frames); }
};

// A sox-made file in the test's temporary folder: `sox -n -r 48000 -c 2 <file> <effects...>`.
inline std::string sox_asset(const std::string& name, const std::string& effects) {
    // All tests share this folder, so a repeated name overwrites the earlier file.
    const auto dir = std::filesystem::temp_directory_path() / "plix_sequencing_tests";
    std::filesystem::create_directories(dir);
    const auto path = (dir / name).string();
    // The path is quoted but `effects` is not, so the shell splits it into separate sox arguments.
    const std::string command = "sox -n -r 48000 -c 2 -b 32 -e floating-point '" + path + "' " + effects + " 2>/dev/null";
    if (std::system(command.c_str()) != 0) throw std::runtime_error("sox failed: " + command);
    return path;
}

// Frequency of the strongest bin (Hann window, parabolic refinement) of the left channel.
inline double peak_hz(const std::vector<float>& stereo, size_t first_frame, size_t frames, double rate) {
    std::vector<float> in(frames);
    for (size_t i = 0; i < frames; ++i) {
        // The window falls to zero at both ends, which limits leakage into distant bins. It needs
        // at least two frames, as it divides by frames - 1.
        const double w = 0.5 - 0.5 * std::cos(2.0 * M_PI * i / (frames - 1));
        in[i] = static_cast<float>(stereo[2 * (first_frame + i)] * w);
    }
    std::vector<fftwf_complex> out(frames / 2 + 1);
    // FFTW_ESTIMATE leaves the arrays untouched while planning, so the input can be filled
    // beforehand.
    fftwf_plan plan = fftwf_plan_dft_r2c_1d(static_cast<int>(frames), in.data(), out.data(), FFTW_ESTIMATE);
    fftwf_execute(plan);
    fftwf_destroy_plan(plan);
    std::vector<double> mag(out.size());
    for (size_t k = 0; k < out.size(); ++k) mag[k] = std::hypot(out[k][0], out[k][1]);
    // Bin 0 and the last bin are left out, so the peak has a neighbour on both sides and a
    // constant offset can't win.
    size_t best = 1;
    for (size_t k = 1; k + 1 < mag.size(); ++k)
        if (mag[k] > mag[best]) best = k;
    // The small addend keeps the logarithm finite for an empty bin.
    const double a = std::log(mag[best - 1] + 1e-20), b = std::log(mag[best] + 1e-20), c = std::log(mag[best + 1] + 1e-20);
    // Finds the top of a parabola through three log magnitudes, in bins. For 1, 3, 2 it gives 0.5
    // x -1 / -3, about 0.17 towards the louder neighbour.
    const double shift = 0.5 * (a - c) / (a - 2 * b + c);
    // Bins are rate / frames apart: 4800 frames at 48000 Hz give 10 Hz, so bin 44 with a shift of
    // 0.17 is 441.7 Hz.
    return (static_cast<double>(best) + shift) * rate / static_cast<double>(frames);
}

// Start and length are in beats; fields not set here keep the model's defaults.
inline model::Note note_at(double beat, double length, uint8_t key, uint8_t velocity = 100) {
    model::Note n;
    n.start = beat;
    n.duration = length;
    n.key = key;
    n.velocity = velocity;
    return n;
}

}  // namespace plix::test
