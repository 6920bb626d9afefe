// The side browser as the window composes it: its context reaches the workstation's plug-in
// loader and settings, and an audio file the browser asks for becomes a clip with the session view.

#include "main_window_fixture.hpp"

#include "app/browser_context.hpp"
#include "app/plugin_loading.hpp"
#include "app/session_context.hpp"
#include "browser/browser_panel.hpp"
#include "main_window/browser_side_panel.hpp"
#include "nodes/gain_node.hpp"
#include "session/sample_loading.hpp"
#include "ui/app_memory.hpp"
#include "ui/color.hpp"
#include "ui/icons.hpp"
#include "ui/panels.hpp"

#include <gtest/gtest.h>
#include <imgui_internal.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <thread>

namespace plix::app::test {
namespace {

namespace fs = std::filesystem;

void write_wav(const fs::path& path) {
    auto put = [](std::string& b, std::uint32_t v, int n) {
        for (int i = 0; i < n; ++i) b.push_back(static_cast<char>((v >> (8 * i)) & 0xFF));
    };
    const std::uint32_t frames = 4410;
    std::string b = "RIFF";
    put(b, 36 + frames * 2, 4);
    b += "WAVEfmt ";
    put(b, 16, 4);
    put(b, 1, 2);
    put(b, 1, 2);
    put(b, 44100, 4);
    put(b, 88200, 4);
    put(b, 2, 2);
    put(b, 16, 2);
    b += "data";
    put(b, frames * 2, 4);
    b += std::string(frames * 2, '\x10');
    std::ofstream(path, std::ios::binary) << b;
}

class BrowserWindow : public MainWindowTest {
protected:
    void SetUp() override {
        MainWindowTest::SetUp();
        add_tracks(2);
        project::PluginFactories f;
        f.run_job = [](std::function<void()> job) { job(); };
        f.instrument = [](std::string_view path, nodes::PluginHostMode, double) -> Result<nodes::InstrumentNodePtr> {
            if (path.find("broken") != std::string_view::npos) return fail("cannot open the library");
            return nodes::InstrumentNodePtr(std::make_unique<nodes::GainNode>(1.0f));
        };
        app->files.plugin_factories = f;
    }
};

TEST_F(BrowserWindow, TheContextLoadsOntoTheTrackOnlyWhenTheLoadWorked) {
    app->document.state.selected_track = 1;
    const auto ctx = browser_context(*app);
    EXPECT_EQ(ctx.selected_track, 1u);
    EXPECT_EQ(ctx.track_count, 2u);
    EXPECT_EQ(&ctx.settings, &app->prefs.browser);
    const auto before = app->document.state.tracks[1].data;
    ctx.load_instrument(1, "/p/broken.so", "Broken");
    apply_plugin_load_reports(*app);
    EXPECT_EQ(app->document.state.tracks[1].data.plugin_path, before.plugin_path);
    ctx.load_instrument(1, "/p/synth.so", "Synth");
    apply_plugin_load_reports(*app);
    EXPECT_EQ(app->document.state.tracks[1].data.plugin_path, "/p/synth.so");
}

TEST_F(BrowserWindow, TheSessionViewTakesTheBrowsersClipRequest) {
    const fs::path wav = root / "kick \xff.wav";
    write_wav(wav);
    struct Case {
        const char* name;
        std::uint64_t track;
        bool loads;
    } cases[] = {{"a track that exists", 1, true}, {"no such track", 7, false}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        app->files.pending_clip_load = std::make_pair(c.track, wav.string());
        main_window::take_pending_clip_load(*app);
        EXPECT_FALSE(app->files.pending_clip_load) << "the request is taken either way";
    }
    // The file is read on a job; the frame logic puts it in place.
    auto session = app::session_context(*app);
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    for (session::sample_loading::finish_sample_loads(session); session::sample_loading::loads_pending(session);
         session::sample_loading::finish_sample_loads(session)) {
        ASSERT_LT(std::chrono::steady_clock::now(), end) << "the file was never read";
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    // The file, named with bytes that are not text, became the track's sample and clip.
    ASSERT_TRUE(app->document.state.tracks[1].data.sampler.has_value());
    EXPECT_EQ(app->document.state.tracks[1].data.sampler->source_path, wav.string());
    EXPECT_FALSE(app->document.state.tracks[0].data.sampler.has_value());
}

TEST_F(BrowserWindow, TheBrowserBodyDrawsTheTabsAndKeepsOneState) {
    const auto body = [this] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(400, 700));
        ImGui::Begin("browser");
        main_window::browser_body(*app);
        ImGui::End();
    };
    ui->frame(body);
    auto* state = app->windows.browser_state.get();
    ASSERT_NE(state, nullptr);
    ASSERT_TRUE(ui->click(ui::icons::text(0xE2C2) + " Computer", body));
    EXPECT_EQ(app->windows.browser_state.get(), state);
    EXPECT_EQ(state->current_tab, browser::BrowserTab::Computer);
}

// The folder chooser asks with a title that says what it is for, starts in the project's folder
// (or, for a project never saved, the folder chosen last), and leaves the window drawing frames
// while it is open; the folder chosen reaches the panel that asked.
TEST_F(BrowserWindow, TheFolderChooserSaysWhatItIsForStartsNearTheProjectAndLeavesTheWindowDrawn) {
    const auto whole = [this] {
        shell::ShellFrame f(nullptr, ui->window());
        app->update(f);
    };
    app->view.panels.show_browser = true;
    fs::create_directories(root / "songs");
    app->document.state.project_path = (root / "songs" / "demo.plix").string();
    struct Case {
        const char* what;
        std::string tab;  // the browser tab's label; empty: the one shown
        std::string button;
        std::string title;
        bool saved_project;
        fs::path start;
    };
    const std::vector<Case> cases = {
        {"a sample shortcut", ui::icons::text(0xEA9A) + " Samples", "+ Folder", "Add Sample Folder", true, root / "songs"},
        {"a plug-in folder", ui::icons::text(0xE2DE) + " Plugins", "+", "Add Plug-in Folder", false, root / "kit"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (!c.saved_project) app->document.state.project_path.reset();
        ui->frame(whole);
        ASSERT_TRUE(ui->click(c.tab, whole));
        dialogs->folder_requests.clear();
        ASSERT_TRUE(ui->click(c.button, whole));
        ASSERT_EQ(dialogs->folder_requests.size(), 1u);
        EXPECT_EQ(dialogs->folder_requests[0].title, c.title);
        EXPECT_EQ(fs::path(dialogs->folder_requests[0].start_folder), c.start);
        const auto shortcuts = app->prefs.browser.sample_shortcuts.size();
        const auto scan_paths = app->prefs.browser.plugin_scan_paths.size();
        // While it is open the window draws on, and each frame lets the chooser take its events.
        for (int i = 1; i <= 3; ++i) {
            const int polls = dialogs->folder_polls;
            ui->frame(whole);
            EXPECT_NE(ui->window().widgets.find(c.button), nullptr) << "the frame was drawn";
            EXPECT_EQ(dialogs->folder_polls, polls + 1);
        }
        EXPECT_EQ(app->prefs.browser.sample_shortcuts.size(), shortcuts);
        EXPECT_EQ(app->prefs.browser.plugin_scan_paths.size(), scan_paths);
        dialogs->folder_answer = FolderAnswer{(root / "kit").string()};
        ui->frame(whole);
        EXPECT_FALSE(dialogs->folder_open);
        EXPECT_EQ(app->prefs.browser.sample_shortcuts.size() + app->prefs.browser.plugin_scan_paths.size(),
                  shortcuts + scan_paths + 1)
            << "the panel that asked took the folder";
    }
}

// The browser stands at the window's right, left of the master and return-bus panels drawn before
// it, 300 points wide until dragged (its four tabs in one row), between 200 and 560, framed as
// the master panel is.
TEST_F(BrowserWindow, TheBrowserIsARightHandPanelFramedLikeTheMasterPanel) {
    app->view.panels.show_browser = true;
    // Detached: its place shows the placeholder, which is enough to see the panel.
    app->prefs.detached_panels[settings::app::DetachablePanel::Browser].detached = true;
    const ImGuiID size_key = ui::memory_id("panel_size/browser_panel");
    const struct {
        const char* what;
        float dragged;  // 0: never dragged
        float width;
    } cases[] = {{"at first", 0, 300}, {"dragged wide", 1000, 560}, {"dragged narrow", 50, 200}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        if (c.dragged > 0) ui::memory().persisted_or<float>(size_key, [] { return 0.0f; }) = c.dragged;
        ImVec2 before_min, before_max, after_min, after_max;
        ui->frame([&] {
            before_min = ui::free_min();
            before_max = ui::free_max();
            main_window::browser_side_panel(*app);
            after_min = ui::free_min();
            after_max = ui::free_max();
        });
        EXPECT_EQ(after_min.x, before_min.x) << "nothing is taken from the left";
        EXPECT_FLOAT_EQ(before_max.x - after_max.x, c.width);
        const ImGuiWindow* panel = ImGui::FindWindowByName("browser_panel");
        ASSERT_NE(panel, nullptr);
        EXPECT_FLOAT_EQ(panel->Pos.x, before_max.x - c.width);
        EXPECT_EQ(panel->WindowPadding.x, 4.0f);
        ASSERT_FALSE(panel->DrawList->VtxBuffer.empty());
        EXPECT_EQ(panel->DrawList->VtxBuffer[0].col, ui::rgb(0x18, 0x1A, 0x1E)) << "the panel's fill comes first";
    }
}

}  // namespace
}  // namespace plix::app::test
