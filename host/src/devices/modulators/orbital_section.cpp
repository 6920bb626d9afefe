// The orbit modulator's section: gravity, friction, kick blend and strength with a test kick,
// the output quantity and polarity, depth, seed, and the body's recent orbit.

#include "devices/modulators/generator_controls.hpp"
#include "devices/modulators/sections.hpp"

#include "commands/areas/modulation_rack.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/painting.hpp"
#include "ui/widgets.hpp"

#include <array>

namespace plix::devices::modulators {

namespace {
// The entries are the choices of parameter 4, in stored order: moving one would give saved lists
// another output quantity. The short text has to fit a 20 by 14 button.
constexpr std::array<gen::Choice, 4> kOutputs = {{
    {"R", "Radius \u2014 distance from center"},
    {"\u03c9", "Angular velocity"},
    {"X", "X position"},
    {"Y", "Y position"},
}};
}  // namespace

void orbital_section(const SectionArgs& args) {
    gen::Ctx ctx = gen::open_section(args);
    ImGui::PushID(args.modulator.id.to_string().c_str());
    ImGui::BeginGroup();

    gen::knob(ctx, "Gravity", 0, "Gravity constant \u2014 higher orbits faster/tighter");
    ImGui::SameLine();
    gen::knob(ctx, "Friction", 1, "Viscosity \u2014 0=eternal orbit, 1=decays to center");

    gen::knob(ctx, "Eccent", 2, "Kick blend: 0=tangential (circular), 1=radial (elongating)");
    ImGui::SameLine();
    gen::knob(ctx, "Kick", 3, "Impulse magnitude on note-on");
    ImGui::SameLine();
    // Drawn in the slot next to the Kick knob, which sets parameter 3; this button changes no
    // parameter.
    gen::beside_knobs([&] {
        // The same retrigger a note-on gives; the list is not touched.
        ImFont* small = ui::current_window().shared().fonts.font(9.5f);
        // The font may be null, in which case the button keeps the current one. Push and pop test
        // the same pointer, so the font stack stays balanced.
        if (small) ImGui::PushFont(small);
        const bool kick = ui::button("\u25cf Kick");
        if (small) ImGui::PopFont();
        // This asks about the last item, so nothing that adds an item may come between the button
        // and this line.
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Fire a test impulse (same as a note-on)");
        // The result is dropped on purpose: a kick the queue does not take is not tried again, and
        // the next click sends a new one.
        if (kick) (void)args.tx.try_send(commands::cmd::TriggerModulator{args.owner, args.modulator.id});
    });

    gen::caption("Out");
    ImGui::SameLine(0, 2);
    gen::choice_buttons(ctx, 4, kOutputs, ImVec2(20, 14), 10, gen::kGreenChoice);
    ImGui::SameLine(0, 2);
    gen::polarity_buttons(ctx, 6);

    gen::knob(ctx, "Depth", 5, "Output depth / amplitude");
    ImGui::SameLine();
    gen::beside_knobs([&] {
        gen::caption("Seed");
        ImGui::SameLine();
        gen::seed_field(ctx, 7, "0=random start angle, 1\u2013255=deterministic");
    });

    ImGui::Dummy(ImVec2(0, 2));
    const gen::Picture pic = gen::picture("orbit preview", 160, 90);
    if (pic.visible) {
        gen::animate(std::chrono::milliseconds(16));
        pic.painter->AddRectFilled(pic.min, pic.max, ui::colours::well, 2.0f);
        // Marks the centre the body orbits. It goes over the well and under the trail, so a path
        // through the middle stays visible.
        ui::fill_circle(pic.painter, pic.centre(), 3, ui::palette::dim);
        // With no preview only the well and the centre dot are drawn.
        if (args.preview) gen::paint_trail(pic, *args.preview, ui::colours::accent_blue, 0.15f, 0.85f, 2.5f);
    }
    ImGui::EndGroup();
    ImGui::PopID();
}

}  // namespace plix::devices::modulators
