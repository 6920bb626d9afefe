#pragma once
// The window's one folder chooser at a time: which panel asked for it, and the folder chosen until
// that panel takes it in a later frame. The chooser stays open across frames, so that the window
// goes on drawing meanwhile.

#include "app/file_dialogs.hpp"

#include <optional>
#include <string>

namespace plix::app {

// The folder a chooser shows first: the project's folder, else the last folder chosen, else the
// home folder (empty when none is known).
std::string folder_chooser_start(const std::optional<std::string>& project_path, const std::string& last_chosen);

class FolderPicks {
public:
    // Opens the chooser for `purpose` with this title; nothing while one is open already.
    void ask(FileDialogs* dialogs, const std::string& purpose, const std::string& title,
             const std::optional<std::string>& project_path);
    // Called by every frame: lets an open chooser take its events and keeps the answer of one that
    // closed. True while one is open.
    bool poll(FileDialogs* dialogs);
    // The folder chosen for `purpose`, once; none while the chooser is open or after a cancel.
    std::optional<std::string> take(const std::string& purpose);
    // A folder was chosen and waits for its panel.
    bool answered() const { return answer_.has_value(); }

private:
    std::string asking_;  // the purpose of the open chooser; empty: none is open
    std::string answered_;
    std::optional<std::string> answer_;
    std::string last_chosen_;
};

}  // namespace plix::app
