#pragma once
// File dialogs that answer from a script instead of asking anybody: each call takes the next
// answer (none: cancelled) and notes which kind of dialog was asked for; a folder chooser keeps
// its request and stays open until the test answers it.

#include "app/file_dialogs.hpp"

#include <deque>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plix::test {

class ScriptedFileDialogs final : public app::FileDialogs {
public:
    std::deque<std::optional<std::string>> answers;
    std::vector<std::string> asked;  // "save" or "open", with the filter's extension

    // What each folder chooser asked; the open one stays open until the test gives its answer.
    std::vector<app::FolderRequest> folder_requests;
    std::optional<app::FolderAnswer> folder_answer;
    bool folder_open = false;
    int folder_polls = 0;  // while one is open

    std::vector<std::string> titles;  // of each save or open dialog, as asked (empty: the dialog's own)

    std::optional<std::string> save_file(const app::FileFilter& f) override {
        titles.push_back(f.title);
        return next("save " + f.extension);
    }
    std::optional<std::string> open_file(const app::FileFilter& f) override {
        titles.push_back(f.title);
        return next("open " + f.extension);
    }
    bool begin_folder(const app::FolderRequest& r) override {
        if (folder_open) return false;
        folder_requests.push_back(r);
        folder_open = true;
        return true;
    }
    std::optional<app::FolderAnswer> poll_folder() override {
        if (!folder_open) return std::nullopt;
        ++folder_polls;
        if (!folder_answer) return std::nullopt;
        folder_open = false;
        return std::exchange(folder_answer, std::nullopt);
    }

private:
    std::optional<std::string> next(std::string what) {
        asked.push_back(std::move(what));
        if (answers.empty()) return std::nullopt;
        auto a = answers.front();
        answers.pop_front();
        return a;
    }
};

}  // namespace plix::test
