#pragma once
// File dialogs that answer from a script instead of asking anybody: each call takes the next
// answer (none: cancelled) and notes which kind of dialog was asked for; a folder chooser keeps
// its request and stays open until the test answers it. A file chooser that stays open across
// frames takes its answer once it has been polled `file_polls_before_answer` times.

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

    std::vector<app::FileRequest> file_requests;
    int file_polls_before_answer = 0;
    bool file_open = false;
    int file_polls = 0;  // while one is open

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

    bool begin_file(const app::FileRequest& r) override {
        if (file_open) return false;
        file_requests.push_back(r);
        titles.push_back(r.filter.title);
        asked.push_back((r.action == app::FileAction::Save ? "save " : "open ") + r.filter.extension);
        file_open = true;
        polls_left_ = file_polls_before_answer;
        return true;
    }
    std::optional<app::FileAnswer> poll_file() override {
        if (!file_open) return std::nullopt;
        ++file_polls;
        if (polls_left_ > 0) {
            --polls_left_;
            return std::nullopt;
        }
        file_open = false;
        return app::FileAnswer{take()};
    }

private:
    int polls_left_ = 0;

    std::optional<std::string> next(std::string what) {
        asked.push_back(std::move(what));
        return take();
    }
    std::optional<std::string> take() {
        if (answers.empty()) return std::nullopt;
        auto a = answers.front();
        answers.pop_front();
        return a;
    }
};

}  // namespace plix::test
