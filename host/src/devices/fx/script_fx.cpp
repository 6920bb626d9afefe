#include "devices/fx/panels.hpp"

#include "script/format.hpp"
#include "ui/icons.hpp"
#include "devices/midi_fx/script_header.hpp"
#include "ui/painting.hpp"
#include "devices/param_controls.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>

#include <fmt/format.h>

namespace plix::devices::fx {

// One cache of script headers serves the audio and the MIDI script effects: the file is looked at
// each frame, read only when it changed, and only if it is a regular file the reader accepts.
Result<script::ScriptInfo> script_header(const std::string& path) {
    const auto& header = devices::midi_fx_panels::script_header(path);
    if (header.info) return *header.info;
    return Error{header.error};
}

void script_fx_panel(FxPanelArgs& a) {
    ImGui::PushID("script_fx_panel");
    const auto info = script_header(a.slot.plugin_path.value_or(""));
    if (!info.ok()) {
        ui::label_sized(fmt::format("\u26a0 Script error: {}", info.error()), 11, IM_COL32(255, 100, 100, 255));
        ImGui::PopID();
        return;
    }
    for (const auto& p : info->params)
        while (a.slot.values.size() <= p.index) a.slot.values.push_back(0.0f);
    const float z = ui::panel_zoom();
    if (!info->name.empty()) {
        ui::label_sized(fmt::format("{} {}", ui::icons::text(ui::icons::scroll), info->name), 11 * z,
                        IM_COL32(0x4c, 0xd9, 0x64, 255));
        if (!info->description.empty()) ui::caption_label_muted(info->description);
        ImGui::Dummy(ImVec2(0, snap32(2 * z)));
    }
    if (info->params.empty()) {
        ui::caption_label_muted("No parameters defined");
        ImGui::PopID();
        return;
    }
    FxParamContext ctx = param_context(a);
    const float right = ImGui::GetContentRegionAvail().x + ImGui::GetCursorScreenPos().x;
    for (std::size_t i = 0; i < info->params.size(); ++i) {
        const auto& p = info->params[i];
        ImGui::PushID(static_cast<int>(i));
        devices::param_knob_cell_fx(ctx, {p.name.c_str(), p.index, false, p.min, p.max}, 26 * z);
        ImGui::PopID();
        // Wraps when the next knob would pass the right edge.
        if (i + 1 < info->params.size() && ImGui::GetItemRectMax().x + 60 * z < right) ImGui::SameLine();
    }
    ImGui::Dummy(ImVec2(0, snap32(2 * z)));
    ui::caption_label_muted(*a.slot.plugin_path);
    ImGui::PopID();
}

}  // namespace plix::devices::fx
