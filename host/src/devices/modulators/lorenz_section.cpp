// The strange-attractor modulator's section: integration rate, chaos drive, damping, scale and
// smoothing, the output axis and polarity, the seed, and the attractor's recent path.

#include "devices/modulators/generator_controls.hpp"
#include "devices/modulators/sections.hpp"

#include "ui/painting.hpp"

#include <array>

namespace plix::devices::modulators {

namespace {
// The first text is what a 20 by 14 button has room for, the second is the longer description. The
// order of the entries goes with the stored value of parameter 5, so a new axis belongs at the
// end.
constexpr std::array<gen::Choice, 3> kAxes = {{
    {"X", "X \u2014 deep bipolar wing-to-wing swings"},
    {"Y", "Y \u2014 faster phase transitions"},
    {"Z", "Z \u2014 unipolar altitude drift"},
}};
}  // namespace

void lorenz_section(const SectionArgs& args) {
    gen::Ctx ctx = gen::open_section(args);
    // The modulator's id scopes the widget ids below, so two of these sections in one window keep
    // separate drag and hover state. The toolkit hashes the string at once, so the temporary is
    // enough.
    ImGui::PushID(args.modulator.id.to_string().c_str());
    ImGui::BeginGroup();

    gen::knob(ctx, "Rate", 0, "Integration speed (0.01-50 Hz)");
    ImGui::SameLine();
    gen::knob(ctx, "Chaos", 1, "Chaos Drive (rho) \u2014 stable orbit <-> full turbulence");
    ImGui::SameLine();
    gen::knob(ctx, "Damp", 2, "Damping (beta) \u2014 energy decay rate");

    gen::knob(ctx, "Scale", 3, "Output scale / attenuation");
    ImGui::SameLine();
    gen::knob(ctx, "Smooth", 4, "One-pole output smoothing");

    gen::caption("Axis");
    ImGui::SameLine(0, 2);
    gen::choice_buttons(ctx, 5, kAxes, ImVec2(20, 14), 10, gen::kGreenChoice);
    ImGui::SameLine(0, 2);
    gen::polarity_buttons(ctx, 6);

    gen::caption("Seed");
    ImGui::SameLine();
    gen::seed_field(ctx, 7, "0=random start perturbation, 1\u2013255=deterministic");

    ImGui::Dummy(ImVec2(0, 2));
    const gen::Picture pic = gen::picture("attractor preview", 160, 90);
    // A hidden picture neither asks for frames nor paints. A visible one asks at 16 ms, about 60
    // frames a second.
    if (pic.visible) {
        gen::animate(std::chrono::milliseconds(16));
        pic.painter->AddRectFilled(pic.min, pic.max, ui::colours::well, 2.0f);
        // Without a preview the dark well stays empty; the trail comes after the fill because
        // later shapes cover earlier ones.
        if (args.preview) gen::paint_trail(pic, *args.preview, ui::colours::accent_green, 0.15f, 0.85f, 2.5f);
    }
    ImGui::EndGroup();
    ImGui::PopID();
}

}  // namespace plix::devices::modulators
