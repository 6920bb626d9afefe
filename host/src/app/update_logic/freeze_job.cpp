#include "app/update_logic/freeze_job.hpp"

#include "app/plix_app.hpp"
#include "app/update_logic/pattern_notes.hpp"
#include "app/update_logic/note_generators.hpp"
#include "audio_engine/audio_engine.hpp"
#include "base/job_registry.hpp"
#include "base/log.hpp"
#include "commands/areas/duplication.hpp"
#include "project/command_sink.hpp"
#include "project/project_state.hpp"
#include "project/snapshot.hpp"
#include <fmt/format.h>
#include "nodes/gain_node.hpp"
#include "offline_render/freeze_render.hpp"
#include "offline_render/render_master.hpp"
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

// The song the render plays: the job's, with the render record in the track's place, or the
// track alone.
model::Project song_of(const FreezeJob& job) {
    if (job.song && job.track_index < job.song->tracks.size()) {
        model::Project song = *job.song;
        song.tracks[job.track_index] = job.track;
        return song;
    }
    model::Project song = model::Project::make_default();
    song.bpm = job.bpm;
    song.tempo_map.points.clear();
    song.arrangement_mode = true;
    song.tracks = {job.track};
    if (job.project_seed) song.random_seed = *job.project_seed;
    return song;
}

// The plug-ins the song names, instruments and effects alike: what the live engine plays. A
// plug-in inside a file of several ("file::id") is trusted by its file.
settings::BrowserSettings trust_of(const model::Project& song) {
    settings::BrowserSettings trust;
    const auto allow = [&trust](const std::string& path) {
        if (path.empty()) return;
        const auto inner = path.find("::");
        trust.allow(inner == std::string::npos ? path : path.substr(0, inner));
    };
    for (const auto& t : song.tracks) {
        allow(t.plugin_path);
        for (const auto& slot : t.fx_slots)
            if (slot.plugin_path) allow(*slot.plugin_path);
    }
    for (const auto& bus : song.return_buses)
        for (const auto& slot : bus.fx)
            if (slot.plugin_path) allow(*slot.plugin_path);
    for (const auto& slot : song.master_fx)
        if (slot.plugin_path) allow(*slot.plugin_path);
    return trust;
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
    bool taken = false;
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
    if (!job.pool) return no_content(job);
    auto song = song_of(job);
    const std::size_t index = job.song && job.track_index < job.song->tracks.size() ? job.track_index : 0;
    const settings::BrowserSettings trust = job.trust ? *job.trust : trust_of(song);
    ftr_export::GivenInstrument given{index, std::move(instrument), taken};
    if (!given.node) given.node = std::make_unique<nodes::GainNode>(1.0f);
    auto rendered = ftr_export::render_track_stem(song, index, job.pool, static_cast<std::uint32_t>(job.sample_rate),
                                                  job.host_mode, *end, trust, std::move(given));
    if (!rendered) {
        log::warn("[Freeze] Cannot render '{}': {}", job.track_name, rendered.error());
        (void)job.command_tx.try_send(commands::cmd::UnfreezeTrack{job.track_index});
        if (job.report) job.report({job.track_index, job.track_id, false, std::nullopt});
        return;
    }
    auto samples = std::move(rendered).value();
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

model::ArrangementClip session_freeze_clip(const model::Clip& clip, double beats, std::uint64_t samples, float bpm,
                                           std::size_t track) {
    model::ArrangementClip c = model::ArrangementClip::make_default();
    c.length.samples = samples;
    c.stretch_ratio = 1.0f;
    c.original_bpm = bpm;
    c.gain = 1.0f;
    const bool audio = clip.clip_type == model::ClipType::Audio;
    c.clip_type = audio ? model::ArrangementClipType::Audio : model::ArrangementClipType::Midi;
    c.name = clip.name;
    // A MIDI clip plays its notes through the track's instrument; a sample its sampler holds is
    // the instrument's, not the clip's.
    if (audio) c.source_id = clip.sampler.source_id;
    c.midi_notes = session_clip_notes(clip, beats, track);
    return c;
}

bool start_freeze_job(app::PlixApp& app, std::size_t ti) {
    if (ti >= app.document.state.tracks.size() || !app.engine_link.engine) return false;
    const float rate = static_cast<float>(app.engine_link.engine->sample_rate);
    // The song as a save would write it now: the plug-ins' states are asked for, so that a knob
    // turned a moment ago is frozen as it is heard, and the project keeps one state of them.
    project::ChannelSink sink(app.engine_link.command_tx);
    auto current = project::collect_current_states(app.document.state, sink, project::save_state_wait);
    for (const auto& name : current.unanswered)
        log::warn("[Freeze] The {} gave no current state in time; the freeze plays its last known state", name);
    FreezeJob job;
    job.song = build_project_snapshot(app, current.instruments);
    if (ti >= job.song->tracks.size()) return false;
    auto& rec = app.document.state.tracks[ti];
    job.track = job.song->tracks[ti];
    job.track.clips.clear();
    if (job.track.arrangement.clips.empty()) {
        const std::size_t slot = rec.data.active_clip_index.value_or(0);
        if (slot < rec.slots.size()) {
            const auto& clip = rec.slots[slot].clip;
            const double beats = std::clamp(project::clip_pattern_length_beats(rec.slots[slot]), 0.25, longest_pattern_beats);
            const double samples = 60.0 * rate / app.document.state.bpm * beats;
            const std::uint64_t length = samples > 0 ? static_cast<std::uint64_t>(samples) : 0;
            if (length > 0) {
                job.track.arrangement.clips.push_back(session_freeze_clip(clip, beats, length, app.document.state.bpm, ti));
                log::info("[Freeze] Arrangement empty \u2014 synthesised from session clip {} ({} notes, {:.1f}s)", slot,
                          clip.notes.size(), samples / rate);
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
    job.trust = std::make_shared<const settings::BrowserSettings>(app.prefs.browser);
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
