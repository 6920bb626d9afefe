// One frame of the main window: zoom keys, the first frames' maximise, the close guard, the undo
// entries panels recorded, autosave, the title, the panels carved from the window's edges, and
// the dialogs.

#include "app/detached_windows.hpp"
#include "synth_panels/reaction_recipe.hpp"
#include "main_window/browser_side_panel.hpp"
#include "main_window/detached_panels.hpp"
#include "app/dialogs/unsaved_changes.hpp"
#include "app/drag_label.hpp"
#include "app/engine_notices.hpp"
#include "app/modulation_cable.hpp"
#include "app/note_steps.hpp"
#include "app/pending_save.hpp"
#include "app/plix_app.hpp"
#include "main_window/context_joins.hpp"
#include "app/plugin_loading.hpp"
#include "app/refused_file.hpp"
#include "app/session_context.hpp"
#include "main_window/app_windows.hpp"
#include "main_window/panel_sizes.hpp"

#include "audio_engine/audio_engine.hpp"
#include "audio_engine/backend_choice.hpp"
#include "engine_base/block_events.hpp"
#include "base/log.hpp"
#include "export_window/export_window.hpp"
#include "plugin_hosting/inprocess_breaker.hpp"
#include "project/asset_remap.hpp"
#include "project/fx_loading.hpp"
#include "project/plugin_gate.hpp"
#include "project/pool_source.hpp"
#include "app/windows/trust_window.hpp"
#include "project_convert/project_commands.hpp"
#include "project_io/asset_paths.hpp"
#include "project_io/project_file.hpp"
#include "settings/config_dir.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/panels.hpp"
#include "ui/repaint.hpp"
#include "ui/style.hpp"
#include "ui/widgets.hpp"
#include "ui/zoom.hpp"
#include "app/update_logic/frame_logic.hpp"
#include "app/update_logic/steps.hpp"
#include "app/arrangement_context.hpp"
#include "app/clip_editor_context.hpp"
#include "app/device_chain_context.hpp"
#include "app/top_bar_context.hpp"
#include "arrangement/arrangement_area.hpp"
#include "device_chain/device_chain_row.hpp"
#include "device_chain/tab_bar.hpp"
#include "device_chain/editor_page.hpp"
#include "piano_roll/clip_editor_panel.hpp"
#include "synth_panels/track_editor.hpp"
#include "session/session_view.hpp"
#include "synth_panels/iris_image.hpp"
#include "synth_panels/iris_panel.hpp"
#include "synth_panels/scratch_deck_sample.hpp"
#include "synth_panels/scratch_trim_cards.hpp"
#include "synth_panels/scratch_working_copies.hpp"
#include "session/sample_loading.hpp"
#include "session/return_bus_panel.hpp"
#include "master_panel/console_ground.hpp"
#include "master_panel/console_sections.hpp"
#include "master_panel/master_panel.hpp"
#include "app/master_panel_context.hpp"
#include "document/master_chain.hpp"
#include "view_state/note_ops.hpp"
#include "top_bar/top_bar.hpp"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <utility>

