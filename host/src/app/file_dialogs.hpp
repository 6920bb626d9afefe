#pragma once
// The native open and save dialogs, behind an interface so that tests answer them. The desktop's
// form is the GTK 3 file chooser, loaded when first needed; without it (no library, no display)
// a dialog answers as if cancelled and says why in the log.

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace plix::app {

// A further filter of the same dialog, offered after the main one in the chooser's list.
struct NamedFilter {
    std::string name;                     // "CLAP"
    std::vector<std::string> extensions;  // without the dot
};

struct FileFilter {
    std::string name;       // "Plix Project"
    std::string extension;  // "plix", without the dot
    std::vector<std::string> more_extensions;  // of the same filter ("mp3", "flac" ...)
    std::string title;      // the dialog's; empty: "Open Project" / "Save Project"
    std::string suggested_name;  // save dialogs: the name the file field starts with
    std::string start_folder = {};  // the folder the dialog shows first; empty: the dialog's own choice
    std::vector<NamedFilter> more_filters = {};  // offered after this one, in order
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

enum class FileAction { Open, Save };

// What a file chooser asks: which files it shows, and whether it picks one to open or names one
// to save.
struct FileRequest {
    FileFilter filter;
    FileAction action = FileAction::Open;
};

// How a file chooser ended: the chosen path, or none when cancelled.
struct FileAnswer {
    std::optional<std::string> path;
};

class FileDialogs {
public:
    virtual ~FileDialogs() = default;
    // The chosen path, or none when the user cancelled. Modal: the window stops drawing until the
    // chooser closes, so the window's own callers use `begin_file` instead. Main thread.
    virtual std::optional<std::string> save_file(const FileFilter& filter) = 0;
    virtual std::optional<std::string> open_file(const FileFilter& filter) = 0;
    // Choosers that leave the window drawn while they are open, one at a time: `begin_folder` /
    // `begin_file` opens one and returns at once (false: none can open, or one is open already).
    // The window's frames call the matching poll, which lets the chooser take its events and, once
    // it has closed, gives how it ended, once. All run on the main thread.
    virtual bool begin_folder(const FolderRequest&) { return false; }
    virtual std::optional<FolderAnswer> poll_folder() { return std::nullopt; }
    // Dialogs without a chooser of their own answer through the modal form, at the next poll.
    virtual bool begin_file(const FileRequest& request);
    virtual std::optional<FileAnswer> poll_file();

private:
    std::optional<FileAnswer> modal_answer_;
};

std::unique_ptr<FileDialogs> make_native_file_dialogs();

inline FileFilter project_file_filter() { return FileFilter{"Plix Project", "plix", {}, {}, {}}; }
inline FileFilter audio_file_filter() {
    return FileFilter{"Audio Files", "wav", {"mp3", "flac", "ogg", "aiff", "aif"}, "Open Audio File", {}};
}
// Every plug-in kind at once, then each kind on its own.
FileFilter plugin_file_filter();

}  // namespace plix::app
