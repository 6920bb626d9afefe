// The drum synthesizer page's controls: voice parameter ids, the equal-width row, the option
// chosen for a stored value, and the plain option drop-down.

#include "../ui/headless_ui.hpp"

#include "commands/engine_command.hpp"
#include "devices/drum_cells.hpp"

#include <gtest/gtest.h>

#include <map>

namespace plix::devices {
namespace {

// The widget kit these controls are built of.
using namespace plix::ui;

namespace cmd = commands::cmd;

// Holds what a drum control works on: the stored overrides, an empty descriptor list and both ends
// of a command channel. A test draws the control through in_window, then checks what landed in
// overrides and what sent() returns.
struct Rig {
    ui::test::HeadlessUi ui{ImVec2(800, 600)};
    std::map<std::uint32_t, float> overrides;
    std::vector<InstrumentParamDescriptor> descriptors;
    commands::CommandSender tx;
    commands::CommandReceiver rx;
    Rig() {
        auto [t, r] = rt::unbounded<commands::EngineCommand>();
        tx = std::move(t);
        rx = std::move(r);
    }
    // The returned closure copies f but reaches the Rig through this, so it must not outlive the
    // Rig. The context is built anew in each frame; edits last between frames because they land in
    // the Rig's overrides.
    std::function<void()> in_window(const std::function<void(InstrumentParamContext&)>& f) {
        return [this, f] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(800, 600));
            ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
            InstrumentParamContext owner{overrides, descriptors, tx, 4, {}};
            f(owner);
            ImGui::End();
        };
    }
    // Empties the queue, so a later call returns only what was sent since this one.
    std::vector<commands::EngineCommand> sent() {
        std::vector<commands::EngineCommand> out;
        while (auto c = rx.try_recv()) out.push_back(std::move(*c));
        return out;
    }
};

TEST(DeviceChainDrumCells, VoiceIdsAndEqualWidths) {
    // The id is voice times 1000 plus parameter, with the parameter as first argument: 3 * 1000 +
    // 17 = 3017. Voice 0 leaves the bare parameter number.
    EXPECT_EQ(zirkan_param_id(17, 3), 3017u);
    EXPECT_EQ(zirkan_param_id(5, 0), 5u);
    EXPECT_EQ(zirkan_param_id(5, 7), 7005u);
    // Four cells of 47 take 188 of the 200, which leaves 4 for each of the three gaps. Ten cells
    // with such gaps would get (200 - 36) / 10 = 16.4, so the minimum of 20 applies.
    EXPECT_FLOAT_EQ(equal_cell_width(200, 4), 47);
    EXPECT_FLOAT_EQ(equal_cell_width(200, 10), 20) << "never below 20";
}

TEST(DeviceChainDrumCells, DropDownShowsTheStoredOptionAndSendsTheChoice) {
    static constexpr const char* options[] = {"Sine", "Tri", "Saw", "Square", "Noise"};
    const struct {
        float stored;
        const char* shown;
    } cases[] = {{2.7f, "Saw"}, {-1, "Sine"}, {99, "Noise"}};
    // A stored value is cut to a whole index, not rounded: 2.7 gives 2, "Saw". Values outside the
    // list go to its nearest end, so -1 shows the first option and 99 the last.
    for (const auto& c : cases) {
        Rig rig;
        rig.overrides[zirkan_param_id(2, 3)] = c.stored;
        // The drop-down takes the voice before the parameter, the reverse of zirkan_param_id:
        // voice 3 and parameter 2 here match zirkan_param_id(2, 3) above.
        const auto body = rig.in_window([](InstrumentParamContext& o) { param_dropdown_zirkan(o, 3, 2, options, 80); });
        rig.ui.frame(body);
        rig.ui.frame(body);
        EXPECT_NE(rig.ui.window().widgets.find(c.shown), nullptr) << c.stored;
    }
    // No override and no descriptor: 0, the first option; a choice is stored and sent.
    Rig rig;
    const auto body = rig.in_window([](InstrumentParamContext& o) { param_dropdown_zirkan(o, 7, 1, options, 80); });
    rig.ui.frame(body);
    // The closed control is found by the option it shows. Clicking it opens the list, and the
    // frame after that draws the entries before one is clicked.
    ASSERT_TRUE(rig.ui.click("Sine", body));
    rig.ui.frame(body);
    ASSERT_TRUE(rig.ui.click("Square", body));
    // Voice 7, parameter 1 gives id 7001, and "Square" is stored as its index, 3.
    EXPECT_FLOAT_EQ(rig.overrides.at(7001), 3.0f);
    // Without this flag the loop would also pass when no parameter command was sent.
    bool found = false;
    for (auto& c : rig.sent())
        if (auto* p = c.get_if<cmd::SetInstrumentParam>()) {
            found = true;
            EXPECT_EQ(p->param_id, 7001u);
            EXPECT_FLOAT_EQ(p->value, 3.0f);
        }
    EXPECT_TRUE(found);
}

