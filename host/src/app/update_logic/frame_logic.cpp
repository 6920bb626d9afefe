// The frame's steps in their fixed order. The small ones are here; the larger ones live in the
// files of their areas and are called at their place.

#include "app/update_logic/frame_logic.hpp"

#include "app/modulation_cable.hpp"
#include "app/plix_app.hpp"
#include "app/session_context.hpp"
#include "audio_engine/audio_engine.hpp"
#include "audio_engine/backend_choice.hpp"
#include "base/log.hpp"
#include "engine_base/block_events.hpp"
#include "ui/context.hpp"
#include "ui/file_drop_targets.hpp"
#include "devices/param_gestures.hpp"
#include "app/update_logic/modulator_requests.hpp"
#include "app/update_logic/steps.hpp"

#include <algorithm>
#include <utility>
#include <cmath>
#include <variant>

namespace plix::app::update_logic {

namespace {

// Step 3. The warning goes out once when the stream dies, not on every frame it stays dead (a
// line a frame would bury the log), and the recovery once when it runs again; the restarts in
// between are 3 s apart. A JACK server the settings name that answers again while the engine
// does not run on it is used at once. Returns how soon a restart or a check is due, so that a
// window with nothing else to draw still wakes for it.
std::optional<Clock::duration> watch_stream(app::PlixApp& app, FrameState& f, EngineReadout* view) {
    auto& r = f.restart;
    const auto now = f.now();
    const bool running = view && !view->stream_dead();
    // The host of the settings in force: one picked on the settings page waits for its restart,
    // and a server that answers must not apply it behind the page's notice.
    const auto& host = app.engine_link.audio_settings_changed ? app.prefs.audio.host_id : app.engine_link.audio_host_id;
    const bool server_wanted = audio_engine::names_jack_host(host);
    std::optional<Clock::duration> again;
    if (server_wanted && running && view->on_audio_server()) {
        r.server_attempt.reset();
        r.server_delay = RestartBackoff::first;
    } else if (server_wanted) {
        // A clock that went backwards counts as too early.
        const bool early = r.server_attempt && (now < *r.server_attempt || now - *r.server_attempt < r.server_delay);
        if (early) {
            again = now < *r.server_attempt ? Clock::duration(r.server_delay) : r.server_delay - (now - *r.server_attempt);
        } else {
            again = RestartBackoff::server_check;
            if (f.steps->audio_server_back(app)) {
                r.server_delay = r.server_attempt
                                     ? std::min(r.server_delay * 2, std::chrono::seconds(RestartBackoff::longest))
                                     : RestartBackoff::first;
                r.server_attempt = now;
                r.last_attempt = now;
                r.retrying = true;
                log::info("[Host] JACK server answers again \u2014 restarting engine");
                // A running engine (on the device layer) still answers for its plug-in states.
                f.steps->restart_engine(app, running ? RestartCause::Settings : RestartCause::StreamDead);
                return again;
            }
        }
    }
    auto sooner = [&again](Clock::duration d) {
        d = std::max(d, Clock::duration::zero());
        again = again ? std::min(*again, d) : d;
    };
    if (!view) {
        // A restart after a dead stream found no device. With JACK named, the check above finds
        // the server once it is back, and no restart is tried before: each would fail on the
        // window's thread, or take the sound card the server is about to want back. Otherwise it
        // is tried again until one starts, at most a few seconds apart, so that the program plays
        // again soon after the device is back, with no action by the user.
        if (server_wanted || !r.retrying || !r.last_attempt) return again;
        const auto wait = std::min(r.delay, RestartBackoff::without_engine);
        if (now >= *r.last_attempt && now - *r.last_attempt < wait) {
            sooner(wait - (now - *r.last_attempt));
            return again;
        }
        r.delay = std::min(r.delay * 2, std::chrono::seconds(RestartBackoff::without_engine));
        r.last_attempt = now;
        f.steps->restart_engine(app, RestartCause::StreamDead);
        sooner(std::min(r.delay, RestartBackoff::without_engine));
        return again;
    }
    if (running) {
        if (r.dead_logged) log::info("[Host] Audio stream running again");
        r.dead_logged = false;
        r.retrying = false;
        r.delay = RestartBackoff::first;
        return again;
    }
    if (!r.dead_logged) {
        log::warn("[Host] Audio stream died \u2014 auto-restarting engine to restore plugin command queue");
        r.dead_logged = true;
    }
    r.delay = RestartBackoff::first;
    if (r.last_attempt) {
        // A clock that went backwards counts as too early.
        if (now < *r.last_attempt || now - *r.last_attempt < r.delay) {
            sooner(now < *r.last_attempt ? r.delay : r.delay - (now - *r.last_attempt));
            return again;
        }
    }
    r.retrying = true;
    r.last_attempt = now;
    f.steps->restart_engine(app, RestartCause::StreamDead);
    sooner(r.delay);
    return again;
}

// Step 14.
void expire_key_map_status(FrameState& f, double input_time) {
    if (!f.shared.key_map_status) return;
    if (f.shared.key_map_status->shown_at > 0) {
        if (input_time - f.shared.key_map_status->shown_at > 3.0) f.shared.key_map_status.reset();
    } else {
        f.shared.key_map_status->shown_at = input_time;
    }
}

}  // namespace

EngineReadout* engine_readout(FrameState& f, const engine_link::EngineLink& engine_link) {
    if (f.engine_override) return f.engine_override;
    if (!engine_link.engine) {
        f.engine_readout.reset();
        f.viewed_engine = nullptr;
        return nullptr;
    }
    if (f.viewed_engine != engine_link.engine.get() || !f.engine_readout) {
        f.engine_readout = make_engine_readout(*engine_link.engine);
        f.viewed_engine = engine_link.engine.get();
    }
    return f.engine_readout.get();
}

void mirror_session(std::vector<project::TrackState>& tracks, engine_link::TrackMirrors& mirrors, const EngineReadout& view) {
    // Every row the engine publishes, with no fixed count: a track past such a limit would never
    // show its playing or queued clip.
    const std::size_t rows = view.session_rows();
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        auto& t = tracks[i];
        if (i < rows) {
            const std::int32_t slot = view.playing_slot(i);
            t.data.active_clip_index = slot < 0 ? std::nullopt : std::optional<std::uint64_t>(static_cast<std::uint64_t>(slot));
            t.data.queued_stop = view.stop_pending(i);
            mirrors.of(t.id).launch_beat = view.launch_beat(i);
        } else {
            t.data.active_clip_index.reset();
            t.data.queued_stop = false;
            mirrors.of(t.id).launch_beat = 0.0;
        }
        if (t.data.queued_clip_index && t.data.queued_clip_index == t.data.active_clip_index) t.data.queued_clip_index.reset();
    }
}

