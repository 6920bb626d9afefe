#pragma once
// What the side browser gets of the workstation: the browser settings it edits (saved when a
// frame changed them), the one-slot request to load an audio file onto a track, the selected
// track and the number of tracks, the folder chooser, the plug-in loader, and the generated-sound
// history with its folder. Built each frame by `browser_context`; every member refers to the
// workstation's own object.

#include "settings/browser_settings.hpp"
#include "settings/elevenlabs_history.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plix::app {

class PlixApp;

// An audio file to become a clip of a track, taken by the session view in a later frame.
using PendingClipLoad = std::optional<std::pair<std::uint64_t, std::string>>;

struct BrowserContext {
    settings::BrowserSettings& settings;
    PendingClipLoad& pending_clip_load;
    std::uint64_t selected_track = 0;
    std::size_t track_count = 0;
    // The platform's folder chooser, which leaves the window drawn while it is open: `pick_folder`
    // opens it for a purpose with its title, and `take_folder` gives the folder chosen for that
    // purpose in a later frame, once (none while it is open or after a cancel).
    std::function<void(const std::string& purpose, const std::string& title)> pick_folder;
    std::function<std::optional<std::string>(const std::string& purpose)> take_folder;
    // Puts a plug-in (or a "builtin://" address) onto the track as its instrument, on a worker;
    // the track's record follows only a load that succeeded.
    std::function<void(std::uint64_t track, const std::string& path, const std::string& name)> load_instrument;
    // Writes the settings file; tests count the saves.
    std::function<void(const settings::BrowserSettings&)> save_settings = nullptr;
    // The generated sounds (none: an empty history) and the folder that holds their files (none
    // when no data folder resolves).
    std::vector<elevenlabs_history::HistoryEntry>* sound_history = nullptr;
    std::optional<std::filesystem::path> sound_history_dir{};
    // The one-slot request to open the sound-generation window pre-filled with an entry.
    std::optional<elevenlabs_history::HistoryEntry>* pending_sound_reopen = nullptr;
    // Shows a folder in the desktop's file manager.
    std::function<void(const std::filesystem::path&)> open_folder{};
};

BrowserContext browser_context(PlixApp& app);

}  // namespace plix::app
