// The Euclidean editor drawn by the OpenGL renderer on a virtual display with a window manager,
// a factory pattern loaded and the ring's modifier popup open on channel 1: the first ring's first
// step is a hit in the channel's colour where the ring view's rectangle puts it. The picture is
// written as "euclid-view.png" beside this test program. Without Xvfb the test is skipped; it runs
// itself again on a private display.

#include "../support/display_rerun.hpp"
#include "../support/memory_secret_store.hpp"

#include "app/plix_app.hpp"
#include "audio_engine/audio_engine.hpp"
#include "commands/engine_command.hpp"
#include "shell/renderer.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/style.hpp"
#include "piano_roll/euclid_presets_menu.hpp"
#include "piano_roll/euclid_view.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui_impl_opengl3.h>

#include <stb/stb_image_write.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace plix::app::test {
namespace {

namespace fs = std::filesystem;

struct Rgb {
    int r, g, b;
};

// Takes window coordinates, with y counted from the top, and turns them into OpenGL's, which count
// rows from the bottom: in a window 1080 high, y = 0 reads row 1079 and y = 1079 reads row 0. It
// reads from whichever buffer glReadBuffer last chose, so the frame has to be drawn and not yet
// swapped.
Rgb pixel(int x, int y, int window_h) {
    unsigned char p[4] = {};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, window_h - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return {p[0], p[1], p[2]};
}

// Reads the same buffer as pixel(). OpenGL delivers the bottom row first while a PNG starts at the
// top, so stb is told to flip. That flag is global to stb and stays on for later writes in this
// process.
void write_png(const char* name, int w, int h) {
    std::vector<unsigned char> rgba(static_cast<std::size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // Alpha sits at bytes 3, 7, 11 and so on. Blending can leave values below 255 in the
    // framebuffer, which would make parts of the picture see-through in a viewer.
    for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    stbi_flip_vertically_on_write(1);
    // The link /proc/self/exe names the running program, so the picture lands beside it whatever
    // the working directory is.
    const fs::path png = fs::read_symlink("/proc/self/exe").parent_path() / name;
    EXPECT_TRUE(stbi_write_png(png.c_str(), w, h, 4, rgba.data(), w * 4));
}

void draw_euclid_and_check() {
    plix::test::MemorySecretStore store;
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    shell::prepare_window_attributes(shell::RendererKind::OpenGl);
    const int W = 1920, H = 1080;
    SDL_Window* window = SDL_CreateWindow("euclid", 0, 0, W, H, shell::window_flags(shell::RendererKind::OpenGl));
    ASSERT_NE(window, nullptr) << SDL_GetError();
    {
        // The inner block ends before SDL_DestroyWindow, so the app, the renderer and the UI
        // context are destroyed, in that order, while the window still exists.
        ui::UiShared shared;
        ui::WindowContext context(shared);
        ImGui::SetCurrentContext(context.imgui());
        auto renderer = shell::make_opengl_renderer(window, false);
        ASSERT_TRUE(renderer) << renderer.error();
        StartupServices s;
        s.secret_store = &store;
        // Starting the engine always fails here, so the picture needs no sound card.
        s.start_engine = [](commands::CommandReceiver, rt::GarbageSender, const audio_engine::EngineStartOptions&)
            -> Result<std::unique_ptr<audio_engine::AudioEngine>> { return fail("no sound device here"); };
        auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
        auto app = std::make_unique<PlixApp>(tx, std::move(rx), std::move(s));
        app->prefs.app.autosave_enabled = false;
        app->view.panels.maximize_frames = 0;
        app->windows.splash_started = std::chrono::steady_clock::now() - std::chrono::seconds(10);
        app->document.state.tracks.push_back(project::new_track_state());
        app->document.state.tracks[0].data.name = "Beats";
        auto& clip = app->document.state.tracks[0].slots[0].clip;
        clip = model::Clip::make_default();
        clip.sequencer_mode = model::SequencerMode::Euclidean;
        clip.use_sequencer = true;
        clip.euclidean_sequencer = piano_roll::euclidean_view::euclidean_factory_presets()[6].build();  // Detroit Techno
        auto& first = clip.euclidean_sequencer.channels[0];
        first.active_modifier = model::EuclideanModifier::StepCond;
        // The first and fifth steps of channel 1 get the iteration conditions 1 of 2 and 2 of 2,
        // which gives the chosen modifier some values to show.
        first.step_cond_mod[0] = {model::StepCondition::Kind::Iteration, 1, 2};
        first.step_cond_mod[4] = {model::StepCondition::Kind::Iteration, 2, 2};
        clip.euclidean_sequencer.mod_matrix.push_back({1, 0, model::EuclideanModTarget::Pulses, 0.5f});
        app->document.state.selected_track = 0;
        app->document.state.selected_clip = 0;
        app->view.panels.bottom_panel_open = true;
        app->view.panels.bottom_view = view_state::BottomView::ClipEditor;
        // The lambda only supplies a value when none is stored. The assignment through the
        // returned reference sets the height in both cases.
        shared.memory.persisted_or<float>(ui::memory_id("panel_size/bottom_panel"), [] { return 820.0f; }) = 820.0f;
        auto draw = [&] {
            for (int f = 0; f < 5; ++f) {
                // Fonts are rebuilt before the frame starts, and the renderer reloads them only
                // when a rebuild took place, so the text drawn matches the texture.
                if (shared.fonts.rebuild_if_needed()) (*renderer)->reload_fonts();
                (*renderer)->new_frame();
                ui::begin_frame(context, ImVec2(W, H), 1.0f / 60);
                shell::ShellFrame frame(nullptr, context);
                app->update(frame);
                ImDrawData* data = ui::end_frame();
                const ImVec4 clear = ui::to_vec4(ui::dark_visuals().window_fill);
                glViewport(0, 0, W, H);
                glClearColor(clear.x, clear.y, clear.z, 1.0f);
                glClear(GL_COLOR_BUFFER_BIT);
                ImGui_ImplOpenGL3_RenderDrawData(data);
                if (f < 4) context.input.begin_frame();
            }
            // Nothing in this lambda swaps buffers, so the fifth frame is still in the back buffer
            // when pixel() and write_png() read it.
            glReadBuffer(GL_BACK);
        };
        draw();
        // The popup is placed relative to the ring, so a first round of frames has to lay the ring
        // out before its centre is known.
        const ui::WidgetRecord* ring = context.widgets.find("Ring view");
        ASSERT_NE(ring, nullptr);
        const ImVec2 c = ring->center();
        shared.memory.persisted_or<piano_roll::euclidean_view::RingPopup>(ui::memory_id("euc_popup/" + app->document.state.tracks[0].id.to_string() + "/0"), [] { return piano_roll::euclidean_view::RingPopup{}; }) =
            piano_roll::euclidean_view::RingPopup{ImVec2(c.x + 120, c.y + 60), 0};
        draw();
        // Looked up again because the second round of frames has laid the editor out anew, and the
        // sample point must come from the frame being read.
        ring = context.widgets.find("Ring view");
        ASSERT_NE(ring, nullptr);
        // Step 1 of channel 1 at twelve o'clock on the innermost ring: a hit, #ff6464.
        const Rgb hit = pixel(static_cast<int>(ring->center().x), static_cast<int>(ring->center().y - 42.22f), H);
        // The comparison is exact, so the sample point has to lie in the flat interior of the
        // step, away from smoothed edges.
        EXPECT_EQ(hit.r, 0xff);
        EXPECT_EQ(hit.g, 0x64);
        EXPECT_EQ(hit.b, 0x64);
        EXPECT_NE(context.widgets.find("Step Cond"), nullptr) << "the popup is open";
        write_png("euclid-view.png", W, H);
        app->document.state.project_dirty = false;
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
}

bool have(const char* program) { return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0; }

TEST(EuclideanEditorScreenshot, TheRingShowsItsHitsWithThePopupOpen) {
    // The variable marks the second run, the one on the private display. The first run never
    // touches SDL; it only starts that second run and judges its result.
    if (std::getenv("PLIX_EUCLID_SHOT_CHILD")) {
        draw_euclid_and_check();
        return;
    }
    if (!have("Xvfb") || !have("openbox")) GTEST_SKIP() << "Xvfb or openbox missing (tools/install-deps.sh)";
    // The filter has to keep matching this suite's name, or the second run would not include this
    // test.
    const auto run = plix::test::rerun_on_display("PLIX_EUCLID_SHOT_CHILD", "--size 1920x1080", "EuclideanEditorScreenshot.*");
    // A display that did not start counts as a skip. Any other non-zero result falls through to
    // the assertion below and fails with the child's output.
    if (run.rc != 0 && run.output.find("Xvfb did not start") != std::string::npos) GTEST_SKIP() << run.output;
    ASSERT_EQ(run.rc, 0) << run.output;
}

}  // namespace
}  // namespace plix::app::test
