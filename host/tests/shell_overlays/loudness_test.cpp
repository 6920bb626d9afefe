// The master console's reading of the engine's meters, the state it keeps from it, and the
// console's layout: a header of at least 44 points and three rows of fixed and derived heights.

#include "../support/memory_secret_store.hpp"
#include "../support/settings_fixture.hpp"
#include "../ui/headless_ui.hpp"

#include "app/loudness_readouts.hpp"
#include "app/plix_app.hpp"
#include "audio_engine/audio_engine.hpp"
#include "commands/engine_command.hpp"
#include "mixbus/meters.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <limits>

namespace plix::app {
namespace {

// Follows the engine's meters from take_reading to the master console. The first tests work on
// plain values: a reading is taken, update_console_state folds it into a MasterConsoleState, and
// that state carries its clip latches from one reading to the next. The layout test then draws the
// console in a headless window through RecordingSections, which notes where each region lands. The
// last fixture runs whole application frames with an engine that fails to start, so the same
// reading path is seen from the outside.
constexpr float inf = std::numeric_limits<float>::infinity();
constexpr float nan = std::numeric_limits<float>::quiet_NaN();

TEST(LoudnessReading, WithoutAnEngineEveryReadOutShowsTheFloor) {
    // Null stands for no engine: the loudness and true peak figures come back as -144, correlation
    // as 1 and the loudness range as NaN.
    const LoudnessReading r = take_reading(nullptr);
    for (float v : {r.momentary, r.short_term, r.integrated, r.true_peak_left, r.true_peak_right})
        EXPECT_FLOAT_EQ(v, -144.0f);
    EXPECT_FLOAT_EQ(r.correlation, 1.0f);
    EXPECT_TRUE(std::isnan(r.loudness_range));
    MasterConsoleState console;
    // Both fields start with something to lose. The live figure is rewritten by the update and
    // becomes empty, because -144 is not above -70, while a latch already set survives a silent
    // reading.
    console.live_integrated_lufs = -14.0f;
    console.clip_latch_r = true;
    update_console_state(console, r);
    EXPECT_FALSE(console.live_integrated_lufs);
    EXPECT_TRUE(console.clip_latch_r) << "latches keep what they held";
}

TEST(LoudnessReading, TakesTheEnginesFiguresAndTurnsItsLinearTruePeakIntoDecibels) {
    mixbus::MasterMeters m;
    m.peak_left = 0.25f;
    m.momentary = -18.5f;
    m.short_term = -20.0f;
    m.integrated = -23.0f;
    // True peak is converted with 20 * log10(x), so 1.0 becomes 0 dB and 0.5 becomes about -6.02
    // dB. The sample peak is not converted: 0.25 comes back as 0.25, which is what the clip check
    // needs.
    m.true_peak_left = 1.0f;
    m.true_peak_right = 0.5f;
    m.correlation = -0.25f;
    m.loudness_range = 6.5f;
    const LoudnessReading r = take_reading(&m);
    EXPECT_FLOAT_EQ(r.peak_left, 0.25f);
    EXPECT_FLOAT_EQ(r.momentary, -18.5f);
    EXPECT_FLOAT_EQ(r.short_term, -20.0f);
    EXPECT_FLOAT_EQ(r.integrated, -23.0f);
    EXPECT_FLOAT_EQ(r.true_peak_left, 0.0f);
    EXPECT_NEAR(r.true_peak_right, -6.0206f, 1e-3);
    EXPECT_FLOAT_EQ(r.correlation, -0.25f);
    EXPECT_FLOAT_EQ(r.loudness_range, 6.5f);
    m.true_peak_left = 0.0f;  // what the engine publishes before anything was measured
    // The logarithm of zero is minus infinity, so a zero true peak has to be brought to the floor.
    // The loudness figures are passed on as they are, minus infinity included.
    EXPECT_FLOAT_EQ(take_reading(&m).true_peak_left, -144.0f);
    m.momentary = -inf;
    EXPECT_EQ(take_reading(&m).momentary, -inf) << "not measurable yet stays minus infinity";
}

TEST(LoudnessReading, LiveIntegratedLoudnessOnlyAboveMinusSeventy) {
    // The limit itself is excluded: -69.9 is shown and -70 is not. Plus infinity is the case a
    // bare "greater than -70" would let through, so the figure must also be finite.
    struct Case {
        float integrated;
        std::optional<float> live;
    } cases[] = {{-23.0f, -23.0f}, {-69.9f, -69.9f}, {-70.0f, std::nullopt}, {-inf, std::nullopt},
                 {nan, std::nullopt}, {inf, std::nullopt}, {-144.0f, std::nullopt}};
    for (const auto& c : cases) {
        MasterConsoleState console;
        LoudnessReading r;
        r.integrated = c.integrated;
        update_console_state(console, r);
        EXPECT_EQ(console.live_integrated_lufs, c.live) << c.integrated;
    }
}

TEST(LoudnessReading, AChannelAboveFullScaleLatchesUntilTheUserClearsIt) {
    // One state lives through all three updates, since a latch is only visible across readings:
    // 1.0 leaves it open, 1.01 sets it, and the later 0.5 does not release it.
    MasterConsoleState console;
    LoudnessReading r;
    r.peak_left = 1.0f;
    update_console_state(console, r);
    EXPECT_FALSE(console.clip_latch_l) << "exactly full scale does not clip";
    r.peak_left = 1.01f;
    update_console_state(console, r);
    EXPECT_TRUE(console.clip_latch_l);
    EXPECT_FALSE(console.clip_latch_r) << "each channel on its own";
    r.peak_left = 0.5f;
    // NaN compares false with everything, so a broken right channel must not latch as a clip.
    r.peak_right = nan;
    update_console_state(console, r);
    EXPECT_TRUE(console.clip_latch_l);
    EXPECT_FALSE(console.clip_latch_r);
}

TEST(ConsoleLayout, StripRowFillsTheWindowAndNeverDropsBelow120) {
    // The heights fit the window height less 618: 1080 gives 462 and 800 gives 182. At 600 the sum
    // would be -18, so the minimum of 120 takes over, as it does for a height of zero.
    EXPECT_FLOAT_EQ(strip_row_height(1080), 462);
    EXPECT_FLOAT_EQ(strip_row_height(800), 182);
    EXPECT_FLOAT_EQ(strip_row_height(600), 120);
    EXPECT_FLOAT_EQ(strip_row_height(0), 120);
}

// Writes down where and how large each region was when the master section was asked to draw it.
struct RecordingSections final : MasterConsoleSections {
    struct Region {
        // A region that was never drawn keeps -1, which no position or size in these windows can
        // equal.
        float top = -1, height = -1, width = -1;
    };
    Region header_region, analyzer, strips, bottom;
    LoudnessReading reading;
    int headers = 0;
    float header_extra = 0;  // how tall the header's own content is

