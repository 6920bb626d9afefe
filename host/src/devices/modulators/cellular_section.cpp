// The cellular-automaton modulator's section: rule with its quick picks, rate or division, ring
// width and mutation, read mode, depth and polarity, reseeding and seed, and a preview of the
// rule's first eight generations from a single centre cell.

#include "devices/modulators/generator_controls.hpp"
#include "devices/modulators/sections.hpp"

#include "ui/painting.hpp"

#include <array>

#include <fmt/format.h>

namespace plix::devices::modulators {

namespace {

// text_button uses the text as the button's ImGui id, so no two entries of the row may share one.
struct QuickRule {
    const char* text;
    int rule;
};
constexpr std::array<QuickRule, 4> kQuickRules = {{{"30", 30}, {"90", 90}, {"110", 110}, {"150", 150}}};
// choice_buttons stores the position in this table as the parameter's value, so CoM is kept as
// 1.0. Reordering the entries would change what stored values select.
constexpr std::array<gen::Choice, 3> kReadModes = {{
    {"Dens", "Density \u2014 fraction of live cells"},
    {"CoM", "Center of mass \u2014 mean live-cell position"},
    {"WSum", "Weighted sum \u2014 later cells count more"},
}};

// The drag field and the quick buttons write the same parameter 0, and both store the rule number
// unscaled: rule 110 is kept as 110.0.
void rule_row(gen::Ctx& ctx) {
    gen::caption("Rule");
    ImGui::SameLine();
    gen::whole_value_field(ctx, 0, {"Rule field", field_int(ctx.values[0]), 0, 255, 0.25f,
                                    "Wolfram elementary CA rule number (0-255)"},
                           [](int rule) { return static_cast<float>(rule); });
    const int current = cellular_rule(ctx.values[0]);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, ImGui::GetStyle().ItemSpacing.y));
    // The pick is held until the loop is over and the spacing is popped, so the edit is made once,
    // outside the row's drawing. A click on the marked button is dropped and makes no edit.
    std::optional<int> picked;
    for (const auto& [text, rule] : kQuickRules) {
        ImGui::SameLine();
        const bool marked = rule == current;
        if (gen::text_button(text, marked ? IM_COL32(255, 255, 255, 255) : ui::colours::muted_text,
                             marked ? gen::kGreenChoice : IM_COL32(0x26, 0x28, 0x2e, 255), ImVec2(22, 14), 9, nullptr) &&
            !marked)
            picked = rule;
    }
    ImGui::PopStyleVar();
    if (picked) devices::choose_value(ctx, 0, static_cast<float>(*picked));
}

// Draws from the rule and the width alone, so seed, mutation and read mode leave the picture
// unchanged. Each generation is a bit mask: bit i is the cell in column i from the left, and
// generation g is row g from the top. With 16 cells on the full 160 by 48 picture, a cell is 10
// wide and 6 high.
void rule_preview(const std::vector<float>& p) {
    const gen::Picture pic = gen::picture("rule preview", 160, 48);
    if (!pic.visible) return;
    pic.painter->AddRectFilled(pic.min, pic.max, ui::colours::well, 2.0f);
    const int n = cellular_cells(p[4]);
    const auto rows = cellular_generations(cellular_rule(p[0]), n);
    const float cw = pic.width() / static_cast<float>(n), ch = pic.height() / 8.0f;
    // Reads rows[0] to rows[7], so cellular_generations has to return at least eight masks.
    for (int g = 0; g < 8; ++g)
        for (int i = 0; i < n; ++i)
            if ((rows[g] >> i) & 1u) {
                const ImVec2 a(pic.min.x + i * cw, pic.min.y + g * ch);
                pic.painter->AddRectFilled(a, ImVec2(a.x + cw, a.y + ch), ui::colours::accent_green);
            }
}

}  // namespace

// open_section has to come first: it completes the modulator's parameters from the defaults of its
// kind, and the fixed indexes used here, up to 10, rely on that.
void cellular_section(const SectionArgs& args) {
    gen::Ctx ctx = gen::open_section(args);
    auto& p = ctx.values;
    // Read once before anything is drawn, so a click on the sync button swaps rate and division in
    // a later frame, not halfway through the row.
    const bool synced = p[2] > 0.5f;
    const std::string uuid = args.modulator.id.to_string();
    // The controls' own ids are parameter indexes and fixed texts, which repeat on another
    // modulator's card; the uuid keeps them apart.
    ImGui::PushID(uuid.c_str());
    ImGui::BeginGroup();

    rule_row(ctx);
    gen::rate_row(ctx, {1, 2, 3, fmt::format("cell_sdiv_{}_{}", gen::owner_key(args.owner), uuid)}, synced);

    gen::knob(ctx, "Width", 4, "Grid width (4-32 cells)");
    ImGui::SameLine();
    gen::knob(ctx, "Mutate", 5, "Cosmic-ray single-cell flip probability per step");

    gen::caption("Read");
    ImGui::SameLine(0, 2);
    gen::choice_buttons(ctx, 6, kReadModes, ImVec2(30, 14), 9, gen::kBlueChoice);

    gen::knob(ctx, "Depth", 9, "Output depth / amplitude");
    ImGui::SameLine();
    gen::beside_knobs([&] {
        gen::caption("Polar");
        ImGui::SameLine(0, 2);
        gen::polarity_buttons(ctx, 10);
    });

    static constexpr gen::ToggleLook reseed{"\u21bb per-bar", "\u21bb off", ui::colours::accent_green,
                                            IM_COL32(0x26, 0x28, 0x2e, 255), ui::colours::muted_text,
                                            IM_COL32(0x18, 0x1a, 0x1e, 255)};
    gen::state_toggle(ctx, 7, p[7] > 0.5f, reseed, "Reseed the grid every bar so it never dies out permanently");
    ImGui::SameLine();
    gen::caption("Seed");
    ImGui::SameLine();
    gen::seed_field(ctx, 8, "0=single center cell, 1-255=random seed", "center");

    ImGui::Dummy(ImVec2(0, 2));
    rule_preview(p);
    ImGui::EndGroup();
    ImGui::PopID();
}

}  // namespace plix::devices::modulators
