// The Markov-walk modulator's section: rate or division, entropy, mutation and glide, depth and
// polarity, the loop lock, the seed, and the ring of eight states with the current one lit.

#include "devices/modulators/generator_controls.hpp"
#include "devices/modulators/sections.hpp"

#include "ui/color.hpp"
#include "ui/painting.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

#include <fmt/format.h>

namespace plix::devices::modulators {

namespace {

// Draws eight dots on a circle and enlarges the one the monitor's reading selects. The picture is
// taken before the visibility test, so a hidden ring returns without asking for frames or
// painting.
void state_ring(const SectionArgs& args) {
    const gen::Picture pic = gen::picture("markov states", 140, 70);
    if (!pic.visible) return;
    gen::animate(std::chrono::milliseconds(16));
    ImDrawList* dl = pic.painter;
    dl->AddRectFilled(pic.min, pic.max, ui::colours::well, 2.0f);
    const ImVec2 c = pic.centre();
    // The smaller half-side decides, less 8 for the dots: a 140 by 70 picture gives min(62, 27) =
    // 27.
    const float radius = std::min(pic.width() / 2 - 8, pic.height() / 2 - 8);
    const std::size_t lit = markov_lit_state(args.monitor.available, args.monitor.value);
    // The lit dot swells with the clock's phase between two ticks, which the engine publishes as
    // this kind's display value.
    const float phase = args.monitor.available ? args.monitor.display() : 0.0f;
    // The radius runs from 4.5 to 6.5, so a phase of 0.5 gives 5.5. The finite test has to come
    // first, because clamp hands NaN through and the circle would get a NaN radius.
    const float pulse = 4.5f + 2.0f * (std::isfinite(phase) ? std::clamp(phase, 0.0f, 1.0f) : 0.0f);
    for (std::size_t i = 0; i < 8; ++i) {
        // The quarter turn taken off puts state 0 at the top. Screen y grows downward, so rising
        // indices go clockwise: state 2 has angle 0 and sits at the right, state 4 at the bottom.
        const float theta = static_cast<float>(i) * 2.0f * std::numbers::pi_v<float> / 8.0f - std::numbers::pi_v<float> / 2.0f;
        const ImVec2 at(c.x + radius * std::cos(theta), c.y + radius * std::sin(theta));
        if (i == lit) {
            ui::fill_circle(dl, at, pulse, ui::colours::accent_green);
            // Zero segments leaves the toolkit to choose the count from the radius. The outline
            // keeps 2 beyond the dot, so it swells along with it.
            dl->AddCircle(at, pulse + 2, ui::premultiplied(0x26, 0x6d, 0x32, 128), 0, 1.0f);
        } else {
            ui::fill_circle(dl, at, 3, ui::palette::dim);
        }
    }
}

}  // namespace

void markov_section(const SectionArgs& args) {
    gen::Ctx ctx = gen::open_section(args);
    auto& p = ctx.values;
    // Read before the row is drawn, so a click on the sync switch cannot change the layout halfway
    // through the frame.
    const bool synced = p[1] > 0.5f;
    const std::string uuid = args.modulator.id.to_string();
    ImGui::PushID(uuid.c_str());
    ImGui::BeginGroup();

    gen::rate_row(ctx, {0, 1, 2, fmt::format("markov_sdiv_{}_{}", gen::owner_key(args.owner), uuid)}, synced);

    gen::knob(ctx, "Entropy", 3, "0=sequential walk, 1=fully random jumps");
    ImGui::SameLine();
    gen::knob(ctx, "Mutate", 6, "Quantum mutation probability per step");
    ImGui::SameLine();
    gen::knob(ctx, "Glide", 7, "0=quantized steps, 1=smooth glide between nodes");

    gen::knob(ctx, "Depth", 8, "Output depth / amplitude");
    ImGui::SameLine();
    gen::beside_knobs([&] {
        gen::caption("Polar");
        ImGui::SameLine(0, 2);
        gen::polarity_buttons(ctx, 9);
    });

    static constexpr gen::ToggleLook lock{"\ue2fa locked", "\ue2e4 live", ui::palette::red,
                                          IM_COL32(0x26, 0x28, 0x2e, 255), ui::colours::muted_text,
                                          IM_COL32(0x18, 0x1a, 0x1e, 255)};
    gen::state_toggle(ctx, 4, p[4] > 0.5f, lock, "Freeze the last N generated steps into a repeating loop");
    ImGui::SameLine();
    // The field runs from 1 to 8, and both conversions take 7, one below that end; the three
    // numbers belong together.
    gen::whole_value_field(ctx, 5, {"steps field", loop_steps(p[5], 7), 1, 8, 0.1f, "Loop length in steps"},
                           [](int steps) { return loop_stored(steps, 7); });
    ImGui::SameLine();
    gen::caption("steps");

    gen::caption("Seed");
    ImGui::SameLine();
    gen::seed_field(ctx, 10, "0=random seed, 1\u2013255=deterministic", "auto");

    ImGui::Dummy(ImVec2(0, 2));
    state_ring(args);
    ImGui::EndGroup();
    ImGui::PopID();
}

}  // namespace plix::devices::modulators