void tick_auto_randomise(std::vector<project::TrackState>& tracks, const engine_link::TrackMirrors& mirrors,
                         double playhead_beat) {
    for (auto& t : tracks) {
        if (!t.data.active_clip_index || *t.data.active_clip_index >= t.slots.size()) continue;
        auto& clip = t.slots[*t.data.active_clip_index].clip;
        if (clip.sequencer_mode != model::SequencerMode::StepSequencer) continue;
        auto& seq = clip.step_sequencer;
        const bool any = std::any_of(seq.auto_randomize.begin(), seq.auto_randomize.end(),
                                     [](const auto& e) { return e.second.enabled; });
        if (!any) continue;
        // The engine's copy gets its lane states when the clip reaches it; this copy gets them
        // here, or it would never change while the engine's does.
        seq.ensure_state_entries();
        seq.run_auto_randomize(std::max(playhead_beat - mirrors.get(t.id).launch_beat, 0.0), model::step_length_beats(seq.step_resolution));
    }
}

void update_activity(const std::vector<project::TrackState>& tracks, engine_link::TrackMirrors& mirrors, bool playing,
                     std::uint32_t step, std::uint64_t& last_activity_step) {
    if (playing && step != last_activity_step) {
        const double from = step * 0.25;
        const double to = from + 0.25;
        for (const auto& t : tracks) {
            if (t.data.mute || !t.data.active_clip_index || *t.data.active_clip_index >= t.slots.size()) continue;
            const auto& notes = t.slots[*t.data.active_clip_index].clip.notes;
            if (std::any_of(notes.begin(), notes.end(), [&](const model::Note& n) { return n.start >= from && n.start < to; }))
                mirrors.of(t.id).activity = 1.0f;
        }
        last_activity_step = step;
    }
    for (const auto& t : tracks) {
        auto& light = mirrors.of(t.id).activity;
        light = std::max(light - 0.1f, 0.0f);
    }
}

void reset_automated_params(std::vector<project::TrackState>& tracks) {
    for (auto& t : tracks) {
        for (const auto& lane : t.data.automation.lanes) {
            const bool has_point = std::any_of(lane.segments.begin(), lane.segments.end(),
                                               [](const model::AutomSegment& s) { return !s.points.empty(); }) ||
                                   !lane.points.empty();
            if (!has_point) continue;
            if (const auto* p = std::get_if<model::autom_target::SynthParam>(&lane.target)) {
                t.data.parameters[p->id] = lane.default_value;
            } else if (const auto* fx = std::get_if<model::autom_target::FxParam>(&lane.target)) {
                if (fx->slot_index < t.data.fx_slots.size() && fx->param_index < t.data.fx_slots[fx->slot_index].values.size())
                    t.data.fx_slots[fx->slot_index].values[fx->param_index] = lane.default_value;
            }
        }
    }
}

