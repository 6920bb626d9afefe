// The step sequencer's velocity lane and the drum machine drawn by the OpenGL renderer on a
// virtual display with a window manager. The pixels inside the rectangles the widget log gives
// must show a loop step's bar, a pulse of the module panel's Euclid preview and a drum pad's lit
// step in their colours. The pictures are written as "step-view.png", "module-panel-euclid.png",
// "module-panel-shape.png" and "drum-machine.png" beside this test program. Without Xvfb the test is
// skipped; it runs itself again on a private display.

#include "../support/display_rerun.hpp"
#include "../support/memory_secret_store.hpp"

#include "app/plix_app.hpp"
#include "piano_roll/step_view_state.hpp"
#include "audio_engine/audio_engine.hpp"
#include "commands/engine_command.hpp"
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

#include <cstdlib>
#include <filesystem>

namespace plix::app::test {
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

void write_png(const char* name, int w, int h) {
    std::vector<unsigned char> rgba(static_cast<std::size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    stbi_flip_vertically_on_write(1);
    const fs::path png = fs::read_symlink("/proc/self/exe").parent_path() / name;
    EXPECT_TRUE(stbi_write_png(png.c_str(), w, h, 4, rgba.data(), w * 4));
}

void draw_views_and_check() {
    plix::test::MemorySecretStore store;
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    shell::prepare_window_attributes(shell::RendererKind::OpenGl);
    const int W = 1400, H = 1100;
    SDL_Window* window = SDL_CreateWindow("steps", 0, 0, W, H, shell::window_flags(shell::RendererKind::OpenGl));
    ASSERT_NE(window, nullptr) << SDL_GetError();
    {
        ui::UiShared shared;
        ui::WindowContext context(shared);
        ImGui::SetCurrentContext(context.imgui());
        // Room for the step view's module panel and a lane below it.
        shared.memory.insert_persisted<float>(ui::memory_id("panel_size/bottom_panel"), 700.0f);
        auto renderer = shell::make_opengl_renderer(window, false);
        ASSERT_TRUE(renderer) << renderer.error();
        StartupServices s;
        s.secret_store = &store;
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
        clip.sequencer_mode = model::SequencerMode::StepSequencer;
        clip.use_sequencer = true;
        for (std::size_t i = 0; i < 16; ++i) clip.step_sequencer.velocity.steps[i] = static_cast<std::uint8_t>(40 + 5 * i);
        clip.step_sequencer.muted[3] = true;
        app->windows.frame_logic.shared.step_seq_mode_chosen = 1;
        app->document.state.selected_track = 0;
        app->document.state.selected_clip = 0;
        app->view.panels.bottom_panel_open = true;
        app->view.panels.bottom_view = view_state::BottomView::ClipEditor;
        auto draw = [&] {
            for (int f = 0; f < 5; ++f) {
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
            glReadBuffer(GL_BACK);
        };
        draw();
        const ui::WidgetRecord* cell = context.widgets.find("Velocity step 16");
        ASSERT_NE(cell, nullptr);
        // Near the bottom of the cell the bar of a loop step: #64C8FF.
        const Rgb bar = pixel(static_cast<int>(cell->center().x), static_cast<int>(cell->max.y) - 4, H);
        EXPECT_EQ(bar.r, 0x64);
        EXPECT_EQ(bar.g, 0xC8);
        EXPECT_EQ(bar.b, 0xFF);
        write_png("step-view.png", W, H);

        // The module panel's generators: a Euclidean 5 of 16 with LIVE on, then the shape mode.
        auto generators = piano_roll::step_seq_view::read_seq_ui_state("seq_ui_state", app->document.state.tracks[0].id, 0);
        generators.generator_live = true;
        generators.euclid_pulses = 5;
        piano_roll::step_seq_view::write_seq_ui_state(generators, "seq_ui_state", app->document.state.tracks[0].id, 0);
        draw();
        const ui::WidgetRecord* preview = context.widgets.find("5/16 r0");
        ASSERT_NE(preview, nullptr);
        // Step 1 of E(5, 16) is a pulse, a filled green disc; step 2 a rest, an outline only.
        const float step_w = (preview->max.x - preview->min.x) / 16;
        const int disc_y = static_cast<int>((preview->min.y + preview->max.y) * 0.5f + 5);
        const Rgb pulse = pixel(static_cast<int>(preview->min.x + 0.5f * step_w), disc_y, H);
        EXPECT_EQ(pulse.r, 0x4C);
        EXPECT_EQ(pulse.g, 0xD9);
        EXPECT_EQ(pulse.b, 0x64);
        const Rgb rest = pixel(static_cast<int>(preview->min.x + 1.5f * step_w), disc_y, H);
        EXPECT_NE(rest.g, 0xD9);
        write_png("module-panel-euclid.png", W, H);
        generators.generator_mode = 1;
        generators.shape_kind = 3;
        piano_roll::step_seq_view::write_seq_ui_state(generators, "seq_ui_state", app->document.state.tracks[0].id, 0);
        draw();
        EXPECT_NE(context.widgets.find("Cycle"), nullptr);
        write_png("module-panel-shape.png", W, H);

        clip.sequencer_mode = model::SequencerMode::DrumMachine;
        clip.drum_rack.pads = model::DrumRackData::default_kit();
        clip.drum_rack.pads[0].seq.muted[0] = false;
        clip.drum_rack.pads[0].seq.velocity.steps[0] = 127;
        clip.drum_rack.pads[1].solo = true;
        draw();
        const ui::WidgetRecord* step = context.widgets.find("pad 1 step 1");
        ASSERT_NE(step, nullptr);
        // A lit step at full velocity is the pad's colour (100, 150, 200).
        const Rgb lit = pixel(static_cast<int>(step->center().x), static_cast<int>(step->center().y), H);
        EXPECT_EQ(lit.r, 100);
        EXPECT_EQ(lit.g, 150);
        EXPECT_EQ(lit.b, 200);
        write_png("drum-machine.png", W, H);
        app->document.state.project_dirty = false;
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
}

bool have(const char* program) { return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0; }

TEST(StepViewsScreenshot, TheVelocityLaneAndTheDrumGridShowTheirColoursOnScreen) {
    if (std::getenv("PLIX_STEP_SHOT_CHILD")) {
        draw_views_and_check();
        return;
    }
    if (!have("Xvfb") || !have("openbox")) GTEST_SKIP() << "Xvfb or openbox missing (tools/install-deps.sh)";
    const auto run = plix::test::rerun_on_display("PLIX_STEP_SHOT_CHILD", "--size 1400x1100", "StepViewsScreenshot.*");
    if (run.rc != 0 && run.output.find("Xvfb did not start") != std::string::npos) GTEST_SKIP() << run.output;
    ASSERT_EQ(run.rc, 0) << run.output;
}

}  // namespace
}  // namespace plix::app::test
