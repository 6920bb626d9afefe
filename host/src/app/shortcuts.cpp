// The frame's key presses turned into actions: a shortcut capture for the settings page, the key
// map's assignments, the global shortcut table and the clip-launch keys. A key press acts once:
// a key that a focused text field or the view holding the keyboard takes is not acted on here.

#include "app/shortcuts.hpp"

#include "app/plix_app.hpp"
#include "audio_engine/audio_engine.hpp"
#include "base/uuid.hpp"
#include "commands/areas/clip_launch.hpp"
#include "commands/areas/mixer.hpp"
#include "commands/areas/track_level.hpp"
#include "commands/areas/track_setup.hpp"
#include "document/edit_inlet.hpp"
#include "document/undo_history.hpp"
#include "document/track_steps.hpp"
#include "ui/context.hpp"
#include "ui/key_claims.hpp"

#include <fmt/core.h>
#include <imgui.h>
#include <imgui_internal.h>

namespace plix::app {

namespace {

using settings::Key;
using Kind = settings::ShortcutAction::Kind;

// The result of `try_send` is dropped, so callers do not learn whether the engine's queue took the
// command.
template <class C>
void send(PlixApp& app, C&& c) { (void)app.engine_link.command_tx.try_send(std::forward<C>(c)); }

// Indices count from 0 and are shown from 1: `TriggerClip` with track 0 and clip 2 reads as track
// 1, clip 3.
std::string clip_action_text(const settings::ClipAction& a) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            if constexpr (std::is_same_v<T, settings::TriggerClip>)
                return fmt::format("Track {}\u2192Clip {}", v.track_idx + 1, v.clip_idx + 1);
            else if constexpr (std::is_same_v<T, settings::TriggerScene>)
                return fmt::format("Scene {}", v.scene_idx + 1);
            else if constexpr (std::is_same_v<T, settings::StopTrack>)
                return fmt::format("Stop Track {}", v.track_idx + 1);
            else
                return "Stop All";
        },
        a);
}

void stop_track(PlixApp& app, std::uint64_t t) {
    // Bindings live in the settings rather than in the project, so a key can name a track this
    // project does not have; such a press does nothing.
    if (t >= app.document.state.tracks.size()) return;
    auto& d = app.document.state.tracks[t].data;
    // The record drops both the playing and the waiting clip and flags the stop before the command
    // goes out, so the window does not wait for the engine's answer.
    d.active_clip_index.reset();
    d.queued_clip_index.reset();
    d.queued_stop = true;
    send(app, commands::cmd::StopTrack{t});
}

void run_clip_action(PlixApp& app, const settings::ClipAction& a) {
    std::visit(
        [&app](const auto& v) {
            using T = std::decay_t<decltype(v)>;
            // The session view lights each slot a key launched for a moment; it stamps the time.
            if constexpr (std::is_same_v<T, settings::TriggerClip>) {
                launch_clip(app, v.track_idx, v.clip_idx);
                app.view.session.launch_flashes.push_back({v.track_idx, v.clip_idx, 0.0});
            } else if constexpr (std::is_same_v<T, settings::TriggerScene>) {
                launch_scene(app, v.scene_idx);
                // A scene is the same slot index on every track: scene 2 with three tracks lights
                // (0,2), (1,2) and (2,2), whether or not those slots hold a clip.
                for (std::uint64_t t = 0; t < app.document.state.tracks.size(); ++t) app.view.session.launch_flashes.push_back({t, v.scene_idx, 0.0});
            } else if constexpr (std::is_same_v<T, settings::StopTrack>) {
                stop_track(app, v.track_idx);
            } else {
                // The remaining alternative is stop-all, sent as one stop command for each track.
                for (std::uint64_t t = 0; t < app.document.state.tracks.size(); ++t) stop_track(app, t);
            }
        },
        a);
}

