// The return buses' section of the modulation target picker: which effects it lists and how.

#include "../ui/headless_ui.hpp"

#include "commands/areas/queries.hpp"
#include "device_chain/return_fx_targets.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>

namespace plix::device_chain {
namespace {

using Listed = std::vector<std::pair<std::uint64_t, std::uint64_t>>;

// Sets just the type name and the optional path and leaves the slot's other fields at their
// defaults, so the tests tell slots apart by name and path alone.
model::FxSlotData fx(std::string name, std::optional<std::string> path = std::nullopt) {
    model::FxSlotData s;
    s.fx_type = std::move(name);
    s.plugin_path = std::move(path);
    return s;
}

TEST(DeviceChainReturnTargets, FilterSelectsByNameThenByParameters) {
    const std::vector<model::FxSlotData> a = {fx("Delay"), fx("Reverb")}, c = {fx("Verb", "/p/verb.clap")};
    commands::AutomatableParam p;
    p.name = "Size";
    p.detail = "Decay time";
    // The first two numbers are the bus and the slot, counted from zero, so this entry belongs to
    // the one effect of bus C, listed as {2, 0}.
    p.target = model::autom_target::ReturnFxParam{2, 0, 3};
    const std::vector<commands::AutomatableParam> c_params = {p};
    // The bus without effects sits in the middle on purpose: C must keep index 2, where counting
    // just the listed buses would give it 1.
    const std::vector<RoutingNames::Bus> buses = {{"A", a, {}}, {"Empty", {}, {}}, {"C", c, c_params}};

    EXPECT_EQ(listed_return_fx(buses, std::nullopt, ""), (Listed{{0, 0}, {0, 1}, {2, 0}}));
    EXPECT_EQ(listed_return_fx(buses, std::nullopt, "reverb"), (Listed{{0, 1}}));
    // The filter also matches the slot's number, counted from one, with the arrow after it. Reverb
    // alone is second in its bus, so Delay and Verb drop out.
    EXPECT_EQ(listed_return_fx(buses, std::nullopt, "2 \u2192"), (Listed{{0, 1}}));
    EXPECT_EQ(listed_return_fx(buses, std::nullopt, "damp"), (Listed{{0, 1}})) << "the reverb through its parameter names";
    EXPECT_EQ(listed_return_fx(buses, std::nullopt, "decay"), (Listed{{2, 0}})) << "the plug-in through its cached entries";
    // The second argument limits the list to one bus by its index, and the empty filter then keeps
    // all of that bus's effects.
    EXPECT_EQ(listed_return_fx(buses, 2, ""), (Listed{{2, 0}}));

    ui::test::HeadlessUi ui;
    std::vector<std::string> labels;
    ui.frame([&] {
        ImGui::Begin("picker");
        return_fx_targets(buses, std::nullopt, "", {});
        ImGui::End();
    });
    ui.frame([&] {
        ImGui::Begin("picker");
        return_fx_targets(buses, std::nullopt, "", {});
        ImGui::End();
    });
    // Searching backwards from position 0 can match at the start alone, so this is a prefix test.
    for (const auto& w : ui.window().widgets.last_frame())
        if (w.label.rfind("mod_rfx_", 0) != 0) labels.push_back(w.label);  // the sections' arrows
    // Labels count from one where the pairs count from zero: bus 2, slot 0 reads R3, 1. The space
    // after the last \x escape matters, as a hex escape would otherwise swallow the A or C that
    // follows.
    const std::vector<std::string> want = {"\xee\x8b\x9e A FX", "[R1\u00b71] Delay", "[R1\u00b72] Reverb",
                                           "\xee\x8b\x9e C FX", "[R3\u00b71] Verb"};
    EXPECT_EQ(labels, want) << "a bus without effects gets no heading";
}

// A bus's heading is strong text at 11 points, as every heading of the picker.
TEST(DeviceChainReturnTargets, ABusIsHeadedInStrongText) {
    const std::string bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    if (!std::filesystem::exists(bold)) GTEST_SKIP() << "the bold face is not installed";
    const std::vector<model::FxSlotData> a = {fx("Delay")};
    const std::vector<RoutingNames::Bus> buses = {{"Alpha Bus", a, {}}};
    ui::test::HeadlessUi ui;
    ui.shared().fonts.set_bold_path(bold);
    for (int i = 0; i < 2; ++i)
        ui.frame([&] {
            ImGui::Begin("picker");
            return_fx_targets(buses, std::nullopt, "", {});
            ImGui::End();
        });
    const std::string heading = "\xee\x8b\x9e Alpha Bus FX";
    const ImFont* strong = ui.shared().fonts.font(11, ui::FontFamily::Bold);
    const ImFont* regular = ui.shared().fonts.font(11);
    const auto width = [&](const ImFont* f) { return f->CalcTextSizeA(f->FontSize, 1e9f, 0, heading.c_str()).x; };
    // The two faces must differ measurably, or the nearest-width check below could not tell them
    // apart.
    ASSERT_GT(width(strong), width(regular) + 1);
    const auto* w = ui.window().widgets.find(heading);
    ASSERT_NE(w, nullptr);
    const float drawn = w->max.x - w->min.x;
    // Compares distances instead of asking for equality, which tolerates a small difference in the
    // widget's box. With widths of 80 and 74, a drawn 79 passes (1 against 5) and 76 fails (4
    // against 2).
    EXPECT_LT(std::fabs(drawn - width(strong)), std::fabs(drawn - width(regular)));
}

TEST(DeviceChainReturnTargets, TheArrowOpensASectionAndTheCaptionAsksForTheBus) {
    const std::vector<model::FxSlotData> b = {fx("Delay"), fx("Reverb")};
    const std::vector<RoutingNames::Bus> buses = {{"", {}, {}}, {"B", b, {}}};
    ui::test::HeadlessUi ui;
    std::vector<std::pair<std::uint64_t, std::uint64_t>> opened;
    const auto body = [&] {
        // Emptied on each draw, so the list holds the sections open in the latest frame and does
        // not pile up over frames.
        opened.clear();
        ImGui::Begin("picker");
        return_fx_targets(buses, std::nullopt, "", [&](std::uint64_t b, std::uint64_t s, const model::FxSlotData&,
                                                      const std::string&) { opened.emplace_back(b, s); });
        ImGui::End();
    };
    ui.frame(body);
    // The arrow's id carries bus and slot from zero, so this is Reverb in B, while the caption
    // clicked later, R2 and 1, is Delay in the same bus.
    ASSERT_TRUE(ui.click("mod_rfx_1_1", body));
    ui.frame(body);
    EXPECT_EQ(opened, (Listed{{1, 1}}));
    std::optional<std::uint64_t> asked;
    ui.frame([&] { asked = take_return_chain_request(); });
    EXPECT_FALSE(asked) << "opening the section leaves the device chain where it is";

    ASSERT_TRUE(ui.click("[R2\u00b71] Delay", body));
    ui.frame([&] { asked = take_return_chain_request(); });
    // The request holds the bus's index from zero, though the caption reads R2.
    EXPECT_EQ(asked, 1u);
    ui.frame(body);
    EXPECT_EQ(opened, (Listed{{1, 1}})) << "the caption opens nothing";
    ui.frame([&] { asked = take_return_chain_request(); });
    EXPECT_FALSE(asked) << "the request is taken once";
}

}  // namespace
}  // namespace plix::device_chain
