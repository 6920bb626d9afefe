// The EQ panel: the list check, curves that match what the engine's EQ plays (oversampled bands
// included), the drag on the plot, the band strip's add, remove, shape and knobs, and one
// whole-list send per changed frame.

#include "fx_fixture.hpp"

#include "builtin_fx/eq.hpp"
#include "ui/painting.hpp"
#include "ui/widgets.hpp"

#include <cmath>
#include <complex>

namespace plix::devices::fx::test {
namespace {

// Tests the EQ panel on a flat list: a count, then frequency, gain, Q and shape for each band, so
// band j starts at index 1 + 4j. The drawn curves are held against the response of the engine's
// own EQ, taken from an impulse by a Fourier sum. The remaining tests cover the list check,
// picking and moving bands, labels, and the band strip in a headless UI. Edits there must change
// the slot and send the whole list in a single command.
std::vector<float> bands(std::initializer_list<std::array<float, 4>> list) {
    std::vector<float> v{static_cast<float>(list.size())};
    for (const auto& b : list) v.insert(v.end(), b.begin(), b.end());
    return v;
}

// The level of the engine EQ's settled impulse response at `freqs`.
std::vector<double> engine_response_db(const std::vector<float>& values, float rate, const std::vector<double>& freqs) {
    builtin_fx::EqEffect eq;
    eq.load_state({builtin_fx::FxKind{}, values, false});
    constexpr std::size_t chunk = 512;
    std::vector<float> buf(2 * chunk, 0.0f);
    // About one second of silence goes through first, so that the impulse meets an EQ that has
    // settled on the loaded values.
    for (std::size_t done = 0; done < static_cast<std::size_t>(rate); done += chunk) {
        // The effect writes its output into this buffer, so without the clearing each chunk's
        // output would be fed back in as input.
        std::fill(buf.begin(), buf.end(), 0.0f);
        eq.process(buf, chunk, rate);
    }
    // The response is cut after 16384 samples, 32 chunks; that length must outlast the ringing of
    // the bands tested.
    constexpr std::size_t n = 16384;
    std::vector<double> h;
    h.reserve(n);
    for (std::size_t done = 0; done < n; done += chunk) {
        std::fill(buf.begin(), buf.end(), 0.0f);
        // The impulse is the first sample of the first chunk only, in both channels; only the left
        // output is kept.
        if (done == 0) buf[0] = buf[1] = 1.0f;
        eq.process(buf, chunk, rate);
        for (std::size_t i = 0; i < chunk; ++i) h.push_back(buf[2 * i]);
    }
    std::vector<double> out;
    for (double f : freqs) {
        // The sum is worked out for each frequency by itself, so the frequencies may be spaced as
        // the caller likes and need not fall on the bins of a transform. Turning z by one step per
        // sample saves a sine and cosine each time.
        const std::complex<double> step = std::polar(1.0, -2 * M_PI * f / rate);
        std::complex<double> z = 1.0, sum = 0.0;
        for (double x : h) {
            sum += x * z;
            z *= step;
        }
        // The impulse had height 1, so the sum is the gain itself and needs no scaling.
        out.push_back(20 * std::log10(std::abs(sum)));
    }
    return out;
}

TEST(EqPanelList, TheCheckReplacesWhatTheEngineWouldRefuse) {
    const std::vector<float> fresh = new_effect_values("EQ");
    ASSERT_GE(fresh.size(), 5u) << "the EQ's own new list";
    const struct {
        std::vector<float> list;
        bool replaced;
    } cases[] = {
        {{}, true},
        {std::vector<float>(12, 1000.0f), true},        // holds 3 bands minus one value once the count is 3
        {{1, 1000, 0, 0.707f}, true},                   // one value short of its band
        {{1, 1000, 0, 0.707f, 0}, false},
        {{9, 1000, 0, 0.707f, 0}, true},                // 9 rounds to the limit 8
    };
    for (const auto& c : cases) {
        std::vector<float> v = c.list;
        // The list was filled with 1000s, so its count is put in here. Three bands need 1 + 3 x 4
        // = 13 values and it has 12.
        if (v.size() == 12) v[0] = 3;
        // The check edits the list in place and its result tells whether it did so; both are
        // tested.
        EXPECT_EQ(eq_repair(v), c.replaced) << c.list.size();
        if (c.replaced) EXPECT_EQ(v, fresh);
    }
    std::vector<float> half(13, 1000.0f);
    // Thirteen values are just right for a count of 3. Were 2.5 truncated for the check too, the
    // list would be too long for two bands rather than an exact fit.
    half[0] = 2.5f;
    EXPECT_FALSE(eq_repair(half)) << "2.5 rounds to 3 for the check";
    EXPECT_EQ(eq_curves(half, 48000).bands.size(), 2u) << "and truncates to 2 for the curves";
}

TEST(EqPanelCurves, ShapesDrawTheirCharacteristicLevels) {
    const auto& grid = eq_grid();
    // Distance is measured on the logarithm, as the grid spans three decades; on a tie the lower
    // point stays.
    auto nearest = [&](float f) {
        std::size_t best = 0;
        for (std::size_t k = 0; k < grid.size(); ++k)
            if (std::fabs(std::log(grid[k] / f)) < std::fabs(std::log(grid[best] / f))) best = k;
        return best;
    };
    EXPECT_FLOAT_EQ(grid.front(), 20.0f);
    EXPECT_NEAR(grid.back(), 20000.0f, 0.05f);
    // A peak has its full gain exactly at its own frequency, whatever its Q.
    const float peak = eq_band_db(bands({{1000, 12, 1, 0}}), 0, 1000, 48000);
    EXPECT_NEAR(peak, 12, 1e-3);
    // Shape 1 lifts the low end: the full 6 dB at 20 Hz and nothing at 20 kHz. Shape 2 below is
    // its mirror image.
    const auto shelf = eq_curves(bands({{1000, 6, 0.707f, 1}}), 48000);
    EXPECT_NEAR(shelf.total.front(), 6, 0.1);
    EXPECT_NEAR(shelf.total.back(), 0, 0.1);
    const auto high = eq_curves(bands({{1000, 6, 0.707f, 2}}), 48000);
    EXPECT_NEAR(high.total.front(), 0, 0.1);
    EXPECT_NEAR(high.total.back(), 6, 0.1);
    const auto notch = eq_curves(bands({{1000, 12, 2, 6}}), 48000);
    // The grid point nearest 1000 Hz may lie a little beside the notch, so a deep level is asked
    // for and not a bottomless one.
    EXPECT_LT(notch.total[nearest(1000)], -20) << "a deep cut whatever the gain";
    const auto flat = eq_curves({1, 1000, 0, 0.707f, 0}, 48000);
    // With a gain of 0 the curve must be level at every grid point, not only at the band's
    // frequency.
    for (float d : flat.total) EXPECT_NEAR(d, 0, 1e-4);
}

TEST(EqPanelCurves, TheDrawnTotalMatchesTheEnginesMeasuredResponse) {
    // Every shape, two bands the engine runs at twice the rate (a 15 kHz peak and a 9 kHz shelf).
    const std::array<std::array<float, 4>, 8> set = {{{120, 4, 0.7f, 1},
                                                      {15000, 6, 1, 0},
                                                      {40, 0, 0.707f, 4},
                                                      {3000, 0, 4, 6},
                                                      {800, -8, 2, 0},
                                                      {14000, 0, 0.9f, 3},
                                                      {500, 0, 0.5f, 5},
                                                      {9000, 3, 0.7f, 2}}};
    std::vector<std::vector<float>> lists;
    // Eight lists, each one band longer than the last, so a mismatch that appears at length n
    // points to band n or to how it joins the others.
    for (std::size_t n = 1; n <= 8; ++n) {
        std::vector<float> v{static_cast<float>(n)};
        for (std::size_t j = 0; j < n; ++j) v.insert(v.end(), set[j].begin(), set[j].end());
        lists.push_back(v);
    }
    // Then each of the seven shapes alone at the same settings, which gives fifteen lists in all.
    for (float shape = 0; shape <= 6; ++shape) lists.push_back({1, 2500, 5, 1.2f, shape});
    std::vector<double> freqs;
    // A hundred points evenly spaced by ratio from 20 Hz to 20 x 800 = 16000 Hz, which stays below
    // half of the lowest rate, 22050 Hz.
    for (int i = 0; i < 100; ++i) freqs.push_back(20 * std::pow(800.0, i / 99.0));
    double worst = 0;
    for (float rate : {44100.0f, 48000.0f, 96000.0f}) {
        for (const auto& v : lists) {
            const auto measured = engine_response_db(v, rate, freqs);
            for (std::size_t i = 0; i < freqs.size(); ++i) {
                // The bands play one after another, so their gains multiply and their dB values
                // add up.
                double drawn = 0;
                for (std::size_t j = 0; j < eq_band_count(v); ++j)
                    drawn += eq_band_db(v, j, static_cast<float>(freqs[i]), rate);
                worst = std::max(worst, std::fabs(drawn - measured[i]));
                EXPECT_NEAR(drawn, measured[i], 0.1) << rate << " Hz, " << v[0] << " bands, at " << freqs[i] << " Hz";
            }
        }
    }
    // The largest error goes into the test report, which shows how much of the 0.1 dB is used even
    // when all passes.
    RecordProperty("worst_db", std::to_string(worst));
}

TEST(EqPanelCurves, AHighPeakIsDrawnWhereTheOversampledEngineHasIt) {
    // At the fixed design rate a +6 dB peak at 15 kHz would be drawn about 2 dB low at 19 kHz.
    const auto v = bands({{15000, 6, 1, 0}});
    builtin_fx::EqBand b;
    b.shape = builtin_fx::BandShape::Peak;
    b.frequency = 15000;
    b.gain_db = 6;
    // The premise of the test: if the engine ran this band at the plain rate, the two designs
    // compared below would not differ.
    ASSERT_TRUE(b.wants_doubled_rate());
    const auto plain = builtin_fx::design_band(builtin_fx::BandShape::Peak, 15000, 6, 1, 48000);
    // The plain design's response at 19 kHz, from its coefficients on the unit circle: z1 is a
    // delay of one sample and z2 of two.
    const std::complex<double> z1 = std::polar(1.0, -2 * M_PI * 19000 / 48000.0), z2 = z1 * z1;
    const double fixed = 20 * std::log10(std::abs((plain.b0 + plain.b1 * z1 + plain.b2 * z2) /
                                                  (1.0 + plain.a1 * z1 + plain.a2 * z2)));
    const double drawn = eq_band_db(v, 0, 19000, 48000);
    // Only the direction and a clear margin are required, so small changes to either design do not
    // break the test.
    EXPECT_GT(drawn - fixed, 1.0) << "the doubled-rate design stands up near the top";
}

TEST(EqPanelDrag, TheNearestHandleMovesWithinItsLimits) {
    // On the plot these bands sit at (2, 0), (3, 6) and (3, 0): across is log10 of the frequency,
    // up is the gain in dB.
    const auto three = bands({{100, 0, 1, 0}, {1000, 6, 1, 0}, {1000, 0, 1, 6}});
    const struct {
        // The last pick, 4.3, is 1.3 decades from the closest handle and out of reach, so a press
        // on empty plot takes hold of nothing.
        double x, y;
        std::optional<std::size_t> band;
    } picks[] = {  // (3, 3) lies as near to band 1 as to band 2: the lower index wins
        {2.0, 0.5, 0}, {3.0, 6.0, 1}, {3.0, 0.0, 2}, {3.0, 3.0, 1}, {3.0, -1.0, 2}, {4.3, 0, std::nullopt},
    };
    for (const auto& p : picks) EXPECT_EQ(eq_pick_band(three, p.x, p.y), p.band) << p.x << ", " << p.y;
    EXPECT_EQ(eq_pick_band({1, 1000}, 3, 0), std::nullopt) << "fewer than five values";

    auto v = three;
    // Both coordinates go past the limits: 30000 Hz is stored as 20000 and 30 dB as 24, at indices
    // 5 and 6, where band 1 starts.
    eq_move_band(v, 1, std::log10(30000.0), 30);
    EXPECT_FLOAT_EQ(v[5], 20000);
    EXPECT_FLOAT_EQ(v[6], 24);
    // Shape 6 has no use for a gain, so the 12 dB asked for is dropped while the frequency still
    // follows.
    eq_move_band(v, 2, std::log10(500.0), 12);
    EXPECT_NEAR(v[9], 500, 0.01);
    EXPECT_FLOAT_EQ(v[10], 0) << "a notch keeps its gain";
}

// A spectrum band is drawn at the frequency the analyser gathers it from, on the axis the marks
// and the curves use (log10 of the frequency): the band holding a bin near 1 kHz is drawn within
// half a band of that bin, at every rate, the lower ones whose scale ends under 20 kHz included.
TEST(EqPanelPlot, ASpectrumBandIsDrawnAtItsFrequencyOnTheAxis) {
    for (float rate : {48000.0f, 44100.0f, 32000.0f, 22050.0f}) {
        SCOPED_TRACE(rate);
        mixbus::BandMap map;
        map.build(rate);
        // The bin nearest 1 kHz changes with the rate, and its true frequency is a little off
        // 1000. The trace is compared with that frequency, so the rounding does not count as an
        // error.
        const auto bin = static_cast<std::size_t>(std::lround(1000.0 * mixbus::kFftSize / rate));
        const double f = static_cast<double>(bin) * rate / mixbus::kFftSize;
        // Half a band of the widest scale (three decades over the bands).
        const double half_band = 0.5 * 3.0 / (mixbus::kBands - 1);
        EXPECT_NEAR(spectrum_trace_x(map.bin_band[bin], rate), std::log10(f), half_band) << f << " Hz";
    }
}

TEST(EqPanelLabels, TicksAndHandles) {
    // Tick positions are logarithms, so the label has to turn them back into Hz without showing a
    // rounding remainder.
    EXPECT_EQ(eq_freq_tick_label(std::log10(20.0)), "20");
    EXPECT_EQ(eq_freq_tick_label(std::log10(1000.0)), "1k");
    EXPECT_EQ(eq_freq_tick_label(std::log10(20000.0)), "20k");
    EXPECT_EQ(eq_handle_label("Band 1 (Peak)", std::log10(1500.0), 3), "Band 1 (Peak)\nFreq: 1.5k Hz\nGain: 3.0 dB");
    EXPECT_EQ(eq_handle_label("zero", 3, 0), "");
}

// Uses EXPECT throughout, because ASSERT cannot be used in a function that returns a value. On a
// failure it hands back an empty list, which then differs from the slot's as well. It reads the
// track command only, so it does not suit other targets.
std::vector<float> sent_list(const std::vector<commands::EngineCommand>& sent) {
    EXPECT_EQ(sent.size(), 1u);
    if (sent.empty()) return {};
    const auto* c = sent[0].get_if<cmd::LoadTrackEffectState>();
    EXPECT_NE(c, nullptr);
    return c ? c->state.values : std::vector<float>{};
}

TEST(EqPanelStrip, AddRemoveAndShapeEachSendTheWholeListOnce) {
    HeadlessUi ui;
    PanelRig rig("EQ", bands({{100, 0, 1, 0}, {1000, 0, 1, 0}, {5000, 0, 1, 0}}));
    auto body = rig.body(eq_panel);
    // Labels count from 1: this is the band at 1000 Hz, and the ones after it must close up with
    // the count lowered.
    ASSERT_TRUE(click(ui, body, "remove_band_2"));
    EXPECT_EQ(rig.slot.values, bands({{100, 0, 1, 0}, {5000, 0, 1, 0}}));
    // Reading the sent commands also empties them, so each step's check sees its own command
    // alone.
    EXPECT_EQ(sent_list(rig.ch.sent()), rig.slot.values);

    ui.frame(body);  // the strip has moved: the widget log catches up
    // A new band goes to the end of the list as a flat peak at 1000 Hz with Q 0.707.
    ASSERT_TRUE(click(ui, body, "+"));
    EXPECT_EQ(rig.slot.values, bands({{100, 0, 1, 0}, {5000, 0, 1, 0}, {1000, 0, 0.707f, 0}}));
    EXPECT_EQ(sent_list(rig.ch.sent()), rig.slot.values);

    ui.frame(body);
    // Opens the first band's shape menu. That must send nothing, or the single command expected
    // after the choice would be two.
    ASSERT_TRUE(click(ui, body, "Peak"));
    ui.frame(body);
    ASSERT_TRUE(click(ui, body, "LP"));
    // Index 4 is the shape of the first band: 1 for the count plus 3.
    EXPECT_FLOAT_EQ(rig.slot.values[4], 3);
    EXPECT_EQ(sent_list(rig.ch.sent()), rig.slot.values);
    ui.frame(body);
    ui.frame(body);
    int gains = 0, freqs = 0;
    // A knob leaves two records under its name, itself and its caption, so one missing gain knob
    // makes a difference of 2.
    for (const auto& w : ui.window().widgets.last_frame()) gains += w.label == "Gain", freqs += w.label == "Freq";
    EXPECT_EQ(gains, freqs - 2) << "the low-pass band has no gain knob (nor its caption)";
}

TEST(EqPanelStrip, TheShapeMenuWritesItsNamesAtTheBandLabelsSize) {
    const ImU32 light = IM_COL32(235, 235, 240, 255), green = IM_COL32(76, 217, 100, 255);
    const auto height = [](const auto& ink) { return ink.drawn_max.y - ink.drawn_min.y; };
    const auto width = [](const auto& ink) { return ink.drawn_max.x - ink.drawn_min.x; };
    // A second zoom shows that the menu's text grows with the panel: 9 points at 1 and 13.5 at
    // 1.5.
    for (float z : {1.0f, 1.5f}) {
        HeadlessUi ui;
        // The same names written as labels of 9 z points.
        ui.frame([&] {
            in_window([&] {
                ui::label_sized("HP", 9 * z, light);
                ui::label_sized("Peak", 9 * z, green);
            });
        });
        // The references are the only text in their frame, so the whole area can be searched by
        // colour.
        const auto ref_hp = ui.ink(light, ImVec2(0, 0), ImVec2(2000, 2000));
        const auto ref_peak = ui.ink(green, ImVec2(0, 0), ImVec2(2000, 2000));
        ASSERT_TRUE(ref_hp.any && ref_peak.any);

        PanelRig rig("EQ", bands({{1000, 0, 1, 0}}));
        auto panel = rig.body(eq_panel, ImVec2(1400, 700));
        // The zoom is set inside the body so that it holds in every frame, those that the click
        // draws included.
        const std::function<void()> body = [&] {
            ui::set_panel_zoom(z);
            panel();
        };
        ASSERT_TRUE(click(ui, body, "Peak"));
        ui.frame(body);
        const auto* hp = ui.window().widgets.find("HP");
        ASSERT_NE(hp, nullptr) << "the menu is open";
        const auto hp_ink = ui.ink(light, hp->min, hp->max);
        ASSERT_TRUE(hp_ink.any);
        EXPECT_NEAR(height(hp_ink), height(ref_hp), 0.01f) << z;
        EXPECT_NEAR(width(hp_ink), width(ref_hp), 0.01f) << z;
        // The current shape's entry (the menu's "Peak", in the column of "HP") is green.
        const ui::WidgetRecord* peak = nullptr;
        // The button that opened the menu says "Peak" too, so the entry is picked by its left
        // edge, which it shares with "HP".
        for (const auto& w : ui.window().widgets.last_frame())
            if (w.label == "Peak" && std::fabs(w.min.x - hp->min.x) < 0.5f) peak = &w;
        ASSERT_NE(peak, nullptr);
        const auto peak_ink = ui.ink(green, peak->min, peak->max);
        ASSERT_TRUE(peak_ink.any);
        EXPECT_NEAR(width(peak_ink), width(ref_peak), 0.01f) << z;
    }
}

TEST(EqPanelStrip, TheKnobsSpanTheRangesTheEqPlays) {
    HeadlessUi ui;
    // The second band is the one looked at, with ids 5, 6 and 7; this tells a list index from a
    // mere count within the band.
    PanelRig rig("EQ", bands({{100, 0, 1, 0}, {1000, 0, 15, 0}}));
    ui.frame(rig.body(eq_panel));
    ui.frame(rig.body(eq_panel));
    struct Case {
        const char* label;
        std::uint32_t index;
        float min, max;
    };
    const Case cases[] = {{"Freq", 5, 20, 20000}, {"Gain", 6, -24, 24}, {"Q", 7, 0.1f, 20}};
    for (const auto& c : cases) {
        // Without this flag a knob that was never drawn would pass, as the loop would compare
        // nothing.
        bool seen = false;
        for (const auto& r : ui.window().widgets.last_frame_ranges()) {
            if (r.id != c.index) continue;
            seen = true;
            EXPECT_EQ(r.label, c.label);
            EXPECT_FLOAT_EQ(r.min, c.min) << c.label;
            EXPECT_FLOAT_EQ(r.max, c.max) << c.label;
        }
        EXPECT_TRUE(seen) << c.label;
    }
}

TEST(EqPanelStrip, OneBandCannotBeRemovedAndEightCannotGrow) {
    HeadlessUi ui;
    PanelRig one("EQ", bands({{1000, 0, 1, 0}}));
    ui.frame(one.body(eq_panel));
    ui.frame(one.body(eq_panel));
    // An EQ keeps at least one band, so the last one offers no removal, while adding is still
    // possible.
    EXPECT_EQ(ui.window().widgets.find("remove_band_1"), nullptr);
    EXPECT_NE(ui.window().widgets.find("+"), nullptr);
    std::vector<float> eight{8};
    for (int j = 0; j < 8; ++j) eight.insert(eight.end(), {100.0f * (j + 1), 0, 1, 0});
    PanelRig full("EQ", eight);
    // Eight strips are drawn in a window much wider than high, since every one of them is looked
    // up in the log.
    ui.frame(full.body(eq_panel, ImVec2(2400, 700)));
    ui.frame(full.body(eq_panel, ImVec2(2400, 700)));
    EXPECT_EQ(ui.window().widgets.find("+"), nullptr);
    // Finding the eighth strip proves that the row was drawn to its end, so the missing "+" is a
    // decision of the panel and not of the space.
    EXPECT_NE(ui.window().widgets.find("remove_band_8"), nullptr);
    EXPECT_TRUE(full.ch.sent().empty()) << "drawing alone sends nothing";
}

TEST(EqPanelPlot, DraggingAHandleMovesItsBandAndSendsOncePerFrame) {
    HeadlessUi ui;
    PanelRig rig("EQ", bands({{1000, 0, 1, 0}, {5000, 0, 1, 4}}));
    auto body = rig.body(eq_panel);
    ui.frame(body);
    ui.frame(body);
    const auto* h = ui.window().widgets.find("Band 1 (Peak)");
    ASSERT_NE(h, nullptr);
    // The position is copied at once, because the next frames write the widget log anew.
    const ImVec2 c = h->center();
    // The gesture is played frame by frame: hover, press, then one move. Exactly one frame changes
    // the band, so exactly one command may follow.
    ui.move_pointer(c);
    ui.frame(body);
    ui.press(true);
    ui.frame(body);
    // Left and up, which lowers the frequency and raises the gain.
    ui.move_pointer(ImVec2(c.x - 30, c.y - 5));
    ui.frame(body);
    const auto sent = rig.ch.sent();
    ASSERT_EQ(sent.size(), 1u);
    EXPECT_LT(rig.slot.values[1], 1000);
    EXPECT_GT(rig.slot.values[2], 0);
    EXPECT_FLOAT_EQ(rig.slot.values[5], 5000) << "the other band stays";
    ui.press(false);
    ui.frame(body);
    // Letting go changes nothing more and must not repeat the list.
    EXPECT_TRUE(rig.ch.sent().empty());
    // The handle's colour where the widget log puts it.
    ui.frame(body);
    EXPECT_TRUE(ui.has_colour(kEqBandColours[0]));
    EXPECT_TRUE(ui.has_colour(kEqBandColours[1]));
}

TEST(EqPanelStrip, ABandKnobSendsTheWholeList) {
    HeadlessUi ui;
    PanelRig rig("EQ", bands({{1000, 0, 1, 0}}));
    // A different target needs a different command type; here the list has to arrive as the
    // master's.
    rig.target = master_target();
    drag(ui, rig.body(eq_panel), "Q", ImVec2(0, -20));
    const auto sent = rig.ch.sent();
    ASSERT_EQ(sent.size(), 1u);
    const auto* c = sent[0].get_if<cmd::LoadMasterEffectState>();
    ASSERT_NE(c, nullptr);
    EXPECT_EQ(c->state.values, rig.slot.values);
    // Index 3 is the Q of the first band, and dragging upwards raises it.
    EXPECT_GT(rig.slot.values[3], 1);
}

}  // namespace
}  // namespace plix::devices::fx::test
