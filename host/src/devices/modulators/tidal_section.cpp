// The tidal-drift modulator's section: the tide's period, the waves' roughness, octaves and
// rate, the tide and wave amounts, depth and polarity, the seed, and a plot of the recent output.

#include "devices/modulators/generator_controls.hpp"
#include "devices/modulators/sections.hpp"

#include "ui/context.hpp"
#include "ui/painting.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

#include <fmt/format.h>

namespace plix::devices::modulators {

namespace {

// The history grows by one reading per drawn frame and stands still while the plot is out of
// view or the engine publishes nothing.
void output_plot(const SectionArgs& args) {
    const ImGuiID history_id = ImGui::GetID("tidal_plot_history");
    const gen::Picture pic = gen::picture("tidal plot", 180, 36);
    if (!pic.visible) return;
    std::vector<float> history;
    if (auto* kept = ui::memory().get_temp<std::vector<float>>(history_id)) history = *kept;
    if (args.monitor.available) push_history(history, args.monitor.value);
    gen::animate(std::chrono::milliseconds(50));
    ImDrawList* dl = pic.painter;
    dl->AddRectFilled(pic.min, pic.max, ui::colours::well, 2.0f);
    const std::size_t n = history.size();
    if (n >= 2) {
        std::vector<ImVec2> points;
        points.reserve(n);
        const float mid = pic.centre().y;
        for (std::size_t i = 0; i < n; ++i) {
            const float v = std::isnan(history[i]) ? 0.0f : std::clamp(history[i], -1.0f, 1.0f);
            points.emplace_back(pic.min.x + static_cast<float>(kTidalHistory - n + i) * pic.width() / 63.0f,
                                mid - v * 0.45f * pic.height());
        }
        dl->AddPolyline(points.data(), static_cast<int>(points.size()), ui::colours::accent_green, 0, 1.5f);
    }
    ui::memory().insert_temp(history_id, std::move(history));
}

}  // namespace

void tidal_section(const SectionArgs& args) {
    gen::Ctx ctx = gen::open_section(args);
    const std::string uuid = args.modulator.id.to_string();
    ImGui::PushID(uuid.c_str());
    ImGui::BeginGroup();

    gen::caption("Tide");
    ImGui::SameLine();
    gen::option_combo(ctx, fmt::format("tidal_period_{}_{}", gen::owner_key(args.owner), uuid), 0, kTidalPeriods,
                      tidal_period_text(ctx.values[0]), 72);

    gen::knob(ctx, "Rough", 1, "Hurst roughness \u2014 0=jagged noise, 1=smooth elastic drift");
    ImGui::SameLine();
    gen::knob(ctx, "Octaves", 2, "Wave octave count (1-4 layers)");
    ImGui::SameLine();
    gen::knob(ctx, "Rate", 3, "Base wave rate (0.05-4 Hz)");

    gen::knob(ctx, "Tide", 4, "Tide (macro drift) contribution");
    ImGui::SameLine();
    gen::knob(ctx, "Wave", 5, "Wave (micro ripple) contribution");

    gen::knob(ctx, "Depth", 6, "Overall output depth / amplitude");
    ImGui::SameLine();
    gen::beside_knobs([&] {
        gen::caption("Polar");
        ImGui::SameLine(0, 2);
        gen::polarity_buttons(ctx, 7);
    });

    gen::caption("Seed");
    ImGui::SameLine();
    gen::seed_field(ctx, 8, "0=random seed, 1\u2013255=deterministic");

    ImGui::Dummy(ImVec2(0, 2));
    output_plot(args);
    ImGui::EndGroup();
    ImGui::PopID();
}

}  // namespace plix::devices::modulators
