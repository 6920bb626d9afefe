/*
 * Collects what the sound window needs from the application, namely project state, engine link,
 * settings and callbacks, into two short-lived structures and passes them to run_sound_window
 * along with the window's own state and its jobs.
 */
#include "main_window/sound_window_host.hpp"

#include "app/plix_app.hpp"
#include "audio_engine/audio_engine.hpp"
#include "elevenlabs_panel/sound_window.hpp"
#include "settings_dialog/sound_generation_tab.hpp"

namespace plix::main_window {

void create_sound_window(app::PlixApp& app) {
    auto& hooks = app.generation.sound_window_hooks;
    const auto& engine = app.engine_link.engine;
    // Without an engine the flag is false and the sample rate comes from engine_link instead, so
    // the pointer is never read while null.
    elevenlabs_panel::SoundHost host{app.document.state.tracks,
                   app.document.state.return_buses,
                   app.document.state.master_fx,
                   app.engine_link.command_tx,
                   engine != nullptr,
                   static_cast<float>(engine ? engine->sample_rate : app.engine_link.sample_rate),
                   app.generation.sound_history.entries,
                   elevenlabs_history::history_dir(),
                   hooks.load_clip,
                   hooks.load_deck,
                   [&app] { app.document.mark_dirty(); }};
    elevenlabs_panel::WindowServices services{app.prefs.elevenlabs,
                            [] { return elevenlabs_panel::take_generated_ir_request(); },
                            hooks.take_deck_request,
                            [&app] {
                                // Only sets the flag and the tab; settings_window draws that page
                                // when it next runs.
                                app.view.windows.show_settings = true;
                                app.view.settings_window.settings_tab = view_state::SettingsTab::ElevenLabs;
                            },
                            [](std::string_view address) { settings_dialog::open_in_browser(address); }};
    elevenlabs_panel::run_sound_window(app.view.sound_window, app.generation.sound_jobs, host, services);
}

}  // namespace plix::main_window
