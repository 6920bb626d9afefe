// The application's windows and dialogs run headless: each is shown exactly while its flag is
// set, close buttons and body buttons clear the flags and send their requests, and the save
// dialog writes its copy beside the project.

#include "app_fixture.hpp"
#include "../ui/fake_textures.hpp"

#include "app/windows/about_window.hpp"

#include "app/windows/save_copy_dialog.hpp"
#include "ui/icons.hpp"

#include <gtest/gtest.h>

#include <thread>

#include <regex>

namespace plix::app {
namespace {

using test::AppWindows;

struct FlagWindow {
    std::string title;
    bool view_state::WindowsViewState::*flag;
    bool has_close_button;
};

const FlagWindow flag_windows[] = {
    {"Tempo Map", &view_state::WindowsViewState::show_tempo_map, true},
    {"Time Signature Map", &view_state::WindowsViewState::show_time_sig_map, true},
    {"\u2699 Settings", &view_state::WindowsViewState::show_settings, false},
    {"\u2328 Keyboard Shortcuts", &view_state::WindowsViewState::show_shortcuts, false},
    {"About PLIx DAW", &view_state::WindowsViewState::show_about, true},
    {"MIDI Mappings", &view_state::WindowsViewState::show_midi_mappings, true},
    {save_project_title(), &view_state::WindowsViewState::show_save_copy_dialog, true},
};

TEST_F(AppWindows, EachWindowIsShownExactlyWhileItsFlagIsSet) {
    app->document.state.project_path = (root / "song.plix").string();  // the save dialog needs a file to offer
    frame();
    for (const auto& w : flag_windows) {
        SCOPED_TRACE(w.title);
        EXPECT_FALSE(shown(w.title));
        app->view.windows.*w.flag = true;
        frames(2);
        EXPECT_TRUE(shown(w.title));
        for (const auto& other : flag_windows)
            if (other.flag != w.flag) EXPECT_FALSE(shown(other.title)) << other.title;
        app->view.windows.*w.flag = false;
        frame();
        EXPECT_FALSE(shown(w.title));
    }
}

TEST_F(AppWindows, CloseButtonsClearTheirFlags) {
    app->document.state.project_path = (root / "song.plix").string();
    for (const auto& w : flag_windows) {
        if (!w.has_close_button) continue;
        SCOPED_TRACE(w.title);
        app->view.windows.*w.flag = true;
        frames(2);
        click_close(w.title.c_str());
        EXPECT_FALSE(app->view.windows.*w.flag);
        frame();
        EXPECT_FALSE(shown(w.title));
    }
}

TEST_F(AppWindows, BodiesWithoutACloseButtonCloseThemselves) {
    // The keyring's answer changes the note under the settings window's "Close" and so where the
    // button sits: the click is made once that answer has been taken, however late it comes.
    frames_until_keys_taken();
    for (bool view_state::WindowsViewState::*flag : {&view_state::WindowsViewState::show_settings, &view_state::WindowsViewState::show_shortcuts}) {
        app->view.windows.*flag = true;
        frames(2);  // a window that appears takes its size and place first
        ASSERT_TRUE(ui->click("Close", body()));
        EXPECT_FALSE(app->view.windows.*flag);
    }
}

TEST_F(AppWindows, TheSaveDialogOfANeverSavedProjectIsClearedWithoutShowing) {
    app->view.windows.show_save_copy_dialog = true;
    frame();
    EXPECT_FALSE(app->view.windows.show_save_copy_dialog);
    EXPECT_FALSE(shown(save_project_title()));
}

TEST_F(AppWindows, SaveAsCopyWritesBesideTheProjectAndKeepsItsOwnPath) {
    const std::string path = (root / "song.plix").string();
    app->document.state.project_path = path;
    app->document.state.project_name = "song";
    app->document.mark_dirty();
    for (int i = 0; i < 2; ++i) {
        app->view.windows.show_save_copy_dialog = true;
        frames(2);
        ASSERT_TRUE(ui->click(ui::icons::prefixed(ui::icons::clipboard, "Save as Copy"), body()));
        EXPECT_FALSE(app->view.windows.show_save_copy_dialog);
    }
    std::vector<std::string> copies;
    for (const auto& e : std::filesystem::directory_iterator(root))
        if (std::regex_match(e.path().filename().string(), std::regex("song_copy_[0-9a-f]{8}\\.plix")))
            copies.push_back(e.path().filename().string());
    EXPECT_EQ(copies.size(), 2u) << "two copies in a row get different suffixes";
    EXPECT_EQ(app->document.state.project_path, path);
    EXPECT_EQ(app->document.state.project_name, "song");
    EXPECT_TRUE(app->document.state.project_dirty) << "a copy is not a save of the open project";
    EXPECT_FALSE(std::filesystem::exists(path));

    app->view.windows.show_save_copy_dialog = true;
    frames(2);
    // Without the icon font the top bar's button reads "Save" too: the dialog's is drawn last.
    const ui::WidgetRecord* save = nullptr;
    for (const auto& w : ui->window().widgets.last_frame())
        if (w.label == ui::icons::prefixed(ui::icons::floppy_disk, "Save")) save = &w;
    ASSERT_NE(save, nullptr);
    ui->move_pointer(save->center());
    frame();
    ui->press(true);
    frame();
    ui->press(false);
    frame();
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_FALSE(app->document.state.project_dirty);
}

// The About window opens on the program's logo, its picture drawn at exactly 120 points square
// and centred in the window.
TEST(AboutWindow, OpensOnTheLogoPictureAtOneHundredAndTwentyPoints) {
    ui::test::HeadlessUi ui(ImVec2(1280, 800));
    ui::test::ScopedFakeTextures textures(ui);
    bool open = true;
    auto body = [&] { draw_about_window(open); };
    ui.frame(body);
    ui.frame(body);
    ASSERT_EQ(textures.store.uploads.size(), 1u);
    EXPECT_EQ(textures.store.uploads[0].width, 120u);
    EXPECT_EQ(textures.store.uploads[0].height, 120u);
    const ui::test::Ink box = ui::test::textured_box(ui, textures.store.stored.begin()->second);
    ASSERT_TRUE(box.any) << "the picture is drawn";
    EXPECT_FLOAT_EQ(box.drawn_max.x - box.drawn_min.x, 120);
    EXPECT_FLOAT_EQ(box.drawn_max.y - box.drawn_min.y, 120);
    const ImGuiWindow* window = ImGui::FindWindowByName("About PLIx DAW");
    ASSERT_NE(window, nullptr);
    EXPECT_NEAR((box.drawn_min.x + box.drawn_max.x) / 2, window->Pos.x + window->Size.x / 2, 1.0f);
}

TEST(SaveCopyNames, CopyPathAndShownPath) {
    struct Case {
        const char* project;
        const char* copy;
    } cases[] = {
        {"/music/song.plix", "/music/song_copy_0a1b2c3d.plix"},
        {"song.plix", "./song_copy_0a1b2c3d.plix"},
        {"/music/.plix", "/music/.plix_copy_0a1b2c3d.plix"},
        {"/music/take.2.plix", "/music/take.2_copy_0a1b2c3d.plix"},
        {"/music/noext", "/music/noext_copy_0a1b2c3d.plix"},
        {"/music/\xff\xfe.plix", "/music/project_copy_0a1b2c3d.plix"},
    };
    for (const auto& c : cases) EXPECT_EQ(copy_path_for(c.project, "0a1b2c3d").string(), c.copy) << c.project;

    const std::string sixty(60, 'a');
    EXPECT_EQ(shown_path(sixty), sixty);
    EXPECT_EQ(shown_path("b" + sixty), "\u2026" + sixty);
    // A cut inside a two-byte character moves to the next character boundary.
    const std::string tail = "\u00e9" + std::string(59, 'c');  // 61 bytes
    EXPECT_EQ(shown_path("x" + tail), "\u2026" + std::string(59, 'c'));
}

}  // namespace
}  // namespace plix::app
