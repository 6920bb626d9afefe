// The console's section row from scripted meters: the loudness target and its badges, the
// monitor section's commands, and the export section's hand-off to the export window.

#include "master_fixture.hpp"

#include "commands/areas/mixer.hpp"
#include "master_panel/loudness_target.hpp"
#include "master_panel/master_export.hpp"
#include "master_panel/analyzers.hpp"
#include "master_panel/console_sections.hpp"
#include "master_panel/monitor_section.hpp"
#include "mixbus/scope_tap.hpp"
#include "mixbus/spectrum.hpp"
#include "project/snapshot.hpp"
#include "json/record.hpp"
#include "ui/panels.hpp"

#include <cmath>

namespace plix::master_panel::test {
namespace {

// Badge colours are compared exactly, so these have to match the ones the badges use bit for bit.
constexpr ImU32 green = IM_COL32(76, 217, 100, 255);
constexpr ImU32 red = IM_COL32(255, 59, 48, 255);
constexpr ImU32 yellow = IM_COL32(255, 220, 40, 255);

// --- The rows together ----------------------------------------------------------------------

class ConsoleRows : public MasterFixture {};

TEST_F(ConsoleRows, AnalyzersAndSectionsDrawWithAndWithoutAnEngine) {
    mixbus::MasterMeters meters;
    // The inputs are captured by reference, so what is filled in below takes effect at the next
    // frame without building the rows again.
    app::ConsoleRowInputs in;
    in.command_tx = &link.command_tx;
    in.console = &console;
    in.settings = &document.state.master_console;
    auto rows = [&] {
        return in_window(
            [&] {
                analyzers_pane(in, app::analyzer_row_height);
                console_section_row(in, app::bottom_row_height);
            },
            ImVec2(1600, 460));
    };
    // The pass without an engine has to come first: meters, spectrum and scope stay set once
    // filled in, and the clicks after the loop therefore run with an engine.
    for (bool engine : {false, true}) {
        if (engine) {
            in.meters = &meters;
            in.spectrum = std::make_shared<mixbus::SpectrumTapTable>();
            in.scope = std::make_shared<mixbus::ScopeTap>();
        }
        ui.frame(rows());
        for (const char* title : {"Spectrum", "Loudness Timeline", "Stereo Field", "Oscilloscope", "Monitor",
                                  "Loudness Target", "Reference", "Export"})
            EXPECT_TRUE(drawn(title)) << title << (engine ? " with" : " without") << " an engine";
        EXPECT_TRUE(ui.labels_with_missing_glyphs().empty());
    }
    // The sections' controls take clicks inside their frames.
    ASSERT_TRUE(ui.click("Mono", rows()));
    EXPECT_EQ(console.monitor_mode, 1);
    ASSERT_TRUE(ui.click("Peak hold", rows()));
    EXPECT_TRUE(document.state.master_console.spectrum_peak_hold);
}

TEST_F(ConsoleRows, TheWholeConsoleBodyTakesClicksInItsRows) {
    auto c = ctx();
    ConsoleSections sections(c, true);
    app::ConsoleRowInputs in;
    in.command_tx = &link.command_tx;
    in.console = &console;
    in.settings = &document.state.master_console;
    // The same checks through the whole body, where the rows are nested deeper and an enclosing
    // area could take the clicks for itself.
    auto body = [&] {
        return in_window(
            [&] {
                app::ConsoleLayoutFlags flags{document.state.master_console.expanded, layout_before, panels.show_return_panel, panels.show_browser};
                app::loudness_readouts(in, flags, sections);
            },
            ImVec2(1600, 900));
    };
    ASSERT_TRUE(ui.click("Mono", body()));
    EXPECT_EQ(console.monitor_mode, 1);
    ASSERT_TRUE(ui.click("Peak hold", body()));
    EXPECT_TRUE(document.state.master_console.spectrum_peak_hold);
    // In a right-hand panel across the whole window, as the main window puts it.
    auto in_panel = [&] {
        return [&] {
            ui::PanelSpec master;
            master.id = "master_panel";
            master.edge = ui::Edge::Right;
            // The panel takes all the free width, and the minimum of 0 sets no lower bound against
            // it. The central panel that follows is still opened and closed, although no room is
            // left for it.
            master.size = ui::free_max().x - ui::free_min().x;
            master.min_size = 0;
            ui::begin_panel(master);
            app::ConsoleLayoutFlags flags{document.state.master_console.expanded, layout_before, panels.show_return_panel, panels.show_browser};
            app::loudness_readouts(in, flags, sections);
            ui::end_panel();
            ui::begin_central_panel("central_panel");
            ui::end_central_panel();
        };
    };
    // Another button than before is used, so the changed mode can't be left over from the clicks
    // above.
    ASSERT_TRUE(ui.click("Side", in_panel()));
    EXPECT_EQ(console.monitor_mode, 5);
}

// --- Loudness targets ------------------------------------------------------------------------

TEST(LoudnessTargets, IndicesResolveToTheTableOrTheCustomPair) {
    model::MasterConsoleSettings s;
    EXPECT_EQ(current_loudness_target(s).lufs, -14.0f) << "a new project's target";
    // Index 7 is the last entry of the table; from 8 on the custom pair applies.
    s.loudness_target_index = 7;
    EXPECT_EQ(current_loudness_target(s).lufs, -9.0f);
    EXPECT_EQ(current_loudness_target(s).ceiling_dbtp, -0.3f);
    s.loudness_target_index = 4;
    EXPECT_EQ(current_loudness_target(s).ceiling_dbtp, -2.0f);
    s.custom_target_lufs = -18.0f;
    s.custom_target_tp = -1.5f;
    // Beside 8 itself, larger values up to the greatest 64-bit number have to give the custom pair
    // as well, and not read past the table's end.
    for (std::uint64_t index : {8ull, 9ull, 42ull, ~0ull}) {
        s.loudness_target_index = index;
        const auto t = current_loudness_target(s);
        EXPECT_EQ(t.name, "Custom") << index;
        EXPECT_EQ(t.lufs, -18.0f) << index;
        EXPECT_EQ(t.ceiling_dbtp, -1.5f) << index;
    }
}

TEST(LoudnessTargets, PresetNamesDescribeTheDeliveryNotAService) {
    for (const auto& p : loudness_presets)
        for (const char* brand : {"Spotify", "YouTube", "Apple", "Tidal", "Amazon"})
            EXPECT_EQ(std::string(p.name).find(brand), std::string::npos) << p.name;
}

TEST(LoudnessTargets, BadgesAgainstTheGoal) {
    // The measured value and goal go in as their difference; the tolerance is how far it may be
    // off, either way, and still be green.
    struct Case {
        const char* label;
        float measured, goal, tolerance;
        const char* text;
        ImU32 colour;
    };
    // The side of the goal matters outside the tolerance: 1.0 below is yellow, while 2.0 above is
    // red. With a tolerance of 0, as for the true peak, half a decibel of headroom is already
    // yellow.
    const Case cases[] = {
        {"\u0394LUFS", -13.6f, -14.0f, 0.5f, "\u0394LUFS:   +0.4", green},
        {"\u0394LUFS", -15.0f, -14.0f, 0.5f, "\u0394LUFS:   -1.0", yellow},
        {"\u0394LUFS", -12.0f, -14.0f, 0.5f, "\u0394LUFS:   +2.0", red},
        {"\u0394TP", -1.5f, -1.0f, 0.0f, "\u0394TP:   -0.5", yellow},
        {"\u0394TP", -0.2f, -1.0f, 0.0f, "\u0394TP:   +0.8", red},
    };
    for (const auto& c : cases) {
        const auto badge = loudness_delta_badge(c.label, c.measured - c.goal, c.tolerance);
        EXPECT_EQ(badge.text, c.text) << c.measured;
        EXPECT_EQ(badge.colour, c.colour) << c.measured;
    }
    // Comparisons with a NaN are false, so a badge that reached green as its last resort would
    // report a missing measurement as on target.
    EXPECT_EQ(loudness_delta_badge("\u0394TP", std::nanf(""), 0.0f).colour, yellow) << "not a number is never green";
}

TEST(LoudnessTargets, ATruePeakOnTheCeilingReadsZeroInGreen) {
    // The meters publish the peak linearly; back in dB, 32-bit arithmetic gives -1.0000002.
    const float linear = std::pow(10.0f, -1.0f / 20.0f);
    const float measured = 20.0f * std::log10(linear);
    // The difference is a tiny negative number and the tolerance is 0, so a comparison of the raw
    // value would give yellow, and its text a minus sign. Colour and text both have to follow the
    // tenth that is shown.
    const auto badge = loudness_delta_badge("\u0394TP", measured - -1.0f, 0.0f);
    EXPECT_EQ(badge.text, "\u0394TP:   +0.0");
    EXPECT_EQ(badge.colour, green);
}

TEST(LoudnessTargets, TheCeilingIsKeptAsTheDecimalShown) {
    // The saved project writes the export ceiling of "CD Master" as the user sees it.
    model::MasterConsoleSettings s;
    s.loudness_target_index = 7;
    s.export_target_lufs = -9.0f;
    // The ceiling of preset 7 is -0.3, which a 32-bit float can't hold exactly.
    s.export_target_tp_db = project::export_true_peak(s);
    const std::string text = json::write(s, json::Layout::compact);
    EXPECT_NE(text.find("\"export_target_tp_db\":-0.3"), std::string::npos) << text;
    // The check before this one would also match -0.30000001, so the long form has to be ruled out
    // on its own.
    EXPECT_EQ(text.find("0.30000001"), std::string::npos) << text;
}

class LoudnessTargetSection : public MasterFixture {
protected:
    std::function<void()> section(const mixbus::MasterMeters* meters) {
        return in_window([this, meters] { loudness_target_section(document.state.master_console, meters); }, ImVec2(300, 240));
    }
};

TEST_F(LoudnessTargetSection, ReadsTheMetersAgainstTheTarget) {
    mixbus::MasterMeters meters;
    meters.integrated.store(-13.6f);
    // The meters hold linear peaks: the left is 10^(-1/20), about 0.891 or -1 dB, the right 0.5 or
    // about -6 dB. The louder channel is the one shown.
    meters.true_peak_left.store(std::pow(10.0f, -1.0f / 20.0f));
    meters.true_peak_right.store(0.5f);
    ui.frame(section(&meters));
    EXPECT_TRUE(drawn("Integrated:  -13.6 LUFS"));
    // The target is the default of -14 LUFS and -1 dBTP, so -13.6 reads as +0.4 and the peak lies
    // exactly on its ceiling.
    EXPECT_TRUE(drawn("\u0394LUFS:   +0.4"));
    EXPECT_TRUE(drawn("True Peak:   -1.0 dBTP"));
    EXPECT_TRUE(drawn("\u0394TP:   +0.0"));
    EXPECT_TRUE(drawn("Target: -14.0 LUFS / -1.0 dBTP"));
    // Without meters the section draws its placeholder and does not touch the readings.
    ui.frame(section(nullptr));
    EXPECT_TRUE(drawn("(no engine)"));
    EXPECT_TRUE(ui.labels_with_missing_glyphs().empty());
}

TEST_F(LoudnessTargetSection, ChoosingCustomShowsItsFieldsWithTheLastValues) {
    auto& s = document.state.master_console;
    // Set before custom is chosen, to show that the choice leaves the stored value alone.
    s.custom_target_lufs = -20.0f;
    // The first click opens the list, the frame after it draws the entries, and only then is there
    // a "Custom" to click.
    ASSERT_TRUE(ui.click("loudness target", section(nullptr)));
    ui.frame(section(nullptr));
    ASSERT_TRUE(ui.click("Custom", section(nullptr)));
    EXPECT_EQ(s.loudness_target_index, custom_target_index);
    // The fields depend on the choice, so one more frame is drawn before they are looked for.
    ui.frame(section(nullptr));
    EXPECT_TRUE(drawn("custom_lufs"));
    EXPECT_TRUE(drawn("custom_tp"));
    EXPECT_EQ(current_loudness_target(s).lufs, -20.0f);
}

// --- Monitor section -------------------------------------------------------------------------

class MonitorSection : public MasterFixture {
protected:
    std::function<void()> section() {
        return in_window([this] { monitor_section(&link.command_tx, &edits, console, document.state.master_console); },
                         ImVec2(300, 240));
    }
    // The edits go to the fixture's document, and the target is asked for through the function
    // instead of being fixed when the inlet is made.
    document::EditInlet edits{document, [this] { return edit_target(); }};
};

TEST_F(MonitorSection, EachControlSendsItsCommandWithTheNewValue) {
    // A label's position in the array is the mode number, both in the console's state and in the
    // command.
    for (std::uint8_t mode = 0; mode < listen_mode_labels.size(); ++mode) {
        ASSERT_TRUE(ui.click(std::string(listen_mode_labels[mode]), section()));
        EXPECT_EQ(console.monitor_mode, mode);
        // The queue is emptied on each turn, so the count of one holds for this click alone.
        auto all = sent();
        auto modes = sent_of<commands::cmd::SetListenMode>(all);
        ASSERT_EQ(modes.size(), 1u) << int(mode);
        EXPECT_EQ(modes[0]->mode, mode);
    }
    // The section does not compare with the mode already set: a click on the selected button sends
    // its command again.
    ASSERT_TRUE(ui.click("Side", section()));
    auto again = sent();
    EXPECT_EQ(sent_of<commands::cmd::SetListenMode>(again).size(), 1u) << "the selected mode is sent again";

    ASSERT_TRUE(ui.click("MUTE", section()));
    ASSERT_TRUE(ui.click("DIM \u221220 dB", section()));
    ASSERT_TRUE(ui.click("\u00d8 R", section()));
    // The three clicks are collected together; each command type is then looked up on its own, so
    // their order does not matter here.
    auto all = sent();
    ASSERT_EQ(sent_of<commands::cmd::SetMonitorMute>(all).size(), 1u);
    EXPECT_TRUE(sent_of<commands::cmd::SetMonitorMute>(all)[0]->mute);
    EXPECT_TRUE(sent_of<commands::cmd::SetMonitorDim>(all)[0]->dim);
    auto pol = sent_of<commands::cmd::SetMonitorPolarity>(all);
    ASSERT_EQ(pol.size(), 1u);
    EXPECT_TRUE(pol[0]->inverted);
    // Channel 0 is left and 1 is right.
    EXPECT_EQ(pol[0]->channel, 1);
    // Mute and dim live in the console's state, the polarity in the document's master settings, so
    // a change here has to reach both places.
    EXPECT_TRUE(console.monitor_mute && console.monitor_dim && document.state.master_console.monitor_polarity_r);
    EXPECT_TRUE(ui.labels_with_missing_glyphs().empty());
}

TEST_F(MonitorSection, AnEngineStartedAfreshGetsTheSettingsTheConsoleShows) {
    // The state is set directly and not through the controls, so nothing is in the queue but what
    // send_monitor_settings puts there.
    console.monitor_mode = 5;
    console.monitor_mute = true;
    document.state.master_console.monitor_polarity_l = true;
    app::send_monitor_settings(link.command_tx, console, document.state.master_console);
    auto all = sent();
    ASSERT_EQ(sent_of<commands::cmd::SetListenMode>(all).size(), 1u);
    EXPECT_EQ(sent_of<commands::cmd::SetListenMode>(all)[0]->mode, 5);
    EXPECT_TRUE(sent_of<commands::cmd::SetMonitorMute>(all)[0]->mute);
    // Settings that are off are sent as well, so the result does not depend on what the engine
    // starts with.
    EXPECT_FALSE(sent_of<commands::cmd::SetMonitorDim>(all)[0]->dim);
    auto pol = sent_of<commands::cmd::SetMonitorPolarity>(all);
    // Polarity takes one command per channel, left before right, and the right one is sent
    // although it is not inverted.
    ASSERT_EQ(pol.size(), 2u);
    EXPECT_TRUE(pol[0]->inverted);
    EXPECT_EQ(pol[0]->channel, 0);
    EXPECT_FALSE(pol[1]->inverted);
}

// --- Export section --------------------------------------------------------------------------

class MasterExport : public MasterFixture {
protected:
    std::function<void()> section() {
        return in_window([this] { export_section(console, document.state.master_console); }, ImVec2(300, 300));
    }
    // Plays both halves of the export: the click leaves a request in the console, and the
    // hand-off, called here directly, turns it into export settings and opens the window. A failed
    // assertion leaves only this helper, and the calling test goes on.
    void bounce() {
        ASSERT_TRUE(ui.click("Bounce Master\u2026", section()));
        master_export_handoff(console, document.state.master_console, export_jobs, export_settings);
    }
};

TEST_F(MasterExport, TheHandOffPresetsAndOpensTheExportWindow) {
    // The console's choices come first, then what the export window has to receive. An empty
    // loudness or ceiling means that the export is not normalized.
    struct Case {
        std::uint8_t format;
        std::uint64_t target;
        bool normalize;
        std::uint8_t depth;
        bool dither;
        std::optional<float> lufs, ceiling;
    };
    // Formats 0 to 3 lead to 16, 24, 32 and 24 bits, and only the first two are dithered. The
    // loudness and ceiling come from the preset, and only where normalizing is on.
    const Case cases[] = {
        {3, 0, false, 24, false, std::nullopt, std::nullopt},  // FLAC: 24 bits, no dither
        {2, 0, false, 32, false, std::nullopt, std::nullopt},
        {1, 7, true, 24, true, -9.0f, -0.3f},   // CD Master
        {0, 4, true, 16, true, -14.0f, -2.0f},  // the -2 dBTP streaming preset
    };
    for (const auto& c : cases) {
        console.export_format = c.format;
        document.state.master_console.loudness_target_index = c.target;
        // The fixture lives through all the cases, and the checkbox toggles. Clearing the target
        // switches normalizing off, so that the click below turns it on; without this, the last
        // case would switch off what the one before it had set.
        document.state.master_console.export_target_lufs.reset();
        export_jobs.dialog_open = false;
        if (c.normalize) {
            ASSERT_TRUE(ui.click("Normalize to target", section()));
        }
        bounce();
        EXPECT_TRUE(export_jobs.dialog_open) << int(c.format);
        // The hand-off takes the request back, otherwise the window would open again at the next
        // one.
        EXPECT_FALSE(console.export_requested);
        EXPECT_EQ(export_settings.bit_depth, c.depth) << int(c.format);
        EXPECT_EQ(export_settings.dither_enabled, c.dither) << int(c.format);
        EXPECT_EQ(export_settings.loudness_target, c.lufs) << int(c.format);
        EXPECT_EQ(export_settings.peak_ceiling, c.ceiling) << int(c.format);
        EXPECT_EQ(export_settings.normalize, c.normalize);
    }
}

TEST_F(MasterExport, TheChosenSampleRateReachesTheExport) {
    // As with the other list, it is opened first and drawn once before an entry can be clicked.
    ASSERT_TRUE(ui.click("export sample rate", section()));
    ui.frame(section());
    ASSERT_TRUE(ui.click("44100 Hz", section()));
    EXPECT_EQ(console.export_sample_rate, 44100u);
    bounce();
    EXPECT_EQ(export_settings.file_rate, 44100u);
    // The 48000 passed in differs from the choice on purpose, so the result shows which of the two
    // wins.
    EXPECT_EQ(export_jobs::wav_options(export_settings, 48000).sample_rate, 44100u) << "the file is written at the choice";
}

TEST_F(MasterExport, DitherChoicesAreTheExportsOwn) {
    for (auto label : export_dither_labels) EXPECT_EQ(std::string(label).find("Pow"), std::string::npos);
    // A value outside the list has to fall back to the first kind and leave dithering on.
    console.export_dither_type = 9;  // no such kind
    bounce();
    EXPECT_EQ(export_settings.dither_kind, 0) << "plain TPDF, not silence";
    EXPECT_TRUE(export_settings.dither_enabled);
    // Kind 0 arrives as 1 in the write options, so the two fields don't share a numbering.
    EXPECT_EQ(export_jobs::wav_options(export_settings, 48000).dither, 1);
}

// The note under the button is set in italics: its glyphs lean.
TEST_F(MasterExport, TheNoteUnderTheButtonLeansAsItalics) {
    ui.frame(section());
    // Counts the edges leaning to the right among the triangles drawn over the named widget.
    // Slanted glyphs give many and upright ones none.
    const auto leaning_edges = [&](const std::string& text) {
        const auto* w = ui.window().widgets.find(text);
        EXPECT_NE(w, nullptr) << text;
        // The expectation above only records the failure, so a missing widget has to be caught
        // here before it is dereferenced.
        if (!w) return 0;
        int leaning = 0;
        for (const auto& t : ui.triangles()) {
            const ImVec2 v[3] = {t.a, t.b, t.c};
            const ImVec2 centre((t.a.x + t.b.x + t.c.x) / 3, (t.a.y + t.b.y + t.c.y) / 3);
            // A triangle belongs to the text if its centre is in the widget's box. The 4 pixels at
            // the sides allow for the overhang of slanted glyphs.
            if (centre.x < w->min.x - 4 || centre.x > w->max.x + 4 || centre.y < w->min.y || centre.y > w->max.y) continue;
            // Every ordered pair of corners is tried. It counts if one lies more than 2 pixels
            // higher and is shifted right by over a tenth of that height, so more than 1 pixel on
            // a 10 pixel glyph. The diagonal of an upright quad runs from top left to bottom right
            // in ImGui and leans the other way.
            for (const ImVec2& top : v)
                for (const ImVec2& low : v)
                    if (low.y - top.y > 2 && top.x - low.x > 0.1f * (low.y - top.y)) ++leaning;
        }
        return leaning;
    };
    EXPECT_GT(leaning_edges("Uses the Export dialog (arrangement bounce)"), 10);
    // An upright label serves as the control: it shows that the count comes from the slant and not
    // from the glyphs' ordinary edges.
    EXPECT_EQ(leaning_edges("Format"), 0);
}

}  // namespace
}  // namespace plix::master_panel::test
