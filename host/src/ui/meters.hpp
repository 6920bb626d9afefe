#pragma once
// The vertical level meter of the device panels and the mixer strips.

#include <imgui.h>

#include <cstdint>

namespace plix::ui {

// The bar colour of a level in dB: green up to -12, through yellow to orange at 0, red above.
ImU32 meter_colour(float db);

// A -60..0 dB bar with its peak line and three scale ticks, exactly width x height.
void level_meter(float height, float width, float level, float peak);

}  // namespace plix::ui