void add_track(PlixApp& app, bool audio) {
    // The number is the count of all tracks plus one, with both kinds counted together: after two
    // MIDI tracks and one audio track the next is "Track 4" or "Audio 4". Names are therefore not
    // unique once tracks have been removed; the id below is what identifies a track.
    const std::string name = fmt::format("{} {}", audio ? "Audio" : "Track", app.document.state.tracks.size() + 1);
    auto rec = project::new_track_state();
    rec.data.name = name;
    rec.data.color = {100, 150, 200};
    // Sampler data is the one thing set here that tells an audio track's record from a MIDI
    // track's.
    if (audio) rec.data.sampler = model::SamplerData{};
    // Both the engine and its cells may be absent; the track is then still appended, with a null
    // room maker.
    const commands::TrackRoomMaker* rooms = app.engine_link.engine && app.engine_link.engine->cells ? app.engine_link.engine->cells->track_rooms.get() : nullptr;
    const std::size_t index = document::append_track(app.document.state.tracks, app.engine_link.command_tx, rooms, std::move(rec));
    view_state::select_added_track(app.view.arrangement, app.document.state.selected_track, app.document.state.selected_clip, index);
    // A new track is a change of the project, and one step of its history, as from the
    // launcher's buttons: undo takes it away and a close asks to save it.
    const Uuid id = app.document.state.tracks[index].id;
    app.document.history.push(document::added_track_step(id), [&app] { app.document.mark_dirty(); });
}

void toggle_master_expanded(PlixApp& app) {
    ConsoleLayoutFlags flags{app.document.state.master_console.expanded, app.windows.layout_before_master_expand, app.view.panels.show_return_panel,
                             app.view.panels.show_browser};
    // The qualified name reaches the namespace's overload that takes the flags, not this function
    // again. Before `::` only namespaces and types are looked up, so the parameter called `app`
    // does not get in the way.
    app::toggle_master_expanded(flags);
}

// `focus` says that a widget has the keyboard; of all the actions only play/stop looks at it here,
// the rest having been let through by the dispatch.
void run_action(PlixApp& app, const settings::ShortcutAction& a, bool focus) {
    const bool device_view = app.view.panels.bottom_view == view_state::BottomView::DeviceChain;
    switch (a.kind) {
        case Kind::OpenDeviceFx:
            // One key opens, switches or closes: a closed panel opens on the device chain, a panel
            // open on another view switches to it, and only a panel already showing it closes.
            if (app.view.panels.bottom_panel_open && device_view) app.view.panels.bottom_panel_open = false;
            else {
                app.view.panels.bottom_panel_open = true;
                app.view.panels.bottom_view = view_state::BottomView::DeviceChain;
            }
            break;
        case Kind::OpenEditor:
            // The mirror of the case above: any view other than the device chain counts as the
            // editor, so pressing the key there closes the panel.
            if (app.view.panels.bottom_panel_open && !device_view) app.view.panels.bottom_panel_open = false;
            else {
                app.view.panels.bottom_panel_open = true;
                app.view.panels.bottom_view = view_state::BottomView::ClipEditor;
            }
            break;
        case Kind::ToggleBrowser: app.view.panels.show_browser = !app.view.panels.show_browser; break;
        case Kind::ToggleArrangement: {
            // As the top bar's button: the engine plays what the window shows, and the song keeps it.
            const bool arrangement = app.document.state.arrangement_mode;
            (void)document::EditInlet{app.document, [&app] { return edit_target(app); }}.apply_unstepped(
                document::action::RecordChange{{}, {.arrangement_mode = arrangement}, {.arrangement_mode = !arrangement}});
            break;
        }
        case Kind::ToggleMasterExpanded: toggle_master_expanded(app); break;
        case Kind::CloseBottomPanel: app.view.panels.bottom_panel_open = false; break;
        case Kind::DeviceTab:
            app.view.panels.bottom_panel_open = true;
            app.view.panels.bottom_view = view_state::BottomView::DeviceChain;
            app.view.panels.device_focus = a.tab;
            break;
        case Kind::DeviceTabPrev:
            // Steps whenever the device chain is the chosen bottom view, even with the panel
            // closed. The check against 0 keeps the first tab in place instead of stepping below
            // it.
            if (device_view && app.view.panels.device_focus > 0) --app.view.panels.device_focus;
            break;
        case Kind::DeviceTabNext:
            if (device_view) ++app.view.panels.device_focus;
            break;
        case Kind::EditorPianoRoll: set_sequencer_mode(app, model::SequencerMode::PianoRoll); break;
        case Kind::EditorStepSeq: set_sequencer_mode(app, model::SequencerMode::StepSequencer); break;
        case Kind::EditorEuclidean: set_sequencer_mode(app, model::SequencerMode::Euclidean); break;
        case Kind::PlayStop:
            // A key bound to play may also be one the focused widget needs, as Space is in a text
            // field, so the transport leaves it alone then.
            if (!focus) toggle_play(app);
            break;
        case Kind::Undo:
            // Without the count check, pressing undo on an empty history would mark an unchanged
            // project as needing a save.
            if (app.document.history.undo_count() > 0) {
                app.document.mark_dirty();
                app::undo(app);
            }
            break;
        case Kind::Redo:
            if (app.document.history.redo_count() > 0) {
                app.document.mark_dirty();
                app::redo(app);
            }
            break;
        case Kind::Save:
            // A project without a path has to be given one through the dialog first. With a save
            // already pending no second dialog is opened; the request flag is set instead, as for
            // a project that has a path.
            if (!app.document.state.project_path && !save_pending(app)) (void)save_project_as(app);
            else app.view.windows.save_requested = true;
            break;
        // This only turns the mode on. While it is on, presses go to `key_map` before the shortcut
        // table is asked, so the same key cannot turn it off; Escape does that there.
        case Kind::ToggleKeyMapMode: app.view.key_map.key_map_mode = true; break;
        case Kind::ShowShortcutsHelp: app.view.windows.show_shortcuts = !app.view.windows.show_shortcuts; break;
        case Kind::ShowPluginGui:
            if (app.document.state.selected_track < app.document.state.tracks.size()) {
                // The view state is looked up by the track's id, not its index, so the detached
                // flag stays with the track when others are added or removed.
                auto& shown = app.view.track_views.of(app.document.state.tracks[app.document.state.selected_track].id);
                shown.editor_detached = !shown.editor_detached;
            }
            send(app, commands::cmd::OpenInstrumentEditor{app.document.state.selected_track});
            break;
        case Kind::NewProject: request_new_project(app); break;
        case Kind::OpenProject: open_project_dialog(app); break;
        case Kind::AddMidiTrack: add_track(app, false); break;
        case Kind::AddAudioTrack: add_track(app, true); break;
    }
}

