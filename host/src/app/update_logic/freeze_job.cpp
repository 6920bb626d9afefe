#include "app/update_logic/freeze_job.hpp"

#include "app/plix_app.hpp"
#include "app/update_logic/pattern_notes.hpp"
#include "app/update_logic/note_generators.hpp"
#include "audio_engine/audio_engine.hpp"
#include "base/job_registry.hpp"
#include "base/log.hpp"
#include "commands/areas/duplication.hpp"
#include "project/project_state.hpp"
#include <fmt/format.h>
#include "offline_render/freeze_render.hpp"
#include "offline_render/state_wait.hpp"
#include "project/fx_loading.hpp"
#include "rt/channel.hpp"

#include <pthread.h>
#if defined(__SSE3__) || defined(__x86_64__)
#include <pmmintrin.h>
#include <xmmintrin.h>
#define PLIX_FLUSH_DENORMALS 1
#endif

#include <algorithm>
#include <system_error>
#include <thread>

namespace plix::app::update_logic {

namespace {

// Results of workers still running, for the frame that reads them. One channel for the process:
// a worker may outlive the window that started it, and a result names its track by identity.
std::pair<rt::Sender<FreezeResult>, rt::Receiver<FreezeResult>>& results() {
    static auto channel = rt::unbounded<FreezeResult>();
    return channel;
}

// A pattern stored in a project may claim any length; a session clip frozen in place is capped.
constexpr double longest_pattern_beats = 4096.0;

void no_content(FreezeJob& job) {
    log::warn("[Freeze] No content to render for '{}'", job.track_name);
    (void)job.command_tx.try_send(commands::cmd::UnfreezeTrack{job.track_index});
    if (job.report) job.report({job.track_index, job.track_id, false, std::nullopt});
}

}  // namespace

void freeze_worker(FreezeJob job) {
    log::info("[Freeze] Starting offline render for '{}'", job.track_name);
#ifdef PLIX_FLUSH_DENORMALS
    // Tails of reverbs and filters decay into denormals, which would slow the render many times.
    _MM_SET_FLUSH_ZERO_MODE(_MM_FLUSH_ZERO_ON);
    _MM_SET_DENORMALS_ZERO_MODE(_MM_DENORMALS_ZERO_ON);
#endif
    const auto end = freeze_render::compute_render_range(job.track, job.sample_rate);
    if (!end) return no_content(job);
    // The instrument starts from the track's saved sound; one that cannot be made fails the
    // freeze rather than freezing the track to silence.
    nodes::InstrumentNodePtr instrument;
    if (!job.track.plugin_path.empty()) {
        auto made = job.make_instrument ? job.make_instrument(job.track.plugin_path, job.host_mode, job.sample_rate)
                                        : Result<nodes::InstrumentNodePtr>(fail("no plug-in hosting"));
        if (!made) {
            log::warn("[Freeze] Cannot create the instrument of '{}': {}", job.track_name, made.error());
            (void)job.command_tx.try_send(commands::cmd::UnfreezeTrack{job.track_index});
            if (job.report) job.report({job.track_index, job.track_id, false, std::nullopt});
            return;
        }
        instrument = std::move(made).value();
        instrument->render_offline();
        const bool builtin = job.track.plugin_path.rfind("builtin://", 0) == 0;
        bool taken = false;
        if (job.track.plugin_state && (builtin || !job.track.plugin_state->empty())) {
            if (auto loaded = instrument->load_state(*job.track.plugin_state); !loaded) {
                log::warn("[Freeze] The saved state of '{}' did not load: {}", job.track_name, loaded.error());
            } else if (!builtin) {
                // A plug-in applies it on its own thread: rendered at once, the first blocks (or
                // all of a short clip) would play the plug-in's defaults.
                taken = true;
                offline_render::await_state(*instrument, "[Freeze]", fmt::format("The instrument of '{}'", job.track_name));
            }
        }
        // As the engine plays a plug-in whose state it restored: the values inside the state
        // stand, the saved parameter list is not played over them.
        if (!taken)
            for (const auto& [index, value] : job.track.parameters) instrument->set_param(index, value);
    }
    const std::shared_ptr<const assets::AudioPool> pool = job.pool ? job.pool->load() : nullptr;
    if (instrument && job.project_seed)
        instrument->seed_random(model::source_seed(*job.project_seed, job.track.id.to_string()));
    auto samples = freeze_render::render_track(job.track, job.bpm, job.sample_rate, instrument.get(), pool.get(), *end,
                                               job.project_seed);
    instrument.reset();
    if (!job.pool) return no_content(job);
    const std::string name = job.track_name + " [freeze]";
    const std::uint32_t asset = job.pool->update([&](assets::AudioPool& p) {
        return p.create_stereo_asset(std::move(samples), name, job.sample_rate);
    });
    (void)job.command_tx.try_send(commands::cmd::FreezeTrack{job.loop_frames, job.track_index, asset});
    if (job.report) job.report({job.track_index, job.track_id, true, asset});
    log::info("[Freeze] Track '{}' frozen (asset {})", job.track_name, asset);
}

std::vector<model::Note> session_clip_notes(const model::Clip& clip, double beats, std::size_t track) {
    // As the clip plays when launched at the start on this track.
    switch (clip.sequencer_mode) {
        case model::SequencerMode::StepSequencer:
            return clip_pattern_to_notes(clip.step_sequencer, beats, PatternSeed::launched_at_start(track));
        case model::SequencerMode::DrumMachine:
            return collect_pattern_notes(clip.drum_rack.pads, beats, PatternSeed::launched_at_start(track));
        // The session plays an Euclidean clip's rhythm, whatever notes it holds.
        case model::SequencerMode::Euclidean:
            return app::note_generators::euclidean_to_notes(clip.euclidean_sequencer, beats,
                                                       app::note_generators::EuclideanSeed::launched_at_start(track));
        case model::SequencerMode::PianoRoll: break;
    }
    return clip.notes;
}

bool start_freeze_job(app::PlixApp& app, std::size_t ti) {
    if (ti >= app.document.state.tracks.size() || !app.engine_link.engine) return false;
    auto& rec = app.document.state.tracks[ti];
    const float rate = static_cast<float>(app.engine_link.engine->sample_rate);
    FreezeJob job;
    job.track = rec.data;
    job.track.clips.clear();
    job.track.plugin_state = rec.kept_plugin_state ? rec.kept_plugin_state : rec.data.plugin_state;
    if (job.track.arrangement.clips.empty()) {
        const std::size_t slot = rec.data.active_clip_index.value_or(0);
        if (slot < rec.slots.size()) {
            const auto& clip = rec.slots[slot].clip;
            const double beats = std::clamp(project::clip_pattern_length_beats(rec.slots[slot]), 0.25, longest_pattern_beats);
            const double samples = 60.0 * rate / app.document.state.bpm * beats;
            const std::uint64_t length = samples > 0 ? static_cast<std::uint64_t>(samples) : 0;
            if (length > 0) {
                model::ArrangementClip c = model::ArrangementClip::make_default();
                c.length.samples = length;
                c.original_bpm = app.document.state.bpm;
                c.gain = 1.0f;
                c.name = clip.name;
                c.midi_notes = session_clip_notes(clip, beats, ti);
                log::info("[Freeze] Arrangement empty \u2014 synthesised from session clip {} ({} notes, {:.1f}s)", slot,
                          c.midi_notes.size(), samples / rate);
                job.track.arrangement.clips.push_back(std::move(c));
            }
        }
    }
    std::uint64_t render_length = 0;
    for (const auto& c : job.track.arrangement.clips)
        if (!c.muted) render_length = std::max(render_length, c.start_time.samples + c.length.samples);
    if (render_length > 0) job.loop_frames = render_length;
    job.command_tx = app.engine_link.command_tx;
    job.report = [tx = results().first](FreezeResult r) mutable { (void)tx.try_send(std::move(r)); };
    job.track_name = rec.data.name;
    job.bpm = app.document.state.bpm;
    job.sample_rate = rate;
    job.host_mode = load_services(app).host_mode;
    job.pool = app.engine_link.engine->audio_pool;
    job.track_index = ti;
    job.track_id = rec.id;
    job.project_seed = app.document.state.random_seed;
    const auto factories = app.files.plugin_factories ? *app.files.plugin_factories : project::PluginFactories::make_default();
    job.make_instrument = factories.instrument;
    rec.data.frozen = true;
    rec.data.freeze_pre_fader = true;
    const std::string name = fmt::format("freeze-track-{}", ti);
    if (!jobs::program_jobs().start(name, [job = std::move(job)]() mutable { freeze_worker(std::move(job)); })) {
        // No worker, no result: the track must not stay marked as frozen.
        log::warn("[Freeze] Cannot start the freeze of '{}'", rec.data.name);
        rec.data.frozen = false;
        rec.data.freeze_pre_fader = false;
        return false;
    }
    return true;
}

void apply_freeze_results(app::PlixApp& app) {
    while (auto r = results().second.try_recv()) {
        // The row the track stands on now: tracks may have come or gone while it rendered.
        std::optional<std::size_t> row;
        auto& tracks = app.document.state.tracks;
        for (std::size_t i = 0; i < tracks.size(); ++i) {
            auto& t = tracks[i];
            if (t.id != r->track_id) continue;
            row = i;
            if (r->success) {
                // Saved with the track, so that a reopened project plays the frozen audio too.
                t.data.freeze_asset_id = r->asset;
            } else {
                t.data.frozen = false;
                // As the engine's unfreeze leaves its copy: a saved live track is not marked pre-fader.
                t.data.freeze_pre_fader = false;
                t.data.freeze_asset_id.reset();
            }
            app.document.mark_dirty();
        }
        if (!r->success) log::warn("[Freeze] Render failed for track {} \u2014 reverted to live.", row.value_or(r->track));
    }
}

}  // namespace plix::app::update_logic
