#pragma once
// File dialogs that answer from a script instead of asking anybody: each call takes the next
// answer (none: cancelled) and notes which kind of dialog was asked for.

#include "app/file_dialogs.hpp"

#include <deque>
#include <optional>
#include <string>
#include <vector>

namespace plix::test {

class ScriptedFileDialogs final : public app::FileDialogs {
public:
    std::deque<std::optional<std::string>> answers;
    std::vector<std::string> asked;  // "save" or "open", with the filter's extension

    std::optional<std::string> save_file(const app::FileFilter& f) override { return next("save " + f.extension); }
    std::optional<std::string> open_file(const app::FileFilter& f) override { return next("open " + f.extension); }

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
