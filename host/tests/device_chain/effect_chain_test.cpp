// The effect-chain view and its cards: reordering by the grip, removal, bypass by chain, the
// cards' colours and widths, and the values filled in before a body draws.

#include "chain_fixture.hpp"

#include "../support/answering_chooser.hpp"

#include "builtin_fx/factory.hpp"
#include "commands/engine_command.hpp"
#include "device_chain/effect_panels.hpp"
#include "devices/fx/panels.hpp"
#include "devices/fx_chain_view.hpp"
#include "model/effect_names.hpp"
#include "ui/icons.hpp"
#include "ui/painting.hpp"
#include "ui/widgets.hpp"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <chrono>
#include <map>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace plix::device_chain::test {
namespace {

namespace cmd = commands::cmd;
namespace fcv = devices::fx_chain_view;

std::vector<std::string> names(const std::vector<model::FxSlotData>& slots) {
    std::vector<std::string> out;
    for (const auto& s : slots) out.push_back(s.fx_type);
    return out;
}

// A card stands raised from the row: a light edge along its top and left, a dark one along its
// bottom and right, over its full size, whether the effect runs or is bypassed.
TEST_F(DeviceChainTest, EffectChainCardsStandRaisedWithABevelledEdge) {
    add_track("builtin://polysynth");
    auto& fx = app->document.state.tracks[0].data.fx_slots;
    fx = {slot("Chorus"), slot("Limiter")};
    fx[1].bypass = true;
    frame();
    frame();
    const ImU32 light = IM_COL32(255, 255, 255, 22), dark = IM_COL32(0, 0, 0, 130);
    for (const char* label : {"fx_card_0", "fx_card_1"}) {
        const auto* card = widget(label);
        ASSERT_NE(card, nullptr) << label;
        const ImVec2 mn = card->min, mx = card->max;
        const float w = mx.x - mn.x, h = mx.y - mn.y;
        const auto top = ui->ink(light, ImVec2(mn.x, mn.y - 1), ImVec2(mx.x, mn.y + 2));
        const auto bottom = ui->ink(dark, ImVec2(mn.x, mx.y - 2), ImVec2(mx.x, mx.y + 1));
        const auto left = ui->ink(light, ImVec2(mn.x - 1, mn.y), ImVec2(mn.x + 2, mx.y));
        const auto right = ui->ink(dark, ImVec2(mx.x - 2, mn.y), ImVec2(mx.x + 1, mx.y));
        ASSERT_TRUE(top.any && bottom.any && left.any && right.any) << label;
        EXPECT_GT(top.drawn_max.x - top.drawn_min.x, w - 2) << label;
        EXPECT_GT(bottom.drawn_max.x - bottom.drawn_min.x, w - 2) << label;
        EXPECT_GT(left.drawn_max.y - left.drawn_min.y, h - 2) << label;
        EXPECT_GT(right.drawn_max.y - right.drawn_min.y, h - 2) << label;
    }
}

// The grip is the panels' own: six grey dots in two columns, centred in it.
TEST_F(DeviceChainTest, EffectChainGripShowsThePanelsGripDots) {
    add_track("builtin://polysynth");
    app->document.state.tracks[0].data.fx_slots = {slot("Chorus")};
    frame();
    frame();
    const auto* grip = widget("fx_grip_0");
    ASSERT_NE(grip, nullptr);
    const ImVec2 c = grip->center();
    const auto dots = ui->ink(IM_COL32(0x8c, 0x8c, 0x8c, 255), grip->min, grip->max);
    ASSERT_TRUE(dots.any);
    EXPECT_NEAR(dots.drawn_min.x, c.x - 3.25f, 0.3f);
    EXPECT_NEAR(dots.drawn_max.x, c.x + 3.25f, 0.3f);
    EXPECT_NEAR(dots.drawn_min.y, c.y - 5.5f, 0.3f);
    EXPECT_NEAR(dots.drawn_max.y, c.y + 5.5f, 0.3f);
}

TEST_F(DeviceChainTest, EffectChainAGripHeldStillBeforeItMovesDragsAllTheSame) {
    add_track("builtin://polysynth");
    auto& fx = app->document.state.tracks[0].data.fx_slots;
    fx = {slot("Chorus"), slot("Limiter"), slot("Saturator")};
    frame();
    frame();
    sent();
    const auto* grip = widget("fx_grip_1");
    ASSERT_NE(grip, nullptr);
    ImVec2 p = grip->center();
    ui->move_pointer(p);
    frame();
    ui->press(true);
    // A hand holds the grip a moment before it moves.
    for (int i = 0; i < 8; ++i) frame();
    p.x += 20;
    ui->move_pointer(p);
    frame();
    frame();
    const auto* card = widget("fx_card_0");
    ASSERT_NE(card, nullptr);
    ui->move_pointer(card->center());
    frame();
    frame();
    ui->press(false);
    frame();
    EXPECT_EQ(names(fx), (std::vector<std::string>{"Limiter", "Chorus", "Saturator"}));
    EXPECT_EQ(count_of<cmd::MoveTrackEffect>(sent()), 1u);
}

TEST_F(DeviceChainTest, EffectChainDragOfTheFirstCardOntoTheThirdReordersOnce) {
    add_track("builtin://polysynth");
    auto& fx = app->document.state.tracks[0].data.fx_slots;
    fx = {slot("Chorus"), slot("Limiter"), slot("Saturator")};
    // A modulator drives the Chorus.
    model::LiveModTarget chorus;
    chorus.kind = model::LiveModTarget::Kind::FxParam;
    chorus.slot_index = 0;
    model::LiveModulator lfo;
    lfo.id = Uuid::new_v4();
    lfo.routings = {{chorus, 0.5f, true}};
    app->document.state.tracks[0].modulators = {lfo};
    frame();
    frame();
    sent();
    const auto* grip = widget("fx_grip_0");
    ASSERT_NE(grip, nullptr);
    ImVec2 p = grip->center();
    ui->move_pointer(p);
    frame();
    ui->press(true);
    frame();
    // Past the drag threshold: the card's place shows the placeholder.
    p.x += 20;
    ui->move_pointer(p);
    frame();
    frame();
    EXPECT_NE(widget("..."), nullptr);
    EXPECT_EQ(widget("fx_card_0"), nullptr);
    // Over the middle card, then the last, then away from every card.
    for (const char* over : {"fx_card_1", "fx_card_2"}) {
        const auto* card = widget(over);
        ASSERT_NE(card, nullptr) << over;
        ui->move_pointer(card->center());
        frame();
        frame();
    }
    ui->move_pointer(ImVec2(1500, 650));
    frame();
    ui->press(false);
    frame();
    EXPECT_EQ(names(fx), (std::vector<std::string>{"Limiter", "Saturator", "Chorus"}));
    const auto cmds = sent();
    ASSERT_EQ(count_of<cmd::MoveTrackEffect>(cmds), 1u);
    for (auto& c : const_cast<std::vector<commands::EngineCommand>&>(cmds))
        if (auto* m = c.get_if<cmd::MoveTrackEffect>()) {
            EXPECT_EQ(m->from, 0u);
            EXPECT_EQ(m->to, 2u);
        }
    // The routing follows the Chorus at once, as the engine's chain moved it, and nothing is left
    // for the frame to move again.
    EXPECT_EQ(app->document.state.tracks[0].modulators.at(0).routings.at(0).target.slot_index, 2u);
    EXPECT_TRUE(chain_edits().empty());
    EXPECT_TRUE(app->document.state.project_dirty);
    // Drag state cleared: the next frames change nothing.
    frame();
    frame();
    EXPECT_EQ(count_of<cmd::MoveTrackEffect>(sent()), 0u);
}

TEST_F(DeviceChainTest, EffectChainReleaseWithoutATargetChangesNothing) {
    add_track("builtin://polysynth");
    auto& fx = app->document.state.tracks[0].data.fx_slots;
    fx = {slot("Chorus"), slot("Limiter")};
    frame();
    frame();
    sent();
    ImVec2 p = widget("fx_grip_1")->center();
    ui->move_pointer(p);
    frame();
    ui->press(true);
    frame();
    p.y += 30;
    ui->move_pointer(p);
    frame();
    ui->press(false);
    frame();
    EXPECT_EQ(names(fx), (std::vector<std::string>{"Chorus", "Limiter"}));
    EXPECT_EQ(count_of<cmd::MoveTrackEffect>(sent()), 0u);
    EXPECT_FALSE(fcv::device_card_drag_state("track_fx").source);
}

TEST_F(DeviceChainTest, EffectChainBypassAndRemoveOnAReturnBus) {
    add_track();
    app->document.state.return_buses.resize(1);
    auto& fx = app->document.state.return_buses[0].fx;
    fx = {slot("Delay"), slot("Reverb")};
    // The master's modulator drives the Reverb.
    model::LiveModTarget reverb;
    reverb.kind = model::LiveModTarget::Kind::ReturnFxParam;
    reverb.return_index = 0;
    reverb.slot_index = 1;
    model::LiveModulator lfo;
    lfo.id = Uuid::new_v4();
    lfo.routings = {{reverb, 0.5f, true}};
    app->document.state.master_modulators = {lfo};
    app->view.panels.device_focus = 1;
    frame();
    frame();
    sent();
    ASSERT_TRUE(click("fx_bypass_1"));
    EXPECT_TRUE(fx[1].bypass);
    ASSERT_TRUE(click("fx_bypass_1"));
    EXPECT_FALSE(fx[1].bypass);
    std::vector<bool> enabled;
    for (auto& c : sent())
        if (auto* b = c.get_if<cmd::SetReturnBusEffectEnabled>()) {
            EXPECT_EQ(b->return_bus, 0u);
            EXPECT_EQ(b->slot, 1u);
            enabled.push_back(b->enabled);
        }
    EXPECT_EQ(enabled, (std::vector<bool>{false, true})) << "bypassed, then enabled again";

    ASSERT_TRUE(click("fx_remove_0"));
    EXPECT_EQ(names(fx), (std::vector<std::string>{"Reverb"}));
    EXPECT_EQ(app->document.state.master_modulators.at(0).routings.at(0).target.slot_index, 0u) << "the routing follows the Reverb";
    ASSERT_TRUE(click("fx_remove_0"));
    frame();
    EXPECT_NE(widget("No FX loaded on this return bus. Use '+ Add FX' above."), nullptr);
    std::vector<std::uint64_t> removed;
    for (auto& c : sent())
        if (auto* r = c.get_if<cmd::RemoveReturnBusEffect>()) removed.push_back(r->slot);
    EXPECT_EQ(removed, (std::vector<std::uint64_t>{0, 0}));
    EXPECT_TRUE(app->document.state.master_modulators.at(0).routings.empty()) << "the routing goes with the Reverb";
    EXPECT_TRUE(chain_edits().empty()) << "nothing is left for the frame to renumber again";
}

TEST_F(DeviceChainTest, EffectChainCardsStandInChainOrderAndUnknownOnesKeepTheirHeader) {
    add_track("builtin://polysynth");
    app->document.state.tracks[0].data.fx_slots = {slot("EQ"), slot("Mystery"), slot("Chorus")};
    app->document.state.tracks[0].data.fx_slots[1].plugin_path = "builtin://mystery";
    frame();
    frame();
    const auto* a = widget("fx_card_0");
    const auto* b = widget("fx_card_1");
    const auto* c = widget("fx_card_2");
    ASSERT_TRUE(a && b && c);
    EXPECT_LT(a->max.x, b->min.x);
    EXPECT_LT(b->max.x, c->min.x);
    EXPECT_FLOAT_EQ(a->max.x - a->min.x, 620.0f);
    EXPECT_NE(widget("Unknown FX type"), nullptr);
    EXPECT_NE(widget("fx_bypass_1"), nullptr);
}

// What the card of the chain's only slot drew: its width and the labels of its widgets in order,
// the slot's own name left out (the header shows it as written).
std::pair<float, std::vector<std::string>> card_contents(const ui::WidgetLog& log, const std::string& fx_type) {
    const ui::WidgetRecord* card = log.find("fx_card_0");
    if (!card) return {};
    std::vector<std::string> labels;
    for (const auto& w : log.last_frame())
        if (w.label != fx_type && w.label != "fx_card_0" && w.min.x >= card->min.x && w.max.x <= card->max.x &&
            w.min.y >= card->min.y && w.max.y <= card->max.y)
            labels.push_back(w.label);
    return {card->max.x - card->min.x, labels};
}

TEST_F(DeviceChainTest, EverySpellingOfABuiltInEffectShowsTheSamePanelAsItsDisplayName) {
    add_track("builtin://polysynth");
    auto draw = [&](const std::string& fx_type) {
        app->document.state.tracks[0].data.fx_slots = {slot(fx_type)};
        frame();
        frame();
        return card_contents(ui->window().widgets, fx_type);
    };
    // The spellings projects and the engine's factory use, the names of the issue among them.
    for (const char* name : {"Eq", "Gate", "ModalResonator", "GranularClouds", "TransientShaper", "SequencedFx"})
        EXPECT_GE(builtin_fx::kind_from_name(name), 0) << name << " is a name the factory builds from";
    for (const auto& n : model::fx_kind_names()) {
        SCOPED_TRACE(std::string(n.name));
        const std::string shown(builtin_fx::display_name(builtin_fx::FxKind{n.kind}));
        const auto reference = draw(shown);
        ASSERT_EQ(widget("Unknown FX type"), nullptr) << shown;
        const auto spelled = draw(std::string(n.name));
        EXPECT_EQ(widget("Unknown FX type"), nullptr) << "the panel has its controls";
        EXPECT_EQ(spelled, reference);
    }
}

TEST(EffectChainCards, ColoursWidthsAndFilledValues) {
    EXPECT_EQ(fcv::card_hue(""), 61u);
    // Hue 61 lies in the second sixth: (X, C, 0).
    const ImU32 c = fcv::card_colour("");
    const float X = 0.392f * (1.0f - std::fabs(std::fmod(61.0f / 60.0f, 2.0f) - 1.0f));
    EXPECT_EQ(c, IM_COL32(std::lround((X + 0.084f) * 255), std::lround((0.392f + 0.084f) * 255), 21, 255));
    EXPECT_NE(fcv::card_colour("Delay"), fcv::card_colour("Reverb"));

    model::FxSlotData script = slot("Anything");
    script.plugin_path = "/s/x.plfx";
    const std::vector<std::pair<model::FxSlotData, float>> widths = {
        {slot("EQ"), 620},   {slot("MultibandDynamics"), 620}, {slot("Sequenced FX"), 760}, {slot("Noise Gate"), 640},
        {slot("Delay"), 320}, {slot("Convolution Reverb"), 320}, {slot("Chorus"), 220},     {script, 220}};
    for (const auto& [slot, w] : widths) EXPECT_EQ(fcv::card_width(slot), w) << slot.fx_type;

    model::FxSlotData gate = slot("Noise Gate", {1, 2, 3});
    fcv::fill_missing_values(gate);
    ASSERT_EQ(gate.values.size(), 16u);
    EXPECT_EQ(gate.values[0], 1);
    EXPECT_EQ(gate.values[2], 3);
    EXPECT_EQ(gate.values[3], 50);
    EXPECT_EQ(gate.values[11], 20000);

    model::FxSlotData shaper = slot("Transient Shaper", std::vector<float>(8, 0.0f));
    fcv::fill_missing_values(shaper);
    EXPECT_EQ(shaper.values, std::vector<float>(8, 0.0f)) << "eight values are kept as they are";
    shaper.values = {0.5f};
    fcv::fill_missing_values(shaper);
    EXPECT_EQ(shaper.values, (std::vector<float>{0.5f, 0, 5, 50, 50, 1, 0, 1}));

    model::FxSlotData seq = slot("Sequenced FX");
    fcv::fill_missing_values(seq);
    ASSERT_TRUE(seq.sequenced_grid);
    EXPECT_EQ(seq.sequenced_grid->step_count, 16u);

    EXPECT_EQ(fcv::chain_id_prefix({devices::fx::FxTarget::Kind::ReturnBus, 3}), "return_fx_3");
    EXPECT_EQ(fcv::chain_id_prefix({devices::fx::FxTarget::Kind::Master, 0}), "master_fx");
}

}  // namespace
}  // namespace plix::device_chain::test

