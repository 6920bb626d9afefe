#pragma once
// The console's section row (monitor, loudness target, reference, export side by side) and its
// monitor section: what the user hears of the master (listen mode, dim, mute, polarity per output
// channel) without changing what is measured or exported. The engine applies the settings after
// the loudness measurement and the export capture.

#include "app/loudness_readouts.hpp"
#include "commands/command_channel.hpp"
#include "ui/file_choice.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

namespace plix::document {
class EditInlet;
}

namespace plix::master_panel {

inline constexpr std::array<std::string_view, 7> listen_mode_labels = {
    "Stereo", "Mono", "L only", "R only", "Mid", "Side", "Swap L\u2194R"};

// The monitor section: a click on a listening control sends the matching engine command with the
// new value; a polarity switch, saved with the project, is an edit handed to `edits` (none: the
// switches show and change nothing).
void monitor_section(commands::CommandSender* tx, const document::EditInlet* edits, app::MasterConsoleState& console,
                     const model::MasterConsoleSettings& settings);

// The four sections in cells of max(quarter of the width, 200) by `height`; `pick_reference`
// asks the user for a reference file.
void console_section_row(const app::ConsoleRowInputs& in, float height, const ui::FileChoice& pick_reference = {});

}  // namespace plix::master_panel
