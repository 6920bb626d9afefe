#pragma once
// The "💾 Save Project" dialog: overwrite the project file, write a copy beside it under a new
// name, or go back.

#include <filesystem>
#include <string>

namespace plix::app {

class PlixApp;

enum class SaveCopyChoice { None, Save, SaveCopy, Cancel };

// The copy's path: "{stem}_copy_{suffix}.plix" in the project file's folder ("." without one).
std::filesystem::path copy_path_for(const std::filesystem::path& project_path, const std::string& suffix);
// The path as the dialog shows it: whole up to 60 bytes, else "…" and its last 60 bytes (the cut
// moved forward to a character boundary).
std::string shown_path(const std::string& path);

// The body: the button pressed in this frame.
// The dialog's title, with the icon font's disk where the build carries it.
std::string save_project_title();
SaveCopyChoice save_project_dialog_body(const std::string& project_name, const std::string& project_path);

// Writes the copy and logs the outcome; the open project keeps its own path, name and state.
void write_project_copy(PlixApp& app);

// The window while `show_save_copy_dialog` is set; a never-saved project clears the flag at once.
void draw_save_copy_dialog(PlixApp& app);

}  // namespace plix::app