namespace plix::device_chain::test {
namespace {

TEST_F(DeviceChainTest, EffectChainCardsOpenTheEffectsOwnPanelsAndOnlyTrackChainsOfferASidechain) {
    add_track();
    add_track();
    app->document.state.tracks[1].data.fx_slots = {slot("EQ"), slot("Filter"), slot("Compressor"), slot("Noise Gate"),
                                    slot("Limiter"), slot("MultibandDynamics")};
    app->document.state.selected_track = 1;
    frame();
    frame();
    for (const char* w : {"eq_plot", "filter_plot", "comp_graph", "gate_graph", "CEILING", "mb_display"})
        EXPECT_NE(widget(w), nullptr) << w;
    EXPECT_NE(widget("sc:Off"), nullptr) << "a track's compressor and gate";
    for (const auto& s : app->document.state.tracks[1].data.fx_slots)
        EXPECT_TRUE(s.values.empty()) << s.fx_type << ": the panel shows the effect's defaults without writing them";
    EXPECT_TRUE(fcv::lacks_values(slot("Limiter", {0, 0})));
    EXPECT_FALSE(fcv::lacks_values(slot("Limiter", {0, 0, 0}))) << "the limiter's own three values";
    const auto opened = sent();
    EXPECT_EQ(count_of<cmd::SetTrackEffectParam>(opened) + count_of<cmd::LoadTrackEffectState>(opened), 0u)
        << "opening the panels (and filling their lists) sends no value";

    app->document.state.master_fx = {slot("Compressor")};
    app->view.panels.device_focus = app->document.state.return_buses.size() + 1;
    frame();
    frame();
    ASSERT_NE(widget("comp_graph"), nullptr);
    EXPECT_EQ(widget("sc:Off"), nullptr) << "no sidechain on the master";
}

}  // namespace
}  // namespace plix::device_chain::test