    // Reads the current ImGui cursor, so it has to be called before a section submits an item,
    // because each item moves the cursor on.
    static Region here() {
        return {ImGui::GetCursorScreenPos().y, ImGui::GetContentRegionAvail().y, ImGui::GetContentRegionAvail().x};
    }
    void header(const LoudnessReading& r, MasterConsoleState&, ConsoleLayoutFlags& flags) override {
        ++headers;
        reading = r;
        header_region = here();
        // With no extra height the header stays empty, and its minimum height alone decides where
        // the next row starts.
        if (header_extra > 0) ImGui::Dummy(ImVec2(10, header_extra));
        flags.show_browser = true;  // what the collapse control would touch
    }
    void analyzer_row(const ConsoleRowInputs&, float height) override {
        analyzer = here();
        analyzer.height = height;
        analyzer.width = ImGui::GetWindowSize().x;
        analyzer.height = ImGui::GetWindowSize().y;
    }
    void strip_row(const ConsoleRowInputs&) override {
        strips = here();
        // A row is measured by the window it is drawn in, as the available region leaves out that
        // window's padding.
        strips.width = ImGui::GetWindowSize().x;
        strips.height = ImGui::GetWindowSize().y;
    }
    void bottom_row(const ConsoleRowInputs&, float) override {
        bottom = here();
        bottom.width = ImGui::GetWindowSize().x;
        bottom.height = ImGui::GetWindowSize().y;
    }
};

TEST(ConsoleLayout, HeaderAndThreeRowsTopToBottomWithFourPointGaps) {
    // The two heights fall on either side of the 44-point minimum: the analyzer starts 54 points
    // below the header's top in the first pass and 80 in the second.
    for (float header_extra : {0.0f, 70.0f}) {
        ui::test::HeadlessUi ui(ImVec2(900, 1080));
        RecordingSections sections;
        sections.header_extra = header_extra;
        bool expanded = true, returns = false, browser = false;
        std::optional<PanelLayout> saved;
        // The flags refer to the locals above, so those must outlive the frame. The header's write
        // to show_browser is read back from browser.
        ConsoleLayoutFlags flags{expanded, saved, returns, browser};
        MasterConsoleState console;
        ConsoleRowInputs in;
        in.console = &console;
        float panel_width = 0;
        ui.frame([&] {
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(900, 1080));
            ImGui::Begin("console", nullptr, ImGuiWindowFlags_NoDecoration);
            // Taken before anything is drawn, while the region still has its full width: the
            // window's 900 points less its padding.
            panel_width = ImGui::GetContentRegionAvail().x;
            loudness_readouts(in, flags, sections);
            ImGui::End();
        });
        ASSERT_EQ(sections.headers, 1);
        EXPECT_TRUE(browser) << "the header's flags are the caller's";
        EXPECT_FLOAT_EQ(sections.reading.integrated, -144.0f);
        const float header_content = std::max(44.0f, header_extra);
        // Header content, its 6-point bottom margin, then the 4-point gap.
        EXPECT_FLOAT_EQ(sections.analyzer.top, sections.header_region.top + header_content + 6 + 4) << header_extra;
        EXPECT_FLOAT_EQ(sections.analyzer.height, 200);
        EXPECT_FLOAT_EQ(sections.analyzer.width, panel_width);
        // Each top builds on the row before. With the 44-point header the strips start at 258 and
        // the bottom row at 724 below the header's top.
        EXPECT_FLOAT_EQ(sections.strips.top, sections.analyzer.top + 200 + 4);
        EXPECT_FLOAT_EQ(sections.strips.height, 462) << "from the window's 1080 points";
        EXPECT_FLOAT_EQ(sections.bottom.top, sections.strips.top + 462 + 4);
        EXPECT_FLOAT_EQ(sections.bottom.height, 240);
        EXPECT_FLOAT_EQ(sections.bottom.width, panel_width);
    }
}

// Runs the application in a headless window without an engine. The base folder is set up first and
// removed last, and the application goes before the window it draws in.
class ConsoleInTheApp : public test::ConfigFolder {
protected:
    void SetUp() override {
        test::ConfigFolder::SetUp();
        StartupServices s;
        s.secret_store = &store;
        s.start_engine = [](commands::CommandReceiver, rt::GarbageSender, const audio_engine::EngineStartOptions&)
            -> Result<std::unique_ptr<audio_engine::AudioEngine>> { return fail("no sound device here"); };
        auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
        ui = std::make_unique<ui::test::HeadlessUi>(ImVec2(1280, 800));
        app = std::make_unique<PlixApp>(tx, std::move(rx), std::move(s));
        app->prefs.app.autosave_enabled = false;
    }
    void TearDown() override {
        app->document.state.project_dirty = false;
        app.reset();
        ui.reset();
        test::ConfigFolder::TearDown();
    }
    void frame() {
        ui->frame([&] {
            shell::ShellFrame f(nullptr, ui->window());
            app->update(f);
        });
    }
    // The application is handed a pointer to this store, so it is declared first and destroyed
    // after it.
    test::MemorySecretStore store;
    std::unique_ptr<ui::test::HeadlessUi> ui;
    std::unique_ptr<PlixApp> app;
};

TEST_F(ConsoleInTheApp, TheExpandedConsoleHidesTheSidePanelsAndReadsTheFloorWithoutAnEngine) {
    RecordingSections sections;
    app->windows.master_console_sections = &sections;
    app->windows.master_console.live_integrated_lufs = -10.0f;
    frame();
    EXPECT_EQ(sections.headers, 0) << "collapsed: no console";

    app->document.state.master_console.expanded = true;
    app->view.panels.show_return_panel = true;
    // The recording header switches the browser on by itself, so only the return panel can show
    // below that expanding the console closes the side panels.
    app->view.panels.show_browser = true;
    frame();
    ASSERT_EQ(sections.headers, 1);
    EXPECT_FALSE(app->view.panels.show_return_panel);
    EXPECT_FLOAT_EQ(sections.reading.true_peak_right, -144.0f);
    EXPECT_FALSE(app->windows.master_console.live_integrated_lufs);
    EXPECT_FLOAT_EQ(sections.strips.height, 182) << "from the window's 800 points";
    EXPECT_GT(sections.bottom.width, 1000) << "the console takes the whole width";
    // The recorder is a local, while the application lives until TearDown and must not keep
    // pointing at it.
    app->windows.master_console_sections = nullptr;
}

}  // namespace
}  // namespace plix::app
