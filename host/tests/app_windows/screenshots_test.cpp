// A picture of each dialog, drawn by the OpenGL renderer on a virtual display and written as a
// PNG into the build folder ("dialog-shots" beside this test program), to be looked at. Without
// Xvfb the test is skipped. The test runs itself again on a private virtual display.

#include "../support/memory_secret_store.hpp"
#include "../support/settings_fixture.hpp"
#include "../support/display_rerun.hpp"

#include "app/plix_app.hpp"
#include "app/windows/save_copy_dialog.hpp"
#include "audio_engine/audio_engine.hpp"
#include "commands/engine_command.hpp"
#include "shell/renderer.hpp"
#include "ui/context.hpp"
#include "ui/color.hpp"
#include "ui/style.hpp"
#include "ui/icons.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>

namespace plix::app {
namespace {

namespace fs = std::filesystem;

// One picture to take: how to bring the app into the state to be shown, which part of the screen
// to keep, and under which name to store it.
struct Shot {
    // The base name without ".png". It has to be unique, because a second shot with the same name
    // would overwrite the first; the settings shots share one title and differ only here.
    const char* file;
    std::string title;  // the window to crop to; empty: the whole window
    // Runs once, before the first frame. It only sets state; the app's own update() then draws the
    // dialog.
    std::function<void(PlixApp&)> open;
};

// Both processes use this table: the child draws from it, and the parent walks it to check that
// each file exists. The static local is built once, on the first call.
const std::vector<Shot>& shots() {
    static const std::vector<Shot> all = {
        {"unsaved_changes", "\u26A0 Unsaved Changes", [](PlixApp& a) { a.document.state.project_name = "Demo"; a.view.windows.show_unsaved_dialog = true; }},
        {"save_project", save_project_title(),
         [](PlixApp& a) { a.document.state.project_name = "Demo"; a.document.state.project_path = "/music/projects/Demo.plix"; a.view.windows.show_save_copy_dialog = true; }},
        {"about", "About PLIx DAW", [](PlixApp& a) { a.view.windows.show_about = true; }},
        {"keyboard_shortcuts", "\u2328 Keyboard Shortcuts", [](PlixApp& a) { a.view.windows.show_shortcuts = true; }},
        {"iris_image", (ui::icons::text(ui::icons::image) + " Generate Image for Iris"),
         [](PlixApp& a) { a.generation.assistants.image.open = true; a.generation.assistants.image.prompt = "a coral reef"; }},
        {"melody_assistant", (ui::icons::text(ui::icons::magic_wand) + " AI Create \u2014 Melody"), [](PlixApp& a) { a.generation.assistants.melody.open = true; }},
        {"progression_assistant", (ui::icons::text(ui::icons::magic_wand) + " AI Generate \u2014 Progression"), [](PlixApp& a) { a.generation.assistants.progression.open = true; }},
        {"settings", "\u2699 Settings", [](PlixApp& a) { a.view.windows.show_settings = true; }},
        {"settings_plugins", "\u2699 Settings", [](PlixApp& a) { a.view.windows.show_settings = true; a.view.settings_window.settings_tab = view_state::SettingsTab::Plugins; }},
        {"settings_shortcuts", "\u2699 Settings",
         [](PlixApp& a) {
             a.view.windows.show_settings = true;
             a.view.settings_window.settings_tab = view_state::SettingsTab::Shortcuts;
             // Adds a clip launch binding, so the picture covers that kind of shortcut too.
             a.prefs.key_bindings.clip_launches[settings::KeyChord{false, false, false, settings::Key::Q}] = settings::TriggerClip{0, 2};
         }},
        {"settings_autosave", "\u2699 Settings",
         [](PlixApp& a) {
             a.view.windows.show_settings = true;
             a.view.settings_window.settings_tab = view_state::SettingsTab::AutoSave;
             // An invented snapshot fills the list without any autosave having run.
             a.saving.autosave_snapshots = {{"/home/me/.config/plix/autosave/Demo_autosave_1.plix", "Demo", "3 min ago", 0}};
         }},
        {"settings_general", "\u2699 Settings", [](PlixApp& a) { a.view.windows.show_settings = true; a.view.settings_window.settings_tab = view_state::SettingsTab::General; }},
        {"settings_ai_create", "\u2699 Settings", [](PlixApp& a) { a.view.windows.show_settings = true; a.view.settings_window.settings_tab = view_state::SettingsTab::AiCreate; }},
        {"settings_save_failed", "\u2699 Settings",
         [](PlixApp& a) {
             a.view.windows.show_settings = true;
             a.view.settings_window.settings_tab = view_state::SettingsTab::AutoSave;
             // The error text is set directly, so the message can be pictured without a write that
             // really fails.
             a.view.settings_window.app_settings_save_error = "Cannot write /home/me/.config/plix/app_settings.json: Read-only file system";
         }},
        {"tempo_map", "Tempo Map", [](PlixApp& a) { a.view.windows.show_tempo_map = true; }},
        {"time_signature_map", "Time Signature Map", [](PlixApp& a) { a.view.windows.show_time_sig_map = true; }},
        {"midi_mappings", "MIDI Mappings", [](PlixApp& a) { a.view.windows.show_midi_mappings = true; }},
        {"midi_mappings_bound", "MIDI Mappings",
         [](PlixApp& a) {
             namespace ml = midi_learn;
             auto& learn = a.windows.frame_logic.shared.midi_learn;
             // The four bindings differ in target, in CcMode and in which optional values are
             // filled in, so the table is pictured with unlike rows.
             learn.rebuild_indexes({
                 {ml::target::TrackVolume{0}, ml::StoredBinding{{0, 41, std::nullopt, ml::CcMode::Absolute}, 0, 1, 0.5f, true}},
                 {ml::target::TrackVolume{10}, ml::StoredBinding{{0, 51, std::nullopt, ml::CcMode::Absolute}, 0, 1, std::nullopt, false}},
                 {ml::target::Bpm{}, ml::StoredBinding{{0, 14, 46, ml::CcMode::Absolute}, 40, 240, std::nullopt, false}},
                 {ml::target::FxParam{1, 0, 3}, ml::StoredBinding{{1, 22, std::nullopt, ml::CcMode::RelTwosComp}, 1, 0, 0.25f, true}},
             });
             // Matches the Pickup takeover mode set next: this one control counts as engaged, and
             // no other binding is marked here.
             learn.pickup[ml::target::TrackVolume{0}].engaged = true;
             learn.takeover_mode = ml::TakeoverMode::Pickup;
             // A note binding is kept in two maps, from target to note and from note to target.
             // They are filled by hand here, so both lines have to name the same note and the same
             // target.
             learn.note_bindings[ml::target::TrackMute{0}] = {0, 60};
             learn.notes_by_key[{0, 60}] = ml::target::TrackMute{0};
             a.view.windows.show_midi_mappings = true;
         }},
        {"splash", "", [](PlixApp& a) { a.windows.splash_started = std::chrono::steady_clock::now(); }},
    };
    return all;
}

// On Linux /proc/self/exe links to the running program, so the folder follows the binary and not
// the working directory. Parent and child run the same program and so arrive at the same folder.
fs::path shots_dir() { return fs::read_symlink("/proc/self/exe").parent_path() / "dialog-shots"; }

// Takes x and y from the top left, as ImGui gives them, while OpenGL counts rows from the bottom.
// A crop 200 high at y 100 in a window 800 high is read from row 800 - 100 - 200 = 500. The
// function returns void because ASSERT_TRUE needs that.
void write_png(const fs::path& file, int x, int y, int w, int h, int window_h) {
    // The cast comes first so that the whole product is computed in std::size_t and not in int.
    std::vector<unsigned char> rgba(static_cast<std::size_t>(w) * h * 4);
    // Rows are read without padding, which matches the stride of w * 4 given to the PNG writer.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, window_h - y - h, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;  // the window's alpha is not the picture's
    // glReadPixels delivers the bottom row first and a PNG starts with the top one. The setting is
    // global in stb and stays on for later writes.
    stbi_flip_vertically_on_write(1);
    ASSERT_TRUE(stbi_write_png(file.c_str(), w, h, 4, rgba.data(), w * 4)) << file;
}

// The work itself, on the display the parent started.
void draw_every_shot() {
    // Each app gets a pointer to this store, so it is declared first and outlives them all.
    plix::test::MemorySecretStore store;
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // Window attributes only affect windows created afterwards, so this has to come before
    // SDL_CreateWindow().
    shell::prepare_window_attributes(shell::RendererKind::OpenGl);
    const int W = 1280, H = 800;
    SDL_Window* window = SDL_CreateWindow("shots", 0, 0, W, H, shell::window_flags(shell::RendererKind::OpenGl));
    ASSERT_NE(window, nullptr) << SDL_GetError();
    {
        // The enclosing block destroys the renderer, then the context, then the shared state, all
        // before SDL_DestroyWindow() takes the window away from under them.
        ui::UiShared shared;
        ui::WindowContext context(shared);
        ImGui::SetCurrentContext(context.imgui());
        auto renderer = shell::make_opengl_renderer(window, false);
        ASSERT_TRUE(renderer) << renderer.error();
        fs::create_directories(shots_dir());
        for (const Shot& shot : shots()) {
            StartupServices s;
            s.secret_store = &store;
            // The engine start reports an error, so the app runs without a sound device and the
            // pictures do not depend on the machine's audio.
            s.start_engine = [](commands::CommandReceiver, rt::GarbageSender, const audio_engine::EngineStartOptions&)
                -> Result<std::unique_ptr<audio_engine::AudioEngine>> { return fail("no sound device here"); };
            auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
            // A new app for each shot keeps what one open() changed out of the next picture. The
            // ImGui context is shared by all shots.
            auto app = std::make_unique<PlixApp>(tx, std::move(rx), std::move(s));
            app->prefs.app.autosave_enabled = false;
            // Ten seconds ago is past the splash's three, so it does not cover the dialogs. This
            // has to come before open(), because the splash shot sets the start to now.
            app->windows.splash_started = std::chrono::steady_clock::now() - std::chrono::seconds(10);
            shot.open(*app);
            // ImGui needs earlier frames to measure a new window's contents before its size is
            // right. Only the last of the four frames is read back.
            for (int f = 0; f < 4; ++f) {
                // A rebuilt font atlas has to reach the renderer before a frame draws with it.
                if (shared.fonts.rebuild_if_needed()) (*renderer)->reload_fonts();
                (*renderer)->new_frame();
                ui::begin_frame(context, ImVec2(W, H), 1.0f / 60);
                shell::ShellFrame frame(nullptr, context);
                app->update(frame);
                ImDrawData* draw = ui::end_frame();
                // Drawn into the back buffer and read from there before anything is presented.
                const ImVec4 clear = ui::to_vec4(ui::dark_visuals().window_fill);
                glViewport(0, 0, W, H);
                glClearColor(clear.x, clear.y, clear.z, 1.0f);
                glClear(GL_COLOR_BUFFER_BIT);
                ImGui_ImplOpenGL3_RenderDrawData(draw);
                context.input.begin_frame();
            }
            // The buffers are not swapped in this loop, so the last frame is still in the back
            // buffer.
            glReadBuffer(GL_BACK);
            int x = 0, y = 0, w = W, h = H;
            if (!shot.title.empty()) {
                ImGuiWindow* win = ImGui::FindWindowByName(shot.title.c_str());
                // The lookup also finds windows left from earlier shots, since they share one
                // ImGui context. Active tells that the window was drawn in the current frame.
                ASSERT_TRUE(win && win->Active) << shot.title;
                // Leaves a margin of 8 pixels, clamped to the screen: a window at x 300 and 400
                // wide gives x 292 and w 416. The limits on w and h keep the read inside the
                // window.
                x = std::max(0, static_cast<int>(win->Pos.x) - 8);
                y = std::max(0, static_cast<int>(win->Pos.y) - 8);
                w = std::min(W - x, static_cast<int>(win->Size.x) + 16);
                h = std::min(H - y, static_cast<int>(win->Size.y) + 16);
            }
            write_png(shots_dir() / (std::string(shot.file) + ".png"), x, y, w, h, H);
            app->document.state.project_dirty = false;
        }
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
}

// The shell's "command -v" exits with 0 when it finds the program. The name becomes part of the
// command line as it stands, so it has to be a plain command name.
bool have(const char* program) { return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0; }

TEST(DialogScreenshots, EachDialogIsDrawnIntoAPng) {
    // The variable marks the child process. It is tested before anything else, or the child would
    // start a child of its own.
    if (std::getenv("PLIX_DIALOG_SHOTS_CHILD")) {
        draw_every_shot();
        return;
    }
    if (!have("Xvfb")) GTEST_SKIP() << "Xvfb missing (tools/install-deps.sh)";
    // Runs this program again with the variable set and the filter narrowed to this suite; the
    // display has the size of the window the child creates.
    const auto run = plix::test::rerun_on_display(
        "PLIX_DIALOG_SHOTS_CHILD", "--no-wm --size 1280x800", "DialogScreenshots.*");
    const int rc = run.rc;
    const std::string& text = run.output;
    // A virtual display that does not come up (a machine too busy for it) is missing, not broken.
    if (rc != 0 && text.find("Xvfb did not start") != std::string::npos) GTEST_SKIP() << text;
    ASSERT_EQ(rc, 0) << text;
    // The exit code alone does not show that the files are there. The size limit rules out an
    // empty or barely started PNG, but says nothing about what the picture shows.
    for (const Shot& shot : shots()) {
        const fs::path png = shots_dir() / (std::string(shot.file) + ".png");
        ASSERT_TRUE(fs::exists(png)) << png;
        EXPECT_GT(fs::file_size(png), 1000u) << png;
    }
}

}  // namespace
}  // namespace plix::app