namespace plix::device_chain::test {
namespace {

// The convolution page's Load button asks the native dialog for a file and installs what it
// decodes; a cancelled dialog changes nothing and the button stays usable.
TEST_F(DeviceChainTest, EffectChainConvolutionLoadButtonUsesTheFileDialog) {
    const auto path = std::filesystem::temp_directory_path() / "plix_chain_ir.wav";
    ASSERT_EQ(std::system(("sox -n -r 48000 -c 1 '" + path.string() + "' synth 0.05 sine 440 > /dev/null 2>&1").c_str()), 0);
    add_track("builtin://polysynth");
    auto& fx = app->document.state.tracks[0].data.fx_slots;
    fx = {slot("ConvolutionReverb", {0.5f, 1.0f})};
    std::optional<std::string> answer;
    int asked = 0;
    app->files.pick_audio_file = plix::test::answering_chooser([&] {
        ++asked;
        return answer;
    });
    frame();
    frame();
    sent();
    const std::string load = (ui::icons::text(ui::icons::folder_open) + "  Load IR\u2026");
    // The button stands inside its card, where it can be clicked.
    ASSERT_NE(widget(load), nullptr);
    EXPECT_LE(widget(load)->max.y, widget("fx_card_0")->max.y);
    EXPECT_LE(widget(load)->max.x, widget("fx_card_0")->max.x);
    ASSERT_TRUE(click(load));
    EXPECT_EQ(asked, 1);
    EXPECT_FALSE(fx[0].ir_path);
    answer = path.string();
    ASSERT_TRUE(click(load));
    EXPECT_EQ(asked, 2);
    bool installed = false;
    for (int i = 0; i < 300 && !installed; ++i) {
        frame();
        for (auto& c : sent())
            if (auto* ir = c.get_if<commands::cmd::SetEffectImpulseResponse>()) {
                installed = true;
                EXPECT_EQ(ir->slot, 0u);
                EXPECT_EQ(ir->impulse->size(), 2u * 2400u);
            }
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(installed);
    EXPECT_EQ(fx[0].ir_path, path.string());
    EXPECT_TRUE(app->document.state.project_dirty);
}

// An instrument page that draws at its own zoom leaves it behind in UI memory: a return bus's or
// the master's chain shown after it still draws its cards at their own size.
TEST_F(DeviceChainTest, BusChainsDrawTheirCardsUnzoomedAfterAZoomedPage) {
    add_track();
    app->document.state.master_fx = {slot("Chorus")};
    app->view.panels.device_focus = 1;
    const auto sizes = [this](float zoom_left_behind) {
        const auto zoomed = [this, zoom_left_behind] {
            ui::set_panel_zoom(zoom_left_behind);
            body()();
        };
        ui->frame(zoomed);
        ui->frame(zoomed);
        std::map<std::string, ImVec2> out;
        for (const auto& w : ui->window().widgets.last_frame()) out[w.label] = ImVec2(w.max.x - w.min.x, w.max.y - w.min.y);
        return out;
    };
    const auto plain = sizes(1.0f);
    ASSERT_NE(widget("fx_card_0"), nullptr);
    const auto after_zoom = sizes(1.75f);
    std::size_t compared = 0;
    for (const auto& [label, size] : plain) {
        const auto it = after_zoom.find(label);
        if (it == after_zoom.end()) continue;
        ++compared;
        EXPECT_FLOAT_EQ(it->second.x, size.x) << label;
        EXPECT_FLOAT_EQ(it->second.y, size.y) << label;
    }
    EXPECT_GT(compared, 3u);
}

}  // namespace
}  // namespace plix::device_chain::test

namespace plix::device_chain::test {
namespace {

// A panel drawn at a zoom draws its effect cards at that zoom: the frame and its outline, the
// header's grip, status dot, name and buttons, the line under the header and where the body
// starts and how it spaces its items all grow by the same factor.
TEST(EffectChainCards, EverySizeOfTheCardFollowsThePanelZoom) {
    ui::test::HeadlessUi ui(ImVec2(1600, 800));
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    std::vector<model::FxSlotData> slots = {slot("Chorus")};
    const fcv::SlotDrawers drawers{[](std::uint64_t) { return false; },
                                   [](std::uint64_t) { return std::pair<bool, std::size_t>{false, 2}; },
                                   [](std::uint64_t) {}, [](std::uint64_t) {}};
    ImVec2 body_at, body_spacing;
    fcv::ChainContext ctx{{devices::fx::FxTarget::Kind::Master, 0}, tx, &drawers,
                          [&](std::uint64_t, model::FxSlotData&) {
                              body_at = ImGui::GetCursorScreenPos();
                              body_spacing = ImGui::GetStyle().ItemSpacing;
                          }};
    const ImU32 colour = fcv::card_colour("Chorus");
    const ImU32 outline = (colour & ~IM_COL32_A_MASK) | (170u << IM_COL32_A_SHIFT);
    const ImU32 glow = (colour & ~IM_COL32_A_MASK) | (26u << IM_COL32_A_SHIFT);
    const ImU32 line = IM_COL32(0x37, 0x3a, 0x41, 255);
    for (const float z : {1.0f, 1.5f}) {
        SCOPED_TRACE(z);
        const auto body = [&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1600, 800));
            ImGui::Begin("chain", nullptr, ImGuiWindowFlags_NoDecoration);
            ui::set_panel_zoom(z);
            fcv::chain_row(ctx, slots);
            ImGui::End();
        };
        ui.frame(body);
        ui.frame(body);
        const auto& log = ui.window().widgets;
        const auto* card = log.find("fx_card_0");
        const auto* grip = log.find("fx_grip_0");
        const auto* name = log.find("Chorus");
        const auto* remove = log.find("fx_remove_0");
        const auto* bypass = log.find("fx_bypass_0");
        const auto* drawer = log.find("fx_drawer_0");
        ASSERT_TRUE(card && grip && name && remove && bypass && drawer);
        const ImVec2 o = card->min;
        EXPECT_FLOAT_EQ(card->max.x - o.x, 220 * z);
        EXPECT_FLOAT_EQ(card->max.y - o.y, 264 * z);

