// The 24 built-in scratch gestures against their table, the gain-cut rule they are built with,
// and the preset menu that puts one into the active slot.

#include "../param_controls/commands_fixture.hpp"
#include "../param_controls/fixture.hpp"

#include "document/undo_history.hpp"
#include "../support/curve_steps.hpp"
#include "document/undo_history.hpp"
#include "synth_panels/scratch_gestures.hpp"
#include "synths/scratch_deck/curve.hpp"
#include "synths/scratch_deck/scratch_deck.hpp"
#include "ui/context.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <map>
#include <set>
#include <string>
#include <vector>

namespace plix::synth_panels::curve_editor {
namespace {

using model::CurvePoint;
using model::ScratchCurveSpec;
using Points = std::vector<CurvePoint>;

// The factory gestures come first and the extras after them, an order that the table rows, the ids
// and the numeric indices below depend on. The extra at index 7, Uzi, lands at 19 here, so twelve
// factory gestures precede the extras.
std::vector<ScratchCurveSpec> all_24() {
    auto out = synths::scratch_deck::factory_gestures();
    for (auto& g : extra_gestures()) out.push_back(std::move(g));
    return out;
}

// The gain the deck plays at u.
float gain_at(const ScratchCurveSpec& g, float u) { return synths::scratch_deck::curve_value(synths::scratch_deck::compile_curve(g.gain, 0), u); }

TEST(ScratchCurvesBuiltin, TheTwentyFourGesturesMatchTheirTable) {
    struct Row {
        const char* name;
        const char* category;
        float beats;
        std::size_t position_points;
        // A gain curve built from cuts has 4 · cuts + 2 points: four for a cut plus one at each
        // end. Crab's 34 points are 8 cuts and Uzi's 130 are 32.
        std::size_t gain_points;
    };
    const Row table[] = {
        {"Baby", "Baby", 1, 5, 2},           {"Forward Stab", "Stab", 0.5f, 4, 4},
        {"Chirp", "Chirp", 0.5f, 4, 4},      {"Tear", "Tear", 1, 5, 2},
        {"Scribble", "Scribble", 1, 33, 2},  {"Flare 1-click", "Flare", 1, 3, 6},
        {"Flare 2-click", "Flare", 1, 5, 10}, {"Flare 3-click", "Flare", 1, 3, 14},
        {"Orbit", "Orbit", 1, 5, 18},        {"Crab", "Crab", 1, 5, 34},
        {"Transformer", "Transformer", 2, 4, 66}, {"Drill", "Drill", 1, 49, 2},
        {"Tweak", "Tweak", 2, 17, 2},        {"Chop", "Chop", 1, 3, 18},
        {"Reverse Stab", "Stab", 0.5f, 4, 4}, {"Z-Scratch", "Z", 1, 5, 10},
        {"Reverse Baby", "Baby", 1, 5, 2},   {"Military", "Flare", 1, 7, 14},
        {"Hydroplane", "Glide", 2, 49, 2},   {"Uzi", "Chop", 2, 2, 130},
        {"Autobahn", "Glide", 1, 2, 2},      {"Phaser", "Scribble", 1, 65, 2},
        {"Stop Time", "Stab", 1, 6, 6},      {"Double Click", "Stab", 0.5f, 8, 10},
    };
    const auto gestures = all_24();
    // The loop below indexes the gestures up to 23, so a wrong count has to end the test here.
    ASSERT_EQ(gestures.size(), 24u);
    std::set<std::string> names;
    for (std::size_t i = 0; i < 24; ++i) {
        const auto& g = gestures[i];
        const Row& row = table[i];
        SCOPED_TRACE(row.name);
        EXPECT_EQ(g.name, row.name);
        EXPECT_EQ(g.category, row.category);
        EXPECT_EQ(g.length_beats_ref, row.beats);
        EXPECT_EQ(g.position.size(), row.position_points);
        EXPECT_EQ(g.gain.size(), row.gain_points);
        EXPECT_EQ(g.interp, model::CurveInterp::Linear);
        char id[40];
        // The last two digits are the one-based place in hexadecimal: Crab at index 9 ends in 0a,
        // Double Click at index 23 in 18. Moving a gesture without changing its id therefore
        // fails. The text has 36 characters, which fits the buffer with its terminator.
        std::snprintf(id, sizeof id, "5c8a4e51-b000-0001-0000-0000000000%02zx", i + 1);
        EXPECT_EQ(g.id.to_string(), id);
        // Neighbouring points may share a u, as at a sudden step, but u must not run backwards.
        // Writing the bound as k + 1 < size keeps an empty list from wrapping the unsigned size.
        for (const Points* list : {&g.position, &g.gain})
            for (std::size_t k = 0; k + 1 < list->size(); ++k) EXPECT_LE((*list)[k].u, (*list)[k + 1].u) << k;
        for (const auto& p : g.position) EXPECT_TRUE(p.q >= -1 && p.q <= 1);
        for (const auto& p : g.gain) EXPECT_TRUE(p.q >= 0 && p.q <= 1);
        names.insert(g.name);
    }
    EXPECT_EQ(names.size(), 24u) << "names are unique";

    // Points the table gives outright, and values of its formulas at telling places.
    // The defaults are drawn on 0..1 and mapped to 2v − 1 in floats (0.45 → −0.100000024).
    EXPECT_EQ(gestures[0].position, (Points{{0, -1}, {0.15f, -0.100000024f}, {0.5f, 1}, {0.85f, -0.100000024f}, {1, -1}}));
    EXPECT_EQ(gestures[8].position, gestures[0].position) << "Orbit moves as Baby";
    // Equality is exact, so the rounded result has to be written out: 0.7 maps to 2 · 0.7f − 1 =
    // 0.39999998, one float step below 0.4f.
    EXPECT_EQ(gestures[10].position, (Points{{0, -1}, {0.4f, 0.39999998f}, {0.55f, 0.5f}, {1, -0.8f}}));
    EXPECT_EQ(gestures[17].position.back(), (CurvePoint{1, 1}));
    EXPECT_EQ(gestures[22].gain, (Points{{0, 1}, {0.3f, 1}, {0.32f, 0}, {0.68f, 0}, {0.7f, 1}, {1, 1}}));
    EXPECT_EQ(gestures[4].position[8].u, 0.25f);
    // Point 1 of 32 intervals has the angle 12π/32 = 67.5°, so about 0.554 is expected. The
    // tolerance absorbs rounding in the sine.
    EXPECT_NEAR(gestures[4].position[1].q, 0.6f * std::sin(12 * 3.14159265f / 32), 1e-6f);
    EXPECT_NEAR(gestures[11].position[2].q, 0.35f * std::sin(24 * 3.14159265f * 2 / 48), 1e-6f);
    EXPECT_NEAR(gestures[12].position[1].q, 0.18f * std::sin(5 * 3.14159265f / 16), 1e-6f);
    EXPECT_EQ(gestures[18].position.front().q, -1.0f);
    EXPECT_EQ(gestures[18].position.back().q, 1.0f) << "Hydroplane is limited to -1..1";
    // Index 24 is the middle of 49 points. sin(3π) is zero, so the ripple vanishes there and the
    // value must lie halfway between the two ends, at about 0.
    EXPECT_NEAR(gestures[18].position[24].q, 0.12f * std::sin(3 * 3.14159265f), 1e-5f);
    // At the middle of 65 points the phase is 4.5 · 0.25 + 0.5 = 1.625 turns, which gives 0.55 ·
    // sin(225°) ≈ −0.389.
    EXPECT_NEAR(gestures[21].position[32].q, 0.55f * std::sin(2 * 3.14159265f * (4.5f * 0.25f + 0.5f)), 1e-5f);

    // Uzi: (0, 1), 32 cuts of four points, (1, 1); the first cut as the table states it.
    const Points& uzi = gestures[19].gain;
    EXPECT_EQ(uzi.front(), (CurvePoint{0, 1}));
    EXPECT_EQ(uzi.back(), (CurvePoint{1, 1}));
    // These figures fit a cut centred on 1/64 = 0.015625 with half-width 0.006 and ramp 0.002:
    // 0.015625 − 0.006 = 0.009625, then 0.011625 after the ramp, and 0.021625 − 0.002 = 0.019625
    // where the way up begins.
    EXPECT_NEAR(uzi[1].u, 0.009625f, 1e-7f);
    EXPECT_NEAR(uzi[2].u, 0.011625f, 1e-7f);
    EXPECT_NEAR(uzi[3].u, 0.019625f, 1e-7f);
    EXPECT_EQ(uzi[2].q, 0.0f);
    EXPECT_EQ(uzi[3].q, 0.0f);

    // Each cut of the cut-built gestures is silent about its centre and open between the cuts.
    struct Cuts {
        std::size_t gesture;
        std::vector<float> centres;
    };
    // The centres are samples, not a full list. Crab's are (k + 0.5) / 8 for k = 0, 3 and 7 of its
    // eight cuts.
    const Cuts cuts[] = {{5, {0.5f}}, {6, {0.33f, 0.67f}}, {9, {0.0625f, 0.4375f, 0.9375f}}, {13, {0.125f, 0.875f}},
                         {17, {0.315f, 0.97f}}, {23, {0.46f, 0.95f}}};
    for (const auto& c : cuts)
        for (float centre : c.centres) EXPECT_EQ(gain_at(gestures[c.gesture], centre), 0.0f) << gestures[c.gesture].name;
    EXPECT_EQ(gain_at(gestures[9], 0.125f), 1.0f) << "Crab opens between its cuts";
}

TEST(ScratchCurvesBuiltin, GainCutRampIsLimitedAndCutsArePinnedToTheCurve) {
    struct Case {
        std::vector<float> centres;
        float w, r;
        float e;  // the ramp the rule takes
    };
    // Limiting the ramp to 0.49 w keeps a silent stretch between the two ramps: with w = 0.1 and e
    // = 0.049 the bottom runs from 0.451 − 0.002 = 0.449 to 0.551.
    const Case cases[] = {
        {{0.5f}, 0.1f, 0.02f, 0.02f},             // r as given
        {{0.5f}, 0.1f, 0.2f, 0.049f},             // at most 0.49 w
        {{0.5f}, 0.1f, 0.0001f, 0.001f},          // at least 0.001
        {{0.01f, 0.99f}, 0.05f, 0.01f, 0.01f},    // cuts beyond the ends are pinned
        {{0.6f, 0.4f}, 0.2f, 0.05f, 0.05f},       // overlapping, in the order given
    };
    for (const auto& c : cases) {
        // The points follow the order of the centres and are neither sorted nor merged. For 0.6
        // and 0.4 with w = 0.2, u reaches 0.8 at the end of the first cut and falls back to 0.2
        // for the second.
        const Points p = synths::scratch_deck::curve_points(c.centres, c.w, c.r);
        ASSERT_EQ(p.size(), 4 * c.centres.size() + 2);
        EXPECT_EQ(p.front(), (CurvePoint{0, 1}));
        EXPECT_EQ(p.back(), (CurvePoint{1, 1}));
        for (std::size_t k = 0; k < c.centres.size(); ++k) {
            const float centre = c.centres[k];
            const float w = c.w;
            // The 1 skips the opening point, so cut 0 is points 1 to 4 and cut 1 is points 5 to 8.
            const CurvePoint* cut = &p[1 + 4 * k];
            // Pinning moves u and leaves q alone. For centre 0.01 and w = 0.05 the first two
            // points, −0.04 and −0.03, both land on 0 with gains 1 and 0, so the curve drops at
            // once.
            auto pinned = [](float u) { return std::clamp(u, 0.0f, 1.0f); };
            EXPECT_FLOAT_EQ(cut[0].u, pinned(centre - w));
            EXPECT_FLOAT_EQ(cut[1].u, pinned(centre - w + c.e));
            EXPECT_FLOAT_EQ(cut[2].u, pinned(centre + w - c.e));
            EXPECT_FLOAT_EQ(cut[3].u, pinned(centre + w));
            EXPECT_EQ(cut[0].q, 1.0f);
            EXPECT_EQ(cut[1].q, 0.0f);
            EXPECT_EQ(cut[2].q, 0.0f);
            EXPECT_EQ(cut[3].q, 1.0f);
        }
    }
}

struct MenuRig {
    devices::test::RecordingChannel ch;
    ScratchCurveSpec curve = ScratchCurveSpec::make_default();
    // The returned function holds a pointer to this rig, so the rig has to outlive it and stay in
    // place.
    std::function<void()> body() {
        return [this] {
            devices::test::in_window([&] {
                // The 4 is the slot and the 2 the track index, as the checks on the sent commands
                // show. The menu edits this rig's curve itself.
                PresetMenuTarget target{curve, 4, 2, ch.tx, track_id, &curve_steps};
                // The body runs for several frames in a click, so the result is accumulated and a
                // later frame without a choice can't clear it.
                chosen |= preset_menu(target);
            }, ImVec2(800, 1000));
        };
    }
    bool chosen = false;
    Uuid track_id = Uuid::new_v4();
    document::CurveSteps curve_steps;  // what the menu recorded for the history
    // The gestures the engine was sent, by slot.
    std::vector<std::pair<std::uint8_t, std::string>> sent() {
        std::vector<std::pair<std::uint8_t, std::string>> out;
        for (auto& c : ch.sent())
            if (auto* g = c.get_if<commands::cmd::SetScratchDeckGesture>()) {
                // A payload of another type, or a change without a gesture, is left out of the
                // list, though its track has been checked.
                auto* change = dynamic_cast<synths::scratch_deck::GestureChange*>(g->gesture.get());
                EXPECT_EQ(g->track, 2u);
                if (change && change->gesture) out.emplace_back(change->slot, change->gesture->name);
            }
        return out;
    }
};

TEST(ScratchCurvesPresetMenu, AChoiceReplacesTheSlotSendsItOnceQueuesOneStepAndClosesTheMenu) {
    devices::test::HeadlessUi ui(ImVec2(800, 1000));  // room for the whole popup
    MenuRig rig;
    const ScratchCurveSpec first = rig.curve;
    auto body = rig.body();
    ASSERT_TRUE(ui.click(preset_menu_label(), body));
    ASSERT_TRUE(ui.click("Uzi", body)) << "the popup lists the extras";
    EXPECT_TRUE(rig.chosen);
    EXPECT_EQ(rig.curve, extra_gestures()[7]) << "every field copied, id and name included";
    EXPECT_EQ(rig.sent(), (std::vector<std::pair<std::uint8_t, std::string>>{{4, "Uzi"}}));
    // One more frame is drawn so that the widget list belongs to a frame after the choice.
    ui.frame(body);
    for (const auto& w : ui.window().widgets.this_frame()) EXPECT_NE(w.label, "Baby") << "the menu closed";

    ASSERT_TRUE(ui.click(preset_menu_label(), body));
    ASSERT_TRUE(ui.click("Uzi", body));
    EXPECT_EQ(rig.sent().size(), 1u) << "choosing what the slot holds still sends";

    std::vector<app::undo_steps::test::CurveStep> queued;
    ui.frame([&] { queued = app::undo_steps::test::curve_steps(std::exchange(rig.curve_steps, {})); });
    // The second choice changed nothing but still queues a step, whose before and after are equal.
    ASSERT_EQ(queued.size(), 2u);
    EXPECT_EQ(queued[0].before, first);
    EXPECT_EQ(queued[0].after, extra_gestures()[7]);
    EXPECT_EQ(queued[0].track, rig.track_id);
    EXPECT_EQ(queued[0].slot, 4);
    EXPECT_EQ(queued[1].before, queued[1].after);
}

}  // namespace
}  // namespace plix::synth_panels::curve_editor
