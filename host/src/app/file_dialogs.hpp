#pragma once
// The native open and save dialogs, behind an interface so that tests answer them. The desktop's
// form is the GTK 3 file chooser, loaded when first needed; without it (no library, no display)
// a dialog answers as if cancelled and says why in the log.

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plix::app {

struct FileFilter {
    std::string name;       // "Plix Project"
    std::string extension;  // "plix", without the dot
    std::vector<std::string> more_extensions;  // of the same filter ("mp3", "flac" ...)
    std::string title;      // the dialog's; empty: "Open Project" / "Save Project"
    std::string suggested_name;  // save dialogs: the name the file field starts with
    std::string start_folder = {};  // the folder the dialog shows first; empty: the dialog's own choice
};

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // The chosen path, or none when the user cancelled. Modal: runs on the main thread.
    virtual std::optional<std::string> save_file(const FileFilter& filter) = 0;
    virtual std::optional<std::string> open_file(const FileFilter& filter) = 0;
    // A folder, chosen with no title and no start folder; none when cancelled.
    virtual std::optional<std::string> pick_folder() { return std::nullopt; }
};

std::unique_ptr<FileDialogs> make_native_file_dialogs();

inline FileFilter project_file_filter() { return FileFilter{"Plix Project", "plix", {}, {}, {}}; }
inline FileFilter audio_file_filter() {
    return FileFilter{"Audio Files", "wav", {"mp3", "flac", "ogg", "aiff", "aif"}, "Open Audio File", {}};
}
inline FileFilter plugin_file_filter() { return FileFilter{"Audio Plugins", "clap", {"vst3", "so"}, "Open Plug-in", {}}; }

}  // namespace plix::app
