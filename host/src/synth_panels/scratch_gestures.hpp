#pragma once
// The scratch deck's 24 built-in gestures (its twelve factory gestures and twelve extras) and
// the preset menu of the curve editor that puts one of them into the active slot.

#include "base/uuid.hpp"
#include "commands/command_channel.hpp"
#include "document/undo_history.hpp"
#include "model/scratch.hpp"

#include <cstdint>
#include <string>
#include <vector>

namespace plix::synth_panels::curve_editor {

// What the curve slot lends the menu each frame.
struct PresetMenuTarget {
    model::ScratchCurveSpec& curve;  // the active slot's working copy, replaced in place
    std::uint8_t slot = 0;
    std::uint64_t track = 0;
    commands::CommandSender& command_tx;
    Uuid track_id{};  // the track's identity, by which its undo step finds it
    document::CurveSteps* curve_steps = nullptr;  // where the choice is recorded; none: nowhere
};

// "Preset ▾" after a library icon (the toolkit draws emoji beyond U+FFFF as "?").
std::string preset_menu_label();
inline constexpr const char* preset_menu_hover =
    "Replace the active slot's curve with one of the 24 classic scratch gestures shipped with Plix "
    "(12 factory + 12 extras).";

// The twelve gestures the menu lists under "Extras", in menu order.
std::vector<model::ScratchCurveSpec> extra_gestures();

// Replaces the target's curve with a full copy of `gesture`, sends it to the engine without
// waiting and queues the change for undo, even when the slot held that gesture already.
void apply_gesture(PresetMenuTarget& target, const model::ScratchCurveSpec& gesture);

// The menu button with its hover text and, while it is open, its popup; true in the frame a
// gesture was chosen.
bool preset_menu(PresetMenuTarget& target);
// The popup's contents: two labelled sections of one button per gesture.
bool preset_menu_items(PresetMenuTarget& target);

}  // namespace plix::synth_panels::curve_editor
