#pragma once
// A modulator copied from its card, kept for the whole run: the add menus offer to paste it.

#include "model/modulation.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

namespace plix::devices::modulators {

// Its kind, name and values, and the hand-made table and script file where it has them.
struct ModulatorClipboard {
    std::string name;
    std::uint8_t source_kind = 0;
    std::vector<float> params;
    std::optional<std::vector<float>> handmade_table;
    std::optional<std::string> script_path;
};

// Replaces any earlier copy.
void copy_modulator(const model::LiveModulator& modulator);
std::optional<ModulatorClipboard> modulator_clipboard();

}  // namespace plix::devices::modulators
