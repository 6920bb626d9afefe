// The scale quantizer's editor: root and scale boxes, a one-octave keyboard marking the root and
// the scale's notes, the out-of-scale rule and the transposition.

#include "devices/midi_fx/kind_controls.hpp"
#include "devices/midi_fx/panels.hpp"

#include "ui/icons.hpp"
#include "ui/painting.hpp"

#include <fmt/format.h>

#include <cstring>

namespace plix::devices::midi_fx_panels {

namespace {

// Shows and edits four parameters: root (0), scale (1), out-of-scale rule (2) and transposition
// (3). The panel turns the raw values into a ScaleView once, ahead of its controls, and both the
// boxes and the keyboard picture use that view, so a choice made in this frame reaches the picture
// in the next. The picture reserves its space first, then shifts each key from local to screen
// position and paints in list order, later keys over earlier ones.
void keyboard_picture(const ScaleView& view) {
    const ImVec2 size(154, 30);
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    ImGui::Dummy(size);
    if (!ImGui::IsItemVisible()) return;
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (const KeyPaint& k : keyboard_keys(view.root, view.scale)) {
        const ImVec2 a(origin.x + k.min.x, origin.y + k.min.y);
        const ImVec2 b(origin.x + k.max.x, origin.y + k.max.y);
        dl->AddRectFilled(a, b, k.fill, 1.0f);
        dl->AddRect(a, b, k.outline, 1.0f, 0, k.outline_width);
    }
}

}  // namespace

void scale_quantize_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track,
                          std::uint64_t slot_index) {
    Ctx ctx = open_panel(slot, tx, track, slot_index);
    const float z = ui::panel_zoom();
    // The view's root and scale index the name tables below without a further check, so they must
    // lie within those tables.
    const ScaleView view = scale_view(ctx.values);

    // Root and scale.
    row_label(fmt::format("{} Root", ui::icons::text(0xE9C8)));
    ImGui::SameLine();
    // Track and slot are part of the ID, so the boxes of two quantizer cards do not share one. The
    // body returns whether an entry was picked.
    ui::Response r = combo_box(fmt::format("sq_root_{}_{}", track, slot_index), kRootNames[view.root], 42, [&] {
        bool chosen = false;
        for (std::size_t i = 0; i < kRootNames.size(); ++i)
            if (popup_entry(kRootNames[i], i == view.root)) {
                write_param(ctx, 0, static_cast<float>(i));
                chosen = true;
            }
        return chosen;
    });
    (void)hook(ctx, r, 0);
    ImGui::SameLine(0, 6);
    row_label("Scale");
    ImGui::SameLine();
    const auto& scales = quantize_scales();
    (void)combo_box(fmt::format("sq_scale_{}_{}", track, slot_index), scales[view.scale].text, 96, [&] {
        bool chosen = false;
        const char* group = nullptr;
        // The position in the list is the value written, so reordering the scales would change
        // what a stored number means. A heading appears wherever the group differs from the entry
        // before: groups A, A, B give headings above the first and third entries. Entries of one
        // group must therefore stand together.
        for (std::size_t i = 0; i < scales.size(); ++i) {
            // The null test comes first because strcmp needs two real strings; the comparison is
            // by text, not by pointer.
            if (!group || std::strcmp(group, scales[i].group) != 0) {
                group = scales[i].group;
                popup_heading(fmt::format("\u2500\u2500 {} \u2500\u2500", group), 10.5f);
            }
            if (popup_entry(scales[i].text, i == view.scale)) {
                write_param(ctx, 1, static_cast<float>(i));
                chosen = true;
            }
        }
        return chosen;
    });

    ImGui::Dummy(ImVec2(0, 2));
    keyboard_picture(view);
    ImGui::Dummy(ImVec2(0, 2));

    // Out-of-scale rule.
    row_label(fmt::format("{} OOS", ui::icons::text(0xE680)));
    for (std::size_t i = 0; i < kQuantizeRules.size(); ++i) {
        ImGui::SameLine();
        const bool marked = i == view.rule;
        const ui::Response b = option_button(kQuantizeRules[i].text, marked, ImVec2(58, 22), 11, kGreenOption,
                                                  kQuantizeRules[i].tooltip);
        if (b.clicked && !marked) write_param(ctx, 2, static_cast<float>(i));
    }

    knob_cell(ctx, "Transp", 3, 30 * z);
}

}  // namespace plix::devices::midi_fx_panels