        // The outline lies inside the frame, z wide.
        const auto top = ui.ink(outline, o, ImVec2(card->max.x, o.y + 3 * z));
        ASSERT_TRUE(top.any);
        EXPECT_NEAR(top.drawn_min.y, o.y, 0.05f);
        EXPECT_NEAR(top.drawn_max.y, o.y + z, 0.05f);

        // The header: grip, dot, name and the buttons at the right.
        EXPECT_FLOAT_EQ(grip->min.x, o.x + 4 * z);
        EXPECT_FLOAT_EQ(grip->min.y, o.y + 4 * z);
        EXPECT_FLOAT_EQ(grip->max.x - grip->min.x, 12 * z);
        EXPECT_FLOAT_EQ(grip->max.y - grip->min.y, 20 * z);
        const ImVec2 header_min(grip->max.x, o.y + 4 * z), header_max(name->min.x, o.y + 24 * z);
        const auto dot = ui.ink(colour, header_min, header_max);
        const auto halo = ui.ink(glow, header_min, header_max);
        ASSERT_TRUE(dot.any && halo.any);
        EXPECT_NEAR(dot.drawn_max.x - dot.drawn_min.x, 6 * z, 0.1f);
        EXPECT_NEAR(halo.drawn_max.x - halo.drawn_min.x, 10.8f * z, 0.1f);
        EXPECT_NEAR((dot.drawn_min.y + dot.drawn_max.y) / 2, o.y + 14 * z, 0.1f) << "centred in the header";
        EXPECT_FLOAT_EQ(name->max.y - name->min.y, ui.shared().fonts.font(10 * z)->FontSize);
        for (const auto& [button, size] : {std::pair{remove, 11.0f}, std::pair{bypass, 11.0f}, std::pair{drawer, 9.0f}})
            EXPECT_FLOAT_EQ(button->max.y - button->min.y, ui.shared().fonts.font(size * z)->FontSize + 2 * z)
                << button->label;
        EXPECT_NEAR(remove->max.x, card->max.x - 4 * z, 0.5f) << "the remove button ends at the header's right";
        EXPECT_LE(bypass->max.x, remove->min.x);
        EXPECT_LE(drawer->max.x, bypass->min.x);

