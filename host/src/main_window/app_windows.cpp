/*
 * Draws the main window's floating windows from flags kept in the application's view state. The
 * map windows have an entry point of their own; the other goes through the remaining windows in a
 * fixed order. Windows framed here share one pattern: return early while the flag is off, begin,
 * fill the body if it is visible, end. The rest bring their own frame and are only called.
 */
#include "main_window/app_windows.hpp"

#include "app/plix_app.hpp"
#include "app/windows/about_window.hpp"
#include "app/windows/assistant_windows.hpp"
#include "app/windows/save_copy_dialog.hpp"
#include "app/windows/shortcuts_window.hpp"
#include "app/windows/splash_screen.hpp"
#include "app/windows/ui_palette.hpp"
#include "app/windows/map_editors.hpp"
#include "app/windows/midi_mappings_window.hpp"
#include "main_window/settings_window.hpp"
#include "main_window/sound_window_host.hpp"
#include "devices/param_interactions.hpp"
#include "ui/widgets.hpp"

#include <fmt/core.h>
#include <imgui.h>

namespace plix::main_window {

namespace {

// A window with a close button whose flag follows it.
bool begin_closable(const char* title, bool& open, ImVec2 default_size, ImGuiWindowFlags flags = 0) {
    // The size counts only until ImGui has one remembered for this title, so a user's resizing
    // survives. A zero height, as in 380 by 0, fits that axis to the content.
    ImGui::SetNextWindowSize(default_size, ImGuiCond_FirstUseEver);
    // The close button clears `open` inside Begin, so the early return of the caller takes effect
    // from the next frame.
    return ImGui::Begin(title, &open, flags);
}

void tempo_map_window(app::PlixApp& app) {
    if (!app.view.windows.show_tempo_map) return;
    if (begin_closable("Tempo Map", app.view.windows.show_tempo_map, ImVec2(380, 0))) app::tempo_map_body(app);
    // ImGui wants End after every Begin, even one that returned false for a collapsed window, so
    // it stands outside the condition.
    ImGui::End();
}

void time_signature_map_window(app::PlixApp& app) {
    if (!app.view.windows.show_time_sig_map) return;
    if (begin_closable("Time Signature Map", app.view.windows.show_time_sig_map, ImVec2(320, 0))) app::time_sig_map_body(app);
    ImGui::End();
}

void midi_mappings_window(app::PlixApp& app) {
    if (!app.view.windows.show_midi_mappings) return;
    if (begin_closable("MIDI Mappings", app.view.windows.show_midi_mappings, ImVec2(640, 440))) {
        // Taken once, so that both row lists and the takeover state come from the same context.
        const auto context = devices::learnable::learn_context();
        app::show_midi_mappings_window(app::cc_rows(context), app::note_rows(context), context.takeover_mode, context.awaiting_pickup,
                                  app.windows.frame_logic.midi_feedback_out, app.windows.frame_logic.shared.midi_output.get());
    }
    ImGui::End();
}

}  // namespace

void draw_map_windows(app::PlixApp& app) {
    tempo_map_window(app);
    time_signature_map_window(app);
}

void draw_app_windows(app::PlixApp& app) {
    settings_window(app);
    app::draw_shortcuts_window(app.view.windows.show_shortcuts, app.prefs.key_bindings);
    app::run_assistants(app);
    // Every frame, open or not: a sound that arrives is delivered even while nothing is drawn.
    create_sound_window(app);
    app::draw_about_window(app.view.windows.show_about);
    midi_mappings_window(app);
    app::draw_splash(app.windows.splash_started, std::chrono::steady_clock::now());
    app::draw_save_copy_dialog(app);
}

}  // namespace plix::main_window
