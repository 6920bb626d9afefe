// The vibrating-plate modulator's section: the listening point's two frequencies and phase
// offset, the source count and radial damping, the output quantity and polarity, depth, the
// layout seed, and the plate's field with the listening point's recent path over it.

#include "devices/modulators/generator_controls.hpp"
#include "devices/modulators/sections.hpp"

#include "ui/context.hpp"
#include "ui/painting.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <string>

namespace plix::devices::modulators {

namespace {

constexpr std::array<gen::Choice, 3> kOutputs = {{
    {"Field", "Field amplitude at the listening point"},
    {"X", "Listening-point X position"},
    {"Y", "Listening-point Y position"},
}};
constexpr const char* kSourcesTip = "Plate source count \u2014 more sources, busier nodal pattern";

constexpr int kPlateCells = 24;  // the field's picture: 24 x 24 cells
struct PlateField {
    int sources = -1;  // none yet
    float damping = 0.0f;
    std::uint32_t seed = 0;
    std::array<float, kPlateCells * kPlateCells> levels{};
};

// The field comes from the interface's own values, so it follows a control at once; only the
// listening point's path is the engine's.
void plate(const SectionArgs& args, const std::vector<float>& p) {
    const gen::Picture pic = gen::picture("plate picture", 160, 110);
    if (!pic.visible) return;
    gen::animate(std::chrono::milliseconds(16));
    ImDrawList* dl = pic.painter;
    dl->AddRectFilled(pic.min, pic.max, ui::colours::well, 2.0f);
    const int n = chladni_sources_drawn(p[2]);
    const float damping = std::isnan(p[3]) ? 0.0f : std::clamp(p[3], 0.0f, 1.0f);
    const auto seed = static_cast<std::uint32_t>(cellular_rule(p[8]));
    // The field changes only with these three values, and the picture is drawn every frame
    // while the path moves: its levels are kept per modulator until one of them changes.
    PlateField& field = ui::memory().persisted_or<PlateField>(
        ui::memory_id("chladni field/" + args.modulator.id.to_string()), [] { return PlateField{}; });
    if (field.sources != n || field.damping != damping || field.seed != seed) {
        field.sources = n;
        field.damping = damping;
        field.seed = seed;
        const float k = 3.0f + 1.2f * static_cast<float>(n);
        const std::vector<float> angles = chladni_angles(seed, n);
        for (int i = 0; i < kPlateCells; ++i)
            for (int j = 0; j < kPlateCells; ++j) {
                const float u = 2.0f * i / 23.0f - 1.0f, v = 2.0f * j / 23.0f - 1.0f;
                field.levels[static_cast<std::size_t>(i * kPlateCells + j)] = chladni_level(angles, k, damping, u, v);
            }
    }
    const float W = pic.width(), H = pic.height();
    for (int i = 0; i < kPlateCells; ++i)
        for (int j = 0; j < kPlateCells; ++j) {
            const float level = field.levels[static_cast<std::size_t>(i * kPlateCells + j)];
            const ImVec2 a(pic.min.x + i * W / 24, pic.min.y + (23 - j) * H / 24);
            dl->AddRectFilled(a, ImVec2(a.x + W / 24 + 0.5f, a.y + H / 24 + 0.5f),
                              faded(ui::colours::accent_green, 0.15f + 0.85f * level));
        }
    if (args.preview) gen::paint_trail(pic, *args.preview, IM_COL32(255, 255, 255, 255), 0.2f, 0.6f, 2.5f);
}

}  // namespace

void chladni_section(const SectionArgs& args) {
    gen::Ctx ctx = gen::open_section(args);
    auto& p = ctx.values;
    ImGui::PushID(args.modulator.id.to_string().c_str());
    ImGui::BeginGroup();

    gen::knob(ctx, "Freq A", 0, "Listening-point X frequency (0.02-2 Hz)");
    ImGui::SameLine();
    gen::knob(ctx, "Freq B", 1, "Listening-point Y frequency (0.02-2 Hz)");
    ImGui::SameLine();
    gen::knob(ctx, "Phase", 4, "Lissajous Y phase offset \u2014 curve shape");

    gen::beside_knobs([&] {
        gen::whole_value_field(ctx, 2, {"sources field", chladni_sources_shown(p[2]), 2, 6, 0.25f, kSourcesTip},
                               [](int n) { return static_cast<float>(n - 2) * 0.25f; });
        ImGui::SameLine();
        gen::caption("sources");
    });
    ImGui::SameLine();
    gen::knob(ctx, "Damp", 3, "Radial damping \u2014 0=full plate resonance, 1=center only");

    gen::caption("Out");
    ImGui::SameLine(0, 2);
    gen::choice_buttons(ctx, 5, kOutputs, ImVec2(30, 14), 10, gen::kGreenChoice);
    ImGui::SameLine(0, 2);
    gen::polarity_buttons(ctx, 7);

    gen::knob(ctx, "Depth", 6, "Output depth / amplitude");
    ImGui::SameLine();
    gen::beside_knobs([&] {
        gen::caption("Seed");
        ImGui::SameLine();
        gen::seed_field(ctx, 8, "Source-angle jitter seed \u2014 reshapes the plate layout");
    });

    ImGui::Dummy(ImVec2(0, 2));
    plate(args, p);
    ImGui::EndGroup();
    ImGui::PopID();
}

}  // namespace plix::devices::modulators
