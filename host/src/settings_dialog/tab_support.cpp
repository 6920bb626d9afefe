#include "settings_dialog/tab_support.hpp"

#include "ui/widgets.hpp"

#include <fmt/format.h>

namespace plix::settings_dialog {

void outcome_line(const view_state::TabOutcome& outcome) {
    constexpr ImU32 green = IM_COL32(76, 217, 100, 255);
    constexpr ImU32 red = IM_COL32(255, 59, 48, 255);
    // Wrapped to the page: the longer texts (what happened to a key the store refused, a file's
    // error with its path) run past the settings window's width and would be cut off mid-word.
    ImGui::PushTextWrapPos(0.0f);
    if (outcome.success) ui::label(fmt::format("\u2713 {}", outcome.text), green);
    else ui::label(fmt::format("\u26A0 {}", outcome.text), red);
    ImGui::PopTextWrapPos();
}

}  // namespace plix::settings_dialog