void take_panel_steps(app::PlixApp& app) {
    devices::finish_unseen_graph_drags();
    for (const auto& gesture : std::exchange(app.document.param_gestures, {}))
        if (auto step = document::parameter_step(gesture, app.document.state.tracks, app.document.state.return_buses))
            app.document.pending_undo.emplace_back(std::move(*step));
    for (auto& edit : std::exchange(app.document.curve_steps, {})) app.document.pending_undo.emplace_back(std::move(edit));
    app.document.history.drain(app.document.pending_undo, [&app] { app.document.mark_dirty(); });
}

void run_frame_logic(app::PlixApp& app, ui::WindowContext& window) {
    auto& f = app.windows.frame_logic;
    auto& memory = window.shared().memory;
    const frame_io::FrameInput& input = window.input;
    EngineReadout* view = engine_readout(app.windows.frame_logic, app.engine_link);

    // 1. The last-touched parameter is found again this frame.
    steps_parameter_frame_start(app);
    // 3. The stream may have died; the restart replaces the engine and its view.
    if (const auto again = watch_stream(app, f, view)) window.shared().repaint.request_repaint_after(*again);
    view = engine_readout(app.windows.frame_logic, app.engine_link);
    // 5-7. MIDI learn requests, modulator requests, chain edits.
    run_request_steps(app, memory);
    // 8. Cables: last frame's drop target goes, the connections dropped last frame become routings.
    devices::begin_cable_frame();
    for (const auto& c : devices::take_pending_mod_connections()) {
        // A cable is one step of the history.
        const auto* rack = rack_at(app, c.drag.rack);
        auto before = rack ? *rack : std::vector<model::LiveModulator>{};
        if (!app::add_mod_routing(app.document.state, c, app.engine_link.command_tx)) continue;
        app.document.mark_dirty();
        if (rack) record_rack_step(app, c.drag.rack, std::move(before));
    }
    // 10. The instrument queries (the tracks' modulator lists, 9, come last).
    run_query_steps(app, memory);
    if (instrument_answers_pending(app)) window.shared().repaint.request_repaint_after(std::chrono::milliseconds(16));
    // 11-13.
    // A drop on a panel's own target (a drum pad) is the panel's.
    if (!input.dropped_paths.empty() && !ui::file_drop_target_at(ui::file_pointer())) f.steps->dropped_files(app, input.dropped_paths);
    f.steps->recording_stopped_at_loop(app);
    f.steps->run_track_requests(app);
    // Sample files read since the last frame land on their tracks and decks; while one is still
    // read the window keeps coming back for it, input or not.
    if (f.steps->sample_loads(app)) window.shared().repaint.request_repaint_after(std::chrono::milliseconds(50));
    // 14, 15. Undo entries recorded by panels in the last frame, those of the toolkit-only editors
    // last, go onto the history before the keys act: Ctrl+Z then takes back the newest edit.
    take_panel_steps(app);
    // 16, 17.
    expire_key_map_status(f, input.time);
    f.steps->keyboard_shortcuts(app, input.key_presses);
    // 18. The engine mirror.
    if (view) {
        // While only the playhead and the meters move, thirty frames a second show them
        // smoothly; input asks for its own frames at once.
        if (app.transport.playing) window.shared().repaint.request_repaint_after(kPlayingFrameInterval);
        f.current_step16 = view->step16();
        f.playhead_sample = view->sample_position();
        f.shared.playhead_beat = view->playhead_beat();
        app.transport.transport_samples = f.playhead_sample;
        mirror_session(app.document.state.tracks, app.engine_link.track_mirrors, *view);
    } else {
        f.current_step16 = 0;
        f.playhead_sample = 0;
        f.shared.playhead_beat = core::transport_snapshot().beat_position.load(std::memory_order_relaxed);
    }
    // 20.
    if (app.transport.playing) tick_auto_randomise(app.document.state.tracks, app.engine_link.track_mirrors, f.shared.playhead_beat);
    // 21, 22.
    f.steps->export_completion(app);
    update_activity(app.document.state.tracks, app.engine_link.track_mirrors, app.transport.playing, f.current_step16, f.last_activity_step);
    // 23-26. MIDI in, controller queues, MIDI playback out, the computer keyboard.
    run_midi_steps(app, window, view);
    // 27, 28. Parameter polls, note names and pattern restores.
    run_reply_steps(app, memory);
    // 29, 30.
    f.steps->plugin_midi_drops(app);
    f.steps->freeze_and_bounces(app);
    // 31. The scratch decks' sample paths and the engine rate they load at.
    run_scratch_deck_step(app);
    // 9. The tracks' modulator lists, after every step that may add or take out a track: the
    // menus drawn this frame name a new modulator's track by the row they show, through these.
    publish_modulator_lists(app, memory);
}

}  // namespace plix::app::update_logic