void capture(PlixApp& app, const settings::KeyChord& chord) {
    // The action is copied out before the reset, which destroys the value in the optional. The
    // capture ends here whether or not the chord is accepted.
    const auto action = *app.view.settings_window.rebinding_action;
    app.view.settings_window.rebinding_action.reset();
    if (app.prefs.key_bindings.apply_capture(action, chord)) {
        // A chord given to a shortcut loses its clip-launch binding, so it is not left standing
        // for two things.
        app.prefs.key_bindings.remove_clip_launch(chord);
        app.document.mark_dirty();
    }
}

// Takes one press in key-map mode: bare Escape leaves the mode, and any other chord is bound to
// the target picked beforehand, unless a shortcut holds it already.
void key_map(PlixApp& app, const settings::KeyChord& chord) {
    auto& status = app.windows.frame_logic.shared.key_map_status;
    // The whole chord is compared, so Escape with a modifier does not leave the mode and is
    // treated like any other chord.
    if (chord == settings::KeyChord{false, false, false, Key::Escape}) {
        app.view.key_map.key_map_mode = false;
        app.view.key_map.key_map_target.reset();
        status.reset();
        return;
    }
    // Taking the target out means one pick serves one assignment. With nothing picked the press is
    // swallowed without effect.
    auto target = std::exchange(app.view.key_map.key_map_target, std::nullopt);
    if (!target) return;
    // Must be read before the assignment below, which replaces it; otherwise the message could not
    // name the action that was lost.
    const auto before = app.prefs.key_bindings.clip_action_for(chord);
    const auto text = settings::key_chord_text(chord);
    if (auto bound = app.prefs.key_bindings.action_for(chord)) {
        status = app::update_logic::TimedStatus{fmt::format("\u26A0 {} is reserved for {}", text, bound->label()), 0};
        // The target goes back after a refusal, so the user can try another key without picking
        // the slot again.
        app.view.key_map.key_map_target = std::move(target);
        return;
    }
    const auto assigned = settings::assign_clip_launch(app.prefs.key_bindings, chord, *target);
    const std::string replaced = before ? fmt::format(" (replaced: {})", clip_action_text(*before)) : std::string();
    // The conflict is only a warning, shown when the chord is a note key and QWERTY MIDI is on;
    // the assignment stands either way.
    const std::string qwerty = assigned.note_key && app.windows.frame_logic.shared.qwerty_midi_enabled
                                   ? " (\u26A0 conflicts with QWERTY MIDI \u2014 use modifier or disable QWERTY)"
                                   : "";
    app.document.mark_dirty();
    status = app::update_logic::TimedStatus{fmt::format("\u2713 {} assigned{}{}", text, replaced, qwerty), 0};
}

}  // namespace

