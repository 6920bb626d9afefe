#pragma once
// The "⚠ Unsaved Changes" dialog that a close request on a changed project turns into, and the
// save it may run before closing.

#include "app/after_save.hpp"
#include "base/result.hpp"
#include "ui/icons.hpp"

#include <string>

namespace plix::app {

class PlixApp;

enum class UnsavedChoice { None, SaveAndClose, CloseAnyway, Cancel };

// What the dialog asks and its two acting buttons say: closing the window by default, or what
// else is about to replace the changed project.
struct UnsavedQuestion {
    const char* window_id = "";  // appended to the title, for a second use of the same dialog
    const char* question = "Do you want to save before closing?";
    std::string save_label = ui::icons::prefixed(ui::icons::floppy_disk, "Save & Close");
    const char* save_hover = "Save the project, then close Plix";
    std::string discard_label = ui::icons::prefixed(ui::icons::trash, "Close Anyway");
    const char* discard_hover = "Discard unsaved changes and close Plix";
    const char* buttons_id = "unsaved_buttons";
};

// Draws the dialog window for the project name ("Untitled" when empty); the button pressed.
UnsavedChoice unsaved_changes_dialog(const std::string& project_name, const UnsavedQuestion& question = {});

// Saves the open project to its own file (the one a save under way writes, else the project's),
// or opens the save dialog when it has never been saved (the save follows its answer; a cancel
// drops `then`), and does what `then` says once the file is written (see begin_save).
// Without an engine the project is still written, with only the source files gathered, and the
// log says why the engine's audio is missing. An error when no dialog could open or the file
// cannot be written; the project then stays dirty.
Status save_open_project(PlixApp& app, AfterSave then = {});

// The same question before "New" replaces a changed project: save first, discard, or go back.
void draw_new_project_dialog(PlixApp& app);

}  // namespace plix::app
