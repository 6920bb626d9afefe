#pragma once
// The workstation's own preferences: `app_settings.json` (autosave, recent projects, detached
// panel windows, plug-in hosting, welcome tips) and `audio_settings.json` (the device to open).
// Both are read once at start-up; a file that does not read costs its defaults, and is kept as
// "<name>.bad" first so that the next save cannot destroy it.

#include "base/result.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plix::settings::app {

struct RecentProject {
    std::string path;
    std::string name;
    bool operator==(const RecentProject&) const = default;
};

enum class PluginHostMode : std::uint8_t { InProcess, Sandbox };

// The panels that can be moved into a window of their own, in declaration order.
enum class DetachablePanel : std::uint8_t { Mixer, Arrangement, PianoRoll, Browser, MasterConsole };
inline constexpr std::array<DetachablePanel, 5> all_detachable_panels = {
    DetachablePanel::Mixer, DetachablePanel::Arrangement, DetachablePanel::PianoRoll, DetachablePanel::Browser,
    DetachablePanel::MasterConsole};
std::string_view panel_name(DetachablePanel panel);  // the variant name, "PianoRoll"

struct DetachedPanelLayout {
    bool detached = false;
    std::optional<std::array<float, 2>> size;  // width, height
    std::optional<std::array<float, 2>> pos;   // x, y
    bool operator==(const DetachedPanelLayout&) const = default;
};

using DetachedLayoutMap = std::map<DetachablePanel, DetachedPanelLayout>;

inline constexpr std::size_t max_recent_projects = 10;

struct AppSettings {
    bool autosave_enabled = true;
    std::uint32_t autosave_interval_minutes = 3;
    std::vector<RecentProject> recent_projects;
    DetachedLayoutMap detached_panel_layout;
    bool reopen_detached_on_startup = true;
    PluginHostMode plugin_host_mode = PluginHostMode::InProcess;
    bool show_welcome_tips = true;

    static AppSettings make_default() { return {}; }
    bool operator==(const AppSettings&) const = default;

    // Moves `path` to the front of the recent projects (no duplicate) and keeps the ten newest.
    void push_recent_project(const std::string& path, const std::string& name);
    // Writes `app_settings.json` in the configuration folder; every failure is logged.
    void save() const;
    void save_to(const std::filesystem::path& file) const;
    // The same, also telling the caller why the file was not written (the logged line), for the
    // settings pages that must not show a value as kept when it is not.
    Status save_with_status() const;
    Status save_to_with_status(const std::filesystem::path& file) const;
};

struct AudioSettings {
    std::optional<std::string> device_name;
    std::optional<std::string> host_id;
    std::uint32_t sample_rate = 48000;
    std::uint32_t buffer_size = 512;
    bool jack_auto_connect = true;

    static AudioSettings make_default() { return {}; }
    bool operator==(const AudioSettings&) const = default;

    // The file with virtual device names and empty texts stored as null, written only by the
    // engine restart after a successful start.
    void save() const;
    void save_to(const std::filesystem::path& file) const;
};

// ALSA's virtual devices ("default", "pulse", "dmix:…", "plughw:…" …), never stored: a later
// start uses the host's default device instead.
bool is_virtual_device_name(std::string_view name);
// The record as the file holds it.
AudioSettings stored_form(AudioSettings settings);

Result<AppSettings> parse_app_settings(std::string_view text);
std::string app_settings_text(const AppSettings& settings);
Result<AudioSettings> parse_audio_settings(std::string_view text);
std::string audio_settings_text(const AudioSettings& settings);

// Start-up reads from the configuration folder (none: defaults, silently).
AppSettings load_app_settings(const std::optional<std::filesystem::path>& config_dir);
AudioSettings load_audio_settings(const std::optional<std::filesystem::path>& config_dir);

inline constexpr std::string_view app_settings_file = "app_settings.json";
inline constexpr std::string_view audio_settings_file = "audio_settings.json";

}  // namespace plix::settings::app
