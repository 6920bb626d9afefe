// The grain modulator's section: the grain view over five rows of spawn rate, envelope, jitter,
// output and seed.

#include "devices/modulators/generator_controls.hpp"
#include "devices/modulators/sections.hpp"

#include "ui/color.hpp"
#include "ui/painting.hpp"

#include <cmath>

#include <fmt/format.h>

namespace plix::devices::modulators {

namespace {

void paint_grains(const SectionArgs& args) {
    const gen::Picture pic = gen::picture("grain view", 160, 40);
    // Leaving here also skips the request for another frame, so a clipped view does not keep the
    // window repainting.
    if (!pic.visible) return;
    ImDrawList* dl = pic.painter;
    dl->AddRectFilled(pic.min, pic.max, ui::colours::well, 2.0f);
    const float mid = pic.centre().y;
    ui::line(dl, ImVec2(pic.min.x, mid), ImVec2(pic.max.x, mid), ui::premultiplied(0x20, 0x22, 0x26, 0x66), 1.0f);
    const bool has = args.monitor.available;
    const GrainView view = grain_view(has, args.monitor.display(), args.monitor.value);
    for (const GrainDot& d : view.dots) {
        const float x = pic.min.x + d.u * pic.width();
        // Maps w from 0..1 to -1..1 around the middle line. The added 0.3 keeps a band at zero
        // output: in a box 40 high the dots reach 4.8 points either way at spread 0 and 12.8 at
        // 0.5.
        const float y = mid + (2 * d.w - 1) * 0.4f * pic.height() * (view.spread + 0.3f);
        ui::fill_circle(dl, ImVec2(x, y), 1 + 2 * d.w, faded(ui::colours::accent_green, 0.5f + 0.5f * d.u));
    }
    gen::animate(std::chrono::milliseconds(16));
}

}  // namespace

// open_section has to come first: it completes the list, and the indices up to 9 are used without
// a size check.
void granular_section(const SectionArgs& args) {
    gen::Ctx ctx = gen::open_section(args);
    auto& p = ctx.values;
    // Read once before the controls are drawn, so a click on the sync toggle changes the row's
    // layout from the next frame.
    const bool synced = p[1] > 0.5f;
    // Labels such as "Density" repeat between grain modulators; the modulator's id keeps their
    // ImGui ids apart.
    ImGui::PushID(args.modulator.id.to_string().c_str());
    ImGui::BeginGroup();
    paint_grains(args);

    if (synced) {
        gen::caption("Div");
        ImGui::SameLine();
        gen::option_combo(ctx, fmt::format("gran_sdiv_{}", gen::owner_key(args.owner)), 2, kDivisions,
                          division_text(p[2]), 68);
        ImGui::SameLine();
        gen::sync_toggle(ctx, 1, synced);
    } else {
        gen::knob(ctx, "Density", 0, "Grain spawn rate (0=slow, 1=~40/sec)");
        ImGui::SameLine();
        // Same toggle on index 1 as in the synced row, but centred here because it stands beside a
        // taller knob.
        gen::beside_knobs([&] { gen::sync_toggle(ctx, 1, synced); });
    }

    gen::knob(ctx, "Length", 3, "Grain length (5-500 ms)");
    ImGui::SameLine();
    gen::knob(ctx, "Shape", 6, "Attack/release balance (0=percussive, 1=slow swell)");

    gen::knob(ctx, "Dur Jit", 4, "Random duration spread per grain");
    ImGui::SameLine();
    gen::knob(ctx, "Amp Jit", 5, "Random amplitude spread per grain");

    gen::knob(ctx, "Depth", 7, "Output depth / amplitude");
    ImGui::SameLine();
    gen::beside_knobs([&] {
        gen::caption("Polar");
        ImGui::SameLine();
        gen::polarity_buttons(ctx, 8);
    });

    gen::caption("Seed");
    ImGui::SameLine();
    gen::seed_field(ctx, 9, "0=random seed, 1\u2013255=deterministic");
    // Group and id are closed in reverse order of opening; a return added above would leave
    // ImGui's stacks unbalanced.
    ImGui::EndGroup();
    ImGui::PopID();
}

}  // namespace plix::devices::modulators
