#include "app/ai_generation_client.hpp"
#include "app/desktop_open.hpp"
#include "app/plix_app.hpp"

#include "app/file_choosers.hpp"
#include "app/pending_save.hpp"
#include "app/plugin_loading.hpp"
#include "app/refused_file.hpp"
#include "app/top_bar_context.hpp"
#include "view_state/note_ops.hpp"
#include "app/note_tools.hpp"

#include "audio_engine/audio_engine.hpp"
#include "commands/areas/mixer.hpp"
#include "backend/device_listing.hpp"
#include "devices/param_gestures.hpp"
#include "devices/param_owners.hpp"
#include "document/edit_inlet.hpp"
#include "base/job_registry.hpp"
#include "base/log.hpp"
#include "project/command_sink.hpp"
#include "project/pool_source.hpp"
#include "project/snapshot.hpp"
#include "project/trust_choice.hpp"
#include "app/windows/trust_window.hpp"
#include "plugin_hosting/inprocess_breaker.hpp"
#include "project_io/project_file.hpp"
#include "project_io/asset_paths.hpp"
#include "base/utf8.hpp"
#include "settings/config_dir.hpp"
#include "settings/file_locations.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/repaint.hpp"
#include "ui/panels.hpp"
#include "ui/track_memory.hpp"
#include "ui/widgets.hpp"
#include "ui/zoom.hpp"
#include "app/update_logic/learn_requests.hpp"

#include <fmt/core.h>

#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <system_error>
#include <thread>
#include <tuple>
#include <utility>

