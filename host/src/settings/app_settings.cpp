/*
 * Reads and writes the application settings and the audio settings, each as its own JSON file in
 * the configuration folder. The json_record and json_enum tables define the member names and
 * spellings used by both parsing and writing. Loading falls back to make_default() when there is
 * no folder or no usable file. Saving creates the folder first and logs failures; only the
 * AppSettings functions ending in with_status also return them. Audio settings pass through
 * stored_form on their way out, so the file can differ from what is in memory.
 */
#include "settings/app_settings.hpp"

#include "base/log.hpp"
#include "json/record.hpp"
#include "settings/config_dir.hpp"
#include "settings/settings_file.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cctype>
#include <system_error>

namespace plix::settings::app {

const json::Record<RecentProject>& json_record(json::Tag<RecentProject>) {
    using T = RecentProject;
    static const json::Record<T> r{"RecentProject", {
        json::field<&T::path>("path"),
        json::field<&T::name>("name"),
    }};
    return r;
}

const json::Enum<PluginHostMode>& json_enum(json::Tag<PluginHostMode>) {
    static const json::Enum<PluginHostMode> e{"PluginHostMode", {
        {PluginHostMode::InProcess, "InProcess"}, {PluginHostMode::Sandbox, "Sandbox"}}};
    return e;
}

// These spellings go into the file; panel_name repeats the same five for callers that need the
// text.
const json::Enum<DetachablePanel>& json_enum(json::Tag<DetachablePanel>) {
    static const json::Enum<DetachablePanel> e{"DetachablePanel", {
        {DetachablePanel::Mixer, "Mixer"},
        {DetachablePanel::Arrangement, "Arrangement"},
        {DetachablePanel::PianoRoll, "PianoRoll"},
        {DetachablePanel::Browser, "Browser"},
        {DetachablePanel::MasterConsole, "MasterConsole"}}};
    return e;
}

// A layout that leaves out "detached" reads as not detached.
const json::Record<DetachedPanelLayout>& json_record(json::Tag<DetachedPanelLayout>) {
    using T = DetachedPanelLayout;
    static const json::Record<T> r{"DetachedPanelLayout", {
        json::field<&T::detached>("detached").or_default(false),
        json::field<&T::size>("size"),
        json::field<&T::pos>("pos"),
    }};
    return r;
}

const json::Record<AppSettings>& json_record(json::Tag<AppSettings>) {
    using T = AppSettings;
    static const json::Record<T> r{"AppSettings", {
        json::field<&T::autosave_enabled>("autosave_enabled"),
        json::field<&T::autosave_interval_minutes>("autosave_interval_minutes"),
        json::field<&T::recent_projects>("recent_projects"),
        json::field<&T::detached_panel_layout>("detached_panel_layout"),
        json::field<&T::reopen_detached_on_startup>("reopen_detached_on_startup"),
        json::field<&T::plugin_host_mode>("plugin_host_mode"),
        json::field<&T::show_welcome_tips>("show_welcome_tips"),
    }, json::record_default};
    return r;
}

// These defaults fill gaps in a file that does parse; make_default() serves when none could be
// loaded. With both numbers left out, 512 frames at 48000 Hz make a buffer of about 10.7 ms.
const json::Record<AudioSettings>& json_record(json::Tag<AudioSettings>) {
    using T = AudioSettings;
    static const json::Record<T> r{"AudioSettings", {
        // Each member the file leaves out takes its default alone: a file that names only the
        // host ({"host_id": "jack"}) still starts the engine there.
        json::field<&T::device_name>("device_name").or_type_default(),
        json::field<&T::host_id>("host_id").or_type_default(),
        json::field<&T::sample_rate>("sample_rate").or_default(48000u),
        json::field<&T::buffer_size>("buffer_size").or_default(512u),
        json::field<&T::jack_auto_connect>("jack_auto_connect").or_default(true),
    }};
    return r;
}

std::string_view panel_name(DetachablePanel panel) {
    switch (panel) {
        case DetachablePanel::Mixer: return "Mixer";
        case DetachablePanel::Arrangement: return "Arrangement";
        case DetachablePanel::PianoRoll: return "PianoRoll";
        case DetachablePanel::Browser: return "Browser";
        case DetachablePanel::MasterConsole: return "MasterConsole";
    }
    // Reached only by a value outside the enumerators.
    return "Mixer";
}

Result<AppSettings> parse_app_settings(std::string_view text) { return json::read<AppSettings>(text); }
std::string app_settings_text(const AppSettings& settings) { return json::write(settings); }
Result<AudioSettings> parse_audio_settings(std::string_view text) { return json::read<AudioSettings>(text); }
std::string audio_settings_text(const AudioSettings& settings) { return json::write(settings); }

namespace {

// Shared by both loaders. A missing folder and a load without a result end alike, in the type's
// defaults, and the caller is not told which happened. Nothing is written back here.
template <class T, class Parse>
T load(const std::optional<std::filesystem::path>& dir, std::string_view file_name, std::string_view tag, Parse parse) {
    if (!dir) return T::make_default();
    return settings_file::load<T>(*dir / file_name, tag, parse).value_or(T::make_default());
}

}  // namespace

AppSettings load_app_settings(const std::optional<std::filesystem::path>& dir) {
    return load<AppSettings>(dir, app_settings_file, "[AppSettings]", parse_app_settings);
}

AudioSettings load_audio_settings(const std::optional<std::filesystem::path>& dir) {
    return load<AudioSettings>(dir, audio_settings_file, "[AudioSettings]", parse_audio_settings);
}

// Entries are identified by path alone, so opening a known project moves it to the front under its
// new name. With A, B, C in the list, pushing B gives B, A, C.
void AppSettings::push_recent_project(const std::string& path, const std::string& name) {
    std::erase_if(recent_projects, [&](const RecentProject& p) { return p.path == path; });
    recent_projects.insert(recent_projects.begin(), RecentProject{path, name});
    // The newest entry is at the front, so shrinking drops the oldest. The size check keeps resize
    // from padding a short list with empty entries.
    if (recent_projects.size() > max_recent_projects) recent_projects.resize(max_recent_projects);
}

// Each failure is logged here and returned with the same text, so callers need not log it again.
Status AppSettings::save_to_with_status(const std::filesystem::path& file) const {
    std::error_code ec;
    const auto dir = file.parent_path();
    // A bare file name has an empty parent path, and there is no folder to create for it. A folder
    // that already exists is not an error for create_directories.
    if (!dir.empty()) {
        std::filesystem::create_directories(dir, ec);
        if (ec) {
            const std::string line = fmt::format("Cannot create config dir {}: {}", dir.string(), ec.message());
            log::warn("[AppSettings] {}", line);
            return fail(line);
        }
    }
    if (Status s = settings_file::write(file, app_settings_text(*this)); !s) {
        const std::string line = fmt::format("Cannot write {}: {}", file.string(), s.error());
        log::warn("[AppSettings] {}", line);
        return fail(line);
    }
    return {};
}

// Without a configuration folder nothing is written, and the caller gets a failure to show.
Status AppSettings::save_with_status() const {
    auto dir = settings::config_dir();
    if (!dir) {
        log::warn("[AppSettings] Cannot determine config path \u2014 settings not saved");
        return fail("Cannot determine config path");
    }
    return save_to_with_status(*dir / app_settings_file);
}

// The status can be dropped because save_to_with_status has already logged any failure.
void AppSettings::save_to(const std::filesystem::path& file) const { (void)save_to_with_status(file); }

void AppSettings::save() const { (void)save_with_status(); }

// Compares without regard to case, first against whole names, then against prefixes. "Pulse"
// matches the list and "plughw:0,0" a prefix, while "hw:0" matches neither and counts as a real
// device.
bool is_virtual_device_name(std::string_view name) {
    // Device names are ASCII in practice; lower-casing byte by byte leaves other text unequal
    // to every listed name, as full lower-casing would.
    std::string lower(name);
    // The cast to unsigned char is needed because std::tolower is undefined for negative values,
    // which bytes above 127 have where char is signed.
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    static constexpr std::string_view exact[] = {"default",    "sysdefault", "pulse",      "pipewire", "dmix",
                                                 "dsnoop",     "surround40", "surround51", "surround71"};
    for (auto e : exact)
        if (lower == e) return true;
    // rfind with position 0 tries only the start of the string, making this a starts-with test.
    // The colon is part of the prefix; plain "dmix" is caught by the exact list.
    for (std::string_view prefix : {"dmix:", "dsnoop:", "plughw:"})
        if (lower.rfind(prefix, 0) == 0) return true;
    return false;
}

// Takes a copy, so the running settings keep a virtual device while the file leaves it unset. A
// device name of "default" or "" is reset; a host of "jack" stays, because hosts are only checked
// for being empty.
AudioSettings stored_form(AudioSettings settings) {
    if (settings.device_name && (settings.device_name->empty() || is_virtual_device_name(*settings.device_name)))
        settings.device_name.reset();
    if (settings.host_id && settings.host_id->empty()) settings.host_id.reset();
    return settings;
}

// Returns nothing, so a failure shows up only in the log. The file gets the stored_form copy, and
// this object is left unchanged.
void AudioSettings::save_to(const std::filesystem::path& file) const {
    const auto dir = file.parent_path();
    if (!dir.empty()) {
        std::error_code ec;
        std::filesystem::create_directories(dir, ec);
        if (ec) {
            log::warn("[AudioSettings] Cannot create config dir {}: {}", dir.string(), ec.message());
            return;
        }
    }
    if (Status s = settings_file::write(file, audio_settings_text(stored_form(*this))); !s) {
        log::warn("[AudioSettings] Cannot write {}: {}", file.string(), s.error());
        return;
    }
    log::debug("[AudioSettings] Saved to {}", file.string());
}

// Finds the folder and leaves creating it and writing to save_to; without one it logs a warning
// and stops.
void AudioSettings::save() const {
    auto dir = settings::config_dir();
    if (!dir) {
        log::warn("[AudioSettings] Cannot determine config path, settings not saved");
        return;
    }
    save_to(*dir / audio_settings_file);
}

}  // namespace plix::settings::app
