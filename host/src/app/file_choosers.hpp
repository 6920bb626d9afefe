#pragma once
// The window's file chooser handed to a panel as a `ui::FileChoice`: its question goes to the
// window's one chooser under `purpose`, and only that purpose's answer comes back. The purpose
// names what the answer is for (the track, the slot ...), so that it reaches the one who asked.

#include "app/file_dialogs.hpp"
#include "app/file_picks.hpp"
#include "app/folder_picks.hpp"
#include "ui/file_choice.hpp"

#include <memory>
#include <optional>
#include <string>

namespace plix::app {

// `picks` and `dialogs` must outlive the choice (the workstation's own).
ui::FileChoice file_choice(FilePicks& picks, const std::unique_ptr<FileDialogs>& dialogs, std::string purpose,
                           FileFilter filter, FileAction action = FileAction::Open);
// The same for a choice asked within one frame, with the dialogs as they are now.
ui::FileChoice file_choice(FilePicks& picks, FileDialogs* dialogs, std::string purpose, FileFilter filter,
                           FileAction action = FileAction::Open);
// The same for any purpose, the filter fixed.
ui::FileChooser file_chooser(FilePicks& picks, const std::unique_ptr<FileDialogs>& dialogs, FileFilter filter,
                             FileAction action = FileAction::Open);

// A folder chooser of this title for any purpose, shown first in the project's folder (see
// `folder_chooser_start`); `project_path` is read when it opens.
ui::FileChooser folder_chooser(FolderPicks& picks, const std::unique_ptr<FileDialogs>& dialogs, std::string title,
                               const std::optional<std::string>& project_path);

}  // namespace plix::app
