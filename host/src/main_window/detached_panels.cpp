/*
 * Gives each detached instrument editor and each detached panel its content for one frame. The
 * application's update calls the single public function after the main window and dialogs are
 * drawn; it gathers the tracks whose editor is detached, runs the editor pass, then the panel
 * pass, and lastly ends the window set's frame. Both passes get callbacks that build their
 * contexts afresh from the application, so a detached panel works on the same document and engine
 * link as a docked one. Re-attaching is a flag cleared in the preferences and saved at once.
 */
#include "main_window/detached_panels.hpp"

#include "app/instrument_edits.hpp"
#include "main_window/browser_side_panel.hpp"

#include "app/arrangement_context.hpp"
#include "main_window/context_joins.hpp"
#include "app/clip_editor_context.hpp"
#include "app/detached_windows.hpp"
#include "app/plix_app.hpp"
#include "document/edit_inlet.hpp"
#include "app/master_panel_context.hpp"
#include "app/session_context.hpp"
#include "arrangement/arrangement_area.hpp"
#include "master_panel/console_ground.hpp"
#include "master_panel/console_sections.hpp"
#include "device_chain/editor_page.hpp"
#include "piano_roll/clip_editor_panel.hpp"
#include "session/session_view.hpp"
#include "synth_panels/drum_host.hpp"
#include "synth_panels/instrument_dispatch.hpp"
#include "ui/color.hpp"
#include "ui/fonts.hpp"
#include "ui/widgets.hpp"

#include <optional>
#include <vector>

namespace plix::main_window {

using app::DetachedEditor;
using app::PlixApp;
using app::panel_window_info;
using settings::app::DetachablePanel;

namespace {

// The console in its own window: the application's state, but its collapse button and its
// requests for device views change nothing outside the window. Where its window leaves the
// panel's colour to it, that is painted only around the console's frames, as docked.
void detached_master_console(PlixApp& app) {
    // These locals are filled anew each frame, two of them from the application's own flags, so
    // what the console writes to them is gone when the function returns.
    bool expanded = true;
    std::optional<app::PanelLayout> before;
    bool return_panel = app.view.panels.show_return_panel, browser = app.view.panels.show_browser;
    app::ConsoleLayoutFlags flags{expanded, before, return_panel, browser};
    const auto ctx = app::master_panel_context(app);
    master_panel::ConsoleSections sections(ctx, false);
    const std::optional<app::WindowGround> beneath = app::window_ground();
    std::optional<master_panel::ConsoleGround> ground;
    // The ground is made before the console is drawn and painted after it. Painting late covers
    // nothing, because ImGui renders the background draw list beneath its windows.
    if (beneath) ground.emplace(beneath->fill, beneath->cleared);
    draw_master_console(app, flags, sections);
    if (!ground) return;
    const ImGuiViewport* window = ImGui::GetMainViewport();
    ground->paint(ImGui::GetBackgroundDrawList(), window->Pos,
                  ImVec2(window->Pos.x + window->Size.x, window->Pos.y + window->Size.y));
}

void panel_body(PlixApp& app, DetachablePanel panel) {
    switch (panel) {
        case DetachablePanel::Mixer: {
            // The docked session view makes the same call just before it draws, so a file the
            // browser asked for becomes a clip wherever the view is shown.
            take_pending_clip_load(app);
            auto ctx = app::session_context(app);
            session::central_panel::session_view(ctx);
            return;
        }
        case DetachablePanel::Arrangement: arrangement::arrangement_area(main_window::with_pool_reads(app::arrangement_context(app), app)); return;
        case DetachablePanel::PianoRoll:
            // The selection is an index that can lie past the end: with no tracks, index 0 meets
            // size 0 and the label is drawn instead of the editor.
            if (app.document.state.selected_track >= app.document.state.tracks.size()) {
                ui::label("No track selected");
                return;
            }
            // Each join takes the context by value and returns it with its own callbacks set: the
            // pool reads add pad loading and the loading-file query, the generators add the
            // euclidean conversion. They set different members, so either may wrap the other, but
            // both are needed.
            device_chain::bottom_panel::editor_page(main_window::with_note_generators(main_window::with_pool_reads(app::clip_editor_context(app), app)), piano_roll::clip_editor::clip_editor_panel);
            return;
        case DetachablePanel::MasterConsole: detached_master_console(app); return;
        case DetachablePanel::Browser: browser_body(app); return;
        default: ui::label_sized(panel_window_info(panel).title, 16, ui::palette::inactive); return;
    }
}

// What the frame draws inside a detached panel's window: a header with the panel's title and
// its re-attach button, then the panel's own body, scrolling both ways.
// The panel's title in strong text and its re-attach button; false once that is clicked.
bool detached_panel_header(PlixApp& app, DetachablePanel panel) {
    ImGui::PushID(static_cast<int>(panel));
    ui::bold_label(app::panel_title(app, panel), ui::FontAtlas::default_size);
    ImGui::SameLine();
    bool detached = true;
    app::detach_toggle_button(detached);
    ImGui::PopID();
    return detached;
}

void detached_panel_content(PlixApp& app, DetachablePanel panel) {
    if (!detached_panel_header(app, panel)) {
        // There is no return here: the body is still drawn for the rest of this frame, and the
        // cleared flag counts from the next look at the preferences.
        app.prefs.detached_panels[panel].detached = false;
        save_detached_layout(app);
    }
    ImGui::Dummy(ImVec2(0, 3));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 3));
    // The header stays outside this child, so it does not scroll away. ImGui wants EndChild
    // whatever BeginChild returned; the early returns in the body's switch leave only that
    // function, so the pair holds.
    ImGui::BeginChild("detached_panel_body", ImVec2(0, 0), false, ImGuiWindowFlags_HorizontalScrollbar);
    panel_body(app, panel);
    ImGui::EndChild();
}