        // The line one z under the header, z wide, across the content width; the body 2 z below it.
        const float line_y = o.y + 25 * z;
        const auto rule = ui.ink(line, ImVec2(o.x, line_y - 2 * z), ImVec2(card->max.x, line_y + 2 * z));
        ASSERT_TRUE(rule.any);
        EXPECT_NEAR(rule.drawn_min.x, o.x + 4 * z, 0.05f);
        EXPECT_NEAR(rule.drawn_max.x, card->max.x - 4 * z, 0.05f);
        EXPECT_NEAR(rule.drawn_max.y - rule.drawn_min.y, z, 0.05f);
        EXPECT_FLOAT_EQ(body_at.y, line_y + 2 * z);
        EXPECT_FLOAT_EQ(body_spacing.x, 3 * z);
        EXPECT_FLOAT_EQ(body_spacing.y, 2 * z);
    }
}

// An instrument page drawn at its own zoom leaves it behind; the track's effect chain after it
// still draws its cards at their own size.
float zoom_left_behind = 1.0f;
bool zoomed_editor(project::TrackState&, project::TrackView&, std::uint64_t, commands::CommandSender&,
                   const std::vector<nodes::InstrumentParameter>*, app::FileDialogs*, app::FilePicks*,
                   std::optional<std::uint64_t>, std::optional<zirkan::Pattern>*, const ui::TransportSnapshot&,
                   document::CurveSteps*, const document::EditInlet*) {
    ui::set_panel_zoom(zoom_left_behind);
    ui::label("zoomed page");
    return true;
}

TEST_F(DeviceChainTest, TrackChainsDrawTheirCardsUnzoomedAfterAZoomedInstrumentPage) {
    add_track("builtin://polysynth");
    app->document.state.tracks[0].data.fx_slots = {slot("Chorus")};
    const auto card_size = [&](float zoom) {
        zoom_left_behind = zoom;
        const auto draw = [this] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1600, 700));
            ImGui::Begin("bottom", nullptr, ImGuiWindowFlags_NoDecoration);
            device_chain_row(app::device_chain_context(*app), zoomed_editor);
            ImGui::End();
        };
        ui->frame(draw);
        ui->frame(draw);
        EXPECT_NE(widget("zoomed page"), nullptr);
        const auto* card = widget("fx_card_0");
        return card ? ImVec2(card->max.x - card->min.x, card->max.y - card->min.y) : ImVec2(0, 0);
    };
    const ImVec2 plain = card_size(1.0f);
    EXPECT_FLOAT_EQ(plain.x, 220);
    EXPECT_FLOAT_EQ(plain.y, 264);
    const ImVec2 after_zoom = card_size(1.5f);
    EXPECT_FLOAT_EQ(after_zoom.x, 220);
    EXPECT_FLOAT_EQ(after_zoom.y, 264);
}

}  // namespace
}  // namespace plix::device_chain::test

