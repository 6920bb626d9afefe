#pragma once
// The editor frame the two subtractive synthesizers share: zoom keys while detached, the outer
// panel, the header row of global voice controls and the widths of the page's five columns.

#include "synth_panels/instrument_dispatch.hpp"
#include "frame_io/frame_input.hpp"

#include <imgui.h>

namespace plix::synth_panels {

enum class Subtractive : std::uint8_t { PolySynth, BassSynth };

// The zoom after this frame's keys: Ctrl (or Command) with "=", "-" and "0", one step per key per
// frame, 0.5 to 4.0; a docked editor reads no keys.
float zoom_after_keys(float zoom, bool detached, const frame_io::FrameInput& input);

// The frame's width for a window content width at zoom z.
float editor_frame_width(float content_width, float z);

// The main viewport's content width, as the frame widths take it (edges on 1/32 point).
float viewport_content_width();
// The outer box every built-in instrument editor draws in: `width` by 264z from the cursor, with its
// gradient, outline and bevel, and a child area 4z inside it with the editors' item spacing. Returns
// where the cursor goes after the box, which `end_editor_box` closes and moves to.
ImVec2 begin_editor_box(float width, float z);
void end_editor_box(ImVec2 after);

struct ColumnWidths {
    float generators = 0, filter = 0, effects = 0, modulation = 0, output = 0;
    float gap = 0;    // between two columns
    float total = 0;  // the header row's width
};
// The columns for an available content width `available` at zoom z.
ColumnWidths column_widths(Subtractive kind, float available, float z);

void subtractive_editor_frame(InstrumentPanelArgs& args, Subtractive kind);

// A muted 8z label in a box of `width` by 15z.
bool fixed_caption(const char* text, float width);

}  // namespace plix::synth_panels
