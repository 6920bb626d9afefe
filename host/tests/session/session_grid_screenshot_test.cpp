// The grid drawn by the OpenGL renderer on a virtual display with a window manager: four tracks of
// eight slots, one slot playing and one queued. The pixels inside the rectangles the widget log
// gives must show the playing slot in its track's colour and the queued one in its pulse range.
// The picture is also written as "session-grid.png" beside this test program. Without Xvfb the
// test is skipped; it runs itself again on a private display.

#include "../support/memory_secret_store.hpp"
#include "../support/settings_fixture.hpp"
#include "../support/display_rerun.hpp"

#include "app/plix_app.hpp"
#include "app/session_context.hpp"
#include "audio_engine/audio_engine.hpp"
#include "commands/engine_command.hpp"
#include "session/session_grid.hpp"
#include "shell/renderer.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/style.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui_impl_opengl3.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace plix::session::test {
namespace {

namespace fs = std::filesystem;

struct Rgb {
    int r, g, b;
};

Rgb pixel(int x, int y, int window_h) {
    unsigned char p[4] = {};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, window_h - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2]};
}

void draw_grid_and_check() {
    plix::test::MemorySecretStore store;
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    shell::prepare_window_attributes(shell::RendererKind::OpenGl);
    const int W = 1280, H = 800;
    SDL_Window* window = SDL_CreateWindow("grid", 0, 0, W, H, shell::window_flags(shell::RendererKind::OpenGl));
    ASSERT_NE(window, nullptr) << SDL_GetError();
    {
        ui::UiShared shared;
        ui::WindowContext context(shared);
        ImGui::SetCurrentContext(context.imgui());
        auto renderer = shell::make_opengl_renderer(window, false);
        ASSERT_TRUE(renderer) << renderer.error();
        app::StartupServices s;
        s.secret_store = &store;
        s.start_engine = [](commands::CommandReceiver, rt::GarbageSender, const audio_engine::EngineStartOptions&)
            -> Result<std::unique_ptr<audio_engine::AudioEngine>> { return fail("no sound device here"); };
        auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
        auto app = std::make_unique<app::PlixApp>(tx, std::move(rx), std::move(s));
        app->prefs.app.autosave_enabled = false;
        app->view.panels.maximize_frames = 0;
        app->windows.splash_started = std::chrono::steady_clock::now() - std::chrono::seconds(10);
        auto ctx = app::session_context(*app);
        for (int t = 0; t < 4; ++t) session::central_panel::create_track_from_button(ctx, false);
        app->document.state.tracks[0].data.color = {76, 217, 100};
        app->document.state.tracks[0].data.active_clip_index = 2;
        app->document.state.tracks[1].data.color = {200, 100, 50};
        app->document.state.tracks[1].data.queued_clip_index = 5;
        app->document.state.selected_track = 3;  // away from the two slots looked at
        app->document.state.selected_clip = 7;
        for (int f = 0; f < 5; ++f) {
            if (shared.fonts.rebuild_if_needed()) (*renderer)->reload_fonts();
            (*renderer)->new_frame();
            ui::begin_frame(context, ImVec2(W, H), 1.0f / 60);
            shell::ShellFrame frame(nullptr, context);
            app->update(frame);
            ImDrawData* draw = ui::end_frame();
            const ImVec4 clear = ui::to_vec4(ui::dark_visuals().window_fill);
            glViewport(0, 0, W, H);
            glClearColor(clear.x, clear.y, clear.z, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(draw);
            if (f < 4) context.input.begin_frame();
        }
        glReadBuffer(GL_BACK);
        const ui::WidgetRecord* playing = context.widgets.find("slot 0 2");
        const ui::WidgetRecord* queued = context.widgets.find("slot 1 5");
        ASSERT_NE(playing, nullptr);
        ASSERT_NE(queued, nullptr);
        // A point inside each cell, clear of its centred icon and its rounded corners.
        const int py = static_cast<int>((playing->min.y + playing->max.y) * 0.5f);
        const Rgb p = pixel(static_cast<int>(playing->min.x) + 6, py, H);
        EXPECT_EQ(p.r, 76);
        EXPECT_EQ(p.g, 217);
        EXPECT_EQ(p.b, 100);
        const int qy = static_cast<int>((queued->min.y + queued->max.y) * 0.5f);
        const Rgb q = pixel(static_cast<int>(queued->min.x) + 6, qy, H);
        // Queued: each channel lowered by 30 and raised by the pulse (0 to 40).
        EXPECT_GE(q.r, 170);
        EXPECT_LE(q.r, 210);
        EXPECT_GE(q.g, 70);
        EXPECT_LE(q.g, 110);
        EXPECT_GE(q.b, 20);
        EXPECT_LE(q.b, 60);
        // A stopped slot of the same track is dark: 30 % of its colour.
        const ui::WidgetRecord* stopped = context.widgets.find("slot 0 4");
        ASSERT_NE(stopped, nullptr);
        const Rgb st = pixel(static_cast<int>(stopped->min.x) + 6, static_cast<int>((stopped->min.y + stopped->max.y) * 0.5f), H);
        EXPECT_EQ(st.g, 65);
        std::vector<unsigned char> rgba(static_cast<std::size_t>(W) * H * 4);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
        stbi_flip_vertically_on_write(1);
        const fs::path png = fs::read_symlink("/proc/self/exe").parent_path() / "session-grid.png";
        EXPECT_TRUE(stbi_write_png(png.c_str(), W, H, 4, rgba.data(), W * 4));
        app->document.state.project_dirty = false;
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
}

bool have(const char* program) { return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0; }

TEST(SessionGridScreenshot, PlayingAndQueuedSlotsShowTheirColoursOnScreen) {
    if (std::getenv("PLIX_SESSION_SHOT_CHILD")) {
        draw_grid_and_check();
        return;
    }
    if (!have("Xvfb") || !have("openbox")) GTEST_SKIP() << "Xvfb or openbox missing (tools/install-deps.sh)";
    const auto run = plix::test::rerun_on_display(
        "PLIX_SESSION_SHOT_CHILD", "--size 1280x800", "SessionGridScreenshot.*");
    const int rc = run.rc;
    const std::string& text = run.output;
    if (rc != 0 && text.find("Xvfb did not start") != std::string::npos) GTEST_SKIP() << text;
    ASSERT_EQ(rc, 0) << text;
}

}  // namespace
}  // namespace plix::session::test