std::optional<settings::Key> key_of(SDL_Keycode k) {
    // The offsets need `Key` to list A to Z, the digits and F1 to F12 each in unbroken order, as
    // SDL does: `SDLK_c` is 2 past `SDLK_a` and gives the key 2 past `Key::A`. Inserting an
    // enumerator inside a run would shift the keys after it.
    if (k >= SDLK_a && k <= SDLK_z) return static_cast<Key>(static_cast<int>(Key::A) + (k - SDLK_a));
    if (k >= SDLK_0 && k <= SDLK_9) return static_cast<Key>(static_cast<int>(Key::Num0) + (k - SDLK_0));
    if (k >= SDLK_F1 && k <= SDLK_F12) return static_cast<Key>(static_cast<int>(Key::F1) + (k - SDLK_F1));
    switch (k) {
        case SDLK_UP: return Key::Up;
        case SDLK_DOWN: return Key::Down;
        case SDLK_LEFT: return Key::Left;
        case SDLK_RIGHT: return Key::Right;
        case SDLK_HOME: return Key::Home;
        case SDLK_END: return Key::End;
        case SDLK_PAGEUP: return Key::PageUp;
        case SDLK_PAGEDOWN: return Key::PageDown;
        case SDLK_SPACE: return Key::Space;
        case SDLK_RETURN:
        // Keypad Enter, minus and plus fold into the main keys, so one binding serves both. Keypad
        // digits have no case and yield nothing.
        case SDLK_KP_ENTER: return Key::Enter;
        case SDLK_ESCAPE: return Key::Escape;
        case SDLK_BACKSPACE: return Key::Backspace;
        case SDLK_DELETE: return Key::Delete;
        case SDLK_TAB: return Key::Tab;
        case SDLK_INSERT: return Key::Insert;
        case SDLK_MINUS:
        case SDLK_KP_MINUS: return Key::Minus;
        case SDLK_PLUS:
        case SDLK_KP_PLUS: return Key::Plus;
        case SDLK_LEFTBRACKET: return Key::LeftBracket;
        case SDLK_RIGHTBRACKET: return Key::RightBracket;
        case SDLK_SEMICOLON: return Key::Semicolon;
        case SDLK_COMMA: return Key::Comma;
        case SDLK_PERIOD: return Key::Period;
        case SDLK_SLASH: return Key::Slash;
        case SDLK_BACKSLASH: return Key::Backslash;
        case SDLK_BACKQUOTE: return Key::Backquote;
        default: return std::nullopt;
    }
}

std::optional<settings::KeyChord> chord_of(const frame_io::KeyPress& p) {
    // Auto-repeat is dropped here, so holding a key down acts once and cannot toggle a panel back
    // and forth.
    if (p.repeat) return std::nullopt;
    auto key = key_of(p.key);
    if (!key) return std::nullopt;
    // Ctrl and Command share one flag, so Ctrl+S and Command+S are the same chord and a binding
    // works with either.
    return settings::KeyChord{p.modifiers.ctrl || p.modifiers.command, p.modifiers.shift, p.modifiers.alt, *key};
}

