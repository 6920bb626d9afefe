// Effect settings made in their panels survive a save and a reopen: the slot as the project file
// stores it, read back and built the way project loading builds it, plays sample for sample what
// the effect that took the panel's commands plays, and reports the same values.

#include "fx_fixture.hpp"

#include "builtin_fx/factory.hpp"
#include "json/record.hpp"
#include "model/fx_slots.hpp"
#include "project_convert/effect_slots.hpp"

#include <cmath>
#include <random>

namespace plix::devices::fx::test {
namespace {

builtin_fx::FxKind kind_of(const std::string& name) {
    return builtin_fx::FxKind{builtin_fx::factory_kind_named(name).value_or(model::FxKind::Eq)};
}

// The engine's handling of what the panel sent: one saved value, or the whole list.
void apply(nodes::EffectNode& fx, const commands::EngineCommand& c) {
    if (const auto* p = c.get_if<cmd::SetTrackEffectParam>()) fx.set_value(p->param, p->value);
    if (const auto* s = c.get_if<cmd::LoadTrackEffectState>()) fx.load_state(s->state);
}

std::vector<float> render(nodes::EffectNode& fx) {
    std::mt19937 rng(7);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> out;
    std::vector<float> block(2 * 256);
    for (int b = 0; b < 96; ++b) {
        for (std::size_t i = 0; i < block.size(); ++i) block[i] = (b == 0 && i < 2) ? 1.0f : (b < 40 ? noise(rng) : 0.0f);
        fx.process(block, 256, 48000.0f);
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

TEST(CharacterPanelsReopen, EditedSlotsPlayTheSameAfterSaveAndReopen) {
    const struct {
        const char* name;
        void (*panel)(FxPanelArgs&);
        std::vector<std::pair<const char*, float>> drags;  // knob label, pointer move up
        const char* click;
    } cases[] = {
        {"Reverb", [](FxPanelArgs& a) { reverb_panel(a); }, {{"Mix", 20}, {"Size", -15}, {"PreDly", 25}, {"Damp", 10}}, "Freeze"},
        {"Saturator", saturator_panel, {{"Drive", 30}, {"Mix", -20}, {"Out", -10}}, nullptr},
        {"Delay", delay_panel, {{"Time", -20}, {"Fdbk", 25}, {"Mix", 15}}, "BBD Analog"},
        // Values saved beside the automation table, or in another order than it.
        {"Chorus", chorus_panel, {{"Fdbk", 25}, {"Rate", 10}}, nullptr},
        {"Phaser", phaser_panel, {{"Min", 20}, {"Max", -20}, {"Stages", 10}}, nullptr},
        {"MultibandDynamics", multiband_panel, {{"Lo/Mid", 20}, {"Mid/Hi", -15}, {"Knee", 10}, {"Atk", 15}, {"Mkup", 10}}, "RMS"},
    };
    for (const auto& c : cases) {
        HeadlessUi ui;
        PanelRig rig(c.name, new_effect_values(c.name));
        rig.slot_index = 0;
        auto live = builtin_fx::create(kind_of(c.name), 48000.0f);
        ASSERT_NE(live, nullptr) << c.name;
        live->load_state({kind_of(c.name), rig.slot.values, false});
        const auto before = rig.slot.values;
        const auto body = rig.body(c.panel);
        if (c.click) ASSERT_TRUE(click(ui, body, c.click)) << c.name;
        for (const auto& [label, up] : c.drags) {
            for (int i = 0; i < 30; ++i) ui.frame(body);  // no double click between drags
            drag(ui, body, label, ImVec2(0, -up));
        }
        ASSERT_NE(rig.slot.values, before) << c.name << ": the panel changed nothing";
        for (const auto& sent : rig.ch.sent()) apply(*live, sent);

        // Saved as the project file stores a slot, read back, built as loading builds it.
        const std::string text = json::write(rig.slot, json::Layout::pretty);
        auto read = json::read<model::FxSlotData>(text);
        ASSERT_TRUE(read.ok()) << read.error();
        EXPECT_EQ(*read, rig.slot) << c.name;
        const auto records = project_convert::chain_records({*read});
        ASSERT_EQ(records.size(), 1u);
        auto reopened = builtin_fx::create(records[0].state.fx_type, 48000.0f);
        ASSERT_NE(reopened, nullptr);
        reopened->load_state(records[0].state);

        EXPECT_EQ(live->get_state().values, reopened->get_state().values) << c.name;
        const auto a = render(*live), b = render(*reopened);
        ASSERT_EQ(a.size(), b.size());
        std::size_t differing = 0;
        for (std::size_t i = 0; i < a.size(); ++i) differing += a[i] != b[i] ? 1 : 0;
        EXPECT_EQ(differing, 0u) << c.name << " plays differently after reopening";
    }
}

}  // namespace
}  // namespace plix::devices::fx::test
