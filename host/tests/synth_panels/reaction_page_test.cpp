// The chemistry synthesizer's reaction page: the recipe read back from the override map and sent
// as one record, element places, colours and names, the ingredient edits, the modulation
// pictures, the ampoules and what the page sends when clicked.

#include "../param_controls/commands_fixture.hpp"
#include "../param_controls/fixture.hpp"
#include "synth_test_support.hpp"

#include "commands/areas/instrument_state.hpp"
#include "synth_panels/instrument_dispatch.hpp"
#include "synth_panels/reaction_recipe.hpp"
#include "synth_panels/reactor.hpp"
#include "synths/alchemy/alchemy_synth.hpp"
#include "ui/app_memory.hpp"
#include "ui/context.hpp"
#include "ui/painting.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>

#include <cmath>
#include <map>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

namespace plix::synth_panels::alchemy::test {
namespace {

using devices::test::HeadlessUi;
using devices::test::in_window;
using devices::test::RecordingChannel;
namespace cmd = commands::cmd;

// What one recording channel received, split into recipes (decoded) and single parameters.
struct Sent {
    // A state that fails to decode is left out of this list, so its length counts the recipes that
    // arrived readable.
    std::vector<model::AlchemyData> recipes;
    // Kept in arrival order, so back() is the value the engine would be left with after a drag
    // that sent several.
    std::vector<cmd::SetInstrumentParam> params;
};

// Goes once through what the channel took and sorts it by command type; other commands are passed
// over. The tests count on a call returning just what arrived since the previous one, which is why
// several of them drain and drop the result right before the action they measure.
Sent drain(RecordingChannel& ch) {
    Sent out;
    for (auto& c : ch.sent()) {
        if (auto* load = c.get_if<cmd::LoadInstrumentState>()) {
            // The bytes are viewed in place as text, so the view is valid for as long as the
            // command is; the decoded recipe is an object of its own and is moved out below.
            auto d = model::AlchemyData::deserialize(
                std::string_view(reinterpret_cast<const char*>(load->state.data()), load->state.size()));
            // A recipe the model cannot read back fails the test here and is then skipped, so
            // value() is not called on a failed result.
            EXPECT_TRUE(d.ok());
            if (d.ok()) out.recipes.push_back(std::move(d.value()));
        } else if (auto* p = c.get_if<cmd::SetInstrumentParam>()) {
            out.params.push_back(*p);
        }
    }
    return out;
}

// Sends the map over a fresh channel and gives back the decoded record, so a test sees the recipe
// after the full trip through serializing and parsing, not the one built in memory.
model::AlchemyData sent_recipe(const ParamMap& m) {
    RecordingChannel ch;
    // send_recipe returns a refusal text, or nothing when the recipe went out, so false is the
    // success case.
    EXPECT_FALSE(send_recipe(m, ch.tx, 3));
    auto sent = drain(ch);
    EXPECT_EQ(sent.recipes.size(), 1u);
    // With nothing received a default record is returned: the size check above has already failed
    // the test, and indexing an empty vector would be undefined.
    return sent.recipes.empty() ? model::AlchemyData{} : sent.recipes[0];
}

using Ingredients = std::vector<std::pair<int, int>>;
// Flattens a recipe to pairs of atomic number and stoichiometry in recipe order, so one comparison
// covers which elements there are, how much of each, and their order.
Ingredients ingredients(const model::AlchemyData& d) {
    Ingredients out;
    for (const auto& i : d.ingredients) out.emplace_back(i.atomic_number, i.stoichiometry);
    return out;
}

// Ingredient slot i has its element at id 4096 + i and its stoichiometry at 4352 + i. In the
// second case 4097 and 4100 fill slots 1 and 4, and 4353 gives the first of them 3; the gaps close
// up, and the oxygen, with no 4356 in the map, counts as 1. Stoichiometry is held to 1 to 16, so 0
// becomes 1 and 40 becomes 16. Elements lose their fraction, and a value outside 1 to 118 leaves
// the slot empty.
TEST(RecipeAssembly, TheMapBecomesOneRecipe) {
    const struct {
        const char* what;
        ParamMap map;
        Ingredients ingredients;
        // Zero where a case does not name it, which is also the seed expected when the map has no
        // 8177.
        std::uint32_t weather_seed = 0;
    } cases[] = {
        {"empty map", {}, {}},
        {"slots 1 and 4", {{4097, 1}, {4100, 8}, {4353, 3}}, {{1, 3}, {8, 1}}},
        {"stoichiometry limits", {{4096, 6}, {4352, 0}, {4097, 7}, {4353, 40}}, {{6, 1}, {7, 16}}},
        {"fraction cut", {{4096, 3.9f}}, {{3, 1}}},
        {"below zero is empty", {{4096, -2}, {4097, 8}}, {{8, 1}}},
        {"past the table is empty", {{4096, 119}, {4097, 300}, {4098, 118}}, {{118, 1}}},
        {"weather seed as is", {{8177, 5000000.0f}}, {}, 5000000},
    };
    for (const auto& c : cases) {
        const auto d = sent_recipe(c.map);
        EXPECT_EQ(ingredients(d), c.ingredients) << c.what;
        EXPECT_EQ(d.weather_seed, c.weather_seed) << c.what;
        // The list keeps its nine places even when no ampoule is stored; an empty place is a
        // nullopt, not a missing entry, so a slot's index stays its number.
        EXPECT_EQ(d.ampoules.size(), 9u) << c.what;
        for (const auto& a : d.ampoules) EXPECT_FALSE(a.has_value()) << c.what;
        // -1 stands for a mix that was not set, which keeps it apart from a mix turned down to 0.
        EXPECT_EQ(d.reverb_mix_user, -1.0f) << c.what;
        EXPECT_EQ(d.patch_name, model::AlchemyData::make_default().patch_name) << c.what;
        EXPECT_EQ(d.marbles_matrix_targets, model::kDefaultMarblesTargets) << c.what;
    }
}

TEST(RecipeAssembly, FieldsTakeTheirIdsAndStrayMatrixTargetsDriveNothing) {
    // Matrix slot i has its target at 1000 + 2i and its amount at 1001 + 2i. So 1000 and 1001
    // belong to slot 0, 1002 to slot 1, 1004 to slot 2 and 1014 to slot 7. The targets of slots 3
    // to 6 are absent on purpose.
    ParamMap m{{0, 0.9f}, {2, 0.1f}, {10, 0.6f}, {13, 300}, {16, 4.7f}, {11, 0.3f}, {37, 0.8f},
               {1000, 31}, {1001, -0.5f}, {1002, 13}, {1004, 40}, {1014, 3}};
    const auto d = sent_recipe(m);
    EXPECT_EQ(d.temperature, 0.9f);
    EXPECT_EQ(d.pressure, 0.5f) << "absent keeps the default";
    EXPECT_EQ(d.magic, 0.1f);
    EXPECT_EQ(d.master_gain, 0.6f);
    // Id 13 holds 300 and arrives as 255; id 16 holds 4.7 and arrives as 4, cut and not rounded.
    EXPECT_EQ(d.osc_shape_override, 255);
    EXPECT_EQ(d.filter_curve_override, 4);
    EXPECT_EQ(d.reverb_mix_user, 0.3f);
    EXPECT_EQ(d.reverb_damp, 0.8f);
    // Slots 1 and 2 fall to 0 because their targets are refused, while slots 3 to 6 keep the
    // defaults 9, 30, 31 and 18. A refused target is thus not the same as an absent one: it does
    // not bring the default back.
    EXPECT_EQ(d.marbles_matrix_targets, (std::array<std::uint32_t, 8>{31, 0, 0, 9, 30, 31, 18, 3}))
        << "13 (the oscillator shape) and 40 are no modulation targets";
    EXPECT_EQ(d.marbles_matrix_amounts[0], -0.5f);
}

// The temperature, id 0, is not a number here. The refusal has to come back as a text to show, and
// the channel has to stay empty, so the engine keeps the recipe it had.
TEST(RecipeAssembly, ARecipeTheDecoderRefusesIsNotSentAndSaysWhy) {
    ParamMap m{{0, std::nanf("")}, {4096, 8}};
    RecordingChannel ch;
    const auto refusal = send_recipe(m, ch.tx, 3);
    ASSERT_TRUE(refusal.has_value());
    EXPECT_FALSE(refusal->empty());
    EXPECT_TRUE(ch.sent().empty());
}

TEST(RecipeAssembly, AmpouleSlotsReadBackWithTheirDefaults) {
    ParamMap m;
    // Each ampoule has a block of 256 ids from 8192 on; slot 2 starts at 8704. Within the block,
    // offset 0 is the flag that says the slot is filled, 16 + i the elements, 32 + i their
    // stoichiometry, 65 the oscillator shape and 96 the first matrix target.
    const std::uint32_t b = 8192 + 256 * 2;
    m[b] = 0.4f;
    m[b + 16] = 8;
    // The flag decides alone: at 0.4 the slot reads as empty although an element is stored at
    // offset 16.
    EXPECT_FALSE(read_ampoule(m, 2)) << "a flag below one half is an empty slot";
    m[b] = 1.0f;
    // The element is taken out again, so what follows reads a filled slot with nothing in it but
    // its flag, and each field has to come from its default.
    m.erase(b + 16);
    auto a = read_ampoule(m, 2);
    ASSERT_TRUE(a);
    // Names count from 1 while slots count from 0, so slot 2 is the third ampoule.
    EXPECT_EQ(a->name, "Ampoule 3");
    EXPECT_TRUE(a->ingredients.empty());
    EXPECT_EQ(a->marbles_matrix_targets, (std::array<std::uint32_t, 8>{3, 4, 5, 6, 7, 8, 9, 10}));
    EXPECT_EQ(a->grain_pitch_st, 12.0f);
    EXPECT_EQ(a->cloud_spread, 0.55f);
    // Offsets 17 and 33 are the element and stoichiometry of the ampoule's ingredient slot 1;
    // offset 19 puts 200, past the end of the table, in slot 3.
    m[b + 17] = 26, m[b + 33] = 3, m[b + 19] = 200, m[b + 65] = 7.8f, m[b + 96] = 2;
    a = read_ampoule(m, 2);
    ASSERT_TRUE(a);
    // Slots 0 and 2 are absent and slot 3 is refused, so iron from slot 1 becomes the first entry
    // of the list.
    ASSERT_EQ(a->ingredients.size(), 1u) << "200 is no element";
    EXPECT_EQ(a->ingredients[0].atomic_number, 26);
    EXPECT_EQ(a->ingredients[0].stoichiometry, 3);
    // 7.8 is cut to 7, as the recipe's own overrides are.
    EXPECT_EQ(a->osc_shape_override, 7);
    EXPECT_EQ(a->marbles_matrix_targets[0], 0u) << "id 2 is no modulation target";
}

TEST(RecipeAssembly, ElementColoursAndPlaces) {
    // The numbers just outside the table, 0 and 119, share one neutral grey, so a caller may ask
    // for the colours of an empty slot without checking first.
    const struct {
        int z;
        Rgb body, highlight;
    } colours[] = {
        {0, {28, 30, 36}, {60, 64, 72}},
        {119, {28, 30, 36}, {60, 64, 72}},
        {1, {107, 49, 41}, {171, 56, 41}},
        {8, {47, 110, 105}, {48, 173, 164}},
    };
    for (const auto& c : colours) {
        const auto got = element_colours(static_cast<std::uint8_t>(c.z));
        EXPECT_EQ(got.body, c.body) << c.z;
        EXPECT_EQ(got.highlight, c.highlight) << c.z;
    }
    // Group 0 marks the elements that have a period but no column in the main table: 58 to 71 and
    // 90 to 103. Their rows' first members, 57 and 89, stand in group 3. Group and period both 0
    // mean the number is no element.
    const struct {
        int z, group, period;
    } places[] = {{1, 1, 1}, {2, 18, 1}, {5, 13, 2}, {21, 3, 4}, {57, 3, 6}, {58, 0, 6}, {71, 0, 6},
                  {72, 4, 6}, {89, 3, 7}, {103, 0, 7}, {104, 4, 7}, {118, 18, 7}, {0, 0, 0}, {119, 0, 0}};
    for (const auto& p : places) {
        EXPECT_EQ(element_place(p.z).group, p.group) << p.z;
        EXPECT_EQ(element_place(p.z).period, p.period) << p.z;
    }
    // Every element has a tile of its own and a symbol.
    std::map<std::pair<int, int>, int> taken;
    // Indexed by period from 1 to 7; place 0 stays at zero unless an element comes back without a
    // period.
    std::array<int, 8> per_period{};
    for (int z = 1; z <= 118; ++z) {
        // The grid is 18 columns by 9 rows, two rows more than there are periods, which leaves
        // room for the elements of group 0.
        const auto cell = grid_cell(z);
        // emplace refuses a key that is already there, so a second element on the same tile is
        // reported with its number.
        EXPECT_TRUE(taken.emplace(std::pair{cell.column, cell.row}, z).second) << z << " shares a tile";
        EXPECT_LT(cell.column, 18);
        EXPECT_LT(cell.row, 9);
        // A question mark is what a number without a symbol would give.
        EXPECT_NE(element_symbol(z), "?") << z;
        ++per_period[static_cast<std::size_t>(element_place(z).period)];
    }
    // The lengths of the periods, 118 in all. Periods 6 and 7 reach 32 because the group 0
    // elements are counted in their period although they are drawn elsewhere.
    EXPECT_EQ(per_period, (std::array<int, 8>{0, 2, 8, 8, 18, 18, 32, 32}));
}

// The formula follows slot order, passes over the empty slots 1 and 2, and leaves out a count of
// 1: hydrogen 2 and oxygen 1 give H2+O and not H2+O1.
TEST(RecipeAssembly, FormulaAndReactionNames) {
    IngredientSlots water;
    water[0] = IngredientSlot{1, 2};
    water[3] = IngredientSlot{8, 1};
    EXPECT_EQ(formula_text(water), "H2+O");
    EXPECT_EQ(formula_text({}), "empty");
    // The first element gives the adjective, and order matters: with 1 and 8 the adjective is
    // hydrogen's, the noun before "of" oxygen's and the noun after it hydrogen's, and with 8 and 1
    // the roles swap. Elements 6 and 7 share the word Firmament, which stands twice in the name
    // for five ingredients but once in the name for six.
    const std::pair<std::vector<std::uint8_t>, const char*> names[] = {
        {{1, 8}, "Primordial Flame of Breath"},
        {{8, 1}, "Abyssal Breath of Flame"},
        {{1}, "The Primordial Breath"},
        {{21}, "The Fugacious Ligature"},
        {{1, 6, 7, 8, 16}, "Confluence of Primordial Infinity, Firmament, Firmament, Flame, Pyre"},
        {{1, 6, 7, 8, 16, 26}, "Litany of Primordial Infinity \u2014 Firmament, Flame, Pyre, Marrow"},
    };
    // The name is made from atomic numbers alone, so changing a stoichiometry cannot rename a
    // reaction.
    for (const auto& [zs, name] : names) EXPECT_EQ(reaction_name(zs), name) << zs.size();
}

// Reads the override map itself and not what was sent, so it shows what an edit wrote. Empty slots
// are dropped here, which means a gap between slots does not show in the result.
Ingredients slots_of(const ParamMap& m) {
    Ingredients out;
    for (const auto& s : read_ingredient_slots(m))
        if (s) out.emplace_back(s->atomic_number, s->stoichiometry);
    return out;
}

TEST(RecipeAssembly, IngredientEdits) {
    // Hydrogen is in slots 0 and 4 with different counts, and slot 3 is empty, so one removal has
    // to deal with a duplicate, a gap and a move at once.
    ParamMap m{{4096, 1}, {4352, 2}, {4097, 8}, {4098, 6}, {4100, 1}, {4356, 5}};
    toggle_ingredient(m, 1);
    // Oxygen moves into slot 0, where hydrogen's count of 2 was stored. It has to bring its own
    // count of 1 along, or it would turn into O2.
    EXPECT_EQ(slots_of(m), (Ingredients{{8, 1}, {6, 1}})) << "both hydrogens leave, the rest moves up";
    // The slot given up is written as 0 and not erased; at() would throw if the key were gone.
    EXPECT_EQ(m.at(4098), 0.0f);
    // An element that is not in the recipe goes after the last one with a stoichiometry of 1.
    toggle_ingredient(m, 26);
    EXPECT_EQ(slots_of(m), (Ingredients{{8, 1}, {6, 1}, {26, 1}}));
    // Three more fill the last of the six slots, which sets up the refusal below.
    for (std::uint8_t z : {2, 3, 4}) toggle_ingredient(m, z);
    const ParamMap full = m;
    toggle_ingredient(m, 5);
    // The whole map is compared, so a stray write outside the ingredient slots would show as well.
    EXPECT_EQ(m, full) << "a seventh element changes nothing";

    // The result says whether the whole number changed, not whether the value did. Oxygen is in
    // slot 0 by now: 1 to 1.5 still counts as 1 and gives false, 1.5 to 2 gives true. Callers use
    // this to send a recipe once per whole step.
    EXPECT_FALSE(nudge_stoichiometry(m, 8, 0.5f));
    EXPECT_EQ(m.at(4352), 1.5f) << "the fraction is kept so small drags add up";
    EXPECT_TRUE(nudge_stoichiometry(m, 8, 0.5f));
    EXPECT_FALSE(nudge_stoichiometry(m, 6, -1.0f)) << "already at the floor";
    EXPECT_FALSE(nudge_stoichiometry(m, 50, 1.0f)) << "not in the recipe";

    // The target index is the place the ingredient has after the move: carrying slot 0 to 2 shifts
    // the other two down by one, and carrying 2 to 0 undoes it.
    ParamMap tray{{4096, 1}, {4097, 8}, {4098, 6}};
    move_ingredient(tray, 0, 2);
    EXPECT_EQ(slots_of(tray), (Ingredients{{8, 1}, {6, 1}, {1, 1}}));
    move_ingredient(tray, 2, 0);
    EXPECT_EQ(slots_of(tray), (Ingredients{{1, 1}, {8, 1}, {6, 1}}));
}

TEST(RecipeAssembly, CutoffDragAndModulationPictures) {
    // The result is 12 times the base-2 logarithm of the frequency over 1000 Hz, held to 24 either
    // way. 8000 Hz would be 36 and is cut to 24; 100 Hz would be about -40 and is cut to -24.
    const std::pair<float, float> cutoffs[] = {{1000, 0}, {2000, 12}, {8000, 24}, {100, -24}, {500, -12}};
    for (const auto& [hz, st] : cutoffs) EXPECT_NEAR(cutoff_to_semitones(hz), st, 1e-4f) << hz;

    // With the middle argument at 0 the picture is a smooth rectified sine over the sixteen steps,
    // the same for both rates. The last argument lifts the curve by up to 0.18, which with the
    // sine's 0.82 just reaches full height.
    for (float rate : {0.3f, 7.0f})
        for (float bias : {0.0f, 1.0f}) {
            const auto levels = random_step_levels(rate, 0.0f, bias);
            for (int i = 0; i < 16; ++i) {
                const float t = static_cast<float>(i) / 15.0f;
                EXPECT_NEAR(levels[static_cast<std::size_t>(i)],
                            std::min(0.82f * std::fabs(std::sin(2 * std::numbers::pi_v<float> * t)) + 0.18f * bias, 1.0f),
                            1e-5f)
                    << rate << " " << i;
            }
        }
    // With the middle argument at 1 the rate has to change the steps, or turning it would leave
    // the picture as it was.
    EXPECT_NE(random_step_levels(0.3f, 1.0f, 0.5f), random_step_levels(0.4f, 1.0f, 0.5f))
        << "random steps follow the rate";
    // The count is 8 plus 18 times the density, with the density held to 0 to 1 first: 0.5 gives
    // 17, while -3 and 9 give the ends, 8 and 26.
    const std::pair<float, int> grains[] = {{0, 8}, {0.5f, 17}, {1, 26}, {-3, 8}, {9, 26}};
    for (const auto& [dens, n] : grains) EXPECT_EQ(cloud_grain_count(dens), n) << dens;
}

// The Reactor frame with the page, on a recording channel; the engine's state is taken as read.
struct Rig {
    Rig() {
        // Descriptors are id, least value, greatest value and default. They are added in id order
        // so that an id is also its index; a test that needs another range replaces the entry by
        // that index.
        for (std::uint32_t id = 0; id < 38; ++id) descriptors.push_back({id, 0, 2, 0.0});
        overrides[8176] = 1.0f;
    }
    // The returned function holds this Rig by address, so the Rig must outlive it and stay where
    // it is. The arguments are built anew in each frame, so a test may change the overrides or the
    // zoom between frames and the next frame shows it.
    std::function<void()> body() {
        return [this] {
            in_window(
                [&] {
                    const std::string uri = "builtin://alchemy";
                    // The 4 is the track number, which comes back in each parameter command the
                    // page sends.
                    synth_panels::InstrumentPanelArgs args{overrides, descriptors, ch.tx, 4, uri, detached, zoom, {}};
                    args.track_id = track_id;
                    synth_panels::instrument_panel(args);
                },
                size);
        };
    }
    ImVec2 size{1700, 900};
    // The open tab is remembered under this id, so it has to stay the same from frame to frame for
    // a clicked tab to last.
    Uuid track_id = Uuid::new_v4();
    std::map<std::uint32_t, float> overrides;
    std::vector<devices::InstrumentParamDescriptor> descriptors;
    RecordingChannel ch;
    bool detached = false;
    float zoom = 1.0f;
};

TEST(ReactionPage, FirstFrameShowsWaterAndTilesEditTheRecipe) {
    HeadlessUi ui(ImVec2(1700, 900));
    Rig rig;
    const auto body = rig.body();
    ui.frame(body);
    ui.frame(body);
    // Drawing must not write: the map still holds its one entry although the page shows a full
    // recipe.
    EXPECT_EQ(rig.overrides, (ParamMap{{8176, 1.0f}})) << "the recipe shown, the synthesizer's first, is not written";
    EXPECT_NE(ui.window().widgets.find("Formula: H2+O"), nullptr);
    EXPECT_NE(ui.window().widgets.find("\u00ab Primordial Flame of Breath \u00bb"), nullptr);
    for (const char* card : {"CHEMISTRY MATRIX", "ATOM & REACTION", "CORE", "REACTION MODULATION", "OUTPUT", "AMPOULES"})
        EXPECT_NE(ui.window().widgets.find(card), nullptr) << card;
    EXPECT_TRUE(drain(rig.ch).recipes.empty()) << "the default recipe is not sent";

    // The map has no ingredients yet, so the click has to start from the H2+O on show. Oxygen
    // leaves and hydrogen keeps its 2; starting from an empty recipe, the click would have added
    // oxygen instead.
    ASSERT_TRUE(ui.click("O", body));
    auto sent = drain(rig.ch);
    ASSERT_EQ(sent.recipes.size(), 1u);
    EXPECT_EQ(ingredients(sent.recipes[0]), (Ingredients{{1, 2}}));
    ui.frame(body);
    EXPECT_NE(ui.window().widgets.find("\u00ab The Primordial Breath \u00bb"), nullptr);

    // Hydrogen is still in, so these five bring the recipe to its six slots.
    for (const char* e : {"C", "N", "Fe", "Au", "U"}) ASSERT_TRUE(ui.click(e, body)) << e;
    const ParamMap full = rig.overrides;
    (void)drain(rig.ch);
    ASSERT_TRUE(ui.click("Ne", body));
    EXPECT_EQ(rig.overrides, full) << "a seventh element changes nothing";
    sent = drain(rig.ch);
    ASSERT_EQ(sent.recipes.size(), 1u) << "the unchanged recipe is sent again";
    EXPECT_EQ(ingredients(sent.recipes[0]), (Ingredients{{1, 2}, {6, 1}, {7, 1}, {26, 1}, {79, 1}, {92, 1}}));

    // The chip in the tray removes its element just as the tile does, and gold and uranium close
    // the gap.
    ASSERT_TRUE(ui.click("chip Fe", body));
    EXPECT_EQ(slots_of(rig.overrides), (Ingredients{{1, 2}, {6, 1}, {7, 1}, {79, 1}, {92, 1}}));
}

TEST(ReactionPage, DraggingASelectedTileUpChangesItsBlendPowerInWholeSteps) {
    HeadlessUi ui(ImVec2(1700, 900));
    Rig rig;
    const auto body = rig.body();
    ui.frame(body);
    ui.frame(body);
    const auto* tile = ui.window().widgets.find("H");
    ASSERT_NE(tile, nullptr);
    // The centre is copied once, so both moves below are measured from the point of the press and
    // not from wherever the tile is drawn later.
    const ImVec2 c = tile->center();
    ui.move_pointer(c);
    ui.frame(body);
    ui.press(true);
    ui.frame(body);
    // Y grows downward, so less y is a drag up. Eight points make one step, and four take hydrogen
    // from 2 to 2.5.
    ui.move_pointer(ImVec2(c.x, c.y - 4));
    ui.frame(body);
    EXPECT_EQ(rig.overrides.at(4352), 2.5f);
    EXPECT_TRUE(drain(rig.ch).recipes.empty()) << "half a step sends nothing";
    ui.move_pointer(ImVec2(c.x, c.y - 8));
    ui.frame(body);
    ui.press(false);
    ui.frame(body);
    EXPECT_EQ(rig.overrides.at(4352), 3.0f);
    auto sent = drain(rig.ch);
    // One recipe for the whole drag: crossing into 3 sends, and letting go does not send again.
    ASSERT_EQ(sent.recipes.size(), 1u);
    EXPECT_EQ(ingredients(sent.recipes[0]), (Ingredients{{1, 3}, {8, 1}}));
    // Press and release both fall on or near the tile, which would be a click had the pointer not
    // moved. A toggle would have left oxygen alone in the recipe.
    EXPECT_EQ(slots_of(rig.overrides).size(), 2u) << "the drag did not also toggle the tile";
}

TEST(ReactionPage, ARefusedRecipeShowsUnderTheFormula) {
    HeadlessUi ui(ImVec2(1700, 900));
    Rig rig;
    // The bad value lies outside the ingredients, so the click on the tile is a valid edit, and it
    // is the recipe as a whole that gets refused.
    rig.overrides[1] = std::nanf("");
    const auto body = rig.body();
    ASSERT_TRUE(ui.click("O", body));
    EXPECT_TRUE(drain(rig.ch).recipes.empty());
    // The click's own frame may be drawn before the refusal is known, so the text is looked for
    // one frame later.
    ui.frame(body);
    bool shown = false;
    // The label is matched by its beginning because the reason that follows is the decoder's own
    // wording.
    for (const auto& w : ui.window().widgets.this_frame()) shown |= w.label.starts_with("Recipe refused: ");
    EXPECT_TRUE(shown);
}

TEST(ReactionPage, FilterDragStoresSemitonesAndTabsPickThePage) {
    HeadlessUi ui(ImVec2(1700, 900));
    Rig rig;
    const auto body = rig.body();
    ui.frame(body);
    ui.frame(body);
    const auto* plot = ui.window().widgets.find("Filter plot");
    ASSERT_NE(plot, nullptr);
    const float width = plot->max.x - plot->min.x;
    // The plot is logarithmic over three decades from 20 Hz: 1000 Hz is 50 times the left edge,
    // and log10(50) / 3 is about 0.57 of the width. Starting there means starting at zero
    // semitones.
    const float x1k = plot->min.x + width * std::log10(50.0f) / 3.0f;
    const float y = (plot->min.y + plot->max.y) * 0.5f;
    ui.move_pointer(ImVec2(x1k, y));
    ui.frame(body);
    ui.press(true);
    ui.frame(body);
    const float dx = width / 30.0f;  // a tenth of a decade
    ui.move_pointer(ImVec2(x1k + dx, y));
    ui.frame(body);
    ui.press(false);
    ui.frame(body);
    ASSERT_TRUE(rig.overrides.contains(12));
    // A tenth of a decade is a factor of about 1.26 in frequency, so the drag has to store close
    // to 3.99 semitones and not a frequency.
    EXPECT_NEAR(rig.overrides.at(12), 12.0f * std::log2(std::pow(10.0f, 0.1f)), 0.05f);
    bool sent12 = false;
    // The values are compared exactly: what is sent has to be the very number stored, or the page
    // and the engine would drift apart.
    for (const auto& p : drain(rig.ch).params) sent12 |= p.param_id == 12 && p.value == rig.overrides.at(12);
    EXPECT_TRUE(sent12);

    // The target id of the eighth matrix slot, 1000 + 2 * 7. It gives that slot a name to show
    // while slot 1 stays at the dash.
    rig.overrides[1014] = 3;
    // A null tab means no click: the first row checks the page that opens by itself, and the fifth
    // looks at the matrix again, still open from the row before.
    const struct {
        const char* tab;
        const char* shows;
    } pages[] = {{nullptr, "LFO 1+2: 0.0Hz"}, {"RANDOM", "RANDOM: spread 0.00"}, {"GRAINS", "GRAINS: 8 grains"},
                 {"MATRIX", "Slot 8: LFO1 Rate"}, {nullptr, "Slot 1: \u2014"}, {"LFO", "LFO 1+2: 0.0Hz"}};
    for (const auto& p : pages) {
        if (p.tab) ASSERT_TRUE(ui.click(p.tab, body)) << p.tab;
        ui.frame(body);
        EXPECT_NE(ui.window().widgets.find(p.shows), nullptr) << p.shows;
    }
    // Halfway up the density gives 8 + 18 * 0.5 = 17 grains in the picture's label, so the label
    // follows the map and not a value kept from before.
    rig.overrides[31] = 0.5f;
    ASSERT_TRUE(ui.click("GRAINS", body));
    ui.frame(body);
    EXPECT_NE(ui.window().widgets.find("GRAINS: 17 grains"), nullptr);
    // A stored page past the last opens the matrix; another track starts on the LFO page.
    ui.shared().memory.insert_persisted(ui::memory_id(fmt::format("alchemy_solaris_page#{}", rig.track_id.to_string())), 7u);
    ui.frame(body);
    ui.frame(body);
    // The grains page was open until the stored number was replaced, so finding a matrix slot
    // shows that the out-of-range page was read and held to the last one.
    EXPECT_NE(ui.window().widgets.find("Slot 1: \u2014"), nullptr);
}

// A tab shows its section in the frame of the click itself, not one frame late; the matrix
// numbers its slots in two digits and its target boxes say what they choose.
// A matrix slot's target box keeps room for its longest target's name when the panel is zoomed
// past what the column holds, and its amount knob is two sizes under the LFO page's knobs.
TEST(ReactionPage, MatrixTargetBoxesKeepTheirLeastWidthAndAmountKnobsTheirSize) {
    for (const float zoom : {1.0f, 2.0f}) {
        SCOPED_TRACE(zoom);
        HeadlessUi ui(ImVec2(1700, 900));
        Rig rig;
        rig.zoom = zoom;
        const auto body = rig.body();
        ui.frame(body);
        ui.frame(body);
        ASSERT_TRUE(ui.click("LFO", body));
        ui.frame(body);
        const auto* lfo_knob = ui.window().widgets.find("L1 Hz");
        ASSERT_NE(lfo_knob, nullptr);
        // Measured while the LFO page is open, because the matrix takes its place after the next
        // click.
        const float lfo_width = lfo_knob->max.x - lfo_knob->min.x;
        ASSERT_TRUE(ui.click("MATRIX", body));
        ui.frame(body);
        const auto* box = ui.window().widgets.find("Slot 1: \u2014");
        ASSERT_NE(box, nullptr);
        // The least width grows with the zoom: 76 points at 1 and 152 at 2. Half a point is left
        // for rounding.
        EXPECT_GE(box->max.x - box->min.x, 76 * zoom - 0.5f);
        float amount_width = 0;
        // Several slots draw a knob with this label, so the widest is taken. Without any the width
        // stays 0 and the ratio below fails.
        for (const auto& w : ui.window().widgets.last_frame())
            if (w.label == "Amt") amount_width = std::max(amount_width, w.max.x - w.min.x);
        // Both knobs grow with the zoom, so it cancels in the ratio, and 16 to 23 has to hold at
        // either zoom.
        EXPECT_NEAR(amount_width / lfo_width, 16.0f / 23.0f, 0.02f);
    }
}

TEST(ReactionPage, TabsShowTheirSectionInTheClickFrameAndMatrixSlotsReadTwoDigits) {
    HeadlessUi ui(ImVec2(1700, 900));
    Rig rig;
    const auto body = rig.body();
    ui.frame(body);
    ui.frame(body);
    // The page opens on the LFO, so each row is a real change of tab, the last one back to where
    // it began.
    const struct {
        const char* tab;
        const char* shows;
    } pages[] = {{"RANDOM", "RANDOM: spread 0.00"}, {"GRAINS", "GRAINS: 8 grains"}, {"MATRIX", "Slot 1: \u2014"},
                 {"LFO", "LFO 1+2: 0.0Hz"}};
    for (const auto& p : pages) {
        ASSERT_TRUE(ui.click(p.tab, body)) << p.tab;
        // No frame is run between the click and this check, unlike in the other tests; one more
        // frame here would hide a tab that answers late.
        EXPECT_NE(ui.window().widgets.find(p.shows), nullptr) << p.tab << " shows at once";
    }

    ASSERT_TRUE(ui.click("MATRIX", body));
    ui.frame(body);
    for (const char* caption : {"01", "02", "03", "04", "05", "06", "07", "08"})
        EXPECT_NE(ui.window().widgets.find(caption), nullptr) << caption;
    // The captions have two digits, so a bare 8 must not turn up as a label of its own.
    EXPECT_EQ(ui.window().widgets.find("8"), nullptr);

    const auto* box = ui.window().widgets.find("Slot 8: \u2014");
    ASSERT_NE(box, nullptr);
    // Looked for before the pointer moves as well, so that finding it later proves the hover
    // brought it up.
    EXPECT_EQ(ui.window().widgets.find("Random modulation target"), nullptr);
    ui.move_pointer(box->center());
    ui.frame(body);
    ui.frame(body);
    EXPECT_NE(ui.window().widgets.find("Random modulation target"), nullptr) << "the box's hover text";
}

// A slot's target list writes and sends another target once; the entry already chosen sends nothing.
TEST(ReactionPage, AMatrixTargetIsSentOnceAndTheChosenOneNotAgain) {
    HeadlessUi ui(ImVec2(1700, 900));
    Rig rig;
    const auto body = rig.body();
    ui.frame(body);
    ui.frame(body);
    ASSERT_TRUE(ui.click("MATRIX", body));
    ui.frame(body);
    (void)drain(rig.ch);
    // The box's label carries its present choice, so the second row has to ask for it by the new
    // name. That row picks the same entry again and expects silence.
    const struct {
        const char* box;
        std::size_t sent;
    } picks[] = {{"Slot 6: \u2014", 1}, {"Slot 6: Grain Mix", 0}};
    for (const auto& pick : picks) {
        SCOPED_TRACE(pick.box);
        ASSERT_TRUE(ui.click(pick.box, body));
        ui.frame(body);
        ASSERT_TRUE(ui.click("Grain Mix", body));
        ui.frame(body);
        const auto sent = drain(rig.ch);
        ASSERT_EQ(sent.params.size(), pick.sent);
        if (pick.sent) {
            // Slot 6 has index 5, so its target is at 1000 + 2 * 5. The entry Grain Mix stands for
            // target 23.
            EXPECT_EQ(sent.params[0].param_id, 1010u);
            EXPECT_EQ(sent.params[0].value, 23.0f);
        }
        EXPECT_TRUE(sent.recipes.empty()) << "a matrix target is no part of the recipe's own fields";
        // This holds after the second pick too: choosing the same entry must not clear it.
        EXPECT_EQ(rig.overrides[1010], 23.0f);
    }
}

TEST(ReactionPage, SourcePagesAreSetInAFrameAndFreezeIsALampToggle) {
    HeadlessUi ui(ImVec2(1700, 900));
    Rig rig;
    const auto body = rig.body();
    const ImU32 frame_line = IM_COL32(55, 58, 65, 255);
    // A widget that was not found counts as outside, so a missing control fails the check and no
    // null pointer is read.
    const auto inside = [](const ui::WidgetRecord& outer, const ui::WidgetRecord* w) {
        return w && w->min.x >= outer.min.x && w->max.x <= outer.max.x && w->min.y >= outer.min.y && w->max.y <= outer.max.y;
    };
    const struct {
        const char* tab;
        const char* top;   // the page's picture
        const char* last;  // a control of its last row
    } pages[] = {{"LFO", "LFO 1+2: 0.0Hz", "Width"}, {"RANDOM", "RANDOM: spread 0.00", "Jitter"},
                 {"GRAINS", "GRAINS: 8 grains", "Reverb"}, {"MATRIX", nullptr, nullptr}};
    for (const auto& p : pages) {
        ASSERT_TRUE(ui.click(p.tab, body)) << p.tab;
        ui.frame(body);
        ui.frame(body);
        const auto* section = ui.window().widgets.find("Section");
        if (!p.top) {
            // The matrix is drawn without the framed section the other three tabs have, so there
            // is nothing to measure and the row ends here.
            EXPECT_EQ(section, nullptr) << "the matrix fills the card";
            continue;
        }
        ASSERT_NE(section, nullptr) << p.tab;
        EXPECT_TRUE(inside(*section, ui.window().widgets.find(p.top))) << p.tab;
        EXPECT_TRUE(inside(*section, ui.window().widgets.find(p.last))) << p.tab;
        // The border runs along the section's foot, below everything on the page.
        bool foot = false;
        // The frame is not a widget, so it is looked for among the triangles: one in the line's
        // colour whose first corner lies within 1.5 points of the section's lower edge and between
        // its sides.
        for (const auto& t : ui.triangles())
            foot |= t.colour == frame_line && std::fabs(t.a.y - section->max.y) < 1.5f && t.a.x >= section->min.x &&
                    t.a.x <= section->max.x;
        EXPECT_TRUE(foot) << p.tab;
    }

    ASSERT_TRUE(ui.click("GRAINS", body));
    (void)drain(rig.ch);
    // The lamp is judged by its green fill inside the button's bounds, that is by what is painted
    // and not by the stored value.
    const auto lamp_lit = [&] {
        const auto* b = ui.window().widgets.find("Freeze");
        return b && ui.has_fill(ui::colours::accent_green, b->min, b->max);
    };
    ui.frame(body);
    EXPECT_FALSE(lamp_lit());
    // The map has to be strictly above 0.5 to count as on. At exactly 0.5 the click therefore
    // turns the freeze on and writes 1; read as on, it would have written 0.
    rig.overrides[36] = 0.5f;  // not above a half: off
    ASSERT_TRUE(ui.click("Freeze", body));
    auto sent = drain(rig.ch);
    EXPECT_TRUE(sent.recipes.empty()) << "the freeze is no part of the recipe";
    ASSERT_EQ(sent.params.size(), 1u);
    EXPECT_EQ(sent.params[0].param_id, 36u);
    EXPECT_EQ(sent.params[0].value, 1.0f);
    EXPECT_EQ(rig.overrides.at(36), 1.0f);
    ui.frame(body);
    EXPECT_TRUE(lamp_lit());
    // The second click writes 0 and leaves the key in the map, so at() still finds it.
    ASSERT_TRUE(ui.click("Freeze", body));
    EXPECT_EQ(rig.overrides.at(36), 0.0f);
}

// The records of this frame with the label, in drawing order.
std::vector<const ui::WidgetRecord*> records(HeadlessUi& ui, std::string_view label) {
    std::vector<const ui::WidgetRecord*> out;
    for (const auto& w : ui.window().widgets.this_frame())
        if (w.label == label) out.push_back(&w);
    return out;
}

// The output card holds three tall sliders, for the level and the reverb; the stereo width and
// the tension are turned on the LFO page only. Each slider writes and sends its own parameter.
TEST(ReactionPage, OutputCardHasThreeVerticalSlidersThatSendTheirParameters) {
    HeadlessUi ui(ImVec2(1700, 900));
    Rig rig;
    // Replaces the plain entries by ones with the ranges these three sliders are checked against.
    // This relies on an id being its index in the list.
    rig.descriptors[10] = {10, 0, 2, 1.0};
    rig.descriptors[11] = {11, 0, 1, 0.2};
    rig.descriptors[37] = {37, 0, 1, 0.5};
    const auto body = rig.body();
    ui.frame(body);
    ui.frame(body);
    const auto* output = ui.window().widgets.find("OUTPUT");
    const auto* ampoules = ui.window().widgets.find("AMPOULES");
    ASSERT_TRUE(output && ampoules);
    // The card has no record of its own here, so it is taken to run from its title's left edge to
    // that of the next card's title.
    const auto in_output = [&](const ui::WidgetRecord* w) { return w->min.x >= output->min.x && w->max.x <= ampoules->min.x; };
    for (const char* knob : {"Width", "Tension"}) {
        // Records are gathered by label and not with find, because the same label may be drawn in
        // more than one card.
        const auto found = records(ui, knob);
        EXPECT_FALSE(found.empty()) << knob << " stays on the LFO page";
        for (const auto* w : found) EXPECT_FALSE(in_output(w)) << knob << " in the output card";
    }
    const struct {
        const char* label;
        std::uint32_t id;
        float min, max;
    } sliders[] = {{"Vol", 10, 0, 2}, {"Rev", 11, 0, 1}, {"Damp", 37, 0, 1}};
    // Carries the right edge of the slider before, so the loop also checks that the three stand in
    // order and do not overlap.
    float left = output->min.x;
    for (const auto& c : sliders) {
        const ui::WidgetRecord* slider = nullptr;
        for (const auto* w : records(ui, c.label))
            if (!slider && in_output(w)) slider = w;
        ASSERT_NE(slider, nullptr) << c.label;
        EXPECT_NEAR(slider->max.x - slider->min.x, 18.0f, 0.01f) << c.label;
        EXPECT_NEAR(slider->max.y - slider->min.y, 76.0f, 0.01f) << c.label;
        EXPECT_GT(slider->min.x, left) << c.label << " stands right of the one before";
        left = slider->max.x;
        EXPECT_LE(slider->max.x, ampoules->min.x - 3.0f) << c.label << " inside its card";

        // A press three quarters of the way up sets three quarters of the range (within a point).
        (void)drain(rig.ch);
        // The slider's travel stops 5 points short of each end, which leaves 66 of its 76 points.
        // Three quarters of that is 49.5 points above the lower stop.
        const ImVec2 at((slider->min.x + slider->max.x) * 0.5f, slider->max.y - 5 - 0.75f * (76 - 10));
        ui.move_pointer(at);
        ui.frame(body);
        ui.press(true);
        ui.frame(body);
        ui.press(false);
        ui.frame(body);
        // For the level this is 1.5 of 2, for the other two 0.75 of 1.
        const float expected = c.min + 0.75f * (c.max - c.min);
        ASSERT_TRUE(rig.overrides.contains(c.id)) << c.label;
        // One point of the 66 is the finest a pointer can set, so that share of the range is
        // allowed as error.
        EXPECT_NEAR(rig.overrides.at(c.id), expected, (c.max - c.min) / 66) << c.label;
        const auto sent = drain(rig.ch);
        EXPECT_TRUE(sent.recipes.empty()) << c.label << ": no recipe";
        ASSERT_FALSE(sent.params.empty()) << c.label;
        // A press may send more than once. Each message has to name this slider's parameter and
        // the panel's track, and the last has to match the stored value.
        for (const auto& p : sent.params) {
            EXPECT_EQ(p.track, 4u) << c.label;
            EXPECT_EQ(p.param_id, c.id) << c.label;
        }
        EXPECT_EQ(sent.params.back().value, rig.overrides.at(c.id)) << c.label;
        // Takes the pointer off the panel, so that no slider is under it when the next one is
        // measured.
        ui.move_pointer(ImVec2(-1000, -1000));
        ui.frame(body);
    }
}

// Nothing is painted over the output card's title once it is written, at any zoom.
// Each card's title is set in the strong face: the glyphs drawn for it are the bold cut's.
TEST(ReactionPage, CardTitlesAreStrong) {
    const std::string bold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
    if (!std::filesystem::exists(bold)) GTEST_SKIP() << "the bold face is not installed";
    HeadlessUi ui(ImVec2(1700, 900));
    ui.shared().fonts.set_bold_path(bold);
    Rig rig;
    const auto body = rig.body();
    ui.frame(body);
    ui.frame(body);
    const ImU32 white = IM_COL32(0xEB, 0xEB, 0xF0, 255);
    // The glyph is asked for at the title's size, 9: its place in the font texture depends on face
    // and size, and another size would not match what was drawn.
    const ImFontGlyph* strong_c = ui.shared().fonts.font(9, ui::FontFamily::Bold)->FindGlyphNoFallback('C');
    const ImFontGlyph* strong_o = ui.shared().fonts.font(9, ui::FontFamily::Bold)->FindGlyphNoFallback('O');
    ASSERT_NE(strong_c, nullptr);
    ASSERT_NE(strong_o, nullptr);
    for (const auto& [card, glyph] : {std::pair{"CHEMISTRY MATRIX", strong_c}, std::pair{"CORE", strong_c},
                                      std::pair{"OUTPUT", strong_o}}) {
        SCOPED_TRACE(card);
        const auto* title = ui.window().widgets.find(card);
        ASSERT_NE(title, nullptr);
        bool strong = false;
        // A glyph's first corner carries the upper left of its place in the font texture. A
        // textured triangle near the title with the bold letter's coordinates can thus come from
        // the bold face alone; each title is checked by its first letter.
        for (const auto& t : ui.triangles())
            if (t.colour == white && t.texture != nullptr && t.a.x >= title->min.x - 1 && t.a.x <= title->max.x + 1 &&
                t.a.y >= title->min.y - 1 && t.a.y <= title->max.y + 1 && t.uv.x == glyph->U0 && t.uv.y == glyph->V0)
                strong = true;
        EXPECT_TRUE(strong);
    }
}

// The modulation pictures write their title and value in the monospace face.
TEST(ReactionPage, ModulationPictureTextsAreMonospace) {
    HeadlessUi ui(ImVec2(1700, 900));
    Rig rig;
    const auto body = rig.body();
    ui.frame(body);
    ui.frame(body);
    const auto* picture = ui.window().widgets.find("LFO 1+2: 0.0Hz");
    ASSERT_NE(picture, nullptr);
    const ImFont* mono = ui.shared().fonts.font(7.5f, ui::FontFamily::Monospace);
    const ImFont* regular = ui.shared().fonts.font(7.5f);
    // If the monospace face were missing and the regular one came back in its place, the checks
    // below would pass without proving anything, so the test stops here.
    ASSERT_NE(mono, regular);
    // The title is grey and begins with L; the value is white, and H is taken from its unit. The
    // two colours keep the title's letters and the value's apart.
    const struct {
        ImU32 colour;
        ImWchar first;
    } cases[] = {{IM_COL32(155, 160, 170, 255), 'L'}, {IM_COL32(0xEB, 0xEB, 0xF0, 255), 'H'}};
    for (const auto& c : cases) {
        const ImFontGlyph* g = mono->FindGlyphNoFallback(c.first);
        ASSERT_NE(g, nullptr);
        bool found = false;
        for (const auto& t : ui.triangles())
            if (t.colour == c.colour && t.texture != nullptr && t.a.x >= picture->min.x && t.a.x <= picture->max.x &&
                t.a.y >= picture->min.y && t.a.y <= picture->max.y && t.uv.x == g->U0 && t.uv.y == g->V0)
                found = true;
        EXPECT_TRUE(found) << static_cast<char>(c.first);
    }
}

// The formula is written in the monospace face and the reaction's name leans as italics do.
TEST(ReactionPage, FormulaIsMonospaceAndTheNameItalic) {
    HeadlessUi ui(ImVec2(1700, 900));
    Rig rig;
    const auto body = rig.body();
    ui.frame(body);
    ui.frame(body);
    const auto* formula = ui.window().widgets.find("Formula: H2+O");
    const auto* name = ui.window().widgets.find("\u00ab Primordial Flame of Breath \u00bb");
    ASSERT_NE(formula, nullptr);
    ASSERT_NE(name, nullptr);
    // Asks for all three corners near the label and for a texture, which leaves out plain fills.
    // Three points are allowed at the sides, more than above and below, because leaning letters
    // reach past their box.
    const auto inside = [](const auto& t, const auto* w) {
        const auto in = [&](ImVec2 p) {
            return p.x >= w->min.x - 3 && p.x <= w->max.x + 3 && p.y >= w->min.y - 1 && p.y <= w->max.y + 1;
        };
        return t.texture != nullptr && in(t.a) && in(t.b) && in(t.c);
    };
    // The H of H2 is the letter looked for, at the size the formula is written in.
    const ImFontGlyph* mono_h = ui.shared().fonts.font(8.5f, ui::FontFamily::Monospace)->FindGlyphNoFallback('H');
    ASSERT_NE(mono_h, nullptr);
    bool monospace = false, leaning = false;
    for (const auto& t : ui.triangles()) {
        if (inside(t, formula) && t.uv.x == mono_h->U0 && t.uv.y == mono_h->V0) monospace = true;
        // A glyph quad's second triangle runs top left, bottom right, bottom left: leaned, the top
        // left corner stands right of the bottom left one.
        if (inside(t, name) && t.colour == IM_COL32(76, 255, 140, 255) && std::fabs(t.b.y - t.c.y) < 0.01f &&
            t.a.y < t.c.y && t.a.x > t.c.x + 0.3f)
            leaning = true;
    }
    EXPECT_TRUE(monospace);
    EXPECT_TRUE(leaning);
}

TEST(ReactionPage, NothingIsDrawnAcrossTheOutputTitle) {
    for (const float zoom : {0.5f, 0.75f, 1.0f, 1.5f, 2.0f}) {
        // The zoom goes to the test window as well as to the panel, and the window is wider than
        // in the other tests so the output card still fits when the page is doubled.
        HeadlessUi ui(ImVec2(2400, 900), zoom);
        Rig rig;
        rig.zoom = zoom;
        const auto body = [&] {
            in_window(
                [&] {
                    const std::string uri = "builtin://alchemy";
                    synth_panels::InstrumentPanelArgs args{rig.overrides, rig.descriptors, rig.ch.tx, 4, uri, rig.detached,
                                                     rig.zoom, {}};
                    synth_panels::instrument_panel(args);
                },
                ImVec2(2400, 900));
        };
        ui.frame(body);
        ui.frame(body);
        const auto* title = ui.window().widgets.find("OUTPUT");
        ASSERT_NE(title, nullptr) << zoom;
        const ImU32 white = IM_COL32(0xEB, 0xEB, 0xF0, 255);
        const auto within = [&](ImVec2 p) {
            return p.x >= title->min.x - 1 && p.x <= title->max.x + 1 && p.y >= title->min.y - 1 && p.y <= title->max.y + 1;
        };
        bool written = false;
        int across = 0;
        for (const auto& t : ui.triangles()) {
            // White triangles on the title are its own letters: they mark the moment it is written
            // and are not counted against it.
            if (t.colour == white && within(t.a)) {
                written = true;
                continue;
            }
            // What was drawn before the title, such as the card's ground, lies under it and does
            // no harm. This makes the drawing order part of the check.
            if (!written) continue;
            // What shows of the triangle: its bounds cut by its scissor.
            const float x0 = std::max(std::min({t.a.x, t.b.x, t.c.x}), t.clip.x);
            const float x1 = std::min(std::max({t.a.x, t.b.x, t.c.x}), t.clip.z);
            const float y0 = std::max(std::min({t.a.y, t.b.y, t.c.y}), t.clip.y);
            const float y1 = std::min(std::max({t.a.y, t.b.y, t.c.y}), t.clip.w);
            // Strict comparisons leave out a triangle that is clipped away or merely touches the
            // title's edge.
            across += x0 < x1 && y0 < y1 && x1 > title->min.x && x0 < title->max.x && y1 > title->min.y && y0 < title->max.y;
        }
        EXPECT_TRUE(written) << zoom;
        EXPECT_EQ(across, 0) << "zoom " << zoom;
    }
}

// Each ampoule's vial: glass, a liquid in the slot's own colour, low while empty and high once a
// patch is kept, and the neck.
TEST(Ampoules, EachVialHasItsSlotsColourAndALevelThatShowsWhetherItHoldsAPatch) {
    HeadlessUi ui(ImVec2(1700, 900));
    Rig rig;
    // The flag of slot 4 at 9216, set without any other value; it is enough to make the slot count
    // as filled.
    rig.overrides[8192 + 256 * 4] = 1.0f;  // slot 4 holds a patch
    const auto body = rig.body();
    ui.frame(body);
    ui.frame(body);
    const ImU32 colours[] = {IM_COL32(255, 80, 100, 255),  IM_COL32(255, 170, 80, 255), IM_COL32(255, 230, 80, 255),
                             IM_COL32(120, 240, 100, 255), IM_COL32(80, 220, 200, 255), IM_COL32(108, 220, 240, 255),
                             IM_COL32(150, 130, 255, 255), IM_COL32(220, 100, 240, 255), IM_COL32(255, 130, 180, 255)};
    for (std::size_t t = 0; t < 9; ++t) {
        // Labels count from 1, so the filled slot 4 is the one named Ampoule 5.
        const auto* slot = ui.window().widgets.find(fmt::format("Ampoule {}", t + 1));
        ASSERT_NE(slot, nullptr) << t;
        const ImVec2 glass_min(slot->min.x + 4, slot->min.y + 6), glass_max(slot->max.x - 4, slot->max.y - 6);
        EXPECT_TRUE(ui.has_fill(IM_COL32(38, 40, 46, 255), glass_min, glass_max)) << t << ": glass";
        EXPECT_TRUE(ui.has_fill(IM_COL32(55, 58, 65, 255), ImVec2(slot->min.x + 7, slot->min.y + 1),
                                ImVec2(slot->max.x - 7, slot->min.y + 7)))
            << t << ": neck";
        // Takes the bounds of what is drawn in the slot's own colour. As the nine colours differ,
        // a neighbour's liquid cannot be mistaken for this one's.
        const auto liquid = ui.ink(colours[t], slot->min, slot->max);
        ASSERT_TRUE(liquid.any) << t << ": liquid";
        const float h = glass_max.y - glass_min.y;
        // The share of the glass height the liquid reaches, measured from the foot of the glass:
        // 0.72 when a patch is kept, 0.24 when not.
        const float f = t == 4 ? 0.72f : 0.24f;
        EXPECT_NEAR(liquid.drawn_min.y, glass_max.y - f * h, 0.01f) << t;
        // The liquid stops 2 points short of the glass at the foot and at both sides, so a rim of
        // glass stays in sight.
        EXPECT_NEAR(liquid.drawn_max.y, glass_max.y - 2, 0.01f) << t;
        EXPECT_NEAR(liquid.drawn_min.x, glass_min.x + 2, 0.01f) << t;
        EXPECT_NEAR(liquid.drawn_max.x, glass_max.x - 2, 0.01f) << t;
    }
}

// Three rows of three, each centred across its card, with a space of z between neighbours and
// between rows.
TEST(Ampoules, RowsOfThreeAreCentredAndSpacedByTheZoom) {
    for (const float zoom : {1.0f, 1.5f}) {
        SCOPED_TRACE(zoom);
        HeadlessUi ui(ImVec2(1700, 900));
        Rig rig;
        rig.zoom = zoom;
        const auto body = rig.body();
        ui.frame(body);
        ui.frame(body);
        const auto* title = ui.window().widgets.find("AMPOULES");
        ASSERT_NE(title, nullptr);
        std::vector<const ui::WidgetRecord*> slots;
        for (int t = 1; t <= 9; ++t) {
            slots.push_back(ui.window().widgets.find(fmt::format("Ampoule {}", t)));
            ASSERT_NE(slots.back(), nullptr) << t;
        }
        // Taken from the drawn slot and not from the zoom asked for, so the gaps are checked
        // against the scale the page really used.
        const float z = (slots[0]->max.x - slots[0]->min.x) / 24;  // a slot is 24z wide
        for (std::size_t r = 0; r < 3; ++r) {
            const auto* first = slots[3 * r];
            EXPECT_FLOAT_EQ(first->min.x, slots[0]->min.x) << "row " << r << " starts where the others do";
            // A row set against the card's edge would start about where the title does; more than
            // two units further in shows that it is centred.
            EXPECT_GT(first->min.x, title->min.x + 2 * z) << "row " << r << " is centred, not against the card's edge";
            for (std::size_t c = 1; c < 3; ++c)
                EXPECT_NEAR(slots[3 * r + c]->min.x - slots[3 * r + c - 1]->max.x, z, 1.0f / 32) << r << ", " << c;
            if (r > 0) EXPECT_NEAR(first->min.y - slots[3 * (r - 1)]->max.y, z, 1.0f / 32) << "rows " << r - 1 << " and " << r;
        }
    }
}

TEST(ReactorView, TheBlendFigureDrawsForTwoElementsAndMovesWithTime) {
    HeadlessUi ui(ImVec2(1700, 900));
    Rig rig;
    const auto body = rig.body();
    // Hydrogen 2, oxygen 1: the figure's colour is their highlights weighted 2:1, at alpha 180.
    const auto h = element_colours(1).highlight, o = element_colours(8).highlight;
    // Each channel is (2 * hydrogen + oxygen) / 3 with the fraction cut. With the highlights 171,
    // 56, 41 and 48, 173, 164 this gives 130, 95, 82.
    const auto mix = [](int a, int b) { return static_cast<int>(std::clamp((2.0f * a + b) / 3.0f, 0.0f, 255.0f)); };
    const ImU32 blend = IM_COL32(mix(h.r, o.r), mix(h.g, o.g), mix(h.b, o.b), 180);
    // The clock is set by hand, so two frames at the same time draw the same picture and a
    // difference can come from the time alone.
    ui.window().input.time = 1.0;
    ui.frame(body);
    ui.frame(body);
    EXPECT_TRUE(ui.has_colour(blend));
    const auto* view = ui.window().widgets.find("Reactor");
    ASSERT_NE(view, nullptr);
    // Gathers the corners of the triangles that begin inside the reactor's view, so movement
    // elsewhere on the page does not count.
    const auto inside = [&] {
        std::vector<std::array<float, 6>> out;
        for (const auto& t : ui.triangles())
            if (t.a.x >= view->min.x && t.a.x <= view->max.x && t.a.y >= view->min.y && t.a.y <= view->max.y)
                out.push_back({t.a.x, t.a.y, t.b.x, t.b.y, t.c.x, t.c.y});
        return out;
    };
    const auto at_one = inside();
    EXPECT_TRUE(ui.shared().repaint.next_due().has_value()) << "the reactor asks for its next frame";
    ui.window().input.time = 2.5;
    ui.frame(body);
    EXPECT_NE(inside(), at_one) << "the atoms move";

    // Hydrogen alone: no blend figure.
    rig.overrides[4096] = 1;
    rig.overrides[4352] = 2;
    rig.overrides[4097] = 0;
    ui.frame(body);
    ui.frame(body);
    EXPECT_FALSE(ui.has_colour(blend));
}

TEST(Ampoules, StoreChangeRecallGivesThePatchBack) {
    HeadlessUi ui(ImVec2(1700, 900));
    Rig rig;
    // The temperature travels in the recipe and id 25 as a parameter of its own, so the test
    // covers both ways a patch goes back to the engine.
    rig.overrides[0] = 0.8f;
    rig.overrides[25] = -7.0f;
    const auto body = rig.body();
    ui.frame(body);
    ui.frame(body);
    ASSERT_TRUE(ui.click("Ampoule 1", body));
    EXPECT_TRUE(drain(rig.ch).recipes.empty()) << "a plain click on an empty slot does nothing";

    // Shift makes the click store instead of recall. It is let go right after, or the later click
    // would store the changed patch over the first one.
    ui.window().input.modifiers.shift = true;
    ASSERT_TRUE(ui.click("Ampoule 1", body));
    ui.window().input.modifiers.shift = false;
    auto sent = drain(rig.ch);
    ASSERT_EQ(sent.recipes.size(), 1u);
    EXPECT_TRUE(sent.params.empty()) << "storing leaves the sound alone";
    ASSERT_TRUE(sent.recipes[0].ampoules[0].has_value());
    const model::AlchemyData stored = sent.recipes[0];
    // Taken after storing, so it also holds what the store wrote to the map.
    const ParamMap before = rig.overrides;

    // The patch is changed in three places, one by a click and two straight in the map, so the
    // recall has real differences to undo.
    ASSERT_TRUE(ui.click("C", body));
    rig.overrides[0] = 0.1f;
    rig.overrides[25] = 3.0f;
    (void)drain(rig.ch);

    ASSERT_TRUE(ui.click("Ampoule 1", body));
    sent = drain(rig.ch);
    ASSERT_EQ(sent.recipes.size(), 1u);
    const auto& back = sent.recipes[0];
    const auto& snapshot = *stored.ampoules[0];
    // A recall reads from a slot and must leave the nine as they were, or the next recall would
    // give something else.
    EXPECT_EQ(back.ampoules, stored.ampoules) << "the slots themselves stay";
    EXPECT_EQ(ingredients(back), ingredients(stored));
    EXPECT_EQ(back.temperature, 0.8f);
    EXPECT_EQ(back.marbles_matrix_targets, snapshot.marbles_matrix_targets);
    EXPECT_EQ(back.reverb_mix_user, snapshot.reverb_mix);
    // Every parameter outside the recipe follows one by one; the reverb mix, never set, stays
    // the recipe's own and travels in the recipe.
    EXPECT_EQ(sent.params.size(), 52u);
    // Compares the parameters below 38 and the ingredient ids up to the sixth stoichiometry at
    // 4357. Other ids, such as the ampoules' own, are left out.
    for (const auto& [id, v] : before)
        if (id < 38 || (id >= 4096 && id < 4358)) EXPECT_EQ(rig.overrides.at(id), v) << id;
    EXPECT_EQ(rig.overrides.at(25), -7.0f);
    bool pitch_sent = false;
    for (const auto& p : sent.params) pitch_sent |= p.param_id == 25 && p.value == -7.0f;
    EXPECT_TRUE(pitch_sent);
}

TEST(Ampoules, AReverbLeftToTheRecipeIsRecalledLeftToIt) {
    // Three stored states have to stay apart: not set, set to some value, and set to 0. If 0 were
    // taken for not set, the third case would come back as -1.
    const struct {
        std::optional<float> stored;  // id 11 when the snapshot was taken
        float recalled_mix;           // the recipe's reverb_mix_user after the recall
    } cases[] = {{std::nullopt, -1.0f}, {0.4f, 0.4f}, {0.0f, 0.0f}};
    for (const auto& c : cases) {
        ParamMap m{{4096, 6}};
        if (c.stored) m[11] = *c.stored;
        // The same steps a store and a recall go through: the patch is taken from the map, written
        // to slot 0, read back from there and applied.
        const auto snapshot = snapshot_patch(m);
        synth_panels::write_ampoule_params(m, 0, snapshot);
        m[11] = 0.9f;  // turned since
        const auto held = read_ampoule(m, 0);
        ASSERT_TRUE(held);
        apply_ampoule(m, *held);
        // For the mix that was not set, the recall has to erase the 0.9 turned in since; writing
        // any number would make it a set value.
        EXPECT_EQ(m.contains(11), c.stored.has_value());
        EXPECT_EQ(build_recipe(m).reverb_mix_user, c.recalled_mix);
    }
}

// The engine's instrument fed with what the page sent, rendered offline: one held note.
std::vector<float> render(const std::vector<model::AlchemyData>& recipes, const std::vector<cmd::SetInstrumentParam>& params) {
    synths::alchemy::AlchemySynth synth(48000.0f);
    // Recipes are loaded in the order given and the parameters set afterwards, so the sound is
    // that of the last recipe with the parameters on top, on an instrument that has already been
    // through the earlier ones.
    for (const auto& r : recipes) {
        const std::string text = model::AlchemyData::serialize(r);
        EXPECT_TRUE(synth.load_state(std::vector<std::uint8_t>(text.begin(), text.end())).ok());
    }
    for (const auto& p : params) synth.set_param(p.param_id, p.value);
    std::vector<float> out;
    // 24 blocks of 1024 values each, 24576 in all, gathered in one vector so that two renders can
    // be compared value by value.
    for (int block = 0; block < 24; ++block) {
        std::vector<float> buffer(2 * 512);
        std::vector<core::BlockEvent> notes;
        // The note starts in the first block and no event ends it, so it sounds to the end of the
        // render.
        if (block == 0) notes.push_back({57, 100, 0, 0, 0});
        nodes::ProcessArgs a;
        a.buffer = buffer;
        a.events = notes;
        a.sample_rate = 48000.0f;
        synth.process(a);
        out.insert(out.end(), buffer.begin(), buffer.end());
    }
    return out;
}

TEST(ReactionPageSound, ClickedRecipesAndRecalledAmpoulesPlayWhatTheyShow) {
    HeadlessUi ui(ImVec2(1700, 900));
    Rig rig;
    const auto body = rig.body();
    ui.frame(body);
    // Nothing is loaded, so this is the instrument's own first recipe, the one the page shows
    // before any click.
    const auto water = render({}, {});
    // Hydrogen and oxygen are in the recipe on show, so the first two clicks take them out and the
    // other two put carbon and sulphur in.
    for (const char* e : {"H", "O", "C", "S"}) ASSERT_TRUE(ui.click(e, body)) << e;
    auto sent = drain(rig.ch);
    ASSERT_FALSE(sent.recipes.empty());
    // Each click sends a recipe of its own; the last one holds the result of all four.
    EXPECT_EQ(ingredients(sent.recipes.back()), (Ingredients{{6, 1}, {16, 1}}));
    const auto carbon_sulphur = render({sent.recipes.back()}, {});
    EXPECT_NE(carbon_sulphur, water);

    // Eight points up on the sulphur chip add one to its stoichiometry.
    ui.frame(body);
    const auto* chip = ui.window().widgets.find("chip S");
    ASSERT_NE(chip, nullptr);
    const ImVec2 c = chip->center();
    ui.move_pointer(c);
    ui.frame(body);
    ui.press(true);
    ui.frame(body);
    // Four moves of two points add a quarter step each. The fractions have to be kept between
    // frames for them to add up to one.
    for (int step = 1; step <= 4; ++step) {
        ui.move_pointer(ImVec2(c.x, c.y - 2.0f * static_cast<float>(step)));
        ui.frame(body);
    }
    ui.press(false);
    ui.frame(body);
    sent = drain(rig.ch);
    ASSERT_FALSE(sent.recipes.empty());
    EXPECT_EQ(ingredients(sent.recipes.back()), (Ingredients{{6, 1}, {16, 2}}));
    const auto richer = render({sent.recipes.back()}, {});
    EXPECT_NE(richer, carbon_sulphur);

    ui.window().input.modifiers.shift = true;
    ASSERT_TRUE(ui.click("Ampoule 2", body));
    ui.window().input.modifiers.shift = false;
    sent = drain(rig.ch);
    ASSERT_EQ(sent.recipes.size(), 1u);
    const auto kept = sent.recipes[0].ampoules[1];
    ASSERT_TRUE(kept.has_value());
    // Iron comes in and carbon goes out, so the patch in the instrument differs from the one kept
    // in the ampoule.
    ASSERT_TRUE(ui.click("Fe", body));
    ASSERT_TRUE(ui.click("chip C", body));
    const auto changed = drain(rig.ch);
    ASSERT_FALSE(changed.recipes.empty());
    ASSERT_TRUE(ui.click("Ampoule 2", body));
    sent = drain(rig.ch);
    ASSERT_EQ(sent.recipes.size(), 1u);
    EXPECT_EQ(ingredients(sent.recipes[0]), (Ingredients{{6, 1}, {16, 2}}));
    // The stored patch as a fresh instrument plays it, and the instrument that played the changed
    // recipe after the recall: the same samples.
    const auto stored = render({sent.recipes[0]}, sent.params);
    // Makes sure the changed recipe sounds different; were the two alike, the comparison below
    // would hold even if the recall did nothing.
    EXPECT_NE(render({changed.recipes.back()}, {}), stored);
    // The samples have to match exactly, so nothing of the changed recipe may linger in the
    // instrument once the recall's recipe and parameters have been taken in.
    EXPECT_EQ(render({changed.recipes.back(), sent.recipes[0]}, sent.params), stored);
}

}  // namespace
}  // namespace plix::synth_panels::alchemy::test
