// The console's analyzers on scripted engine records: the spectrum's scale, tilt, peak hold and
// tap registration; the stereo field's mapping and fade; the oscilloscope's trigger on a ring
// fed block by block; the loudness timeline's sampling, cap and stretch.

#include "master_fixture.hpp"

#include "commands/areas/effect_chain.hpp"
#include "master_panel/analyzers.hpp"
#include "mixbus/scope_tap.hpp"
#include "mixbus/spectrum.hpp"

#include <cmath>
#include <numbers>
#include <set>

namespace plix::master_panel::test {
namespace {

// The plot is 108 pixels high for a scale of 108 dB, so one pixel is one decibel, and a height
// fraction times 108 reads directly in dB.
const ImVec2 plot_min(0, 0), plot_max(960, 108);
// The same key marks the slots of the tap table, publishes levels into it and picks the master's
// requests out of the command queue.
constexpr mixbus::AnalyserKey master_key{mixbus::kAnalyserMaster, 0, mixbus::kMasterBusSlot};

// Screen y grows downwards, so the height is measured up from the bottom edge: y = 108 gives 0 and
// y = 0 gives 1.
float height_fraction(ImVec2 p) { return (plot_max.y - p.y) / (plot_max.y - plot_min.y); }

TEST(Spectrum, LevelsMapOntoTheMinus96ToPlus12Scale) {
    // With no tilt, 0 dB stands 96 dB above the floor: (0 + 96) / 108, about 0.889 of the height.
    EXPECT_FLOAT_EQ(height_fraction(spectrum_point(47, 0.0f, 0.0f, plot_min, plot_max)), 96.0f / 108.0f);
    EXPECT_FLOAT_EQ(height_fraction(spectrum_point(10, 12.0f, 0.0f, plot_min, plot_max)), 1.0f);
    // Levels outside the scale are held at its edges, so 40 dB draws where 12 dB does and -130 dB
    // lies on the bottom line.
    EXPECT_FLOAT_EQ(height_fraction(spectrum_point(10, 40.0f, 0.0f, plot_min, plot_max)), 1.0f);
    EXPECT_FLOAT_EQ(height_fraction(spectrum_point(10, -130.0f, 0.0f, plot_min, plot_max)), 0.0f);
    EXPECT_FLOAT_EQ(spectrum_point(0, 0, 0, plot_min, plot_max).x, plot_min.x);
    EXPECT_FLOAT_EQ(spectrum_point(95, 0, 0, plot_min, plot_max).x, plot_max.x);
}

TEST(Spectrum, TiltPivotsAtOneKilohertz) {
    // Gives the dB that a tilt of 3 adds to a band, as the height difference against the untilted
    // point. The level of -40 dB leaves room for both results, about -27 and -57 dB, so the
    // clamping at the scale's edges can't shorten the lift.
    auto lift_db = [](std::size_t band) {
        return (height_fraction(spectrum_point(band, -40.0f, 3.0f, plot_min, plot_max)) -
                height_fraction(spectrum_point(band, -40.0f, 0.0f, plot_min, plot_max))) * 108.0f;
    };
    // The tilt is in dB per octave. 20 kHz lies log2(20) = 4.32 octaves above the pivot, which
    // makes +12.97 dB; 20 Hz lies 5.64 octaves below it, which makes -16.93 dB.
    EXPECT_NEAR(lift_db(95), 3.0f * std::log2(20.0f), 0.05f) << "about +13 dB at 20 kHz";
    EXPECT_NEAR(lift_db(0), 3.0f * std::log2(0.02f), 0.05f) << "about -17 dB at 20 Hz";
}

TEST(Spectrum, PeakHoldFallsPointEightDbPerFrame) {
    // The peaks start empty, as in a console that has not drawn yet; the first call has to size
    // them to the bands and take over the source's levels.
    std::vector<float> peaks;
    std::vector<float> source(spectrum_bands, 0.0f);
    decay_peaks(peaks, source);
    ASSERT_EQ(peaks.size(), spectrum_bands);
    EXPECT_FLOAT_EQ(peaks[5], 0.0f);
    // With the source on the floor nothing pushes the peaks up again, so what is measured below is
    // the fall alone.
    std::fill(source.begin(), source.end(), -96.0f);
    // One invalid band must neither raise its peak nor turn it into a NaN, which would stay in the
    // held value from then on.
    source[7] = std::nanf("");
    for (int frame = 1; frame <= 3; ++frame) {
        decay_peaks(peaks, source);
        EXPECT_NEAR(peaks[5], -0.8f * frame, 1e-4f);
        EXPECT_NEAR(peaks[7], -0.8f * frame, 1e-4f) << "a source that is not a number leaves the fall";
    }
    // At 0.8 dB a frame the floor is 120 frames away from 0 dB. These 200 frames run well past it,
    // so the exact comparison shows that the fall stops there.
    for (int frame = 0; frame < 200; ++frame) decay_peaks(peaks, source);
    EXPECT_EQ(peaks[5], -96.0f) << "never below the floor";
}

// The table belongs to the fixture and is handed to the view by address, so a test can change it
// between two frames and see the next one react.
class SpectrumView : public MasterFixture {
protected:
    std::function<void()> view_frame() {
        return in_window([this] { spectrum_view(console, document.state.master_console, &table, &link.command_tx, ImVec2(400, 200)); },
                         ImVec2(420, 220));
    }
    // Counts the requests for the master's key since the last call: sent() hands over what has
    // gathered, which is why the second count in the test below starts from nothing. Requests for
    // other keys are left out.
    std::size_t acquisitions() {
        auto all = sent();
        std::size_t n = 0;
        for (auto* c : sent_of<commands::cmd::AcquireAnalyzerTap>(all))
            n += c->kind == master_key.kind && c->owner == master_key.owner && c->slot == master_key.slot;
        return n;
    }
    mixbus::SpectrumTapTable table;
};

// A request gets no answer, so the view repeats it each frame, and two frames make two requests.
// Only the key in a slot's header ends this; slot 3 is used to show that the slot need not be the
// first.
TEST_F(SpectrumView, AsksForTheMasterTapEveryFrameUntilASlotCarriesIt) {
    ui.frame(view_frame());
    ui.frame(view_frame());
    EXPECT_EQ(acquisitions(), 2u);
    table.set_header(3, master_key);
    ui.frame(view_frame());
    EXPECT_EQ(acquisitions(), 0u);
}

TEST_F(SpectrumView, PeakHoldFollowsPreWhenPostIsOff) {
    auto& s = document.state.master_console;
    s.spectrum_peak_hold = true;
    s.spectrum_show_post = false;
    table.set_header(0, master_key);
    mixbus::Spectrum pre{}, post{};
    // The two spectra lie 20 dB apart, and the louder one is the post spectrum that is switched
    // off. A peak of -30 therefore can only come from pre.
    pre.fill(-30.0f);
    post.fill(-10.0f);
    table.publish(master_key, pre, false);
    table.publish(master_key, post, true);
    ui.frame(view_frame());
    ASSERT_EQ(console.spectrum_peaks.size(), spectrum_bands);
    EXPECT_FLOAT_EQ(console.spectrum_peaks[20], -30.0f);
    // A rise is taken at once: the held -30 dB jumps to -10 dB within one frame, and only falling
    // is slowed.
    s.spectrum_show_post = true;
    ui.frame(view_frame());
    EXPECT_FLOAT_EQ(console.spectrum_peaks[20], -10.0f);
    ASSERT_TRUE(ui.click("Clear", view_frame()));
    EXPECT_FLOAT_EQ(console.spectrum_peaks[20], -10.0f) << "cleared, then risen to the source in the next frames";
}

// The spectrum's grid is named: a frequency under each of its ten lines along the bottom and a
// level over each of its lines from -84 to 0 dB down the left, readable on the plot's ground.
TEST_F(SpectrumView, ItsGridLinesAreNamedInAGreyThatReads) {
    ui.frame(view_frame());
    ui.frame(view_frame());
    // Right of the settings column, below the section's title: the plot alone.
    std::vector<InkOnGround> scale;
    for (const auto& g : glyphs_on_ground(ui, ImVec2(110, 40), ImVec2(420, 220))) scale.push_back(g);
    ASSERT_FALSE(scale.empty()) << "the plot's scale is written";
    float bottom = 0;
    // y grows downwards, so the largest one belongs to the row of frequencies along the bottom
    // edge.
    for (const auto& g : scale) bottom = std::max(bottom, g.at.y);
    std::size_t along_bottom = 0;
    std::set<int> level_rows;
    for (const auto& g : scale) {
        // The ground may be absent and is dereferenced in the next check, so this one has to stop
        // the test.
        ASSERT_TRUE(g.ground) << "at " << g.at.x << ", " << g.at.y;
        EXPECT_GE(contrast(g.ink, *g.ground), 4.5) << "at " << g.at.x << ", " << g.at.y;
        // Marks within 6 pixels of the lowest belong to the frequencies. The rest are gathered
        // into rows of 4 pixels; one label may touch two such rows, so their number is a lower
        // bound check and not an exact count.
        if (g.at.y > bottom - 6) ++along_bottom;
        else level_rows.insert(static_cast<int>(std::lround(g.at.y / 4)));
    }
    // The glyphs add up as 2 + 2 + 3 + 3 + 3 for 31 to 500, 4 x 2 for 1k to 8k, and 3 for 16k.
    // Each is a quad of two triangles, hence 48 marks.
    EXPECT_GE(along_bottom, 2u * 24) << "31, 62, 125, 250, 500, 1k, 2k, 4k, 8k and 16k: 24 glyphs of two triangles";
    EXPECT_GE(level_rows.size(), 8u) << "-84 to 0 dB, one label every 12 dB";
}

TEST(StereoField, PointsAndFade) {
    const ImVec2 c(100, 100);
    const float r = 50;
    // Left and right levels go in, a screen point comes out, around the centre (100, 100) with a
    // radius of 50.
    auto at = [&](float l, float rr) { return goniometer_point(l, rr, c, r); };
    EXPECT_EQ(at(1, 1).x, c.x) << "mono lies on the vertical axis";
    EXPECT_EQ(at(1, 1).y, c.y - r) << "full scale in phase reaches the circle";
    EXPECT_GT(at(1, 0).x, c.x) << "left only leans to the upper right";
    EXPECT_LT(at(1, 0).y, c.y);
    EXPECT_LT(at(0, 1).x, c.x) << "right only leans to the upper left";
    EXPECT_EQ(at(1, -1).y, c.y) << "out of phase lies on the horizontal axis";
    // Overshoots may leave the circle, but only to 1.5 times the radius: y = 100 - 75 = 25.
    EXPECT_EQ(at(2, 2).y, c.y - 1.5f * r) << "clamped at 1.5";
    // The values fit 40 + 215 * i / 512 cut to a whole number: 40 for the oldest point, 147 from
    // 147.5 in the middle, 254 for the newest. The oldest points thus stay faintly visible.
    EXPECT_EQ(goniometer_alpha(0, 512), 40);
    EXPECT_EQ(goniometer_alpha(511, 512), 254);
    EXPECT_EQ(goniometer_alpha(256, 512), 147);
}

class StereoFieldView : public MasterFixture {};

TEST_F(StereoFieldView, CorrelationIsClampedAndShown) {
    mixbus::MasterMeters meters;
    mixbus::ScopeTap scope;
    auto frame = [&] { return in_window([&] { stereo_field_view(&meters, &scope, ImVec2(260, 200)); }, ImVec2(280, 220)); };
    // The value 3.0 lies outside the range of a correlation and has to be shown as +1.00. The sign
    // is written for zero too.
    for (auto [value, text] : {std::pair{0.0f, "Phase correlation: +0.00"}, std::pair{3.0f, "Phase correlation: +1.00"},
                               std::pair{-0.5f, "Phase correlation: -0.50"}}) {
        meters.correlation.store(value);
        ui.frame(frame());
        EXPECT_TRUE(drawn(text)) << text;
    }
    // Without meters and scope the view still draws, with a placeholder in place of the readings.
    ui.frame(in_window([&] { stereo_field_view(nullptr, nullptr, ImVec2(260, 200)); }, ImVec2(280, 220)));
    EXPECT_TRUE(drawn("(no engine)"));
    EXPECT_TRUE(ui.labels_with_missing_glyphs().empty());
}

TEST(Scope, ASineStandsStillFromFrameToFrame) {
    mixbus::ScopeTap scope;
    // 1 kHz at 48 kHz has a period of 48 frames, so the first 96 frames of a full read hold an
    // upward crossing at whatever phase it starts.
    const double step = 2.0 * std::numbers::pi * 1000.0 / 48000.0;
    std::size_t written = 0;
    std::optional<float> first_value;
    std::vector<float> block;
    // Blocks of an odd length, so that every read sees the sine at another phase.
    for (int frame = 0; frame < 12; ++frame) {
        // The blocks grow from 157 to 300 frames. The first is shorter than the 288 frames read,
        // which covers a ring that is not yet filled.
        const std::size_t n = 157 + 13 * frame;
        block.resize(2 * n);
        for (std::size_t i = 0; i < n; ++i) {
            const float v = 0.5f * static_cast<float>(std::sin(step * static_cast<double>(written + i)));
            block[2 * i] = v;
            // The right channel is the left inverted, so their sum is zero. A trigger working on
            // the sum would find no crossing and return 0.
            block[2 * i + 1] = -v;
        }
        written += n;
        scope.write(block.data(), n);
        // 288 stereo frames, interleaved, need 576 floats.
        std::array<float, 576> buffer{};
        const std::size_t got = scope.read_latest(buffer, 288);
        ASSERT_EQ(got, 288u) << "the ring gives its first frames while fewer were written";
        const std::size_t start = scope_trigger(std::span<const float>(buffer.data(), 2 * got));
        ASSERT_GT(start, 0u) << frame;
        // The start is the first frame above zero, so the left sample just before it is at or
        // below zero.
        EXPECT_LE(buffer[2 * (start - 1)], 0.0f);
        if (!first_value) first_value = buffer[2 * start];
        // The start can fall anywhere between the crossing and one sample after it. The steepest
        // step of this sine is 0.5 * 2 * pi / 48 = 0.065, which the tolerance of 0.07 just covers.
        EXPECT_NEAR(buffer[2 * start], *first_value, 0.07f) << "the window starts at the same phase, frame " << frame;
        EXPECT_LE(std::min(got, start + 192) - start, 192u);
    }
}

TEST(Scope, TriggerEdges) {
    std::vector<float> silence(576, 0.0f);
    EXPECT_EQ(scope_trigger(silence), 0u) << "free-running without a crossing";
    std::vector<float> late(576, -0.1f);
    // Samples are interleaved, so index 2 * 95 is the left channel of frame 95.
    late[2 * 95] = 0.2f;
    EXPECT_EQ(scope_trigger(late), 95u) << "a crossing at 94 starts the window at 95";
    std::vector<float> too_late(576, -0.1f);
    // A window of 192 frames from 97 would end at 289, past the 288 that were read; from 95 it
    // ends at 287 and fits. A crossing this late is therefore ignored.
    too_late[2 * 97] = 0.2f;
    EXPECT_EQ(scope_trigger(too_late), 0u);
    // Comparisons with a NaN are false, so no crossing is found and the scope runs free.
    std::vector<float> nan(576, std::nanf(""));
    EXPECT_EQ(scope_trigger(nan), 0u);
}

TEST(LoudnessTimeline, SamplesTenTimesASecondAtMostAndCapsTheHistory) {
    app::MasterConsoleState console;
    mixbus::MasterMeters meters;
    meters.momentary.store(-20.0f);
    // Frames every 33 ms: a sample on every 4th.
    for (int frame = 1; frame <= 40; ++frame) sample_loudness(console, &meters, frame * 0.033);
    EXPECT_EQ(console.loudness_history.size(), 10u);
    // The time is far past the next sample's due time, so only the missing meters can keep the
    // history at 10.
    sample_loudness(console, nullptr, 100.0);
    EXPECT_EQ(console.loudness_history.size(), 10u) << "nothing without meters";

    console.loudness_history.clear();
    // The clock goes on after the last sample above, taken at 1.32 s at the latest. Steps of 0.2 s
    // are twice the sampling interval, so rounding can't cost a sample.
    double t = 10.0;
    for (int i = 0; i < 3001; ++i) {
        // Each sample carries its own number, which tells below which ones were kept: of 0 to 3000
        // only 0 is gone, so the cap is 3000, five minutes at ten samples a second.
        meters.momentary.store(static_cast<float>(i));
        sample_loudness(console, &meters, t += 0.2);
    }
    ASSERT_EQ(console.loudness_history.size(), loudness_history_cap);
    EXPECT_EQ(console.loudness_history.front().momentary, 1.0f) << "the oldest went";
    EXPECT_EQ(console.loudness_history.back().momentary, 3000.0f);
}

TEST(LoudnessTimeline, AShortHistoryStretchesOverTheWidth) {
    // The first sample sits on the left edge and the last on the right, whatever their number.
    // Index 2 of 5 is half way: 10 + 200 * 2 / 4 = 110.
    EXPECT_EQ(timeline_x(0, 5, 10, 200), 10);
    EXPECT_EQ(timeline_x(4, 5, 10, 200), 210);
    EXPECT_EQ(timeline_x(2, 5, 10, 200), 110);
    EXPECT_EQ(timeline_x(1, 2, 10, 200), 210);
    // With -3 on the top edge and -14 at two thirds, a linear scale starts at -36: 22 of 33 units,
    // or 220 of 330 pixels up from the bottom.
    EXPECT_FLOAT_EQ(timeline_y(-14.0f, 330, 330), 330 - 220) << "-14 lies two thirds up";
    EXPECT_EQ(timeline_y(0.0f, 330, 330), 0) << "above -3 on the top edge";
}

TEST(LoudnessTimeline, ADenseCurveIsOneStrokeAColumnSpanningWhatTheLineCrosses) {
    // Points of a curve and the rectangles expected for it, one pixel column wide unless
    // neighbours of equal height are joined.
    struct Case {
        const char* what;
        std::vector<ImVec2> points;
        std::vector<ImVec4> columns;  // x0, y0, x1, y1 with the width 2 added
    };
    // The stroke width of 2 adds one pixel above and below. In the rise, column 10 holds y 50 and
    // 48 and becomes 47 to 51; column 11 is entered from 48 and reaches 44, so it becomes 43 to
    // 49. Starting from the entry height keeps the columns connected.
    const std::vector<Case> cases = {
        {"a level line is one rectangle", {{10.0f, 50}, {10.5f, 50}, {11.0f, 50}, {11.5f, 50}, {12.2f, 50}},
         {{10, 49, 13, 51}}},
        {"a rise spans, in each column, from where it entered to its highest point",
         {{10.0f, 50}, {10.5f, 48}, {11.0f, 46}, {11.5f, 44}, {12.0f, 42}},
         {{10, 47, 11, 51}, {11, 43, 12, 49}, {12, 41, 13, 45}}},
        {"a spike within a column reaches its column's stroke", {{10.0f, 50}, {10.3f, 20}, {10.6f, 50}, {11.0f, 50}, {11.5f, 50}},
         {{10, 19, 11, 51}, {11, 49, 12, 51}}},
        {"one point", {{10.2f, 30}}, {{10, 29, 11, 31}}},
        {"none", {}, {}},
    };
    for (const auto& c : cases) {
        const auto got = curve_columns(c.points, 2.0f, 10.0f);
        // The loop below indexes the expected columns by the result's size, so a different count
        // has to end the test here.
        ASSERT_EQ(got.size(), c.columns.size()) << c.what;
        for (std::size_t i = 0; i < got.size(); ++i) {
            EXPECT_FLOAT_EQ(got[i].x, c.columns[i].x) << c.what << ", column " << i;
            EXPECT_FLOAT_EQ(got[i].y, c.columns[i].y) << c.what << ", column " << i;
            EXPECT_FLOAT_EQ(got[i].z, c.columns[i].z) << c.what << ", column " << i;
            EXPECT_FLOAT_EQ(got[i].w, c.columns[i].w) << c.what << ", column " << i;
        }
    }
}

class LoudnessTimelineView : public MasterFixture {};

TEST_F(LoudnessTimelineView, WindowButtonsAndReset) {
    auto frame = [&] {
        return in_window([&] { loudness_timeline_view(console, document.state.master_console, nullptr, ImVec2(400, 200)); },
                         ImVec2(420, 220));
    };
    ASSERT_TRUE(ui.click("5 min", frame()));
    EXPECT_EQ(document.state.master_console.lufs_window, 2);
    // Five default entries stand in for a recorded history; the button works without an engine, as
    // the meters are null here.
    console.loudness_history.resize(5);
    ASSERT_TRUE(ui.click("Reset", frame()));
    EXPECT_TRUE(console.loudness_history.empty());
}

// The loudness timeline's scale labels, its "Window" caption and every other text of the view
// stand out from what they are drawn on: 4.5:1 at least (the grid's own grey read at about 2:1).
TEST_F(LoudnessTimelineView, ItsScaleAndCaptionsReadOnTheirGround) {
    auto frame = [&] {
        return in_window([&] { loudness_timeline_view(console, document.state.master_console, nullptr, ImVec2(400, 200)); },
                         ImVec2(420, 220));
    };
    ui.frame(frame());
    ui.frame(frame());
    const auto glyphs = glyphs_on_ground(ui, ImVec2(0, 0), ImVec2(420, 220));
    // Without this minimum an empty view would pass, because the loop would have nothing to check.
    ASSERT_GT(glyphs.size(), 20u) << "the scale and the captions are drawn";
    for (const auto& g : glyphs) {
        ASSERT_TRUE(g.ground) << "at " << g.at.x << ", " << g.at.y;
        EXPECT_GE(contrast(g.ink, *g.ground), 4.5) << "at " << g.at.x << ", " << g.at.y;
    }
}

}  // namespace
}  // namespace plix::master_panel::test