namespace plix::device_chain::test {
namespace {

// A sequenced effect of more rows than its card is tall scrolls them inside the card: the wheel
// over it brings the last row into the card, where it can be clicked.
TEST_F(DeviceChainTest, ASequencedEffectOfManyRowsScrollsThemInsideItsCard) {
    add_track("builtin://polysynth");
    auto& fx = app->document.state.tracks[0].data.fx_slots;
    fx = {slot("Sequenced FX")};
    model::SequencedFxGridData grid;
    grid.step_count = 16;
    grid.step_length_beats = 0.25;
    for (int i = 0; i < 14; ++i) {
        model::SequencedFxRowData row;
        row.fx_type_str = "Delay";
        grid.rows.push_back(row);
    }
    fx[0].sequenced_grid = grid;
    frame();
    frame();
    const auto* card = widget("fx_card_0");
    ASSERT_NE(card, nullptr);
    const float card_bottom = card->max.y;
    ASSERT_NE(widget("seq_row_header_13"), nullptr);
    ASSERT_GT(widget("seq_row_header_13")->min.y, card_bottom) << "the rows must overflow the card";
    ui->move_pointer(widget("seq_row_header_1")->center());
    frame();
    ImGuiIO& io = ImGui::GetIO();
    for (int i = 0; i < 40 && widget("seq_row_header_13")->max.y > card_bottom; ++i) {
        io.MouseWheel = -1;
        frame();
        frame();
    }
    EXPECT_LE(widget("seq_row_header_13")->max.y, card_bottom) << "the last row came into the card";
    EXPECT_FLOAT_EQ(widget("fx_card_0")->max.y, card_bottom) << "the card itself stays";
}

// A row window left open on a sequenced effect is that effect's: removed, the effect takes it
// along, and the sequenced effect behind, moving into its place, opens none of it (which would
// fill its row's short list and send it unasked).
TEST_F(DeviceChainTest, EffectChainTheEffectMovingIntoARemovedOnesPlaceInheritsNoRowWindow) {
    add_track("builtin://polysynth");
    auto& fx = app->document.state.tracks[0].data.fx_slots;
    const auto sequenced = [](std::vector<float> values) {
        model::FxSlotData s = slot("Sequenced FX");
        model::SequencedFxGridData grid;
        grid.step_count = 16;
        grid.step_length_beats = 0.25;
        model::SequencedFxRowData row;
        row.row_kind = "audio";
        row.fx_type_str = "Delay";
        row.base_values = std::move(values);
        row.grid.resize(16);
        grid.rows = {row};
        s.sequenced_grid = grid;
        return s;
    };
    // The first row's list whole, the second's as an older file brings it.
    fx = {sequenced(devices::fx::new_effect_values("Delay")), sequenced({375, 0.3f, 0.3f, 0, 8000})};
    // The row window off the cards.
    const auto page = [this] {
        body()();
        const std::string id = fmt::format("###seq_fx_row_params_{}_0_0_0", static_cast<int>(devices::fx::FxParamTarget::Tag::Track));
        ImGui::SetWindowPos(id.c_str(), ImVec2(1200.0f, 300.0f));
    };
    ui->frame(page);
    ui->frame(page);
    ASSERT_TRUE(ui->click("seq_row_header_0", page));
    ui->frame(page);
    sent();
    ASSERT_TRUE(ui->click("fx_remove_0", page));
    ASSERT_EQ(fx.size(), 1u);
    for (int i = 0; i < 3; ++i) ui->frame(page);
    for (const auto& c : sent()) EXPECT_EQ(c.get_if<cmd::SetSequencedFxRowValues>(), nullptr);
    EXPECT_EQ(fx[0].sequenced_grid->rows[0].base_values.size(), 5u);
}

}  // namespace
}  // namespace plix::device_chain::test