namespace plix::app {

namespace {

std::uint64_t epoch_seconds_now() {
    const auto secs = std::chrono::duration_cast<std::chrono::seconds>(
                          std::chrono::system_clock::now().time_since_epoch()).count();
    return secs < 0 ? 0 : static_cast<std::uint64_t>(secs);
}

// The host the engine was last started with names the JACK server: a missing engine is the
// server's absence, and the notices say so.
bool on_jack_host(const engine_link::EngineLink& link) { return audio_engine::names_jack_host(link.audio_host_id); }

// The notices over the central body: a missing engine, a failed load or save, what the project
// could not start.
void central_notices(PlixApp& app) {
    ImGui::PushTextWrapPos(0.0f);
    // A restart tried since the stream last ran: the engine is on its way back, not missing.
    if (!app.engine_link.engine)
        ui::label(app.windows.frame_logic.restart.retrying ? reconnecting_notice(app.engine_link.engine_problem, on_jack_host(app.engine_link))
                                               : no_engine_notice(app.engine_link.engine_problem, on_jack_host(app.engine_link)),
                  ui::palette::dim);
    if (app.saving.load_error) ui::label(*app.saving.load_error, ui::palette::dim);
    if (app.services.other_instance_notice) ui::label(*app.services.other_instance_notice, ui::palette::dim);
    if (app.services.key_lookup_late && !app.services.key_storage_note.empty()) ui::label(app.services.key_storage_note, ui::palette::dim);
    if (app.saving.save_error) ui::label(*app.saving.save_error, ui::palette::red_label);
    if (app.saving.pending_save) ui::label("Saving\u2026", ui::palette::dim);
    else if (app.saving.save_notice) ui::label(*app.saving.save_notice, ui::palette::dim);
    for (const auto& line : app.document.state.silent_instruments) ui::label(line, ui::palette::red_label);
    if (const std::string* refused = app::refused_file_notice()) ui::label(*refused, ui::palette::red_label);
    if (!app.document.state.missing_audio.empty())
        ui::label(project::missing_audio_notice(app.document.state.missing_audio), ui::palette::dim);
    ImGui::PopTextWrapPos();
}

}  // namespace

document::EditTarget edit_target(PlixApp& app) {
    document::LoaderPort port;
    port.track_rooms = app.engine_link.engine && app.engine_link.engine->cells ? app.engine_link.engine->cells->track_rooms : nullptr;
    port.sample_rate = app.engine_link.engine ? static_cast<float>(app.engine_link.engine->sample_rate)
                                              : static_cast<float>(app.engine_link.sample_rate);
    port.restore_instrument = [&app](std::size_t track, const std::string& path, const std::string& name,
                                     std::optional<std::vector<std::uint8_t>> state,
                                     std::map<std::uint32_t, float> parameters) {
        restore_instrument(app, track, path, name, std::move(state), std::move(parameters));
    };
    const double rate = port.sample_rate;
    port.make_instrument = [&app, rate](const std::string& path) -> Result<nodes::InstrumentNodePtr> {
        const auto factories = app.files.plugin_factories ? *app.files.plugin_factories : project::PluginFactories::make_default();
        if (!factories.instrument) return fail("Plug-in hosting is not available");
        return factories.instrument(path, load_services(app).host_mode, rate);
    };
    if (ui::has_current_window()) port.scratch_curves = &synth_panels::curve_editor::working_copies();
    // The instrument given back is the one seen: its values stay, and the parameters touched
    // were another instrument's.
    port.instrument_returned = [&app](const Uuid& id, const std::string& path) {
        auto& seen = app.view.track_views.of(id);
        seen.param_seen_path = path;
        seen.recent_params.clear();
    };
    // The chemistry synthesizer hears its ingredients only with its whole recipe.
    port.instrument_values_written = [&app](std::size_t index) {
        const auto& tracks = app.document.state.tracks;
        if (index < tracks.size() && tracks[index].data.plugin_path == "builtin://alchemy")
            (void)synth_panels::alchemy::send_recipe(tracks[index].data.parameters, app.engine_link.command_tx, index);
    };
    port.random_seed = app.document.state.random_seed;
    port.mark_clean = [&app] { app.document.state.project_dirty = false; };
    port.shown_chain = &app.view.panels.device_focus;
    if (app.document.state.project_path) port.audio_dir = project_io::audio_dir_for(*app.document.state.project_path);
    // A track's, a return bus's or the master's plug-in effect comes back as a load brings it: on a
    // load job, unless its kind is not trusted, when the placeholder keeps its slot.
    port.place_plugin_effect = [&app, rate](const project_convert::step::PluginEffect& fx) {
        const bool track = fx.owner == project_convert::ChainOwner::Track;
        const project::FxJobTarget job{fx.owner == project_convert::ChainOwner::Master ? project::FxJobTarget::Chain::Master
                                                                                       : project::FxJobTarget::Chain::ReturnBus,
                                       fx.owner == project_convert::ChainOwner::Master ? 0 : fx.index, fx.slot, fx.bypass,
                                       fx.values};
        const auto trust = app.prefs.browser.plugin_trust(fx.path);
        if (project::is_held_back(trust)) {
            if (track)
                log::warn("[FX] Holding back {} FX plugin '{}' on track {} slot {} until trusted.",
                          project::trust_name(trust), fx.path, fx.index, fx.slot);
            else
                log::warn("[FX] Holding back {} FX plugin '{}' on {} slot {} until trusted.", project::trust_name(trust),
                          fx.path, project::chain_label(job), fx.slot);
            return;
        }
        const auto factories = app.files.plugin_factories ? *app.files.plugin_factories : project::PluginFactories::make_default();
        if (track) return start_saved_track_fx(app, factories, rate, fx);
        project::start_fx_job(factories, project::FxJobKind::ProjectChain, app.engine_link.command_tx, job, fx.path, rate);
    };
    // The racks follow the master chain's moves at once, as the chain edits it posts tell them, so
    // that the racks a step puts back after the chain find their references as the engine left them.
    // A plug-in removed outright comes back in a placeholder that keeps its record, loaded again
    // into it as a track's does.
    document::master_chain::MakeFileEffect remake = [place = port.place_plugin_effect](const model::FxSlotData& record,
                                                                                       std::uint64_t slot) {
        place({project_convert::ChainOwner::Master, 0, slot, *record.plugin_path, record.bypass, record.values});
    };
    port.replace_master_chain = [&app, replace = document::master_chain::replacer(app.engine_link.command_tx, port.sample_rate,
                                                                                &app.windows.master_console.parked_master_fx,
                                                                                std::move(remake), &app.document.chain_edits)](
                                    std::vector<model::FxSlotData>& chain, const std::vector<model::FxSlotData>& next) {
        replace(chain, next);
        update_logic::run_chain_edits(app);
    };
    return document::EditTarget{app.document, app.engine_link.command_tx, std::move(port)};
}

bool undo(PlixApp& app) {
    auto target = edit_target(app);
    return plix::app::undo_steps::step_history(app.document.history, target, false);
}

bool redo(PlixApp& app) {
    auto target = edit_target(app);
    return plix::app::undo_steps::step_history(app.document.history, target, true);
}

void PlixApp::run_autosave() {
    AutosaveTimer::Request r;
    r.enabled = prefs.app.autosave_enabled;
    r.interval_minutes = prefs.app.autosave_interval_minutes;
    r.dirty = document.state.project_dirty;
    r.project_name = document.state.project_name;
    if (!saving.autosave_timer.due(std::chrono::steady_clock::now(), r)) return;
    r.config_dir = settings::config_dir();
    r.epoch_seconds = epoch_seconds_now();
    // Without an engine the project is still written: only its audio held by the engine is missing.
    const auto written = saving.autosave_timer.tick(std::chrono::steady_clock::now(), r, [this](const std::filesystem::path& p) -> Status {
        model::Project snapshot = build_project_snapshot(*this);
        project::EnginePoolSource pool(nullptr);  // no engine audio; copied files still checked
        auto w = project_io::write_project(snapshot, p.string(), pool);
        if (!w) return fail(w.error());
        return {};
    });
    if (written) {
        saving.last_autosave = saving.autosave_timer.last_success();
        saving.autosave_snapshots = autosave::list_snapshots();
    }
}

void PlixApp::update(shell::ShellFrame& frame) {
    // Events a block had no room for were dropped on the audio thread; they are told here.
    core::log_dropped_block_events();
    // The image synthesizer's picture load serves the AI assistant and the project loader as well;
    // it lives with the panels, which this layer is the first to see.
    if (!generation.ai_services.image_loader) generation.ai_services.image_loader = synth_panels::make_iris_image_loader(ui::memory(), engine_link.command_tx);
    // The sound-generation window loads into clips and decks, and takes the deck's request, the
    // same way.
    if (!generation.sound_window_hooks.load_clip) {
        generation.sound_window_hooks.load_clip = [this](std::size_t track, std::size_t slot, const std::string& path,
                                              std::function<void(bool)> done) {
            auto ctx = app::session_context(*this);
            (void)session::sample_loading::start_clip_sampler_load(ctx, track, slot, path, std::move(done),
                                                          session::sample_loading::TrackNaming::Keep);
        };
        generation.sound_window_hooks.load_deck = [](const Uuid& track, const std::string& path, std::function<void(bool)> done) {
            synth_panels::scratch_deck::start_sample_load(track, path, std::move(done));
        };
        generation.sound_window_hooks.take_deck_request = [] { return synth_panels::scratch_deck::take_deck_generation_request(); };
    }
    // 1. Zoom keys (the toolkit's own keyboard zoom stays off).
    ImGui::GetIO().FontAllowUserScaling = false;
    ui::apply_zoom_shortcuts();
    // 2. The first frames ask for a maximised window.
    if (view.panels.maximize_frames > 0) {
        frame.maximize();
        --view.panels.maximize_frames;
    }
    // A save under way takes the answers that came; the last one writes the file.
    poll_save(*this);
    // An open folder chooser takes its events between these frames, which must keep coming
    // meanwhile; the frame that sees it close gives its answer to the panel that asked.
    if (files.folder_picks.poll(files.file_dialogs.get())) ui::repaint().request_repaint_after(std::chrono::milliseconds(30));
    else if (files.folder_picks.answered()) ui::repaint().request_repaint();
    // 3. A close request on unsaved work becomes the dialog; the quit key asks the same. While a
    // save runs the window waits for its file, then closes or asks about what changed meanwhile.
    const bool quit = std::exchange(view.windows.quit_requested, false);
    if ((frame.close_requested() || quit) && saving.pending_save) {
        frame.cancel_close();
        saving.pending_save->then.close_window = true;
    } else if ((frame.close_requested() || quit) && saving_as(*this)) {
        // The save dialog is open: the window closes after the save it names, stays on a cancel.
        frame.cancel_close();
        saving.save_as_then.close_window = true;
    } else if ((frame.close_requested() || quit) && document.state.project_dirty) {
        frame.cancel_close();
        view.windows.show_unsaved_dialog = true;
    } else if (quit) {
        frame.close();
    }
    // 4. The frame logic: undo entries, cables, the engine mirror, MIDI and the queued requests.
    app::update_logic::run_frame_logic(*this, ui::current_window());
    // What a load gave the scratch decks is theirs to show from this frame's panels on, and the
    // engine's rate is the one they load at.
    synth_panels::scratch_deck::show_restored_samples(windows.frame_logic.shared.restored_deck_samples);
    synth_panels::scratch_deck::publish_engine_sample_rate(windows.frame_logic.shared.engine_sample_rate);
    // Plug-in loads that ended: the tracks follow what the engine now plays.
    apply_plugin_load_reports(*this);
    // The save shortcut of a project that has its file.
    if (view.windows.save_requested) {
        view.windows.save_requested = false;
        if (Status s = save_open_project(*this); !s) log::error("[ProjectIO] Failed to save project: {}", s.error());
    }
    // 5, 6.
    run_autosave();
    take_key_answers();
    frame.set_title(window_title(document.state.project_name, document.state.project_dirty));
    draw_main_window(frame);
    // 19, 20. The drag label and the modulation cable above every panel.
    draw_drag_label();
    devices::mod_cable_overlay();
    draw_dialogs(frame);
    // After the frame's own requests, so that a chooser opened by this frame is polled at once.
    poll_file_picks(*this);
    if (std::exchange(saving.close_after_save, false)) frame.close();
    // Pictures of tracks removed or of a project replaced go even while no image panel is drawn.
    synth_panels::free_unshown_iris_textures(ui::memory());
    if (document.state.untrusted_pending) app::draw_trust_window(document.state.held_back_plugins, windows.trust_choice);
    if (!windows.trust_choice.empty()) act_on_trust_choice(*this);
    if (windows.breaker_resume_requested) {
        windows.breaker_resume_requested = false;
        if (engine_link.engine && engine_link.engine->breaker_registry) inprocess_breaker::reset_all(*engine_link.engine->breaker_registry);
    }
    // 22. Detached instrument editors and panels, each in its own window.
    main_window::show_detached_windows(*this);
}

void PlixApp::draw_main_window(shell::ShellFrame&) {
    ui::PanelSpec top;
    top.id = "top_bar";
    top.edge = ui::Edge::Top;
    top.size = 44;
    top.min_size = 44;
    top.max_size = 44;
    ui::begin_panel(top);
    top_bar::show(app::top_bar_context(*this));
    ui::end_panel();

    main_window::draw_map_windows(*this);
    draw_breaker_strip();
    draw_sandbox_strip();

    // 10. The clip editor request opens the bottom panel on the editor, at a height that leaves
    // room to edit notes.
    const float content_h = ui::free_max().y - ui::free_min().y;
    const ImGuiID bottom_size_key = ui::memory_id("panel_size/bottom_panel");
    // A project opened or started brings the bottom panel's height it was saved with.
    if (windows.bottom_height_taken_for != document.serial) {
        windows.bottom_height_taken_for = document.serial;
        ui::memory().persisted_or<float>(bottom_size_key, [] { return 300.0f; }) =
            main_window::opening_bottom_panel_height(document.state.bottom_panel_height, content_h);
    }
    if (view.panels.open_clip_editor_request) {
        view.panels.open_clip_editor_request = false;
        view.panels.bottom_panel_open = true;
        view.panels.bottom_view = view_state::BottomView::ClipEditor;
        const float editor_height = std::max(0.4f * content_h, 300.0f);
        ui::memory().persisted_or<float>(bottom_size_key, [] { return 300.0f; }) = editor_height;
        document.state.bottom_panel_height = editor_height;
    }

    ui::PanelSpec status;
    status.id = "status_bar";
    status.edge = ui::Edge::Bottom;
    status.size = 34;
    status.min_size = 34;
    status.max_size = 34;
    // The strip's buttons are 28 high: the panel's usual margin would push them past its bottom.
    status.frame.inner = ui::Margin::symmetric(8, 3);
    ui::begin_panel(status);
    device_chain::bottom_panel::tab_bar(app::device_chain_context(*this));
    ui::end_panel();

    // 12. The bottom panel, for a track that exists.
    if (view.panels.bottom_panel_open && document.state.selected_track < document.state.tracks.size()) {
        ui::PanelSpec bottom;
        bottom.id = "bottom_panel";
        bottom.edge = ui::Edge::Bottom;
        bottom.size = main_window::default_bottom_panel_height(content_h);
        bottom.resizable = true;
        bottom.min_size = main_window::bottom_panel_min_height;
        bottom.max_size = main_window::bottom_panel_max_height(content_h);
        bottom.frame.inner = ui::Margin::same(0);
        bottom.frame.fill = ui::rgb(0x18, 0x1A, 0x1E);
        ui::begin_panel(bottom);
        bottom_page();
        // The height the handle gives is the project's from now on. A window too short for it
        // draws the panel lower without changing what the project keeps.
        const float before_drag = ui::memory().persisted_or<float>(bottom_size_key, [] { return 300.0f; });
        ui::end_panel();
        const float after_drag = ui::memory().persisted_or<float>(bottom_size_key, [] { return 300.0f; });
        if (after_drag != before_drag) document.state.bottom_panel_height = after_drag;
    }

    const std::uint64_t stamp_before = document.change_stamp;
    // The expanded master console hides the return-bus and browser panels and takes the width.
    if (document.state.master_console.expanded) {
        view.panels.show_return_panel = false;
        view.panels.show_browser = false;
        if (view.panels.show_master_panel) {
            ui::PanelSpec master;
            master.id = "master_panel";
            master.edge = ui::Edge::Right;
            master.size = ui::free_max().x - ui::free_min().x;
            master.min_size = 0;
            master.frame.inner = ui::Margin::same(4);
            // The panel's colour is painted around the console's frames, not beneath them.
            master_panel::ConsoleGround ground(ui::rgb(0x18, 0x1A, 0x1E), ui::dark_visuals().window_fill);
            master.frame.fill = 0;
            master.frame.stroke = {0.5f, ui::rgb(0x37, 0x3A, 0x41)};
            ui::begin_panel(master);
            if (app::detachable_panel(*this, settings::app::DetachablePanel::MasterConsole)) {
                // The master section draws the regions unless something else was put in its place.
                const auto master_ctx = app::master_panel_context(*this);
                master_panel::ConsoleSections sections(master_ctx, true);
                const bool ours = windows.master_console_sections == &app::empty_console_sections();
                if (ours) windows.master_console_sections = &sections;
                // In a window too short for the console's rows (1280x720) the rows scroll, each at
                // its own height, so that the bottom row and the strips' faders can be reached.
                ImGui::BeginChild("master_console_rows", ImVec2(0, 0), false, ImGuiWindowFlags_NoBackground);
                draw_master_console(*this);
                ImGui::EndChild();
                if (ours) windows.master_console_sections = &app::empty_console_sections();
            }
            ground.paint(ImGui::GetBackgroundDrawList(), ImGui::GetWindowPos(),
                         ImVec2(ImGui::GetWindowPos().x + ImGui::GetWindowSize().x, ImGui::GetWindowPos().y + ImGui::GetWindowSize().y));
            ui::end_panel();
        }
    } else if (view.panels.show_master_panel) {
        ui::PanelSpec master;
        master.id = "master_panel_compact";
        master.edge = ui::Edge::Right;
        master.size = master_panel::compact_width;
        master.min_size = master_panel::compact_width;
        master.max_size = master_panel::compact_width;
        master.frame.inner = ui::Margin::same(4);
        master.frame.fill = ui::rgb(24, 26, 30);
        master.frame.stroke = {0.5f, ui::rgb(55, 58, 65)};
        ui::begin_panel(master);
        master_panel::compact_panel(app::master_panel_context(*this));
        ui::end_panel();
    }
    if (view.panels.show_return_panel && !document.state.master_console.expanded) {
        auto ctx = app::session_context(*this);
        session::mixer::return_bus_side_panel(ctx, false);
    }
    main_window::follow_preview_output(*this);
    main_window::browser_side_panel(*this);
    ui::begin_central_panel("central_panel");
    // The notices above the body wrap at the panel's edge: a narrow window shows them whole. The
    // expanded master section leaves the panel no width, where they would be drawn over its edge.
    if (!document.state.master_console.expanded) central_notices(*this);
    // 17. The central body: empty while the master section takes the width.
    if (!document.state.master_console.expanded) central_panel_body();
    ui::end_central_panel();
    if (document.change_stamp != stamp_before) document.state.project_dirty = true;
}


void PlixApp::central_panel_body() {
    using settings::app::DetachablePanel;
    if (document.state.arrangement_mode) {
        if (app::detachable_panel(*this, DetachablePanel::Arrangement)) arrangement::arrangement_area(main_window::with_pool_reads(app::arrangement_context(*this), *this));
    } else {
        if (app::detachable_panel(*this, DetachablePanel::Mixer)) {
            main_window::take_pending_clip_load(*this);
            auto ctx = app::session_context(*this);
            session::central_panel::session_view(ctx);
        }
    }
}

void PlixApp::bottom_page() {
    // A hairline parts the page from the tab strip above it.
    const ImVec2 top = ImGui::GetCursorScreenPos();
    const float width = ImGui::GetContentRegionAvail().x;
    ImGui::GetWindowDrawList()->AddRectFilled(top, ImVec2(top.x + width, top.y + 1), ui::rgb(55, 58, 65));
    ImGui::Dummy(ImVec2(width, 1));
    ImGui::Dummy(ImVec2(0, 2));
    if (view.panels.bottom_view == view_state::BottomView::DeviceChain) {
        device_chain::device_chain_row(app::device_chain_context(*this), synth_panels::track_instrument_editor);
        return;
    }
    if (app::detachable_panel(*this, settings::app::DetachablePanel::PianoRoll))
        device_chain::bottom_panel::editor_page(main_window::with_note_generators(main_window::with_pool_reads(app::clip_editor_context(*this), *this)), piano_roll::clip_editor::clip_editor_panel);
}

void PlixApp::draw_dialogs(shell::ShellFrame& frame) {
    main_window::draw_app_windows(*this);
    // The export window follows `show_export`; a job keeps being polled until it is done.
    if (view.windows.show_export) exporting.export_jobs.dialog_open = true;
    if (exporting.export_jobs.dialog_open || exporting.export_jobs.bounce_in_progress || exporting.export_jobs.bounce_write) {
        const bool was_bouncing = exporting.export_jobs.bounce_in_progress;
        auto host = export_host(*this);
        export_window::draw_export_window(exporting.export_jobs, exporting.export_settings, host, export_jobs::Clock::now());
        // A new bounce must not finish on the last one's completion mark.
        if (engine_link.engine && !was_bouncing && exporting.export_jobs.bounce_in_progress) engine_link.engine->cells->capture_done.store(false);
        const bool consumed = engine_link.engine && engine_link.engine->cells->capture_done.load();
        const bool watched = exporting.export_jobs.bounce_in_progress || exporting.export_jobs.offline_render_running || exporting.export_jobs.bounce_write;
        export_jobs::poll_jobs(exporting.export_jobs, exporting.export_settings, host, consumed);
        // A running job is watched by these frames: without them an idle window would draw
        // nothing, and the bounce would be written only when the user next moved the pointer.
        // The frame that sees the job end asks for one more, which draws how it ended: the
        // window was drawn before the poll, still at 100%.
        if (watched || exporting.export_jobs.bounce_in_progress || exporting.export_jobs.offline_render_running)
            ui::repaint().request_repaint_after(std::chrono::milliseconds(50));
    }
    view.windows.show_export = exporting.export_jobs.dialog_open;
    draw_new_project_dialog(*this);
    if (view.windows.show_unsaved_dialog) {
        switch (unsaved_changes_dialog(document.state.project_name)) {
            case UnsavedChoice::None: break;
            case UnsavedChoice::SaveAndClose: {
                view.windows.show_unsaved_dialog = false;
                // The window closes once the file is written.
                if (Status s = save_open_project(*this, AfterSave{true, false}); !s)
                    log::error("[ProjectIO] Failed to save project: {}", s.error());
                break;
            }
            case UnsavedChoice::CloseAnyway:
                // The one way to lose changes: the user said so.
                view.windows.show_unsaved_dialog = false;
                document.state.project_dirty = false;
                frame.close();
                break;
            case UnsavedChoice::Cancel: view.windows.show_unsaved_dialog = false; break;
        }
    }
}

}  // namespace plix::app
