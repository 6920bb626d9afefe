// The "Export to WAV" window as the workstation opens it: the application fills in what the
// jobs need, so that pressing Start writes the file; and a screenshot of the window drawn by the
// real renderer on a virtual display.

#include "../support/memory_secret_store.hpp"
#include "../support/settings_fixture.hpp"
#include "../ui/headless_ui.hpp"

#include "app/plix_app.hpp"
#include "commands/engine_command.hpp"
#include "project/project_state.hpp"
#include "audio_engine/audio_engine.hpp"
#include "base/log.hpp"
#include "app/create_app.hpp"
#include "export_window/export_window.hpp"
#include "shell/window_shell.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <thread>

namespace plix::app {
namespace {

namespace fs = std::filesystem;

class ExportFromTheWorkstation : public test::ConfigFolder {
protected:
    test::MemorySecretStore store;
};

TEST_F(ExportFromTheWorkstation, OpeningTheWindowAndPressingStartWritesTheFile) {
    env.set("PLIX_AUDIO_BACKEND", "null");
    log::Capture logs;
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    ui::test::HeadlessUi ui(ImVec2(1280, 800));
    StartupServices services;
    services.secret_store = &store;
    PlixApp app(tx, std::move(rx), std::move(services));
    ASSERT_NE(app.engine_link.engine, nullptr) << "the null back end starts";
    app.prefs.app.autosave_enabled = false;
    app.exporting.export_settings.end_beat = 1.0;  // half a second at 120 BPM
    app.exporting.export_settings.tail_seconds = 0.25;
    app.exporting.export_settings.bit_depth = 16;
    app.exporting.export_settings.file_path = (root / "song").string();
    auto body = [&] {
        shell::ShellFrame f(nullptr, ui.window());
        app.update(f);
    };

    // The splash screen asks for frames while it fades; it has faded long ago.
    app.windows.splash_started = std::chrono::steady_clock::now() - std::chrono::hours(1);
    app.view.windows.show_export = true;
    ui.frame(body);
    EXPECT_TRUE(app.exporting.export_jobs.dialog_open);
    EXPECT_NE(ui.window().widgets.find("File"), nullptr) << "the file field stands in for a save dialog";
    ASSERT_TRUE(ui.click("Start Export", body));
    EXPECT_TRUE(logs.contains("[FTR] Export started"));
    // Each frame's requests for another frame are taken before it, so that what is pending after
    // it is what that frame asked for.
    auto& repaint = ui.window().shared().repaint;
    const auto much_later = [] { return std::chrono::steady_clock::now() + std::chrono::hours(1); };
    bool asked_for_more = false;
    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(120);
    while (app.exporting.export_jobs.offline_render_running && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
        (void)repaint.take_due(much_later());
        ui.frame(body);
        asked_for_more = repaint.next_due().has_value();
    }
    ASSERT_FALSE(app.exporting.export_jobs.offline_render_running) << "the job finished";
    // An idle window draws only when asked: the page saying how the job ended must not wait for
    // the user's next pointer move.
    EXPECT_TRUE(asked_for_more) << "the frame that saw the job end asks for the next";
    ui.frame(body);
    EXPECT_TRUE(app.exporting.export_jobs.dialog_open) << "the window stays to say the file is complete";
    // The new project has nothing in it: the file holds silence, and the window says so rather
    // than calling the export complete.
    EXPECT_NE(ui.window().widgets.find("Export silent"), nullptr);
    EXPECT_NE(ui.window().widgets.find("song.wav was written, but it is silent throughout: nothing played between the start and end beats."),
              nullptr);
    ASSERT_TRUE(ui.click("Close", body));
    EXPECT_FALSE(app.exporting.export_jobs.dialog_open);
    EXPECT_FALSE(app.view.windows.show_export);

    const auto file = root / "song.wav";
    ASSERT_TRUE(fs::exists(file));
    EXPECT_TRUE(logs.contains("[FTR] OK: 36000 samples (0.8s) \u2192 " + file.string()));
    EXPECT_EQ(fs::file_size(file), 44u + 36000u * 4) << "16-bit stereo, as chosen";
    app.document.state.project_dirty = false;
}

// A real-time bounce plays through the live engine, so the window says, before it starts and while
// it runs, that it takes the output; the offline export leaves the output alone and says nothing.
TEST_F(ExportFromTheWorkstation, TheWindowSaysARealTimeBounceTakesTheOutput) {
    const std::string notice = "The bounce takes the output while it runs: the transport moves to the start and "
                               "plays the region, and what you hear until it stops is the bounce.";
    env.set("PLIX_AUDIO_BACKEND", "null");
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    ui::test::HeadlessUi ui(ImVec2(1280, 800));
    StartupServices services;
    services.secret_store = &store;
    PlixApp app(tx, std::move(rx), std::move(services));
    ASSERT_NE(app.engine_link.engine, nullptr) << "the null back end starts";
    app.prefs.app.autosave_enabled = false;
    app.exporting.export_settings.end_beat = 1.0;
    app.exporting.export_settings.tail_seconds = 0.0;
    app.exporting.export_settings.file_path = (root / "bounce").string();
    auto body = [&] {
        shell::ShellFrame f(nullptr, ui.window());
        app.update(f);
    };
    app.windows.splash_started = std::chrono::steady_clock::now() - std::chrono::hours(1);
    app.view.windows.show_export = true;
    ui.frame(body);
    EXPECT_EQ(ui.window().widgets.find(notice), nullptr) << "the offline export takes nothing";
    app.exporting.export_settings.faster_than_realtime = false;
    ui.frame(body);
    EXPECT_NE(ui.window().widgets.find(notice), nullptr) << "before the bounce starts";
    ASSERT_TRUE(ui.click("Start Bounce", body));
    ui.frame(body);
    ASSERT_TRUE(app.exporting.export_jobs.bounce_in_progress);
    EXPECT_NE(ui.window().widgets.find("Bouncing..."), nullptr);
    EXPECT_NE(ui.window().widgets.find(notice), nullptr) << "while the bounce runs";
    ASSERT_TRUE(ui.click("Stop & Save", body));
    EXPECT_FALSE(app.exporting.export_jobs.bounce_in_progress);
    app.document.state.project_dirty = false;
}

// "Select All (Entire Arrangement)" reaches the end of what the timeline shows, for a clip the
// Pencil draws past beat 16, with an engine and without one (when the timeline places clips at
// 44,100 Hz).
TEST_F(ExportFromTheWorkstation, SelectAllTakesTheWholeArrangementTheTimelineShows) {
    for (const bool with_engine : {false, true}) {
        SCOPED_TRACE(with_engine ? "with an engine" : "without an engine");
        env.set("PLIX_AUDIO_BACKEND", "null");
        auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
        ui::test::HeadlessUi ui(ImVec2(1280, 800));
        StartupServices services;
        services.secret_store = &store;
        if (!with_engine)
            services.start_engine = [](commands::CommandReceiver, rt::GarbageSender, const audio_engine::EngineStartOptions&)
                -> Result<std::unique_ptr<audio_engine::AudioEngine>> { return fail("no sound device here"); };
        PlixApp app(tx, std::move(rx), std::move(services));
        ASSERT_EQ(app.engine_link.engine != nullptr, with_engine);
        app.prefs.app.autosave_enabled = false;
        auto body = [&] {
            shell::ShellFrame f(nullptr, ui.window());
            app.update(f);
        };
        // A track with a step pattern in its first slot, in the arrangement view.
        auto rec = project::new_track_state();
        rec.data.name = "Bass";
        rec.slots[0].clip.sequencer_mode = model::SequencerMode::StepSequencer;
        app.document.state.tracks.push_back(std::move(rec));
        app.document.state.selected_clip = 0;
        app.document.state.arrangement_mode = true;
        for (int i = 0; i < 3; ++i) ui.frame(body);
        auto& view = app.view.arrangement;
        ASSERT_GT(view.lanes_max.x, view.lanes_min.x) << "the timeline is drawn";
        // The Pencil's click makes a one-bar clip from beat 13 to beat 17.
        view.current_tool = view_state::ArrangementTool::Pencil;
        const ImVec2 at(view.lanes_min.x + 13.2f * view.pixels_per_beat - view.scroll_x, view.lanes_min.y + 40.0f);
        ui.move_pointer(at);
        ui.frame(body);
        ui.press(true);
        ui.frame(body);
        ui.press(false);
        ui.frame(body);
        ui.frame(body);
        ASSERT_EQ(app.document.state.tracks[0].data.arrangement.clips.size(), 1u) << "the Pencil drew a clip";
        const auto& clip = app.document.state.tracks[0].data.arrangement.clips[0];
        const double end = static_cast<double>(clip.start_time.samples + clip.length.samples) * app.document.state.bpm / 60.0 /
                           view.frame_sample_rate;
        ASSERT_NEAR(end, 17.0, 1e-6) << "the timeline shows the clip ending at beat 17";

        app.view.windows.show_export = true;
        ui.frame(body);
        ASSERT_TRUE(ui.click("Select All (Entire Arrangement)", body));
        EXPECT_EQ(app.exporting.export_settings.start_beat, 0.0);
        EXPECT_EQ(app.exporting.export_settings.end_beat, 17.0);
        app.document.state.project_dirty = false;
    }
}

bool have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// Draws the window on the real renderer until it has settled, then photographs the screen.
class ScreenshotApp final : public shell::ShellApp {
public:
    ScreenshotApp(ui::UiShared& ui, fs::path out) : ui_(ui), out_(std::move(out)) {
        jobs_.dialog_open = true;
        host_.has_engine = true;
        host_.loop_region = model::LoopRegion{0.0, 16.0, true};
    }
    void update(shell::ShellFrame& frame) override {
        ImGui::SetNextWindowPos(ImVec2(20, 20));
        export_window::draw_export_window(jobs_, settings_, host_, export_jobs::Clock::now());
        ui_.repaint.request_repaint_after(std::chrono::milliseconds(30));
        if (++frames_ == 20) {
            (void)std::system(("xwd -root -silent > '" + (out_ / "export_window.xwd").string() + "'").c_str());
            frame.close();
        }
    }

private:
    ui::UiShared& ui_;
    fs::path out_;
    export_jobs::ExportJobs jobs_;
    export_jobs::ExportSettings settings_;
    export_jobs::ExportHost host_;
    int frames_ = 0;
};

// The child half runs on the virtual display the parent half started.
TEST(ExportWindowScreenshot, DrawnUnderXvfb) {
    if (const char* out = std::getenv("PLIX_EXPORT_SCREENSHOT_DIR")) {
        shell::WindowOptions o;
        o.width = 640;
        o.height = 560;
        o.maximized = false;
        o.vsync = false;
        const auto run = shell::run("Export screenshot", o, app::on_widget_kit([&](ui::UiShared& ui) {
            return std::make_unique<ScreenshotApp>(ui, fs::path(out));
        }));
        ASSERT_TRUE(run.ok()) << run.error();
        return;
    }
    if (!have("Xvfb") || !have("xwd") || !have("ffmpeg")) GTEST_SKIP() << "Xvfb, xwd or ffmpeg missing";
    // The picture stays beside the test program, in the build folder.
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const fs::path out = fs::path(self).parent_path();
    const fs::path tools = fs::path(PLIX_TEST_DATA_DIR) / ".." / ".." / ".." / "tools";
    fs::remove(out / "export_window.xwd");
    const std::string child = "env -u WAYLAND_DISPLAY ASAN_OPTIONS=detect_leaks=0 PLIX_RENDERER=opengl "
                              "PLIX_EXPORT_SCREENSHOT_DIR='" + out.string() + "' timeout -k 5 120 '" +
                              (tools / "run-in-xvfb.sh").string() + "' --no-wm --size 800x600 -- '" + self +
                              "' --gtest_filter=ExportWindowScreenshot.DrawnUnderXvfb >'" +
                              (out / "export_window.log").string() + "' 2>&1";
    ASSERT_EQ(std::system(child.c_str()), 0) << "see " << (out / "export_window.log");
    ASSERT_TRUE(fs::exists(out / "export_window.xwd"));
    const std::string convert = "ffmpeg -loglevel error -y -i '" + (out / "export_window.xwd").string() + "' '" +
                                (out / "export_window.png").string() + "'";
    ASSERT_EQ(std::system(convert.c_str()), 0);
    EXPECT_GT(fs::file_size(out / "export_window.png"), 1000u);
}

}  // namespace
}  // namespace plix::app
