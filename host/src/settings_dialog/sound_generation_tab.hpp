#pragma once
// The settings window's page for the sound-generation service: the key (hidden unless shown),
// the base address, the defaults a new generation starts from, a connection test that shows the
// account's tier and character use, and Save.

#include "rt/channel.hpp"
#include "settings/elevenlabs_settings.hpp"
#include "settings_dialog/tab_support.hpp"
#include "view_state/settings_pages_state.hpp"

#include <array>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace plix::services::elevenlabs {
struct UserInfo;
}

namespace plix::settings_dialog {

// The page's state (`SoundGenerationTabState`) is in view_state/settings_pages_state.hpp: the
// application holds it for the run.

// What the page needs from the application: the live settings, where they are saved, the secret
// store a save writes to, and how an address opens in the desktop's browser (xdg-open when not
// given).
struct SoundGenerationTabHost {
    settings::elevenlabs::ElevenLabsSettings& settings;
    std::optional<std::filesystem::path> file;
    std::function<std::shared_ptr<settings::secrets::SecretStore>()> secret_store;
    std::function<void(std::string_view address)> open_address;
};

// The output formats the page offers as defaults, in the order shown.
inline constexpr std::array<std::string_view, 4> default_format_choices = {"mp3_44100_128", "mp3_44100_192",
                                                                         "pcm_44100", "pcm_48000"};
// Where "Auto" cleared puts the duration, and the slider's range, in seconds.
inline constexpr float manual_duration_seconds = 8.0f;
inline constexpr float min_duration_seconds = 0.5f;
inline constexpr float max_duration_seconds = 22.0f;

// Opens the address in the desktop's browser with no shell between: the address is one
// argument. The child is reaped off the window's thread, and a failure to start is ignored.
void open_in_browser(std::string_view address);

// The faces of the Save and connection-test buttons.
std::string save_label();
std::string test_label();

// Draws the page for one frame and collects the connection test's answer.
void sound_generation_tab(view_state::SoundGenerationTabState& state, SoundGenerationTabHost& host);

// The texts the page shows for a save, and for an account the test reached.
// `file` is where a key the store did not answer for went.
view_state::TabOutcome save_outcome_text(const settings::elevenlabs::SaveOutcome& outcome,
                             const std::optional<std::filesystem::path>& file = std::nullopt);
std::string connected_text(const services::elevenlabs::UserInfo& info);

}  // namespace plix::settings_dialog
