#pragma once
// A file chooser that answers in the frame it is asked: `answer` is called when a purpose asks,
// and what it gives is taken by that purpose once. For tests of what follows an answer; the
// waiting itself is tested through the window's chooser and `ScriptedFileDialogs`.

#include "ui/file_choice.hpp"

#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>

namespace plix::test {

inline ui::FileChooser answering_chooser(std::function<std::optional<std::string>()> answer) {
    auto waiting = std::make_shared<std::map<std::string, std::optional<std::string>>>();
    return [waiting, answer = std::move(answer)](const std::string& purpose) {
        return ui::FileChoice{[waiting, answer, purpose] { (*waiting)[purpose] = answer(); },
                              [waiting, purpose]() -> std::optional<std::string> {
                                  const auto it = waiting->find(purpose);
                                  if (it == waiting->end()) return std::nullopt;
                                  auto chosen = it->second;
                                  waiting->erase(it);
                                  return chosen;
                              }};
    };
}

}  // namespace plix::test
