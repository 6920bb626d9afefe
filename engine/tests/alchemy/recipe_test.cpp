// The recipe evaluation on the formulas whose outcome is worked out by hand, and the element
// texts of the panels.
#include "synths/alchemy/chemistry/recipe.hpp"
#include "synths/alchemy/element_table.hpp"

#include <gtest/gtest.h>

#include <vector>

namespace plix::synths::alchemy {
namespace {

using Formula = std::vector<model::AlchemyIngredient>;

// The argument order differs from `evaluate`: magic comes first here because most cases vary it,
// while shape and seed go ahead of it in the call. The two 0.5 arguments stay fixed, so a changed
// result comes from the formula, magic, shape or seed alone.
Recipe eval(const Formula& f, float magic = 0.3f, uint8_t shape = 0, uint32_t seed = 0) {
    return recipe::evaluate(f, shape, seed, 0.5f, 0.5f, magic);
}

TEST(AlchemyRecipe, EmptyFormulaIsOneSineAtFullLevel) {
    const Recipe r = eval({});
    // Equality with a default Recipe would still hold if the defaults themselves changed, so the
    // lines after it pin the values that matter.
    EXPECT_EQ(r, Recipe{});
    EXPECT_EQ(r.osc[0].level, 1.0f);
    EXPECT_EQ(r.osc[1].level, 0.0f);
    EXPECT_EQ(r.routing, 0);
    EXPECT_EQ(r.filter_model, 0);
    EXPECT_EQ(r.cutoff_hz, 8000.0f);
}

// Each ingredient is an element number and a count. Hydrogen has two atoms to oxygen's one, yet
// oxygen decides the filter, because dominance goes by weight times count and not by count alone.
TEST(AlchemyRecipe, WaterIsDominatedByOxygen) {
    const Recipe r = eval({{1, 2}, {8, 1}});
    EXPECT_EQ(r.filter_model, 2);
    EXPECT_EQ(r.filter_curve, 3);
    EXPECT_FLOAT_EQ(r.filter_drive, 0.16f);
    EXPECT_EQ(r.dist_type, 6u);
    EXPECT_NEAR(r.dist_amount, 0.26f, 1e-6f);
    EXPECT_EQ(r.osc[0].model, 14);
    EXPECT_EQ(r.osc[0].ratio, 0.75f);
    // Oscillators follow the order of the formula, not dominance: hydrogen comes first with 2 of 3
    // atoms, and oxygen second with 1 of 3, scaled by 0.85.
    EXPECT_NEAR(r.osc[0].level, 2.0f / 3.0f, 1e-6f);
    EXPECT_EQ(r.osc[1].ratio, 1.4f);
    EXPECT_NEAR(r.osc[1].level, 0.85f / 3.0f, 1e-6f);
    EXPECT_EQ(r.osc[1].blend, 0);
    EXPECT_EQ(r.osc[2].level, 0.0f);
    EXPECT_EQ(r.routing, 14);
    EXPECT_NEAR(r.cutoff_hz, 2636.0f, 5.0f);
    // The weather moves the detune by at most 7 cents around ((Z mod 11) - 5) * 2.2.
    EXPECT_NEAR(r.osc[0].cents, -8.8f, 7.0f);
    // Oxygen gives (8 - 5) x 2.2 = 6.6, just as hydrogen above gives (1 - 5) x 2.2 = -8.8.
    EXPECT_NEAR(r.osc[1].cents, 6.6f, 7.0f);
}

TEST(AlchemyRecipe, SameInputsGiveTheSameRecipeAndTheSeedOnlyNudges) {
    const Recipe a = eval({{1, 2}, {8, 1}}, 0.3f, 0, 7);
    // Comparing whole recipes shows that the evaluation keeps no state between calls that could
    // alter a result.
    EXPECT_EQ(a, eval({{1, 2}, {8, 1}}, 0.3f, 0, 7));
    // Seed 8 instead of 7 may shift the detune, but the ratio and the routing have to stay as the
    // formula set them.
    const Recipe b = eval({{1, 2}, {8, 1}}, 0.3f, 0, 8);
    EXPECT_NE(a.osc[0].cents, b.osc[0].cents);
    EXPECT_EQ(a.osc[0].ratio, b.osc[0].ratio);
    EXPECT_EQ(a.routing, b.routing);
}

TEST(AlchemyRecipe, FormulaEdgeCases) {
    {
        SCOPED_TRACE("one hydrogen");
        const Recipe r = eval({{1, 1}});
        EXPECT_EQ(r.dist_type, 4u);
        EXPECT_FLOAT_EQ(r.dist_amount, 0.18f);
        EXPECT_EQ(r.filter_model, 0);
        EXPECT_EQ(r.filter_mode, 0);
        EXPECT_EQ(r.filter_curve, 0);
        EXPECT_EQ(r.filter_drive, 0.0f);
    }
    {
        SCOPED_TRACE("noble gases only");
        const Recipe r = eval({{2, 1}, {10, 1}, {18, 2}}, 0.4f);
        EXPECT_EQ(r.routing, 132);
        // Only the bounds are pinned, so the exact loudness may move within them.
        EXPECT_GE(r.loudness, 0.08f);
        EXPECT_LE(r.loudness, 0.18f);
        EXPECT_EQ(r.osc[1].blend, 2);
        EXPECT_EQ(r.osc[2].blend, 2);
    }
    {
        SCOPED_TRACE("invalid element numbers count in the totals");
        // Number 119 lies past the last element, 118. Its three atoms still join oxygen's one in a
        // total of 4, which is what the level shares below divide by.
        const Recipe r = eval({{8, 1}, {119, 3}});
        EXPECT_NEAR(r.osc[0].level, 0.35f, 1e-6f);         // 1/4 is raised to the minimum
        EXPECT_NEAR(r.osc[1].level, 0.85f * 0.75f, 1e-6f);  // 3 of 4
        EXPECT_EQ(r.osc[1].model, 15);                      // the group-0 row at 119 mod 4
        EXPECT_EQ(r.filter_model, 0);                       // dominant: weight 119 x 3, period 1
        EXPECT_EQ(r.dist_type, 1u);
        EXPECT_NEAR(r.dist_amount, 0.188f, 1e-6f);
        // Numbers outside the table still get usable properties: 0 weighs 1 rather than nothing,
        // and 119 weighs its own number.
        const ElementProps zero = element_props(0), big = element_props(119);
        EXPECT_EQ(zero.weight, 1.0f);
        EXPECT_EQ(big.weight, 119.0f);
        EXPECT_EQ(big.period, 1);
        EXPECT_EQ(big.group, 0);
        EXPECT_EQ(big.valence, 1);
        EXPECT_FALSE(big.noble);
    }
    {
        SCOPED_TRACE("a count of 0 weighs 1 but balances as 0");
        // The count is read in two ways. Levels take 0 as 1, so both formulas share them equally,
        // while the balance uses the raw 0 and stereo drops from 1 to about 0.889.
        const Recipe zero = eval({{1, 0}, {8, 1}}), one = eval({{1, 1}, {8, 1}});
        EXPECT_EQ(zero.osc[0].level, one.osc[0].level);
        EXPECT_EQ(zero.osc[1].level, one.osc[1].level);
        EXPECT_EQ(one.stereo, 1.0f);
        EXPECT_NEAR(zero.stereo, 1.0f / 1.125f, 1e-6f);
    }
    {
        SCOPED_TRACE("magic 0.8");
        // Only magic differs from the water test: going from 0.3 to 0.8 moves the routing from 14
        // to 3138 and the second blend from 0 to 1.
        const Recipe r = eval({{1, 2}, {8, 1}}, 0.8f);
        EXPECT_EQ(r.routing, 3138);
        EXPECT_EQ(r.osc[1].blend, 1);  // (1 XOR 8) mod 5 = 4 in the five-value list
    }
    {
        SCOPED_TRACE("shape override 3 makes oscillator 0 a sine");
        const Recipe r = eval({{1, 2}, {8, 1}}, 0.3f, 3);
        EXPECT_EQ(r.osc[0].model, 3);
        // Shape 0 left the choice to the formula, which gave model 14 for water. An override of
        // 200 is held at 30, the highest model.
        EXPECT_EQ(eval({{1, 2}, {8, 1}}, 0.3f, 200).osc[0].model, 30);
    }
}

TEST(AlchemyRecipe, ShapesStayWithinTheMacroModels) {
    // The counter is an int because a uint8_t would wrap from 255 to 0 and the loop would not end.
    for (int z = 0; z < 256; ++z) {
        const auto p = element_props(static_cast<uint8_t>(z));
        const uint8_t m = shape_for(static_cast<uint8_t>(z), p.group);
        EXPECT_GE(m, 6);
        EXPECT_LE(m, 30);
    }
    // Hydrogen's 14 is the model that oscillator 0 takes in the water test.
    EXPECT_EQ(shape_for(1, 1), 14);
}

TEST(ElementTable, EntriesAndRules) {
    struct Case {
        uint8_t z;
        std::string_view symbol, name, formulas;
        // Only the opening words are compared, so the rest of a description can be reworded
        // without touching this table.
        std::string_view description_start;
    };
    const Case cases[] = {
        {21, "Sc", "Scandium", "Z=??", "Named for a hero of physics"},
        {24, "Cr", "Chromium", "(synthetic)", "A late comer to the table"},
        {13, "Al", "Aluminium", "Al, Al\u2082O\u2083", "Once more precious than gold"},
        {16, "S", "Sulphur", "S\u2088, H\u2082S, SO\u2082", "Brimstone."},
        {0, "??", "Unknown", "\u2014", "An element that does not yet exist in this reality."},
        {200, "??", "Unknown", "\u2014", "An element that does not yet exist in this reality."},
        {118, "Og", "Oganesson", "Z=??", "It exists, briefly"},
    };
    for (const auto& c : cases) {
        // The cast makes the trace print a number; a uint8_t would be streamed as a character.
        SCOPED_TRACE(static_cast<int>(c.z));
        // 118 is the last number with an entry of its own. Both 0 and 200 fall back to the same
        // unknown element, so any uint8_t can be looked up.
        const ElementInfo e = element_info(c.z);
        EXPECT_EQ(e.symbol, c.symbol);
        EXPECT_EQ(e.name, c.name);
        EXPECT_EQ(e.formulas, c.formulas);
        EXPECT_TRUE(e.description.starts_with(c.description_start)) << e.description;
    }
}

}  // namespace
}  // namespace plix::synths::alchemy
