// A row of the sequenced effect edited in its parameter window plays what the same effect edited
// in a track chain plays: both panels' commands go through the engine's command processor on its
// test back end, and the row's effect and the chain's render the same samples. Covered: a granular
// row (no table values), a delay row as a project brings it (five stored values, edited past
// them) and an EQ row given a fourth band.

#include "../../../engine/tests/commands/command_rig.hpp"
#include "fx_fixture.hpp"

#include "builtin_fx/factory.hpp"
#include "builtin_fx/sequenced_fx.hpp"

#include <imgui.h>

#include <random>

namespace plix::devices::fx::test {
namespace {

using Tag = model::FxKind;

std::vector<float> render(nodes::EffectNode& fx) {
    std::mt19937 rng(11);
    std::uniform_real_distribution<float> noise(-0.5f, 0.5f);
    std::vector<float> out;
    std::vector<float> block(2 * 256);
    for (int b = 0; b < 64; ++b) {
        for (auto& v : block) v = b < 24 ? noise(rng) : 0.0f;
        fx.process(block, 256, 48000.0f);
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

// Presses the last widget logged as `label` and moves the pointer up by `up` points.
void drag_last(HeadlessUi& ui, const std::function<void()>& body, const std::string& label, float up) {
    for (int i = 0; i < 30; ++i) ui.frame(body);  // no double click between drags
    const ui::WidgetRecord* w = nullptr;
    for (const auto& r : ui.window().widgets.last_frame())
        if (r.label == label) w = &r;
    ASSERT_NE(w, nullptr) << label;
    const ImVec2 c = w->center();
    ui.move_pointer(c);
    ui.frame(body);
    ui.press(true);
    ui.frame(body);
    ui.move_pointer(ImVec2(c.x, c.y - up));
    ui.frame(body);
    ui.press(false);
    ui.frame(body);
}

TEST(SequencedPanelRowIdentity, ARowEditedInItsWindowPlaysLikeTheSameEffectInAChain) {
    const struct {
        const char* menu;  // the add-row entry; none: a row as a project brings it
        const char* name;
        Tag tag;
        void (*panel)(FxPanelArgs&);
        std::vector<float> stored;
        const char* click;  // pressed in both panels before the drags
        std::vector<std::pair<const char*, float>> drags;
    } cases[] = {
        {"[FX] Granular Clouds", "Granular Clouds", Tag::GranularClouds, clouds_panel, {}, nullptr,
         {{"Size", 20}, {"Fdbk", 25}, {"Wet", -15}}},
        {nullptr, "Delay", Tag::Delay, delay_panel, {375, 0.3f, 0.3f, 0, 8000}, "Multi-Tap", {{"Lvl", 20}, {"Time", -15}}},
        {"[FX] EQ", "EQ", Tag::Eq, eq_panel, {}, "+", {{"Gain", 25}, {"Q", 15}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        plix::test::CommandRig engine;
        engine.add_track(std::make_unique<plix::test::RecordingInstrument>());
        auto& chain = engine.bus().track_fx_chains[0].effects;
        chain.push_back(std::make_unique<builtin_fx::SequencedFx>());
        chain.push_back(builtin_fx::create(builtin_fx::FxKind{c.tag}, 48000.0f));
        auto* seq = chain[0]->as<builtin_fx::SequencedFxEditor>();
        ASSERT_NE(seq, nullptr);
        const commands::EffectChainTarget track0{commands::EffectChainTarget::Kind::Track, 0};
        const auto deliver = [&](RecordingChannel& ch) {
            for (auto& sent : ch.sent()) engine.apply(std::move(sent));
        };

        HeadlessUi ui(ImVec2(1200, 1000));
        PanelRig grid("Sequenced FX");
        grid.target = track_target(0);
        grid.slot_index = 0;
        grid.slot.sequenced_grid = model::SequencedFxGridData{16, 0.25, {}};
        const std::function<void()> page = [&] {
            in_window([&] {
                auto a = grid.args();
                sequenced_fx_panel(a);
            }, ImVec2(1200, 200));
            // The row's window below the grid, large enough for the whole panel.
            ImGui::SetWindowPos("###seq_fx_row_params_0_0_0_0", ImVec2(0, 220));
            ImGui::SetWindowSize("###seq_fx_row_params_0_0_0_0", ImVec2(1200, 760));
        };
        if (c.menu) {
            ASSERT_TRUE(click(ui, page, "+ Add Row"));
            ui.frame(page);
            ASSERT_TRUE(click(ui, page, c.menu));
        } else {
            // As project loading sends a stored row.
            model::SequencedFxRowData row;
            row.row_kind = "audio";
            row.fx_type_str = c.name;
            row.base_values = c.stored;
            row.grid.resize(16);
            grid.slot.sequenced_grid->rows.push_back(row);
            auto fx = builtin_fx::create(builtin_fx::FxKind{c.tag}, 48000.0f);
            fx->load_state({builtin_fx::FxKind{c.tag}, c.stored, false});
            engine.apply(cmd::AddSequencedFxRow{track0, c.name, c.stored, 0, std::move(fx)});
        }
        ASSERT_EQ(grid.slot.sequenced_grid->rows.size(), 1u);
        ASSERT_TRUE(click(ui, page, "seq_cell_0_0"));
        deliver(grid.ch);

        // The chain's slot starts from the row's list.
        PanelRig slot(c.name, grid.slot.sequenced_grid->rows[0].base_values);
        slot.target = track_target(0);
        slot.slot_index = 1;
        engine.apply(cmd::LoadTrackEffectState{{builtin_fx::FxKind{c.tag}, slot.slot.values, false}, 0, 1});
        const auto chain_body = slot.body(c.panel, ImVec2(1200, 760));

        ASSERT_TRUE(click(ui, page, "seq_row_header_0"));
        for (int i = 0; i < 3; ++i) ui.frame(page);
        if (c.click) {
            ASSERT_TRUE(click(ui, page, c.click));
            ASSERT_TRUE(click(ui, chain_body, c.click));
        }
        for (const auto& [label, up] : c.drags) {
            drag_last(ui, page, label, up);
            drag_last(ui, chain_body, label, up);
        }
        for (int i = 0; i < 3; ++i) ui.frame(page);
        deliver(grid.ch);
        deliver(slot.ch);

        const auto& row = grid.slot.sequenced_grid->rows[0];
        EXPECT_EQ(row.base_values, slot.slot.values) << "the two panels hold the same list";
        ASSERT_EQ(seq->grid().rows.size(), 1u);
        EXPECT_EQ(seq->grid().rows[0].base_values, row.base_values) << "the engine's row holds the panel's list";
        ASSERT_EQ(seq->row_effects().size(), 1u);
        EXPECT_EQ(seq->row_effects()[0]->get_state().values, chain[1]->get_state().values);

        chain[0]->set_transport(true, 0.0, 120.0);
        const auto a = render(*chain[0]), b = render(*chain[1]);
        std::size_t differing = 0;
        for (std::size_t i = 0; i < a.size(); ++i) differing += a[i] != b[i] ? 1 : 0;
        EXPECT_EQ(differing, 0u) << "the row plays differently from the chain's effect";
    }
}

}  // namespace
}  // namespace plix::devices::fx::test
