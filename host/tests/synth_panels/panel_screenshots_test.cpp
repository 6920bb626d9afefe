// Pictures of the synthesizer panels drawn by the OpenGL renderer on a virtual display, written as
// PNGs into the build folder ("synth-panel-shots" beside this test program), to be looked at: the
// open creation menu with its scanned-instruments submenu, the plug-in parameter panel, the
// scratch deck's editor frame, and the three header bars docked and detached. Without Xvfb the
// test is skipped; it runs itself again on a private virtual display with a window manager.

#include "../param_controls/commands_fixture.hpp"
#include "../support/display_rerun.hpp"
#include "synth_test_support.hpp"

#include "shell/renderer.hpp"
#include "synth_panels/header_bars.hpp"
#include "synth_panels/instrument_dispatch.hpp"
#include "devices/instrument_menu.hpp"
#include "synth_panels/plugin_panel.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "ui/style.hpp"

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

namespace plix::synth_panels::test {
namespace {

namespace fs = std::filesystem;

// Where the pointer goes before the next frame, and whether its button is down.
ImVec2 next_pointer(-1000, -1000);
bool next_down = false;

// The folder is resolved from the running binary, not the working directory, so the child run that
// writes the pictures and the parent run that checks them arrive at the same path.
fs::path shots_dir() { return fs::read_symlink("/proc/self/exe").parent_path() / "synth-panel-shots"; }

struct Shot {
    // Stem only: the writing loop and the checking loop each append ".png".
    const char* file;
    int width, height;  // of the picture, from the top left corner
    // Drawn inside a window at the origin; `frame` counts from 0, for pointer moves.
    std::function<void(int frame, ImGuiIO& io)> draw;
};

// Called in both runs: the child draws the list, the parent only reads the file names from it, so
// building it must not need a window or an OpenGL context. The data is static because the returned
// closures use it long after this function has returned.
std::vector<Shot> shots() {
    static devices::test::RecordingChannel ch;
    // One map serves all panels and bars here, so a value edited while drawing one shot would
    // still be set in the shots after it.
    static std::map<std::uint32_t, float> overrides;
    static const auto poly = polysynth_descriptor_list();
    static const auto bass = bass_descriptor_list();
    static const auto iris = iris_descriptor_list();
    static std::vector<settings::ScannedPlugin> scanned = [] {
        std::vector<settings::ScannedPlugin> out(3);
        const char* names[] = {"Analog Keys", "Glass Organ", "Tape Choir"};
        const char* formats[] = {"CLAP", "VST3", "CLAP"};
        for (int i = 0; i < 3; ++i) {
            out[i].name = names[i];
            out[i].format = formats[i];
            out[i].path = std::string("/plugins/") + names[i];
            out[i].category = settings::PluginCategory::Instrument;
        }
        return out;
    }();
    static const std::vector<PluginParamDescriptor> plugin = [] {
        std::vector<PluginParamDescriptor> out;
        const char* names[] = {"Gain", "Filter Cutoff", "Resonance", "Attack", "Release", "Bypass", "Mix", "Tune",
                               "Drive", "LFO Rate", "Voices", "Width"};
        // Ids run from 0 to 11. Index 1, the cutoff, gets the range 20 to 20000 with default 1000;
        // the others get 0 to 1 with default 0.5. Only index 5, "Bypass", carries the switch flag.
        for (int i = 0; i < 12; ++i)
            out.push_back({names[i], i == 1 ? 20.0 : 0.0, i == 1 ? 20000.0 : 1.0, i == 1 ? 1000.0 : 0.5, i, i == 5});
        return out;
    }();
    // Captures by value, since the inner closure outlives this call; the descriptor lists are
    // static and need no capture.
    const auto bar = [](int which, bool detached) {
        return [which, detached](int, ImGuiIO&) {
            // Fresh locals on each frame: whatever the bar does to the detached flag or the zoom
            // is dropped before the next frame, so the picture keeps the state asked for.
            bool d = detached;
            float zoom = 1.5f;
            const auto& ds = which == 0 ? poly : which == 1 ? bass : iris;
            HeaderBarArgs args{which == 0 ? IM_COL32(0xff, 0x64, 0xb4, 255) : IM_COL32(0x50, 0xc8, 0x78, 255),
                               overrides, ds, ch.tx, 0, d, zoom, nullptr};
            ImGui::SetCursorScreenPos(ImVec2(8, 8));
            if (which == 0) polysynth_header_bar(args);
            if (which == 1) bass_synth_header_bar(args);
            if (which == 2) iris_header_bar(args);
        };
    };
    return {
        {"creation_menu", 760, 560,
         [](int frame, ImGuiIO& io) {
             devices::InstrumentMenuServices services;
             services.scanned = &scanned;
             ImGui::SetCursorScreenPos(ImVec2(8, 8));
             ImGui::BeginGroup();
             devices::instrument_creation_menu(0, services);
             ImGui::EndGroup();
             // Pointer onto the submenu's item, press, release: the submenu opens.
             if (const auto* w = ui::current_window().widgets.find(ui::icons::text(ui::icons::magnifying_glass) + " Scanned Instruments"))
                 if (frame == 1) next_pointer = w->center();
             // What is set here takes effect one frame later. The position found in frame 1 is
             // applied in frame 2, the press set in frame 2 is down during frame 3, and frame 3
             // clears it for frame 4. Frames 4 to 7 are left for the submenu to appear.
             next_down = frame == 2;
             (void)io;
         }},
        {"plugin_panel", 1280, 290,
         [](int, ImGuiIO&) {
             ImGui::SetCursorScreenPos(ImVec2(8, 8));
             PluginPanelArgs args{plugin, overrides, ch.tx, 0, {}};
             plugin_param_panel(args);
         }},
        {"polysynth_editor", 1280, 360,
         [](int, ImGuiIO&) {
             bool detached = false;
             float zoom = 1.0f;
             ImGui::SetCursorScreenPos(ImVec2(8, 8));
             InstrumentPanelArgs args{overrides, poly, ch.tx, 0, "builtin://polysynth", detached, zoom, {}};
             instrument_panel(args);
         }},
        {"scratch_deck_editor", 1280, 480,
         [](int, ImGuiIO&) {
             bool detached = false;
             float zoom = 1.0f;
             static const std::vector<devices::InstrumentParamDescriptor> deck = {{10, 0, 1, 0}};
             ImGui::SetCursorScreenPos(ImVec2(8, 8));
             InstrumentPanelArgs args{overrides, deck, ch.tx, 0, "builtin://scratch-deck", detached, zoom, {}};
             instrument_panel(args);
         }},
        {"polysynth_bar_docked", 1280, 60, bar(0, false)},   {"polysynth_bar_detached", 1280, 60, bar(0, true)},
        {"bass_synth_bar_docked", 1280, 60, bar(1, false)},  {"bass_synth_bar_detached", 1280, 60, bar(1, true)},
        {"iris_bar_docked", 1280, 60, bar(2, false)},        {"iris_bar_detached", 1280, 60, bar(2, true)},
    };
}

// Needs a current OpenGL context with the read buffer already chosen, and a w by h that fits
// inside the window.
void write_png(const fs::path& file, int w, int h, int window_h) {
    std::vector<unsigned char> rgba(static_cast<std::size_t>(w) * h * 4);
    // Rows come without padding, matching the stride of w * 4 handed to the PNG writer below.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // OpenGL counts rows from the bottom, so the top left part starts at window_h - h: for the 290
    // high plug-in panel in an 800 high window that is row 510.
    glReadPixels(0, window_h - h, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // Blending can leave any alpha in the framebuffer; without this, parts of the PNG could show
    // as transparent.
    for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    // The pixels were read bottom row first, while a PNG stores the top row first.
    stbi_flip_vertically_on_write(1);
    // A failed assertion leaves only this function; the caller goes on with the next shot.
    ASSERT_TRUE(stbi_write_png(file.c_str(), w, h, 4, rgba.data(), w * 4)) << file;
}

void draw_every_shot() {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // SDL reads the OpenGL attributes when it creates the window, so they must be set before that.
    shell::prepare_window_attributes(shell::RendererKind::OpenGl);
    const int W = 1280, H = 800;
    SDL_Window* window = SDL_CreateWindow("shots", 0, 0, W, H, shell::window_flags(shell::RendererKind::OpenGl));
    ASSERT_NE(window, nullptr) << SDL_GetError();
    {
        // The inner scope destroys the renderer, then the window context, then the shared state,
        // all while the SDL window still exists. Keep the three in this order, because the context
        // is built on the shared state.
        ui::UiShared shared;
        ui::WindowContext context(shared);
        ImGui::SetCurrentContext(context.imgui());
        auto renderer = shell::make_opengl_renderer(window, false);
        ASSERT_TRUE(renderer) << renderer.error();
        fs::create_directories(shots_dir());
        for (const Shot& shot : shots()) {
            // The creation menu leaves its pointer position behind; without the reset the next
            // shot would be drawn with something hovered.
            next_pointer = ImVec2(-1000, -1000);
            next_down = false;
            // The creation menu's pointer script uses frames 1 to 3, so fewer than five frames
            // would never show the released button.
            for (int f = 0; f < 8; ++f) {
                // A rebuilt font atlas has to reach the renderer before a frame draws with it.
                if (shared.fonts.rebuild_if_needed()) (*renderer)->reload_fonts();
                (*renderer)->new_frame();
                // The input is written before ui::begin_frame, so that this same frame sees it.
                ImGui::GetIO().MousePos = next_pointer;
                ImGui::GetIO().MouseDown[0] = next_down;
                ui::begin_frame(context, ImVec2(W, H), 1.0f / 60);
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(ImVec2(W, H));
                ImGui::Begin("shot", nullptr, ImGuiWindowFlags_NoDecoration);
                shot.draw(f, ImGui::GetIO());
                ImGui::End();
                ImDrawData* draw = ui::end_frame();
                const ImVec4 clear = ui::to_vec4(ui::dark_visuals().window_fill);
                glViewport(0, 0, W, H);
                glClearColor(clear.x, clear.y, clear.z, 1.0f);
                glClear(GL_COLOR_BUFFER_BIT);
                ImGui_ImplOpenGL3_RenderDrawData(draw);
                context.input.begin_frame();
            }
            // Only the last of the eight frames is saved. It has to be read before any buffer
            // swap, after which the back buffer's contents are undefined.
            glReadBuffer(GL_BACK);
            write_png(shots_dir() / (std::string(shot.file) + ".png"), shot.width, shot.height, H);
        }
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
}

// The name is pasted into a shell command, so pass plain program names only. The exit status alone
// carries the answer; the output is thrown away.
bool have(const char* program) { return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0; }

TEST(HeaderBarsScreenshots, MenuPluginPanelAndBarsAreDrawnIntoPngs) {
    // The variable marks the second run. Without this branch the child would start yet another run
    // instead of drawing.
    if (std::getenv("PLIX_SYNTH_SHOTS_CHILD")) {
        draw_every_shot();
        return;
    }
    if (!have("Xvfb")) GTEST_SKIP() << "Xvfb missing (tools/install-deps.sh)";
    // The filter limits the child to this suite. Its failed assertions come back as a nonzero exit
    // code, with its output as the text.
    const auto run = plix::test::rerun_on_display(
        "PLIX_SYNTH_SHOTS_CHILD", "--size 1280x800", "HeaderBarsScreenshots.*");
    const int rc = run.rc;
    const std::string& text = run.output;
    // Only a display that did not start counts as a reason to skip; any other nonzero code fails
    // the test below and prints the child's output.
    if (rc != 0 && text.find("Xvfb did not start") != std::string::npos) GTEST_SKIP() << text;
    ASSERT_EQ(rc, 0) << text;
    for (const Shot& shot : shots()) {
        const fs::path png = shots_dir() / (std::string(shot.file) + ".png");
        ASSERT_TRUE(fs::exists(png)) << png;
        // A rough lower bound that catches empty or cut-off files. Whether the picture looks right
        // is left to the eye.
        EXPECT_GT(fs::file_size(png), 1000u) << png;
    }
}

}  // namespace
}  // namespace plix::synth_panels::test
