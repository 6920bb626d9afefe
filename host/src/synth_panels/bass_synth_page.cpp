#include "synth_panels/bass_synth_page.hpp"

#include "synth_panels/polysynth_page.hpp"
#include "ui/painting.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>

namespace plix::synths {

// The columns stand; their controls are still to come.
void bass_synth_page(widgets::InstrumentParamContext&, const ColumnWidths& cols) {
    const float z = widgets::panel_zoom();
    const float gap = std::round(cols.gap * 32.0f) / 32.0f;
    const std::pair<const char*, float> panels[] = {{"GENERATORS", cols.generators}, {"FILTER", cols.filter},
                                                    {"EFFECTS", cols.effects},       {"MODULATION", cols.modulation},
                                                    {"OUTPUT", std::max(cols.output, 64 * z)}};
    bool first = true;
    for (const auto& [title, width] : panels) {
        if (!first) ImGui::SameLine(0, gap);
        first = false;
        begin_page_panel(title, width);
        end_page_panel();
    }
}

}  // namespace plix::synths