// The instrument's own editor in its window. The parameter list is the one the engine reported
// for the selected track; another track's detached editor shows its name until it is selected.
void detached_editor_content(PlixApp& app, const DetachedEditor& editor) {
    const auto& tracks = app.document.state.tracks;
    // The track count stands for "not found": with three tracks and no matching id the index stays
    // 3, which the test below catches.
    std::size_t index = tracks.size();
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].id == editor.track_id) index = i;
    if (index == tracks.size() || index != app.document.state.selected_track || app.windows.frame_logic.shared.param_list.empty()) {
        ui::label_sized(editor.track_name, 16, ui::palette::inactive);
        return;
    }
    auto& track = app.document.state.tracks[index];
    // The descriptors carry only index and range; the full list, copied or referred to by the
    // arguments, goes in separately below.
    std::vector<devices::InstrumentParamDescriptor> descriptors;
    descriptors.reserve(app.windows.frame_logic.shared.param_list.size());
    for (const auto& p : app.windows.frame_logic.shared.param_list) descriptors.push_back({p.index, p.min, p.max, p.default_value});
    synth_panels::InstrumentPanelArgs args{track.data.parameters, descriptors, app.engine_link.command_tx, index,
                                     track.data.plugin_path, *editor.detached, *editor.zoom, {},
                                     app.files.file_dialogs.get(), &app.files.file_picks};
    args.named_params = app.windows.frame_logic.shared.param_list;
    args.track_id = track.id;
    args.transport = {app.windows.frame_logic.shared.playhead_beat, app.document.state.bpm, app.transport.playing};
    args.curve_steps = &app.document.curve_steps;
    // The arguments hold the addresses of this value and of the inlet below, so both must live
    // until the window body has returned.
    synth_panels::ZirkaHostInputs drum{&track.slots, app.document.state.selected_clip, &track.data.macro_assignments,
                                 &app.engine_link.track_mirrors.of(track.id).reported_pattern};
    args.drum_host = &drum;
    // The edit target is given as a function, so its loader callbacks are put together only when
    // an edit asks for them.
    const document::EditInlet inlet{app.document, [&app] { return app::edit_target(app); }};
    args.edits = &inlet;
    // The watch must be made before the body runs, since it is what the track is compared with
    // afterwards; only a difference marks the document dirty.
    const app::InstrumentEditWatch edits(track.data);
    synth_panels::instrument_window_body(args);
    if (edits.changed(track.data)) app.document.mark_dirty();
}

}  // namespace

void show_detached_windows(PlixApp& app) {
    // The list is rebuilt every frame and points straight at the track views' detached and zoom
    // fields, so it must not be kept beyond this call.
    std::vector<DetachedEditor> editors;
    for (auto& t : app.document.state.tracks)
        if (auto& shown = app.view.track_views.of(t.id); shown.editor_detached)
            editors.push_back({t.id, t.data.name, t.data.plugin_path, &shown.editor_detached, &shown.editor_zoom});
    app::show_detached_editors(editors, app.windows.detached_windows.get(),
                               [&app](const DetachedEditor& e) { detached_editor_content(app, e); });
    app::show_detached_panels(app.prefs.detached_panels, app.windows.detached_windows.get(),
                         [&app](DetachablePanel p) { detached_panel_content(app, p); },
                         [&app] { save_detached_layout(app); },
                         [&app](DetachablePanel p) { return app::panel_title(app, p); });
    // This has to follow both passes: windows not shown by then are closed, so ending the frame
    // between them would count the panels as gone.
    if (app.windows.detached_windows) app.windows.detached_windows->end_frame();
}

}  // namespace plix::main_window
