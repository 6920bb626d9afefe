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

// What a folder chooser asks: its title, which says what the folder is for, and the folder it
// shows first (empty: the dialog's own choice).
struct FolderRequest {
    std::string title;
    std::string start_folder;
};

// How a folder chooser ended: the chosen folder, or none when cancelled.
struct FolderAnswer {
    std::optional<std::string> folder;
};

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // The chosen path, or none when the user cancelled. Modal: runs on the main thread.
    virtual std::optional<std::string> save_file(const FileFilter& filter) = 0;
    virtual std::optional<std::string> open_file(const FileFilter& filter) = 0;
    // A folder chooser that leaves the window drawn while it is open: `begin_folder` opens it and
    // returns at once (false: none can open, or one is open already). The window's frames call
    // `poll_folder`, which lets the chooser take its events and, once it has closed, gives how it
    // ended, once. Both run on the main thread.
    virtual bool begin_folder(const FolderRequest&) { return false; }
    virtual std::optional<FolderAnswer> poll_folder() { return std::nullopt; }
};

std::unique_ptr<FileDialogs> make_native_file_dialogs();

inline FileFilter project_file_filter() { return FileFilter{"Plix Project", "plix", {}, {}, {}}; }
inline FileFilter audio_file_filter() {
    return FileFilter{"Audio Files", "wav", {"mp3", "flac", "ogg", "aiff", "aif"}, "Open Audio File", {}};
}
inline FileFilter plugin_file_filter() { return FileFilter{"Audio Plugins", "clap", {"vst3", "so"}, "Open Plug-in", {}}; }

}  // namespace plix::app
