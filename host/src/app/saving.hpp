#pragma once
// What saving and autosave carry between frames: the save under way and its notices, what follows
// a save-as, and the autosave timer with the snapshots it lists.

#include "app/after_save.hpp"
#include "app/autosave_writer.hpp"
#include "project/snapshot.hpp"
#include "settings/autosave.hpp"

#include <chrono>
#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plix::app {

struct PendingSave;

struct Saving {
    using Instant = std::chrono::steady_clock::time_point;

    Saving();
    ~Saving();  // where the pending save's type is complete
    Saving(const Saving&) = delete;
    Saving& operator=(const Saving&) = delete;

    // The last load failure shown.
    std::optional<std::string> load_error;
    // What the last save could not do as asked (plug-ins that kept their last known state).
    std::optional<std::string> save_notice;
    // Why the last save (or copy) was not written: shown until a save succeeds or another
    // project is opened; the file that stood there is kept.
    std::optional<std::string> save_error;
    std::unique_ptr<PendingSave> pending_save;
    // How long a save, or the restart of an engine that still runs, waits in all for the plug-ins' current
    // states.
    std::chrono::milliseconds save_wait = project::save_state_wait;
    // A save that was to close the window has written its file: the frame closes it.
    bool close_after_save = false;
    // What follows the save of the project's open save dialog.
    AfterSave save_as_then;

    std::vector<autosave::AutosaveSnapshot> autosave_snapshots;
    std::optional<Instant> last_autosave;
    AutosaveTimer autosave_timer;
    Instant last_periodic_check;
};

}  // namespace plix::app
