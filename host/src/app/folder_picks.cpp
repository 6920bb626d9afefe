/*
 * Runs a folder question from `ask` through `poll` to `take`, and remembers the last folder chosen
 * as a starting point for later questions.
 */
#include "app/folder_picks.hpp"

#include <cstdlib>
#include <filesystem>
#include <utility>

namespace plix::app {

std::string folder_chooser_start(const std::optional<std::string>& project_path, const std::string& last_chosen) {
    if (project_path && !project_path->empty()) {
        // "/music/a/song.plix" gives "/music/a"; a bare "song.plix" has no parent, so the choice
        // falls through to the last folder.
        const std::string folder = std::filesystem::path(*project_path).parent_path().string();
        if (!folder.empty()) return folder;
    }
    if (!last_chosen.empty()) return last_chosen;
    const char* home = std::getenv("HOME");
    return home ? home : "";
}

void FolderPicks::ask(FileDialogs* dialogs, const std::string& purpose, const std::string& title,
                      const std::optional<std::string>& project_path) {
    if (!dialogs || !asking_.empty()) return;
    answer_.reset();
    answered_.clear();
    if (dialogs->begin_folder({title, folder_chooser_start(project_path, last_chosen_)})) asking_ = purpose;
}

bool FolderPicks::poll(FileDialogs* dialogs) {
    if (asking_.empty() || !dialogs) return false;
    const auto ended = dialogs->poll_folder();
    if (!ended) return true;
    answered_ = std::exchange(asking_, {});
    answer_ = ended->folder;
    // A cancel leaves `last_chosen_` as it was, so the next chooser still starts from the earlier
    // folder; `ask` clears the answer but not this.
    if (answer_) last_chosen_ = *answer_;
    return false;
}

std::optional<std::string> FolderPicks::take(const std::string& purpose) {
    if (purpose != answered_ || !answer_) return std::nullopt;
    answered_.clear();
    return std::exchange(answer_, std::nullopt);
}

}  // namespace plix::app
