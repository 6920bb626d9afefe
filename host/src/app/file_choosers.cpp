/*
 * Builds the closures through which a panel asks for a file or folder and later collects the
 * answer, without seeing the dialogs. Question and answer are matched by the purpose string alone,
 * so two askers sharing one would share answers. The choosers fix everything except the purpose
 * and make a choice on demand.
 */
#include "app/file_choosers.hpp"

#include <utility>

namespace plix::app {

ui::FileChoice file_choice(FilePicks& picks, const std::unique_ptr<FileDialogs>& dialogs, std::string purpose,
                           FileFilter filter, FileAction action) {
    ui::FileChoice c;
    // Must copy `purpose`, as the next closure moves it away.
    c.ask = [&picks, &dialogs, purpose, filter = std::move(filter), action] {
        (void)picks.ask(dialogs.get(), purpose, filter, action);
    };
    c.take = [&picks, purpose = std::move(purpose)] { return picks.take(purpose); };
    return c;
}

ui::FileChoice file_choice(FilePicks& picks, FileDialogs* dialogs, std::string purpose, FileFilter filter,
                           FileAction action) {
    ui::FileChoice c;
    c.ask = [&picks, dialogs, purpose, filter = std::move(filter), action] { (void)picks.ask(dialogs, purpose, filter, action); };
    c.take = [&picks, purpose = std::move(purpose)] { return picks.take(purpose); };
    return c;
}

ui::FileChooser file_chooser(FilePicks& picks, const std::unique_ptr<FileDialogs>& dialogs, FileFilter filter,
                             FileAction action) {
    // The filter is moved into the chooser once and copied for each choice, so the chooser can be
    // called repeatedly.
    return [&picks, &dialogs, filter = std::move(filter), action](const std::string& purpose) {
        return file_choice(picks, dialogs, purpose, filter, action);
    };
}

ui::FileChooser folder_chooser(FolderPicks& picks, const std::unique_ptr<FileDialogs>& dialogs, std::string title,
                               const std::optional<std::string>& project_path) {
    return [&picks, &dialogs, title = std::move(title), &project_path](const std::string& purpose) {
        ui::FileChoice c;
        // The project path is held by reference, so the optional it names must outlive the choice;
        // a project saved after the chooser was made is still seen.
        c.ask = [&picks, &dialogs, purpose, title, &project_path] { picks.ask(dialogs.get(), purpose, title, project_path); };
        c.take = [&picks, purpose] { return picks.take(purpose); };
        return c;
    };
}

}  // namespace plix::app
