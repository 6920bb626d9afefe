#pragma once
// The expanded console's top bar: loudness (momentary, short-term, integrated, range), true peak
// per channel, headroom to the target's ceiling, phase correlation, the clip latches, and at the
// right the collapse button, the K-meter scale, the loudness-target chip and the monitor
// read-out. It changes only interface state; it sends no engine command.

#include "app/loudness_readouts.hpp"
#include "model/master_console.hpp"

#include <imgui.h>

#include <string>

namespace plix::master_panel {

// "{:.1}" above -120, else "-∞".
std::string loudness_text(float lufs);
// "{:+.1}" above -120, else "-∞".
std::string true_peak_text(float dbtp);
// The target chip's text and colour for a reading.
struct TargetChip {
    std::string text;
    ImU32 colour;
};
TargetChip target_chip(const model::MasterConsoleSettings& settings, const app::LoudnessReading& reading);
ImU32 headroom_colour(float headroom);
ImU32 correlation_colour(float correlation);

void console_top_bar(const app::LoudnessReading& reading, app::MasterConsoleState& console,
                     model::MasterConsoleSettings& settings, app::ConsoleLayoutFlags& flags);

}  // namespace plix::master_panel