namespace plix::app {

std::string window_title(const std::string& name, bool dirty) {
    if (name.empty()) return dirty ? "Plix DAW *" : "Plix DAW";
    return dirty ? fmt::format("Plix \u2014 {}*", name) : fmt::format("Plix \u2014 {}", name);
}

PlixApp::PlixApp(commands::CommandSender tx, commands::CommandReceiver rx, StartupServices startup)
    : engine_link(std::move(tx)) {
    saving.last_periodic_check = std::chrono::steady_clock::now();
    // 1. Audio settings, once it is known whether another workstation shares the folder.
    const auto config = settings::config_dir();
    if (config) {
        services.instance_lock = InstanceLock(*config);
        if (services.instance_lock.another_running()) {
            services.other_instance_notice = fmt::format(
                "Another Plix is running with the settings in {}: changes to settings made in both are not merged.",
                config->string());
            log::warn("[PlixApp] Another instance is running on {}", config->string());
        }
    }
    prefs.audio = settings::app::load_audio_settings(config);
    engine_link.sample_rate = prefs.audio.sample_rate;
    engine_link.buffer_size = prefs.audio.buffer_size;
    engine_link.jack_auto_connect = prefs.audio.jack_auto_connect;
    engine_link.audio_device_name = prefs.audio.device_name;
    engine_link.audio_host_id = prefs.audio.host_id;

    // 2, 3. The retire channel and its thread; without it nothing may ever leave the audio graph.
    auto [gc_tx, gc_rx] = rt::unbounded<rt::Garbage>();
    auto gc = engine_link::GcThread::start(std::move(gc_rx));
    if (!gc) {
        log::error("Failed to spawn GC thread: {}", gc.error());
        std::fprintf(stderr, "Failed to spawn GC thread: %s\n", gc.error().c_str());
        std::abort();
    }
    gc_thread_ = std::move(gc).value();

    // 4. Engine: the device's own rate applies.
    audio_engine::EngineStartOptions options;
    options.device_name = prefs.audio.device_name;
    options.host_id = prefs.audio.host_id;
    options.buffer_size = prefs.audio.buffer_size;
    options.jack_auto_connect = prefs.audio.jack_auto_connect;
    engine_link.engine_starter = startup.start_engine ? std::move(startup.start_engine)
                                           : [](commands::CommandReceiver r, rt::GarbageSender g,
                                                const audio_engine::EngineStartOptions& o) {
                                                 return audio_engine::AudioEngine::start(std::move(r), std::move(g), o);
                                             };
    auto started = engine_link.engine_starter(std::move(rx), std::move(gc_tx), options);
    if (started) {
        engine_link.engine = std::move(started).value();
        engine_link.sample_rate = engine_link.engine->sample_rate;
    } else {
        log::error("Failed to init engine: {}", started.error());
        engine_link.engine_problem = started.error();
    }

    // 5. First commands, whether or not anyone receives them. The master bus's own gain stays at
    // unity: a second 0.8 would play the project at 0.64 of the level its export writes.
    (void)engine_link.command_tx.try_send(commands::EngineCommand(commands::cmd::SetMasterVolume{0.8f}));

    // 6. Device lists.
    engine_link.output_devices = backend::list_output_devices();
    engine_link.audio_hosts = backend::list_audio_hosts();

    // 7. Application settings and the live detached-panel map.
    prefs.app = settings::app::load_app_settings(config);
    if (prefs.app.reopen_detached_on_startup) prefs.detached_panels = prefs.app.detached_panel_layout;
    prefs.plugin_host_mode = prefs.app.plugin_host_mode;
    view.session.welcome_tips_visible = prefs.app.show_welcome_tips;
    app::update_logic::load_midi_map_at_start(*this);

    // 8. Service settings: the files now, their keys from the secret store on a thread of its
    // own (a locked keyring waits for the user's password).
    prefs.elevenlabs = settings::elevenlabs::read(settings::elevenlabs::settings_path());
    generation.sound_history.entries = elevenlabs_history::load(elevenlabs_history::history_dir());
    prefs.ai = settings::ai_midi::read(settings::ai_midi::settings_path());
    services.given_secret_store = startup.secret_store;
    std::shared_ptr<settings::secrets::SecretStore> store;
    if (startup.secret_store) store = std::shared_ptr<settings::secrets::SecretStore>(startup.secret_store, [](auto*) {});
    else store = settings::secrets::make_system_secret_store();
    auto key_questions = settings::ai_midi::key_questions(prefs.ai);
    key_questions.push_back(settings::elevenlabs::key_question(prefs.elevenlabs));
    services.key_lookup = std::make_unique<settings::service_keys::KeyLookup>(std::move(store), std::move(key_questions));
    services.key_storage_note = "Asking the keyring for the API keys\u2026";

    // 10. Key bindings.
    prefs.key_bindings.global = settings::default_global_bindings();

    std::tie(files.plugin_load_tx, files.plugin_load_rx) = rt::unbounded<PluginLoadReport>();

    // 12, 13. Browser settings and the autosave list.
    prefs.browser = settings::BrowserSettings::load();
    saving.autosave_snapshots = autosave::list_snapshots();
    // 14. The assistants ask the providers, and their replies land in the piano roll's clips.
    if (!generation.ai_services.client) generation.ai_services.client = app::ai::make_ai_generation_client();
    if (!generation.ai_services.note_tools) generation.ai_services.note_tools = app::make_note_tools();
    // 15. Plug-ins onto tracks go through the loader threads; files come from the desktop's dialogs.
    files.spawn_instrument_plugin_load = [](PlixApp& a, std::size_t track, const std::string& path, const std::string& name,
                                      bool immediate) { app::spawn_instrument_plugin_load(a, track, path, name, immediate); };
    files.spawn_fx_plugin_load = [](PlixApp& a, std::size_t track, const std::string& path, const std::string& name) {
        app::spawn_fx_plugin_load(a, track, path, name);
    };
    files.pick_audio_file = file_chooser(files.file_picks, files.file_dialogs, audio_file_filter());
    files.pick_plugin_file = file_chooser(files.file_picks, files.file_dialogs, plugin_file_filter());
    files.pick_script_fx_file = file_chooser(files.file_picks, files.file_dialogs, FileFilter{"PlixScript FX", "plfx", {}, "Open PlixScript File", {}});
    files.pick_lv2_bundle = folder_chooser(files.folder_picks, files.file_dialogs, "Choose LV2 Bundle", document.state.project_path);
    // 16. The controls' finished drags become the open document's, which forgets them with the project.
    devices::hand_param_gestures_to(&document.param_gestures);
    // The controls' values go through the open document as they move.
    devices::hand_param_edits_to(&document, document::EditInlet{document, [this] { return edit_target(*this); }});
}

Saving::Saving() = default;
Saving::~Saving() = default;
WindowParts::WindowParts() = default;
WindowParts::~WindowParts() = default;

PlixApp::~PlixApp() {
    devices::stop_handing_param_gestures_to(&document.param_gestures);
    devices::stop_handing_param_edits_to(&document);
    // A store still asking (a keyring prompt) is told to stop: the keys stay in their files.
    services.key_lookup.reset();
    // The detached windows go with the main window; their layout stays detached for the next start.
    windows.detached_windows.reset();
    // A save under way writes its file before anything goes; what waited for it does not happen.
    if (saving.pending_save) saving.pending_save->then = {};
    wait_for_saves(*this);
    // Unsaved work is never lost silently: a snapshot before anything is torn down.
    if (document.state.project_dirty) {
        if (auto path = write_autosave_snapshot(*this); path)
            log::info("[PlixApp] Unsaved changes kept in {}", path->string());
        else
            autosave::log_autosave_failure(path.error());
    }

    // The background jobs (web requests, decoding, loading) are asked to stop and waited for a
    // bounded time, while the engine they may still send to runs: none of them may meet the
    // libraries' teardown at exit. One that does not end in time is named in the log.
    (void)jobs::program_jobs().cancel_and_wait(jobs_deadline);
    // A plug-in load still running past that asks the window that goes with us for no frame.
    stop_waking_for_loads();

    // Without an engine there is nothing to drain, and nothing to wait for.
    if (engine_link.engine) {
        log::info("[PlixApp] Shutdown: draining plugins from audio graph...");
        auto [reply_tx, reply_rx] = rt::reply_channel<commands::Empty>();
        // A failed send destroys the command, and with it the only sender: the wait ends at once.
        (void)engine_link.command_tx.try_send(commands::EngineCommand(commands::cmd::DrainPlugins{std::move(reply_tx)}));
        if (reply_rx.recv_timeout(drain_deadline)) log::info("[PlixApp] \u2713 Plugins drained to GC thread");
        else log::error("[PlixApp] \u2717 Shutdown drain timed out");
        std::this_thread::sleep_for(drain_pause);
        log::info("[PlixApp] Shutdown complete, dropping engine...");
    }
    app::update_logic::save_midi_map_at_shutdown(*this);
    save_detached_layout(*this);
    // Fixed release order: the sender, the engine (its audio stops before anything else goes),
    // then the garbage-collection thread, which ends once the engine's senders are gone.
    engine_link.command_tx = commands::CommandSender{};
    engine_link.engine.reset();
    gc_thread_.finish(gc_join_deadline);
}

void PlixApp::take_key_answers() {
    if (!services.key_lookup) return;
    constexpr std::string_view kept = "API keys are kept in their settings files, readable by you only";
    if (auto answers = services.key_lookup->take_answers()) {
        services.key_lookup.reset();
        std::string reason = settings::ai_midi::apply_key_answers(prefs.ai, *answers, settings::ai_midi::settings_path());
        for (const auto& a : *answers)
            if (a.entry_name == settings::elevenlabs::key_entry_name) {
                auto r = settings::elevenlabs::apply_key_answer(prefs.elevenlabs, a, settings::elevenlabs::settings_path());
                if (reason.empty()) reason = std::move(r);
            }
        services.key_storage_note = reason.empty() ? std::string() : fmt::format("{}: {}.", kept, reason);
        return;
    }
    if (services.key_lookup_late) return;  // a late answer is still taken, at the next frame drawn anyway
    // Looked at again soon even while nothing else moves.
    if (ui::has_current_window()) ui::repaint().request_repaint_after(std::chrono::milliseconds(200));
    if (std::chrono::steady_clock::now() - services.key_lookup->started() < settings::service_keys::store_time_limit) return;
    services.key_lookup_late = true;
    services.key_storage_note = fmt::format("The keyring did not answer within {} s: {}.", settings::service_keys::store_time_limit.count(), kept);
    log::warn("[Keys] The keyring did not answer within {} s: {}", settings::service_keys::store_time_limit.count(), kept);
}

void save_detached_layout(PlixApp& app) {
    app.prefs.app.detached_panel_layout = app.prefs.detached_panels;
    app.prefs.app.save();
}

model::Project build_project_snapshot(const PlixApp& app, const project::PluginStates& states) {
    auto p = project::build_project_snapshot_local(app.document.state, states,
                                                   {&app.prefs.browser, &app.prefs.key_bindings, &app.view.track_views});
    p.name = app.document.state.project_name;
    p.bpm = app.document.state.bpm;
    p.time_signature = app.document.state.time_signature;
    return p;
}

model::Project build_project_snapshot(const PlixApp& app) {
    // The last known plug-in states: this runs where the engine may not answer (shutdown).
    project::PluginStates states;
    for (const auto& t : app.document.state.tracks) states.push_back(t.kept_plugin_state);
    return build_project_snapshot(app, states);
}


export_jobs::ExportHost export_host(PlixApp& app) {
    export_jobs::ExportHost h;
    h.has_engine = app.engine_link.engine != nullptr;
    h.send = [&app](commands::EngineCommand c) { return !app.engine_link.command_tx.try_send(std::move(c)).has_value(); };
    h.sample_rate = app.engine_link.engine ? app.engine_link.engine->sample_rate : 48000;
    h.timeline_rate = app.engine_link.timeline_sample_rate();
    if (app.engine_link.engine) h.audio_pool = app.engine_link.engine->audio_pool;
    h.bpm = app.document.state.bpm;
    h.tempo_map = app.document.state.tempo_map;
    h.loop_region = app.document.state.loop_region;
    h.host_mode = load_services(app).host_mode;
    h.trust = &app.prefs.browser;
    h.tracks = &app.document.state.tracks;
    h.is_playing = &app.transport.playing;
    h.open_folder = [](const std::filesystem::path& folder) {
        if (!open_with_desktop(folder.string())) log::warn("[Export] Cannot start xdg-open for {}", folder.string());
    };
    if (app.document.state.project_path) h.project_path = std::filesystem::path(*app.document.state.project_path);
    h.build_snapshot = [&app](project::PluginStates states) {
        // The export hears what the user set: the plug-in effects' current states too, and an
        // instrument that gave the export no state plays its last known one, never its defaults.
        project::ChannelSink sink(app.engine_link.command_tx);
        auto current = project::collect_current_states(app.document.state, sink, project::save_state_wait);
        for (const auto& name : current.unanswered)
            log::warn("[FTR] The {} gave no current state in time; the export plays its last known state", name);
        states.resize(current.instruments.size());
        for (std::size_t i = 0; i < states.size(); ++i)
            if (!states[i]) states[i] = std::move(current.instruments[i]);
        return build_project_snapshot(app, states);
    };
    // No native save dialog here: the window's file field names the file, a relative name inside
    // the project's folder when there is one.
    h.choose_file = [&app]() -> std::optional<std::filesystem::path> {
        if (app.exporting.export_settings.file_path.empty()) return std::nullopt;
        std::filesystem::path chosen(app.exporting.export_settings.file_path);
        if (chosen.is_relative() && app.document.state.project_path) chosen = std::filesystem::path(*app.document.state.project_path).parent_path() / chosen;
        return chosen;
    };
    return h;
}

project::LoadServices load_services(const PlixApp& app) {
    project::LoadServices s;
    s.browser_settings = &app.prefs.browser;
    s.host_mode = app.prefs.plugin_host_mode == settings::app::PluginHostMode::Sandbox ? nodes::PluginHostMode::Sandbox
                                                                            : nodes::PluginHostMode::InProcess;
    s.sample_rate = app.engine_link.engine ? app.engine_link.engine->sample_rate : 48000;
    if (app.engine_link.engine) s.audio_pool = app.engine_link.engine->audio_pool;
    if (app.engine_link.engine && app.engine_link.engine->cells) s.track_rooms = app.engine_link.engine->cells->track_rooms;
    if (app.files.plugin_factories) s.factories = *app.files.plugin_factories;
    // What the panels keep per track belonged to the tracks of the project replaced.
    s.replacing_project = [] {
        if (ui::has_current_window()) ui::forget_track_memory(ui::memory());
    };
    // A project's pictures take the road of a picture loaded by hand.
    if (auto loader = app.generation.ai_services.image_loader)
        s.restore_iris_image = [loader](std::uint64_t track, const Uuid& track_id, std::string_view path,
                                        std::string_view bytes) {
            const auto* data = reinterpret_cast<const std::uint8_t*>(bytes.data());
            return loader->load_iris_image_texture(track, track_id, std::filesystem::path(path),
                                                   std::span<const std::uint8_t>(data, bytes.size()));
        };
    return s;
}

namespace {

// What the engine knew of the project replaced is forgotten; the opened one's questions wait in
// the mirrors of the tracks they are about.
void keep_load_queries(engine_link::EngineLink& link, project::LoadQueries queries) {
    link.forget_mirrors();
    for (auto& [track, reply] : queries.effect_params) link.track_mirrors.of(track).param_reply = std::move(reply);
    for (auto& [track, reply] : queries.drum_patterns) link.track_mirrors.of(track).pattern_reply = std::move(reply);
    if (queries.note_names) link.note_names_query = engine_link::NoteNamesQuery{queries.note_names->first, std::move(queries.note_names->second)};
}

// The console of the opened project: no reference is loaded or heard (the engine plays the mix;
// the load's own steps set the monitor's polarity), and the export window starts at the
// project's loudness target and ceiling.
void settle_console_after_open(PlixApp& app) {
    auto& console = app.windows.master_console;
    const auto& settings = app.document.state.master_console;
    console.reference_loaded = false;
    console.reference_listen = false;
    console.reference_error.reset();
    (void)app.engine_link.command_tx.try_send(commands::EngineCommand(commands::cmd::SetReferenceEnabled{false}));
    app.exporting.export_settings.loudness_target = settings.export_target_lufs;
    app.exporting.export_settings.peak_ceiling = settings.export_target_tp_db;
}

}  // namespace

Status open_project(PlixApp& app, const std::string& path) {
    auto services = load_services(app);
    services.track_views = &app.view.track_views;
    project::LoadQueries queries;
    services.queries = &queries;
    // The window goes on drawing while a plug-in starts, however long it takes.
    services.start_instrument_load = [&app](project::InstrumentLoadOrder order) {
        start_opened_instrument_load(app, std::move(order));
    };
    project::ChannelSink sink(app.engine_link.command_tx);
    auto loaded = project::load_project_file(app.document.state, path, services, sink);
    if (!loaded) {
        app.saving.load_error = fmt::format("Could not open {}: {}", path, loaded.error());
        return loaded;
    }
    app.saving.load_error.reset();
    app.saving.save_notice.reset();
    app.saving.save_error.reset();
    clear_refused_file();
    ++app.document.serial;
    // Its first track is selected: even at the row and with the instrument asked about before,
    // its parameter list is the new instrument's to give.
    app.windows.frame_logic.param_list_track.reset();
    // A project opened again keeps its tracks' identities: what the old engine told of them (a
    // clip's start, a note light, a parameter list) must not show before the new one tells.
    keep_load_queries(app.engine_link, std::move(queries));
    // The view the project was saved in, for the engine's playback.
    (void)app.engine_link.command_tx.try_send(commands::EngineCommand(commands::cmd::SetArrangementMode{app.document.state.arrangement_mode}));
    settle_console_after_open(app);
    // The history spoke of the project that is gone, and the engine's new master chain holds no
    // plug-ins of the old one.
    app.document.history.clear();
    app.document.history.mark_saved();  // the project as the file holds it
    app.document.forget_pending();
    app.windows.master_console.parked_master_fx.held.clear();
    view_state::forget_project_history(app.view.arrangement);
    view_state::forget_project_clips(app.view.clip_editor);
    app.document.note_rooms.clear();  // what was known of the engine's copies spoke of clips that are gone
    app.document.state.project_dirty = false;
    const auto name = project_io::file_name_of(std::filesystem::path(path).stem());
    app.prefs.app.push_recent_project(path, name && !name->empty() ? *name : "project");
    app.prefs.app.save();
    return {};
}

bool delete_track(PlixApp& app, std::size_t index) {
    if (index >= app.document.state.tracks.size()) return false;
    auto& state = app.document.state;
    const auto selection = project::selection_before(state.tracks, state.selected_track);
    project::TrackState removed = std::move(state.tracks[index]);
    state.tracks.erase(state.tracks.begin() + static_cast<std::ptrdiff_t>(index));
    project::keep_selection(state.tracks, state.selected_track, selection);
    (void)app.engine_link.command_tx.try_send(commands::EngineCommand(commands::prepare_remove_track(index)));
    app.document.history.push(document::removed_track_step(std::move(removed), index), [&app] { app.document.mark_dirty(); });
    return true;
}

Result<std::filesystem::path> write_autosave_snapshot(PlixApp& app) {
    const auto config = settings::config_dir();
    if (!config) return fail("no configuration folder");
    const auto folder = *config / "autosave";
    std::error_code ec;
    std::filesystem::create_directories(folder, ec);
    if (ec) return fail("cannot create " + folder.string() + ": " + ec.message());
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
    const auto file = folder / autosave_file_name(app.document.state.project_name, secs < 0 ? 0 : static_cast<std::uint64_t>(secs));
    model::Project snapshot = build_project_snapshot(app);
    // Autosave gathers no engine audio, but files it copies are checked like those of a save.
    project::EnginePoolSource pool(nullptr);
    auto written = project_io::write_project(snapshot, file.string(), pool);
    if (!written) return fail(written.error());
    return file;
}

void act_on_trust_choice(PlixApp& app) {
    const std::string choice = std::exchange(app.windows.trust_choice, {});
    auto services = load_services(app);
    services.start_instrument_load = [&app](project::InstrumentLoadOrder order) {
        start_opened_instrument_load(app, std::move(order));
    };
    project::ChannelSink sink(app.engine_link.command_tx);
    const auto now = std::chrono::duration_cast<std::chrono::seconds>(
                         std::chrono::system_clock::now().time_since_epoch()).count();
    if (project::apply_trust_choice(app.document.state, choice, app.prefs.browser, services, sink,
                                    static_cast<std::uint64_t>(now < 0 ? 0 : now)))
        settings::BrowserSettings::save(app.prefs.browser);
}

std::shared_ptr<settings::secrets::SecretStore> secret_store_for_save(PlixApp& app) {
    if (app.services.given_secret_store) return std::shared_ptr<settings::secrets::SecretStore>(app.services.given_secret_store, [](auto*) {});
    return settings::secrets::make_system_secret_store();
}

}  // namespace plix::app
