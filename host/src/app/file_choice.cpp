/*
 * Turns the shared file picks into a pair of closures, one that asks under a purpose and one that
 * takes the answer kept for that same purpose.
 */
#include "app/file_choice.hpp"

#include <utility>

namespace plix::app {

ui::FileChoice file_choice(FilePicks& picks, const std::unique_ptr<FileDialogs>& dialogs, std::string purpose,
                           FileFilter filter, FileAction action) {
    ui::FileChoice c;
    // `purpose` is copied here because `take` moves from it below. The dialogs are held by
    // reference to their owner and read when asked, so ones created later are used.
    c.ask = [&picks, &dialogs, purpose, filter = std::move(filter), action] {
        (void)picks.ask(dialogs.get(), purpose, filter, action);
    };
    c.take = [&picks, purpose = std::move(purpose)] { return picks.take(purpose); };
    return c;
}

ui::FileChoice file_choice(FilePicks& picks, FileDialogs* dialogs, std::string purpose, FileFilter filter,
                           FileAction action) {
    ui::FileChoice c;
    // This form captures the bare pointer, so the choice must not be asked once those dialogs are
    // gone.
    c.ask = [&picks, dialogs, purpose, filter = std::move(filter), action] { (void)picks.ask(dialogs, purpose, filter, action); };
    c.take = [&picks, purpose = std::move(purpose)] { return picks.take(purpose); };
    return c;
}

ui::FileChooser file_chooser(FilePicks& picks, const std::unique_ptr<FileDialogs>& dialogs, FileFilter filter,
                             FileAction action) {
    return [&picks, &dialogs, filter = std::move(filter), action](const std::string& purpose) {
        return file_choice(picks, dialogs, purpose, filter, action);
    };
}

}  // namespace plix::app
