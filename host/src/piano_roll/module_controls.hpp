#pragma once
// The small controls of the step sequencer's module panel: the one-shot chip button, the
// bevel toggle bound to a flag, and the labelled small knob and small slider whose integer steps
// build up over a slow drag instead of being rounded away every frame.

#include "ui/response.hpp"

#include <string>
#include <string_view>

namespace plix::piano_roll::step_seq_view {

using ValueFormatter = std::string (*)(float);

// "{}%" of the value rounded half away from zero (not-a-number gives 0%).
std::string format_percent(float v);
// The note name of the value clamped to 0..255, octave key / 12 - 2 ("C3" for 60).
std::string format_note_name(float v);

// The unlit chip of exactly width x height (already scaled); true in the frame it was clicked.
bool chip_button(std::string_view label, float width, float height);
// The raised toggle, width x 15 zoom high, lit while `flag`; a click inverts `flag` and returns
// true.
bool bevel_toggle(const char* label, bool& flag, float width);

// A knob of diameter 1.35 size with its label under it. The response reports `changed` in the
// frame in which `value` was written; an integer knob writes whole steps from `min` only.
ui::Response small_knob(float min, float max, float size, const char* label, float& value, bool integer,
                             ValueFormatter format = nullptr);
// A vertical slider of width x height over 0..100 in whole percent; true when `value` was written.
bool small_slider(const char* label, float& value, float width, float height);

}  // namespace plix::piano_roll::step_seq_view
