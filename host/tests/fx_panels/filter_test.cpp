// The filter panel: the response function for every model and mode against its edge cases and,
// for the Clean model, against the engine filter's measured response; the panel's padding, texts,
// colours and cutoff drag.

#include "fx_fixture.hpp"

#include "builtin_fx/filter.hpp"

#include <cmath>
#include <complex>

namespace plix::devices::fx::test {
namespace {

// Tests the filter's response function against worked values and, for the Clean model, against an
// impulse played through the engine's filter at low level. The rest covers the panel in a headless
// UI: filling a short list, caption and colours, the cutoff handle, and each control row by
// itself. A slot holds eleven values, and every change to one must leave as one command with that
// value's index.
TEST(FilterPanelResponse, EdgeCasesOfEveryModel) {
    // The columns are passed in this order to the response function; the second number is the
    // factor that the slope setting yields further down, so 2 means the stage is applied twice.
    const struct {
        std::uint64_t mode;
        float s;
        std::uint64_t model;
        bool polarity;
        float f, fc, r, db;
    } cases[] = {
        {0, 1, 0, false, 1000, 1000, 0, -6.0206f},    // Clean LP at the cutoff
        {0, 2, 0, false, 1000, 1000, 0, -12.0412f},   // two stages
        {0, 1, 1, false, 1000, 1000, 0, -12.0412f},   // Ladder: D = 16
        {0, 1, 6, false, 1000, 1000, 0.5f, 6.0206f},  // Comb
        {0, 1, 6, true, 1000, 1000, 0.5f, -240.0f},   // Comb, opposite polarity
        {3, 4, 10, false, 500, 1000, 0, -3.9224f},    // S&H ignores mode and slope
        {3, 1, 0, false, 1000, 1000, 0, -240.0f},     // Clean notch floor
        {5, 1, 0, false, 1000, 1000, 0, 0.0f},        // Clean peak: 4/4
        {4, 1, 0, false, 300, 1000, 0.7f, 0.0f},      // all-pass
        {5, 1, 3, false, 300, 1000, 0.7f, 0.0f},      // ladder peak
        {0, 1, 0, false, 20, 5, 0, -6.0206f},         // a 5 Hz cutoff is 20 Hz for the two-pole models
        {0, 1, 0, false, 23000, 30000, 0, -6.0206f},  // and 30 kHz is 23 kHz
    };
    // How some figures arise: -6.0206 dB is a gain of 1/2 and two stages make it 1/4. The comb
    // with 0.5 gives 1 / (1 - 0.5) = 2. S&H at half its cutoff gives sin(pi/2) / (pi/2) = 0.637,
    // or -3.92 dB. -240 is the floor that keeps a gain of zero from becoming minus infinity.
    for (const auto& c : cases)
        EXPECT_NEAR(filter_response_db(c.mode, c.s, c.model, c.polarity, c.f, c.fc, c.r), c.db, 0.01)
            << "mode " << c.mode << " model " << c.model << " f " << c.f;
    // The ladder models take the unclamped cutoff: 5 Hz at 5 Hz is the ladder's -12 dB point.
    EXPECT_NEAR(filter_response_db(0, 1, 1, false, 5, 5, 0), -12.0412f, 0.01);
    EXPECT_FLOAT_EQ(filter_stage_multiplier(1), 2);
    EXPECT_FLOAT_EQ(filter_stage_multiplier(2), 4);
    // A setting outside the known ones counts as a single stage.
    EXPECT_FLOAT_EQ(filter_stage_multiplier(7), 1);
}

// The engine filter's small-signal level at `f` for a setting, from its settled impulse response.
double engine_filter_db(const std::vector<float>& values, float rate, double f) {
    builtin_fx::FilterEffect fx(rate);
    fx.load_state({builtin_fx::FxKind{model::FxKind::Filter}, values, false});
    constexpr std::size_t chunk = 512, n = 32768;
    std::vector<float> buf(2 * chunk, 0.0f);
    // Half a second of silence at 48 kHz, so the loaded values have settled before the impulse.
    for (std::size_t done = 0; done < 24000; done += chunk) {
        std::fill(buf.begin(), buf.end(), 0.0f);
        fx.process(buf, chunk, rate);
    }
    // A small impulse keeps any level-dependent part of the filter near its linear range; the sum
    // below divides by it to get the gain back.
    constexpr float amp = 1e-3f;
    std::complex<double> sum = 0.0, z = 1.0;
    const std::complex<double> step = std::polar(1.0, -2 * M_PI * f / rate);
    for (std::size_t done = 0; done < n; done += chunk) {
        // Cleared for each chunk, since the effect leaves its output in the same buffer.
        std::fill(buf.begin(), buf.end(), 0.0f);
        if (done == 0) buf[0] = buf[1] = amp;
        fx.process(buf, chunk, rate);
        for (std::size_t i = 0; i < chunk; ++i) {
            // The Fourier sum at this one frequency is built up while the filter plays, so the
            // response need not be stored.
            sum += static_cast<double>(buf[2 * i]) / amp * z;
            z *= step;
        }
    }
    return 20 * std::log10(std::abs(sum));
}

TEST(FilterPanelResponse, CleanModelMatchesTheEngineFilterBelowASixteenthOfTheRate) {
    const float rate = 48000;
    double worst_low = 0, worst_high = 0;
    for (float mode : {0.0f, 1.0f, 2.0f})
        for (float slope : {0.0f, 1.0f})
            for (float reso : {0.0f, 0.3f})
                for (float cutoff : {100.0f, 500.0f, 2000.0f}) {
                    // Drive is 0, mix is 1 and the model is 0, so that only the bare Clean filter
                    // is measured.
                    const std::vector<float> v = {cutoff, reso, mode, slope, 0, 1, 0, 0, 0, 0, 0};
                    for (double f : {30.0, 60.0, 120.0, 250.0, 500.0, 1000.0, 2000.0, 3000.0, 6000.0, 12000.0}) {
                        const double drawn = filter_response_db(static_cast<std::uint64_t>(mode), filter_stage_multiplier(slope),
                                                                0, false, static_cast<float>(f), cutoff, reso, rate);
                        const double measured = engine_filter_db(v, rate, f);
                        // Far down, tiny differences become many dB and nobody sees them on the
                        // plot. If just one of the two is above -60 the point still counts.
                        if (measured < -60 && drawn < -60) continue;  // both far in the stop band
                        const double err = std::fabs(drawn - measured);
                        // At 48 kHz the limit is 3000 Hz, which itself is still checked. The
                        // points at 6000 and 12000 Hz only go into the second figure, so the curve
                        // may stray from the engine up there without failing.
                        if (f <= rate / 16) {
                            worst_low = std::max(worst_low, err);
                            EXPECT_NEAR(drawn, measured, 0.5) << "mode " << mode << " slope " << slope << " reso "
                                                              << reso << " cutoff " << cutoff << " at " << f;
                        } else {
                            worst_high = std::max(worst_high, err);
                        }
                    }
                }
    // Both figures are kept in the report and printed, so a slow drift shows before the 0.5 dB is
    // reached.
    RecordProperty("worst_db_below_rate_16", std::to_string(worst_low));
    RecordProperty("worst_db_above_rate_16", std::to_string(worst_high));
    std::printf("filter curve vs engine: worst %.3f dB up to rate/16, %.3f dB above\n", worst_low, worst_high);
}

TEST(FilterPanelFrame, PadsFromTheNewFilterAndShowsItsCaption) {
    std::vector<float> four = {500, 0.2f, 1, 1};
    // The four values given stay as they are, and only indices 4 to 10 are taken from a new
    // filter.
    pad_from_new_effect(four, "Filter", 11);
    ASSERT_EQ(four.size(), 11u);
    EXPECT_FLOAT_EQ(four[0], 500);
    EXPECT_FLOAT_EQ(four[3], 1);
    EXPECT_EQ(std::vector<float>(four.begin() + 4, four.end()),
              std::vector<float>(new_effect_values("Filter").begin() + 4, new_effect_values("Filter").begin() + 11));
    EXPECT_EQ(filter_caption({1000, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0}), "LP 12dB \u00b7 Clean");
    // Mode 9, slope 7 and model 44 do not exist and are named like setting 0, so an odd list still
    // gets a readable caption. The 2 at index 7 adds the last word.
    EXPECT_EQ(filter_caption({1000, 0, 9, 7, 0, 1, 44, 2, 0, 0, 0}), "LP 12dB \u00b7 Clean \u00b7 Asym");
    EXPECT_EQ(filter_mode_colour(1), IM_COL32(255, 107, 107, 255));
    // The colour falls back in the same way as the caption, so the two agree on an unknown mode.
    EXPECT_EQ(filter_mode_colour(9), filter_mode_colour(0));
}

TEST(FilterPanelBody, SubOnlyFromOBXdUpAndTheModeColourIsDrawn) {
    HeadlessUi ui;
    PanelRig rig("Filter", {1000, 0, 1, 0, 0, 1, 0, 0, 0, 0, 0});
    auto body = rig.body(filter_panel);
    ui.frame(body);
    ui.frame(body);
    EXPECT_EQ(ui.window().widgets.find("Sub"), nullptr);
    EXPECT_TRUE(ui.has_colour(filter_mode_colour(1))) << "the HP curve";
    // Models count from 0, so 5 is the sixth. The value is written straight into the slot, as a
    // change from outside would be, and the next frames must show the knob without sending
    // anything.
    rig.slot.values[6] = 5;
    ui.frame(body);
    ui.frame(body);
    EXPECT_NE(ui.window().widgets.find("Sub"), nullptr);
    EXPECT_TRUE(rig.ch.sent().empty());
}

TEST(FilterPanelBody, TheCutoffHandleStopsAtTheLimitsAndSendsIndexZero) {
    HeadlessUi ui;
    // Each move is longer than the way to the plot's edge, so the cutoff must stop at 20 or 20000
    // Hz, and the command must carry the stopped value.
    for (const auto& [move, stored] : {std::pair{-400.0f, 20.0f}, std::pair{400.0f, 20000.0f}}) {
        PanelRig rig("Filter", {1000, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0});
        drag(ui, rig.body(filter_panel), "filter_handle", ImVec2(move, 0));
        EXPECT_FLOAT_EQ(rig.slot.values[0], stored);
        const auto sent = rig.ch.sent();
        ASSERT_EQ(sent.size(), 1u);
        const auto p = single_param(sent[0]);
        ASSERT_TRUE(p);
        EXPECT_EQ(p->param, 0u);
        EXPECT_FLOAT_EQ(p->value, stored);
    }
}

TEST(FilterPanelBody, EachControlSendsOneCommandOfItsIndex) {
    const struct {
        const char* label;
        std::uint64_t index;
    } knobs[] = {{"Cutoff", 0}, {"Reso", 1}, {"Drive", 4}, {"FB", 9}, {"Mix", 5}};
    HeadlessUi ui;
    for (const auto& k : knobs) {
        // Reso, Drive, FB and Mix start away from their ends, so the upward drag has room to
        // change them.
        PanelRig rig("Filter", {1000, 0.5f, 0, 0, 10, 0.5f, 0, 0, 0, 0.5f, 0});
        drag(ui, rig.body(filter_panel), k.label, ImVec2(0, -10));
        const auto sent = rig.ch.sent();
        ASSERT_EQ(sent.size(), 1u) << k.label;
        EXPECT_EQ(single_param(sent[0])->param, k.index) << k.label;
    }
    PanelRig rig("Filter", {1000, 0, 0, 0, 0, 1, 0, 0, 0, 0, 0});
    auto body = rig.body(filter_panel);
    // The button shows the current model and the first click only opens its list. One command in
    // total proves that opening sends nothing.
    ASSERT_TRUE(click(ui, body, "Clean"));
    ASSERT_TRUE(click(ui, body, "Ladder"));
    const auto sent = rig.ch.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_EQ(single_param(sent[0])->param, 6u);
    EXPECT_FLOAT_EQ(rig.slot.values[6], 1);
}

// Each named row of the FILTER card, drawn alone: its controls stand left to right on one line
// and each sends its own index; "Sub" belongs to the mix row from the sixth model on.
TEST(FilterPanelBody, EachRowDrawnAloneHoldsItsControlsInOrderAndSendsTheirIndices) {
    using Row = void (*)(FxParamContext&, float);
    // Model 5 is set so that the mix row includes Sub, whose own value is at index 10.
    const std::vector<float> values = {1000, 0.5f, 0, 0, 10, 0.5f, 5, 0, 0, 0.5f, 3};
    const struct {
        const char* name;
        Row row;
        std::vector<std::pair<const char*, std::uint64_t>> knobs;
    } knob_rows[] = {
        {"tone", filter_knob_row_tone, {{"Cutoff", 0}, {"Reso", 1}, {"Drive", 4}}},
        {"mix", filter_knob_row_mix, {{"FB", 9}, {"Mix", 5}, {"Sub", 10}}},
    };
    HeadlessUi ui;
    // The body keeps a reference to the rig, so the rig must live as long as the body is drawn.
    // Arguments and context are made anew in each frame, as they refer to the slot's current
    // state.
    auto alone = [](PanelRig& rig, Row row) -> std::function<void()> {
        return [&rig, row] {
            in_window([&] {
                auto a = rig.args();
                FxParamContext ctx = param_context(a);
                row(ctx, 1.0f);
            });
        };
    };
    for (const auto& r : knob_rows) {
        for (std::size_t k = 0; k < r.knobs.size(); ++k) {
            // The row is drawn afresh for every knob, so that the command found afterwards belongs
            // to this knob alone.
            PanelRig rig("Filter", values);
            const auto body = alone(rig, r.row);
            ui.frame(body);
            ui.frame(body);
            // The start value lies far to the left, so the first control passes the order check
            // and sets the height for the others.
            float last_x = -1e9f, first_y = 0;
            for (std::size_t j = 0; j < r.knobs.size(); ++j) {
                const auto* w = ui.window().widgets.find(r.knobs[j].first);
                ASSERT_NE(w, nullptr) << r.name << " " << r.knobs[j].first;
                if (j == 0) first_y = w->min.y;
                // Compared with the right edge of the one before, so controls that overlap fail as
                // well as those in the wrong order.
                EXPECT_GT(w->min.x, last_x) << r.name << " " << r.knobs[j].first;
                EXPECT_FLOAT_EQ(w->min.y, first_y) << r.name << " " << r.knobs[j].first;
                last_x = w->max.x;
            }
            drag(ui, body, r.knobs[k].first, ImVec2(0, -10));
            const auto sent = rig.ch.sent();
            ASSERT_EQ(sent.size(), 1u) << r.name << " " << r.knobs[k].first;
            EXPECT_EQ(single_param(sent[0])->param, r.knobs[k].second) << r.name << " " << r.knobs[k].first;
        }
    }
    {
        PanelRig rig("Filter", values);
        // The fifth model, one below the limit: together with the rows above this pins where Sub
        // appears.
        rig.slot.values[6] = 4;
        const auto body = alone(rig, filter_knob_row_mix);
        ui.frame(body);
        ui.frame(body);
        EXPECT_EQ(ui.window().widgets.find("Sub"), nullptr) << "below the sixth model";
    }
    const struct {
        const char* name;
        Row row;
        // The text on the closed selector, which follows from the start values: model 5 reads
        // "State Var", slope 0 reads "12dB".
        const char* shown;
        const char* picked;
        std::uint64_t index;
        float value;
    } selectors[] = {
        {"mode", filter_mode_row, "LP", "HP", 2, 1},
        {"mode", filter_mode_row, "12dB", "24dB", 3, 1},
        {"model", filter_model_row, "State Var", "Comb", 6, 6},
        {"model", filter_model_row, "Off", "2\u00d7", 8, 1},
    };
    for (const auto& c : selectors) {
        PanelRig rig("Filter", values);
        const auto body = alone(rig, c.row);
        ASSERT_TRUE(click(ui, body, c.shown)) << c.name << " " << c.shown;
        ASSERT_TRUE(click(ui, body, c.picked)) << c.name << " " << c.picked;
        const auto sent = rig.ch.sent();
        // Two selectors share a row, so a single command also shows that choosing in one leaves
        // its neighbour alone.
        ASSERT_EQ(sent.size(), 1u) << c.name << " " << c.picked;
        EXPECT_EQ(single_param(sent[0])->param, c.index) << c.name << " " << c.picked;
        EXPECT_FLOAT_EQ(rig.slot.values[c.index], c.value) << c.name << " " << c.picked;
    }
}

}  // namespace
}  // namespace plix::devices::fx::test