namespace {

// Escape over an open dropdown or menu closes that alone, not the panel it belongs to. A modal
// dialog keeps the key for its own buttons; the panels behind it stay as they are.
bool close_innermost_popup() {
    if (!ImGui::GetCurrentContext()) return false;
    ImGuiContext& g = *ImGui::GetCurrentContext();
    if (g.OpenPopupStack.Size == 0) return false;
    const ImGuiWindow* innermost = g.OpenPopupStack.back().Window;
    // The first argument is how many popups stay open: with three on the stack, 2 closes just the
    // last. The second hands the focus back to the window beneath.
    if (!innermost || !(innermost->Flags & ImGuiWindowFlags_Modal)) ImGui::ClosePopupToLevel(g.OpenPopupStack.Size - 1, true);
    // True for a modal too, although it was not closed: the caller then passes Escape over, and no
    // shortcut acts behind the dialog.
    return true;
}

}  // namespace

// Each press is offered in a fixed order: a pending shortcut capture, key-map mode, the view that
// claimed it, an open popup, the binding tables, and last the quit chord. Yields the positions in
// `presses` of those the table took as undo or redo.
std::vector<std::size_t> run_keyboard_shortcuts(PlixApp& app, const std::vector<frame_io::KeyPress>& presses,
                                                bool widget_has_focus, ui::AppMemory& memory) {
    std::vector<std::size_t> history_steps;
    for (std::size_t i = 0; i < presses.size(); ++i) {
        const auto& press = presses[i];
        const auto chord = chord_of(press);
        if (!chord) continue;
        if (app.view.settings_window.rebinding_action) {
            capture(app, *chord);
            // Ends the frame's handling, so presses after the captured one are dropped: with A and
            // B in one frame, A is captured and B runs nothing.
            return history_steps;
        }
        if (app.view.key_map.key_map_mode) {
            key_map(app, *chord);
            return history_steps;
        }
        // The view holding the keyboard acts on its own keys this frame; they are not ours.
        if (ui::key_claimed(memory, press)) continue;
        // Has to come before the dispatch, or a shortcut bound to Escape would act while a menu is
        // still open above the panel.
        if (*chord == settings::KeyChord{false, false, false, Key::Escape} && close_innermost_popup()) continue;
        const auto d = settings::dispatch_key_press(app.prefs.key_bindings, *chord, widget_has_focus,
                                                    app.windows.frame_logic.shared.qwerty_midi_enabled);
        // Noted even when the history turns out to be empty: the table took the chord, so the
        // press counts as used.
        if (d.action && (d.action->kind == Kind::Undo || d.action->kind == Kind::Redo)) history_steps.push_back(i);
        if (d.action) run_action(app, *d.action, widget_has_focus);
        else if (d.clip_action) run_clip_action(app, *d.clip_action);
        // Quitting is not one of the table's rebindable actions; a binding of its own comes
        // first. No view takes the chord (the piano roll quantizes with Ctrl+Shift+Q), so it
        // quits wherever the pointer is.
        else if (*chord == settings::KeyChord{true, false, false, Key::Q})
            app.view.windows.quit_requested = true;
    }
    return history_steps;
}

}  // namespace plix::app

namespace plix::app::update_logic {

void FrameSteps::keyboard_shortcuts(app::PlixApp& app, const std::vector<frame_io::KeyPress>& presses) {
    // Leaves before the current window is asked for, so a frame without presses does not need one.
    if (presses.empty()) return;
    auto& window = ui::current_window();
    // The positions returned count into `presses`, while marking a key handled counts into the
    // window's own list. They are therefore marked below only when both are the same vector,
    // compared by address; a list from elsewhere is run without marking.
    const auto stepped = app::run_keyboard_shortcuts(app, presses, window.input.widget_has_keyboard_focus,
                                                     window.shared().memory);
    // The piano roll takes Ctrl+Z itself when the table does not; one press is one step.
    if (&presses == &window.input.key_presses)
        for (std::size_t i : stepped) window.input.mark_key_handled(i);
}

}  // namespace plix::app::update_logic