TEST(DeviceChainDrumCells, OptionDropDownEditsOnlyItsIndex) {
    static constexpr const char* options[] = {"1/4", "1/8", "1/16"};
    Rig rig;
    std::uint64_t selected = 5;
    bool picked = false;
    const auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(800, 600));
        ImGui::Begin("page", nullptr, ImGuiWindowFlags_NoDecoration);
        // The body runs in several frames, so a pick in one of them is kept. The call must stand
        // left of ||, or the control would no longer be drawn once picked is true.
        picked = option_dropdown("Division", selected, options, 80) || picked;
        ImGui::End();
    };
    rig.ui.frame(body);
    ASSERT_TRUE(rig.ui.click("?", body)) << "an index beyond the list shows ?";
    rig.ui.frame(body);
    ASSERT_TRUE(rig.ui.click("1/8", body));
    EXPECT_EQ(selected, 1u);
    EXPECT_TRUE(picked);
    EXPECT_TRUE(rig.sent().empty());
}

TEST(DeviceChainDrumCells, VoiceKnobCellSendsItsVoicesId) {
    Rig rig;
    // Static storage lets the lambda below use the specs without capturing them.
    static const VoiceKnobSpec specs[] = {{"Rate", 17, false, 0.01f, 20}, {"Decay", 18, false, 0, 1}};
    const auto body = rig.in_window([](InstrumentParamContext& o) { equal_width_cells(o, 3, specs, 36); });
    rig.ui.frame(body);
    rig.ui.frame(body);
    const auto* rate = rig.ui.window().widgets.find("voice_cell_Rate");
    const auto* decay = rig.ui.window().widgets.find("voice_cell_Decay");
    ASSERT_NE(rate, nullptr);
    ASSERT_NE(decay, nullptr);
    EXPECT_NEAR(rate->max.x - rate->min.x, decay->max.x - decay->min.x, 0.5f);
    EXPECT_GT(rate->max.x - rate->min.x, 300) << "two cells share the row";
    // Drag the first knob up: the change goes to voice 3's parameter 17.
    const ImVec2 c(rate->center().x, rate->min.y + 20);
    // Each pointer or button change gets a frame of its own, so the knob sees hover, press, drag
    // and release in turn.
    rig.ui.move_pointer(c);
    rig.ui.frame(body);
    rig.ui.press(true);
    rig.ui.frame(body);
    // Screen y grows downwards, so subtracting 30 drags up.
    rig.ui.move_pointer(ImVec2(c.x, c.y - 30));
    rig.ui.frame(body);
    rig.ui.press(false);
    rig.ui.frame(body);
    ASSERT_TRUE(rig.overrides.count(3017));
    bool sent = false;
    for (auto& cmdv : rig.sent())
        if (auto* p = cmdv.get_if<cmd::SetInstrumentParam>()) sent = sent || p->param_id == 3017u;
    EXPECT_TRUE(sent);
}

}  // namespace
}  // namespace plix::devices
