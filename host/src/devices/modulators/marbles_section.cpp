// The clocked random-steps modulator's section: rate or division, range, the distribution's
// spread, bias and smoothing, depth and clock jitter, polarity, the déjà-vu loop and the seed.

#include "devices/modulators/generator_controls.hpp"
#include "devices/modulators/sections.hpp"

#include <array>

#include <fmt/format.h>

namespace plix::devices::modulators {

namespace {
// These buttons carry no description: the multiplier says it all. The entries are the choices of
// parameter 5, so their order is part of what a stored value means.
constexpr std::array<gen::Choice, 3> kRanges = {{{"\u00d7\u00bc", nullptr}, {"\u00d71", nullptr}, {"\u00d74", nullptr}}};
}  // namespace

void marbles_section(const SectionArgs& args) {
    gen::Ctx ctx = gen::open_section(args);
    auto& p = ctx.values;
    // Taken once, before any control can write, so the whole rate row is laid out for one mode.
    // Exactly 0.5 still counts as free-running.
    const bool synced = p[6] > 0.5f;
    const std::string uuid = args.modulator.id.to_string();
    ImGui::PushID(uuid.c_str());
    ImGui::BeginGroup();

    // The numbers are the list's indices: free rate 0, sync switch 6, division 7. Owner and
    // modulator id in the key keep the division boxes of two modulators apart.
    gen::rate_row(ctx, {0, 6, 7, fmt::format("mbl_sdiv_{}_{}", gen::owner_key(args.owner), uuid)}, synced);

    gen::caption("Range");
    ImGui::SameLine(0, 2);
    gen::choice_buttons(ctx, 5, kRanges, ImVec2(22, 14), 9.5f, gen::kGreenChoice);

    gen::knob(ctx, "Spread", 2, "Spread \u2014 output range width");
    ImGui::SameLine();
    gen::knob(ctx, "Bias", 1, "Bias \u2014 distribution centre");
    ImGui::SameLine();
    gen::knob(ctx, "Smooth", 3, "0=S&H, 1=smooth interpolation");

    gen::knob(ctx, "Depth", 4, "Output depth / amplitude");
    ImGui::SameLine();
    gen::knob(ctx, "Jitter", 12, "Clock timing jitter");

    gen::caption("Polar");
    ImGui::SameLine(0, 2);
    gen::polarity_buttons(ctx, 11);

    gen::knob(ctx, "D\u00e9j\u00e0 Vu", 8, "D\u00e9j\u00e0 Vu probability (0=off, 1=always replay)", false);
    ImGui::SameLine();
    gen::beside_knobs([&] {
        // loop_steps gives the field its 1 to 16 and loop_stored turns an edited count back for
        // the list. Both take 15, one below the field's upper end, so a new maximum has to change
        // all three.
        gen::whole_value_field(ctx, 9, {"steps field", loop_steps(p[9], 15), 1, 16, 0.1f, "Loop length in steps (1\u201316)"},
                               [](int steps) { return loop_stored(steps, 15); });
        ImGui::SameLine();
        gen::caption("steps");
    });

    gen::caption("Seed");
    ImGui::SameLine();
    gen::seed_field(ctx, 10, "0=random seed, 1\u2013255=deterministic", "auto");
    ImGui::EndGroup();
    ImGui::PopID();
}

}  // namespace plix::devices::modulators
