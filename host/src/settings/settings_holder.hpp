#pragma once
// Every settings record the workstation keeps on disk, held in one place: what the settings
// window edits and what start-up, the engine restart and the services read.

#include "settings/ai_midi_settings.hpp"
#include "settings/app_settings.hpp"
#include "settings/browser_settings.hpp"
#include "settings/elevenlabs_settings.hpp"
#include "settings/key_bindings.hpp"

namespace plix::settings {

struct SettingsHolder {
    app::AppSettings app;
    app::AudioSettings audio;
    BrowserSettings browser;
    elevenlabs::ElevenLabsSettings elevenlabs;
    ai_midi::AiMidiSettings ai;
    KeyBindings key_bindings;
    app::PluginHostMode plugin_host_mode = app::PluginHostMode::InProcess;
    // The detached panels' places, saved with the application settings.
    app::DetachedLayoutMap detached_panels;
};

}  // namespace plix::settings