namespace plix::device_chain::test {
namespace {

// A plug-in's card body, its file name, the button that opens its own window and the note under
// it, grows with the panel's zoom as the card around it does.
TEST(EffectChainCards, APluginsBodyFollowsThePanelZoom) {
    ui::test::HeadlessUi ui(ImVec2(1600, 800));
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    std::vector<model::FxSlotData> slots = {slot("Thing")};
    slots[0].plugin_path = "/plugins/Thing.clap";
    const EffectPageInputs pages{{devices::fx::FxTarget::Kind::Master, 0}, tx};
    ImVec2 body_at;
    fcv::ChainContext ctx{{devices::fx::FxTarget::Kind::Master, 0}, tx, nullptr,
                          [&](std::uint64_t i, model::FxSlotData& s) {
                              body_at = ImGui::GetCursorScreenPos();
                              effect_card_body(pages, i, s);
                          }};
    const std::string show = ui::icons::text(ui::icons::gear) + " Show GUI";
    const std::string note = "External plugin (CLAP/VST3/LV2) \u2014 use native GUI for parameters";
    for (const float z : {1.0f, 1.5f}) {
        SCOPED_TRACE(z);
        const auto body = [&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(1600, 800));
            ImGui::Begin("chain", nullptr, ImGuiWindowFlags_NoDecoration);
            ui::set_panel_zoom(z);
            fcv::chain_row(ctx, slots);
            ImGui::End();
        };
        ui.frame(body);
        ui.frame(body);
        const auto& log = ui.window().widgets;
        const auto* name = log.find("Thing.clap");
        const auto* button = log.find(show);
        const auto* text = log.find(note);
        ASSERT_TRUE(name && button && text);
        const float gap = 2 * z;  // the body's item spacing
        // The layout puts each item on a whole point.
        EXPECT_NEAR(name->min.y, body_at.y + 4 * z + gap, 1.0f);
        EXPECT_FLOAT_EQ(name->max.y - name->min.y, ui.shared().fonts.font(10 * z)->FontSize);
        EXPECT_NEAR(button->min.y, name->max.y + gap + 8 * z + gap, 1.0f);
        EXPECT_FLOAT_EQ(button->max.x - button->min.x, 120 * z);
        EXPECT_FLOAT_EQ(button->max.y - button->min.y, 28 * z);
        EXPECT_NEAR(text->min.y, button->max.y + gap + 4 * z + gap, 1.0f);
        EXPECT_GE(text->max.y - text->min.y, ui.shared().fonts.font(9 * z)->FontSize);
    }
}

}  // namespace
}  // namespace plix::device_chain::test
