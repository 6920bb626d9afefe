/*
 * Carries one question for a path across frames: `ask` opens the chooser and records who asked,
 * `poll` moves that purpose and the result over once it closes, and `take` hands the path out.
 */
#include "app/file_picks.hpp"

#include <utility>

namespace plix::app {

bool FilePicks::ask(FileDialogs* dialogs, const std::string& purpose, const FileFilter& filter, FileAction action) {
    if (!dialogs || !asking_.empty()) return false;
    // An answer nobody took belongs to a question that is over.
    answer_.reset();
    answered_.clear();
    if (!dialogs->begin_file({filter, action})) return false;
    // Set only after the chooser opened; `purpose` must not be empty, since an empty `asking_`
    // means none is open.
    asking_ = purpose;
    return true;
}

bool FilePicks::poll(FileDialogs* dialogs) {
    if (asking_.empty() || !dialogs) return false;
    const auto ended = dialogs->poll_file();
    if (!ended) return true;
    answered_ = std::exchange(asking_, {});
    answer_ = ended->path;
    return false;
}

std::optional<std::string> FilePicks::take(const std::string& purpose) {
    if (purpose != answered_ || !answer_) return std::nullopt;
    answered_.clear();
    return std::exchange(answer_, std::nullopt);
}

}  // namespace plix::app
