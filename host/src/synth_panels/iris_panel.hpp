#pragma once
// The image synthesizer's editor: its header bar, then one frame of six cards (IMAGE, Y-MAPPING,
// SPECTRAL, RGB ROUTING, SCAN HEADS, ENVELOPE) over the instrument's 31 parameters. Beside the
// parameter values it keeps the scan-head cells and the picture preview in UI memory.

#include "synth_panels/instrument_dispatch.hpp"
#include "ui/app_memory.hpp"

namespace plix::synth_panels {

// The sizes that depend on the Y-mapping choice and the window, at zoom z.
struct IrisLayout {
    bool harmonic_snap = false;  // Y Mapping rounds to 2: the scale and root selectors show
    float mapping_height = 0;    // of the Y-MAPPING card
    float row_height = 0;        // of the card row
    float frame_width = 0, frame_height = 0;
};
IrisLayout iris_layout(float content_width, float y_mapping, float z);

// The four column widths for the inner width of the frame's content region.
struct IrisColumns {
    float image = 0, mapping = 0, routing = 0, heads = 0;
};
IrisColumns iris_columns(float inner_width, float z);

// One scan head's column: caption, On and Loop toggles, mode selector, Rate, Off and Lvl knobs.
struct IrisHeadIds {
    std::uint32_t enabled, rate, offset, mode, loop, level;
};
void iris_scan_head_column(devices::InstrumentParamContext& ctx, const char* label, const IrisHeadIds& ids,
                           float column_width);

// The IMAGE card's three buttons: AI, load a file, clear. The file is loaded in the frame its
// dialog's answer arrives in `picks`.
void iris_image_controls(std::uint64_t track, const Uuid& track_id, commands::CommandSender& command_tx,
                         app::FileDialogs* dialogs, app::FilePicks* picks);

// Frees the current window's preview textures that no track shows any more: a replaced or
// cleared picture's, a removed track's, those of the project before the one opened.
void free_unshown_iris_textures(ui::AppMemory& memory);

}  // namespace plix::synth_panels
