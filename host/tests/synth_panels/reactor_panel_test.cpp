// The chemistry synthesizer's Reactor frame and its patch in the override map: the one-time
// seeding from the engine's saved patch, the state request that never holds up a frame, the
// header's controls and the columns handed to the reaction page.

#include "../param_controls/commands_fixture.hpp"
#include "../param_controls/fixture.hpp"
#include "synth_test_support.hpp"

#include "commands/areas/instrument_state.hpp"
#include "synth_panels/instrument_dispatch.hpp"
#include "synth_panels/reactor.hpp"
#include "ui/context.hpp"

#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace plix::synth_panels::test {
namespace {

using devices::test::HeadlessUi;
using devices::test::in_window;
using devices::test::RecordingChannel;
namespace cmd = commands::cmd;

// Each row's widths and gaps can be added up. At 1400 the six columns come to 1385, and five gaps
// of 3 fill the rest exactly. At 800 they come to 991 with the gaps, so the least widths win and
// the frame runs wider than the space it was given. The third row doubles both the space and the
// zoom of the first, and every width doubles with them.
TEST(ReactorPanel, ColumnWidthsClampAndTheFreeColumnTakesTheRest) {
    const struct {
        float available, z;
        ReactorColumns expected;
    } cases[] = {
        {1400, 1, {304, 3, 146, 232, 515, 98, 90}},
        {800, 1, {286, 3, 124, 192, 200, 84, 90}},
        {2800, 2, {608, 6, 292, 464, 1030, 196, 180}},
    };
    for (const auto& c : cases) {
        const auto got = reactor_column_widths(c.available, c.z);
        EXPECT_NEAR(got.a, c.expected.a, 1e-3f) << c.available;
        EXPECT_NEAR(got.b, c.expected.b, 1e-3f) << c.available;
        EXPECT_NEAR(got.c, c.expected.c, 1e-3f) << c.available;
        EXPECT_NEAR(got.d, c.expected.d, 1e-3f) << c.available;
        EXPECT_NEAR(got.e, c.expected.e, 1e-3f) << c.available;
        EXPECT_NEAR(got.f, c.expected.f, 1e-2f) << c.available;
        EXPECT_NEAR(got.gap, c.expected.gap, 1e-3f) << c.available;
    }
}

TEST(ReactorPanel, OscModelNamesSkipTheSineAndMarkValuesPastTheTable) {
    // A value is cut down to a whole index, not rounded: 0.9 is still "Auto" and 2.7 is "Square".
    // Anything below zero reads as "Auto". 30 is the last value with a name, so 31 and 1e9 check
    // that no lookup runs off the end of the table.
    const std::pair<float, const char*> cases[] = {{0, "Auto"},    {-3, "Auto"},   {0.9f, "Auto"}, {1, "Saw"},
                                                   {2.7f, "Square"}, {30, "ResBP"}, {31, "?"},     {1e9f, "?"}};
    for (const auto& [value, name] : cases) EXPECT_STREQ(alchemy_osc_model_name(value), name) << value;
}

// The fields set here give the block checks values to look for at known offsets, and the freeze is
// a parameter so that several slots in one patch can be told apart.
model::AlchemyAmpoule ampoule(float freeze) {
    auto a = model::AlchemyAmpoule::make_default();
    a.ingredients = {{8, 2}};
    a.cloud_freeze = freeze;
    a.temperature = 0.9f;
    a.marbles_matrix_amounts[7] = 0.25f;
    a.filter_curve_override = 5;
    return a;
}

TEST(ReactorPanel, AnAmpouleFillsItsWholeBlockAndNothingElse) {
    std::map<std::uint32_t, float> m;
    write_ampoule_params(m, 3, ampoule(0.5f));
    // The count together with the lowest and highest key pins the whole block, so a missing or
    // stray id fails here even if no line below names it.
    EXPECT_EQ(m.size(), 66u);
    // Slot 3 starts at 8192 + 768 = 8960 and its last id is 9079. Blocks are 256 ids apart and end
    // at offset 119, so neighbouring slots cannot overlap.
    const std::uint32_t base = 8192 + 3 * 256;
    EXPECT_EQ(m.begin()->first, base);
    EXPECT_EQ(m.rbegin()->first, base + 119);
    EXPECT_EQ(m.at(base), 1.0f);
    // The two halves of an ingredient are stored apart: for {8, 2} the 8 goes to offset 16 and the
    // 2 to offset 32. Unused places are still written, as 0 and 1.
    EXPECT_EQ(m.at(base + 16), 8.0f);
    EXPECT_EQ(m.at(base + 32), 2.0f);
    EXPECT_EQ(m.at(base + 17), 0.0f) << "an empty place";
    EXPECT_EQ(m.at(base + 33), 1.0f);
    EXPECT_EQ(m.at(base + 48), 0.9f);
    EXPECT_EQ(m.at(base + 67), 5.0f);
    EXPECT_EQ(m.at(base + 84), 0.5f);
    EXPECT_EQ(m.at(base + 96), 12.0f) << "the first default marbles target";
    EXPECT_EQ(m.at(base + 119), 0.25f);
    // Offsets 1 and 85 fall in the holes between the block's groups of ids and must stay absent
    // from the map.
    EXPECT_EQ(m.count(base + 1), 0u);
    EXPECT_EQ(m.count(base + 85), 0u);
}

TEST(ReactorPanel, SeedingCopiesThePatchOnceWithItsNineSlots) {
    auto d = model::AlchemyData::make_default();
    d.ingredients = {{1, 2}, {8, 1}};
    d.master_gain = 0.7f;
    d.osc_shape_override = 4;
    d.filter_model_override = 2;
    d.marbles_matrix_targets[1] = 33;
    d.marbles_matrix_amounts[1] = -0.5f;
    d.weather_seed = 4242;
    d.reverb_mix_user = -1.0f;
    d.reverb_damp = 0.3f;
    // Twelve slots are more than the nine that are seeded: slot 8 is the last one taken, 9 and 11
    // must be ignored.
    d.ampoules.assign(12, std::nullopt);
    d.ampoules[2] = ampoule(0.75f);
    d.ampoules[8] = ampoule(0.1f);
    d.ampoules[9] = ampoule(0.2f);
    d.ampoules[11] = ampoule(0.2f);
    std::map<std::uint32_t, float> m;
    m[8192 + 256 * 4 + 48] = 0.33f;  // an earlier block of an empty slot stays
    seed_alchemy_overrides(m, d);

    EXPECT_EQ(m.at(4096), 1.0f);
    EXPECT_EQ(m.at(4097), 8.0f);
    EXPECT_EQ(m.at(4352), 2.0f);
    // The recipe has six places and two are filled here. The other four are written as 0 and 1
    // rather than skipped, so an older, longer recipe in the map could not show through.
    for (std::uint32_t i = 2; i < 6; ++i) {
        EXPECT_EQ(m.at(4096 + i), 0.0f);
        EXPECT_EQ(m.at(4352 + i), 1.0f);
    }
    EXPECT_EQ(m.at(10), 0.7f);
    EXPECT_EQ(m.at(0), d.temperature);
    EXPECT_EQ(m.at(13), 4.0f);
    EXPECT_EQ(m.at(15), 2.0f);
    EXPECT_EQ(m.at(16), 0.0f);
    // In the main patch a target and its amount are neighbours: entry 1 uses 1002 and 1003.
    EXPECT_EQ(m.at(1002), 33.0f);
    EXPECT_EQ(m.at(1003), -0.5f);
    // 8788 is 8192 + 2 * 256 + 84, the freeze offset of the ampoule block.
    EXPECT_EQ(m.at(8788), 0.75f) << "slot 2's freeze";
    EXPECT_EQ(m.at(8192 + 256 * 8), 1.0f);
    EXPECT_EQ(m.count(8192 + 256 * 9), 0u) << "slots past the ninth are not seeded";
    EXPECT_EQ(m.count(8192), 0u) << "an empty slot writes nothing";
    EXPECT_EQ(m.at(8192 + 256 * 4 + 48), 0.33f);
    EXPECT_EQ(m.count(11), 0u) << "a negative user reverb mix leaves the control at its default";
    EXPECT_EQ(m.at(37), 0.3f);
    EXPECT_EQ(m.at(8177), 4242.0f);
    EXPECT_EQ(m.at(8176), 1.0f);

    // The marker 8176 is already in the map, yet a second call writes again. Seeding only once is
    // therefore up to the panel, not to this function.
    d.reverb_mix_user = 0.4f;
    seed_alchemy_overrides(m, d);
    EXPECT_EQ(m.at(11), 0.4f);
}

// The panel on the engine command channel: the test plays the engine by answering the requests.
struct Rig {
    // Ids 0 to 37 all default to 0 except 10, the master, which defaults to 1; the drag test
    // measures against that.
    Rig() {
        for (std::uint32_t id = 0; id < 38; ++id) descriptors.push_back({id, 0, 2, id == 10 ? 1.0 : 0.0});
    }
    // The returned function captures this, so the Rig must outlive it and stay in place. The
    // arguments are rebuilt each frame around the Rig's own fields, which is how a test sees what
    // the panel changed.
    std::function<void()> body() {
        return [this] {
            in_window(
                [&] {
                    const std::string uri = "builtin://alchemy";
                    InstrumentPanelArgs args{overrides, descriptors, ch.tx, 6, uri, detached, zoom, {}};
                    instrument_panel(args);
                },
                ImVec2(1500, 800));
        };
    }
    // Takes the state requests the panel sent; the parameter changes are kept for `params`.
    std::vector<cmd::GetInstrumentState> requests() {
        std::vector<cmd::GetInstrumentState> out;
        for (auto& c : ch.sent()) {
            // Requests are moved out, so the caller owns the reply end: keeping the vector leaves
            // a question open, clearing it drops the question unanswered.
            if (auto* r = c.get_if<cmd::GetInstrumentState>()) out.push_back(std::move(*r));
            else if (auto* p = c.get_if<cmd::SetInstrumentParam>()) params.push_back(*p);
        }
        return out;
    }
    std::map<std::uint32_t, float> overrides;
    std::vector<devices::InstrumentParamDescriptor> descriptors;
    RecordingChannel ch;
    std::vector<cmd::SetInstrumentParam> params;
    bool detached = false;
    float zoom = 1.0f;
};

std::vector<std::uint8_t> saved(const model::AlchemyData& d) {
    const std::string text = model::AlchemyData::serialize(d);
    return {text.begin(), text.end()};
}

TEST(ReactorPanel, TheStateIsAskedOnceAtATimeAndReadWithoutWaiting) {
    HeadlessUi ui(ImVec2(1500, 800));
    Rig rig;
    const auto body = rig.body();
    for (int i = 0; i < 5; ++i) ui.frame(body);
    auto asked = rig.requests();
    ASSERT_EQ(asked.size(), 1u) << "an engine that does not answer is not asked again every frame";
    EXPECT_EQ(asked[0].track, 6u);

    // An engine that drops the request unanswered is asked again, from the next frame on.
    asked.clear();
    // Two frames leave room for one that notices the closed reply and one that asks again; still
    // just one request may come of them.
    ui.frame(body);
    ui.frame(body);
    asked = rig.requests();
    ASSERT_EQ(asked.size(), 1u);
    // An answer without state: asked again too.
    asked[0].reply.send(std::nullopt);
    ui.frame(body);
    ui.frame(body);
    asked = rig.requests();
    ASSERT_EQ(asked.size(), 1u);
    // An empty answer must not set the marker, or the patch would never be seeded.
    EXPECT_EQ(rig.overrides.count(8176), 0u);

    auto d = model::AlchemyData::make_default();
    d.master_gain = 0.7f;
    d.filter_curve_override = 3;
    asked[0].reply.send(saved(d));
    ui.frame(body);
    EXPECT_EQ(rig.overrides.at(8176), 1.0f);
    EXPECT_EQ(rig.overrides.at(10), 0.7f);
    for (int i = 0; i < 3; ++i) ui.frame(body);
    EXPECT_TRUE(rig.requests().empty()) << "seeded once";
    EXPECT_TRUE(rig.params.empty()) << "seeding sends nothing";
    EXPECT_NE(ui.window().widgets.find("Asym"), nullptr) << "the header shows the seeded curve";
}

TEST(ReactorPanel, UnreadableStateEndsTheRequestsWithTheDefaults) {
    HeadlessUi ui(ImVec2(1500, 800));
    Rig rig;
    const auto body = rig.body();
    ui.frame(body);
    auto asked = rig.requests();
    ASSERT_EQ(asked.size(), 1u);
    // These bytes do not parse as a saved patch. The marker is set all the same, since without it
    // the panel would go on asking.
    asked[0].reply.send(std::vector<std::uint8_t>{'{', 'x'});
    ui.frame(body);
    ui.frame(body);
    // Nothing is seeded but the marker: the page shows its default recipe without writing it.
    EXPECT_EQ(rig.overrides, (std::map<std::uint32_t, float>{{8176, 1.0f}}));
    EXPECT_TRUE(rig.requests().empty());
}

TEST(ReactorPanel, HeaderControlsSendTheirIds) {
    HeadlessUi ui(ImVec2(1500, 800));
    Rig rig;
    // With the marker in place the panel counts as seeded and sends no state request.
    rig.overrides[8176] = 1.0f;
    rig.overrides[13] = 31.0f;
    const auto body = rig.body();
    ui.frame(body);
    ui.frame(body);
    EXPECT_NE(ui.window().widgets.find("Osc: ?"), nullptr) << "a value past the table";
    rig.overrides[13] = 0.0f;
    ui.frame(body);
    ASSERT_TRUE(ui.click("Osc: Auto", body));
    EXPECT_EQ(ui.window().widgets.find("Sine"), nullptr) << "the sine is never offered";
    ASSERT_TRUE(ui.click("Auto", body)) << "the current entry";
    EXPECT_TRUE(rig.requests().empty());
    EXPECT_TRUE(rig.params.empty()) << "picking the current entry does nothing";
    ASSERT_TRUE(ui.click("Osc: Auto", body));
    ASSERT_TRUE(ui.click("3\u00d7Ring", body));
    (void)rig.requests();
    ASSERT_EQ(rig.params.size(), 1u);
    EXPECT_EQ(rig.params[0].param_id, 13u);
    EXPECT_EQ(rig.params[0].value, 20.0f);
    // The override changes along with the command, without waiting for an answer from the engine.
    EXPECT_EQ(rig.overrides.at(13), 20.0f);

    rig.params.clear();
    ui.frame(body);  // the log holds the frame before the last, with the list still open
    EXPECT_NE(ui.window().widgets.find("Osc: 3\u00d7Ring"), nullptr);
    // The order of these steps matters. The faces are found by their text, and "Auto" means the
    // filter only once the oscillator's face shows something else.
    ASSERT_TRUE(ui.click("Auto", body)) << "the filter's face";
    ASSERT_TRUE(ui.click("Comb", body));
    (void)rig.requests();
    ASSERT_EQ(rig.params.size(), 1u);
    EXPECT_EQ(rig.params[0].param_id, 15u);
    EXPECT_EQ(rig.params[0].value, 7.0f);

    rig.params.clear();
    ui.frame(body);
    ASSERT_TRUE(ui.click("Auto", body)) << "the curve's face, the filter's now shows Comb";
    ASSERT_TRUE(ui.click("Tanh", body));
    (void)rig.requests();
    ASSERT_EQ(rig.params.size(), 1u);
    EXPECT_EQ(rig.params[0].param_id, 16u);
    EXPECT_EQ(rig.params[0].value, 2.0f);

    rig.params.clear();
    ui.frame(body);
    ui.frame(body);
    const auto* master = ui.window().widgets.find("Master");
    ASSERT_NE(master, nullptr);
    // The centre is copied because the frames drawn during the drag record their widgets anew.
    const ImVec2 c = master->center();
    ui.move_pointer(c);
    ui.frame(body);
    ui.press(true);
    ui.frame(body);
    ui.move_pointer(ImVec2(c.x, c.y - 20));
    ui.frame(body);
    ui.press(false);
    ui.frame(body);
    (void)rig.requests();
    ASSERT_FALSE(rig.params.empty());
    // A drag may send several changes, so their number is left open, but each must carry the
    // master's id.
    for (const auto& p : rig.params) EXPECT_EQ(p.param_id, 10u);
    EXPECT_GT(rig.overrides.at(10), 1.0f) << "up from the descriptor default";
}

// What the stand-in reaction page was given.
ReactorColumns page_columns;
int page_calls = 0;
void stand_in_reaction_page(alchemy::ReactionPageContext& page) {
    page_columns = page.columns;
    ++page_calls;
}

TEST(ReactorPanel, ThePageGetsTheColumnsAndDockingKeepsTheZoom) {
    // The installed page outlasts the test, so the previous one is kept and put back at the end.
    const auto previous = alchemy::install_reaction_page(stand_in_reaction_page);
    HeadlessUi ui(ImVec2(1500, 800));
    Rig rig;
    rig.overrides[8176] = 1.0f;
    rig.detached = true;
    rig.zoom = 1.5f;
    const auto body = rig.body();
    ASSERT_TRUE(ui.click("Attach", body));
    EXPECT_FALSE(rig.detached);
    ui.frame(body);
    EXPECT_GT(page_calls, 0);
    // The 90 and 3 of zoom 1 become 135 and 4.5 at zoom 1.5.
    EXPECT_NEAR(page_columns.e, 135.0f, 1e-3f) << "docked, the frame keeps drawing at 1.5";
    EXPECT_NEAR(page_columns.gap, 4.5f, 1e-3f);
    ASSERT_TRUE(ui.click("Detach", body));
    ASSERT_TRUE(ui.click("Zoom In", body));
    EXPECT_NEAR(rig.zoom, 1.6f, 1e-5f);
    alchemy::install_reaction_page(previous);
}

}  // namespace
}  // namespace plix::synth_panels::test
