// The script modulator's section: the script's declared name and description and one cell per
// declared parameter, or why the script cannot be read. The header comes from the script
// effects' cache, which looks at the file each frame and reads it only when it changed.

#include "devices/modulators/section_rows.hpp"

#include "ui/icons.hpp"
#include "devices/midi_fx/mod.hpp"
#include "devices/midi_fx/script_header.hpp"
#include "ui/painting.hpp"
#include "ui/widgets.hpp"

#include <fmt/format.h>
#include <imgui.h>

namespace plix::devices::modulators {

namespace {

constexpr ImU32 kWarning = IM_COL32(0xff, 0x3b, 0x30, 255);
constexpr ImU32 kError = IM_COL32(0xff, 0x64, 0x64, 255);
constexpr ImU32 kTitle = IM_COL32(0xff, 0xc8, 0x3c, 255);
// Quiet beside the values, yet 4.5:1 on the darkest fills it is drawn on.
constexpr ImU32 kHint = IM_COL32(0x8a, 0x90, 0x9c, 255);

// Every declared index gets a value: a gap takes the default of the first declaration of its
// index, or 0 when none declares it. Stored values stay.
void complete_declared(std::vector<float>& params, const std::vector<script::ParamDecl>& decls) {
    for (const auto& d : decls) {
        while (params.size() <= d.index) {
            const std::size_t next = params.size();
            float v = 0.0f;
            for (const auto& e : decls)
                if (e.index == next) {
                    v = e.default_value;
                    break;
                }
            params.push_back(v);
        }
    }
}

}  // namespace

void script_section(const SectionArgs& args) {
    const auto& path = args.modulator.script_path;
    if (!path) {
        ui::label("\u26a0 No script path", kWarning);
        return;
    }
    const auto& header = devices::midi_fx_panels::script_header(*path);
    if (!header.info) {
        // The reason (often a whole path) is wrapped to the section's width, or its end is lost.
        ImGui::PushTextWrapPos(0.0f);
        ui::label(fmt::format("\u26a0 Script error: {}", header.error), kError);
        ImGui::PopTextWrapPos();
        return;
    }
    // The cache's entry stays as it is until the next look at this path, after this section.
    const script::ScriptInfo& info = *header.info;
    ImGui::PushID("script_section");
    ui::bold_label(fmt::format("{} {}", ui::icons::text(ui::icons::scroll), info.name.empty() ? devices::midi_fx_panels::script_stem(*path) : info.name), 11,
                   kTitle);
    if (!info.description.empty()) ui::label_sized(info.description, 9, ui::colours::muted_text);
    ImGui::Dummy(ImVec2(0, 2));
    if (info.params.empty()) {
        ui::label_sized("No parameters defined", 10, kHint);
        ImGui::PopID();
        return;
    }
    complete_declared(args.modulator.params, info.params);
    auto ctx = section_param_context(args);
    script_param_cells(info.params, ctx);
    ImGui::PopID();
}

}  // namespace plix::devices::modulators
