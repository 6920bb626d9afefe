// The shared controls drawn by the OpenGL renderer on a virtual display with a window manager:
// knobs at several values and zooms, drop-downs open and closed, toggles on and off, bevel and
// icon buttons, controls in learn mode with one armed, and the colour picker. The picture is
// written beside this test program ("widget-gallery.png"), and pixels read back at rectangles
// from the widget log must show the accent green of a lit tick and of a lit lamp, and the learn
// tint's blue. Without Xvfb the test is skipped; it runs itself again on a private display.

#include "../support/settings_fixture.hpp"
#include "../support/display_rerun.hpp"
#include "commands_fixture.hpp"

#include "shell/renderer.hpp"
#include "ui/buttons.hpp"
#include "ui/color.hpp"
#include "ui/color_picker.hpp"
#include "ui/context.hpp"
#include "ui/knobs.hpp"
#include "ui/painting.hpp"
#include "devices/param_controls.hpp"
#include "ui/style.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui_impl_opengl3.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace plix::devices {
namespace {

namespace fs = std::filesystem;
namespace t = midi_learn::target;
using test::RecordingChannel;

// W and H size the window, the ImGui display, the viewport and the read-back alike, so a
// coordinate from the widget log is also a pixel coordinate in the saved picture.
constexpr int W = 1000, H = 700;

// The link resolves to the running program, so the process that draws and the one that checks the
// file agree on the path whatever their working directory.
fs::path gallery_png() { return fs::read_symlink("/proc/self/exe").parent_path() / "widget-gallery.png"; }

struct Pixel {
    int r, g, b;
};

// The frame's pixels, top row first.
std::vector<unsigned char> read_frame() {
    // The cast comes before the multiplication so the size is computed in size_t: 1000 * 700 * 4 =
    // 2,800,000 bytes.
    std::vector<unsigned char> rgba(static_cast<std::size_t>(W) * H * 4);
    // An alignment of 1 makes GL store rows without padding, which the W * 4 row arithmetic here
    // and in at() relies on.
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // The frame is read from the back buffer, where it was just drawn; draw_gallery swaps no
    // buffers before this, since a swap leaves the back buffer's contents undefined.
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    std::vector<unsigned char> flipped(rgba.size());
    // GL's first row is the bottom one, while the widget log and the PNG count from the top:
    // output row 0 is copied from row 699.
    for (int y = 0; y < H; ++y)
        std::copy_n(&rgba[static_cast<std::size_t>(H - 1 - y) * W * 4], W * 4, &flipped[static_cast<std::size_t>(y) * W * 4]);
    // Blending can leave any alpha in the framebuffer; forcing it to 255 keeps the PNG opaque in a
    // viewer.
    for (std::size_t i = 3; i < flipped.size(); i += 4) flipped[i] = 255;
    return flipped;
}

// Coordinates are truncated to whole pixels and clamped to the picture, so a point outside it
// reads the nearest edge pixel instead of running past the buffer.
Pixel at(const std::vector<unsigned char>& img, float x, float y) {
    const int ix = std::clamp(static_cast<int>(x), 0, W - 1), iy = std::clamp(static_cast<int>(y), 0, H - 1);
    const unsigned char* p = &img[(static_cast<std::size_t>(iy) * W + ix) * 4];
    return {p[0], p[1], p[2]};
}

// The greenest pixel within `radius` of a point.
Pixel greenest(const std::vector<unsigned char>& img, float x, float y, int radius) {
    // Greenness is g minus the larger of r and b. The black start scores 0, so where no pixel is
    // greener than its other channels the result is black, and a later g > 150 check fails.
    Pixel best{0, 0, 0};
    for (int dy = -radius; dy <= radius; ++dy)
        for (int dx = -radius; dx <= radius; ++dx) {
            const Pixel p = at(img, x + dx, y + dy);
            if (p.g - std::max(p.r, p.b) > best.g - std::max(best.r, best.b)) best = p;
        }
    return best;
}

// Draws one whole frame of the gallery. It runs every frame with the same labels, so ImGui can
// carry the open drop-down over from frame to frame; the knob values are locals that start afresh,
// and only `overrides` and the channel outlive the call.
void gallery(RecordingChannel& ch, std::map<std::uint32_t, float>& overrides) {
    static constexpr const char* modes[] = {"Low-pass", "High-pass", "Band-pass"};
    InstrumentParamContext synth{overrides, {}, ch.tx, 0, {}};
    ImGui::SetNextWindowPos(ImVec2(0, 0));
    ImGui::SetNextWindowSize(ImVec2(W, H));
    ImGui::Begin("gallery", nullptr, ImGuiWindowFlags_NoDecoration);
    ui::set_panel_zoom(1.0f);
    ui::paint_panel_background(ImGui::GetWindowDrawList(), ImVec2(10, 10), ImVec2(W - 10.0f, 330), 1.0f);
    ImGui::SetCursorScreenPos(ImVec2(30, 30));
    for (float v : {0.0f, 0.3f, 0.7f, 1.0f}) {
        // The knob takes its value by reference and may write to it, so it gets a copy, and each
        // copy gets its own label: 1.0 becomes "knob 10".
        float value = v;
        const std::string id = "knob " + std::to_string(static_cast<int>(v * 10));
        ui::rotary_knob(id.c_str(), value, false, 0, 1, 44);
        ImGui::SameLine();
    }
    ui::set_panel_zoom(2.0f);
    float big = 0.5f;
    // draw_gallery finds this knob by its label and computes a tick's place from zoom 2 and a
    // half-turned value; changing either here means changing the check there.
    ui::rotary_knob("knob big", big, false, 0, 1, 88);
    ImGui::SameLine();
    param_knob_cell(synth, {"Cutoff", 1, true, 20, 20000}, 40);
    ui::set_panel_zoom(1.0f);
    float mini = 0.6f;
    ImGui::SameLine();
    ui::mini_knob("mini", mini, 0, 1);

    ImGui::SetCursorScreenPos(ImVec2(30, 160));
    ui::bevel_toggle_button("Toggle on", true, 120, 2);
    ImGui::SameLine();
    ui::bevel_toggle_button("Toggle off", false, 120, 2);
    ImGui::SameLine();
    ui::bevel_button("Bevel", 120, 2);
    ImGui::SameLine();
    ui::icon_button_dice();
    ImGui::SameLine();
    ui::icon_button_trash(18);
    ImGui::SameLine();
    ui::zoom_icon_button(true);

    ImGui::SetCursorScreenPos(ImVec2(30, 220));
    ui::set_panel_zoom(1.5f);
    param_dropdown_synth(synth, 2, modes, 110);
    ImGui::SameLine(0, 40);
    // The override of parameter 3 is 1.0, which selects modes[1]. That makes "High-pass" the label
    // by which draw_gallery finds this drop-down to click it.
    param_dropdown_synth(synth, 3, modes, 110);
    ui::set_panel_zoom(1.0f);

    ImGui::SetCursorScreenPos(ImVec2(30, 360));
    // Target {0, 7} is the one draw_gallery arms and {0, 8} the one it gives a binding, so these
    // two buttons show two different learn states.
    attach_param_interactions(ui::bevel_toggle_button("Armed", false, 120, 2), t::PluginParam{0, 7}, 0, 1);
    ImGui::SameLine();
    attach_param_interactions(ui::bevel_toggle_button("Learnable", false, 120, 2), t::PluginParam{0, 8}, 0, 1);

    ImGui::SetCursorScreenPos(ImVec2(30, 430));
    ImGui::BeginGroup();
    ui::color_picker_menu(ui::Rgb{0x3c, 0xd2, 0xc8}, ui::Rgb{60, 60, 70}, "\u21a9 None", 16);
    ImGui::EndGroup();
    ImGui::End();
}

void draw_gallery() {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // SDL applies GL attributes when a window is created, so they have to be set before
    // SDL_CreateWindow.
    shell::prepare_window_attributes(shell::RendererKind::OpenGl);
    SDL_Window* window = SDL_CreateWindow("gallery", 0, 0, W, H, shell::window_flags(shell::RendererKind::OpenGl));
    ASSERT_NE(window, nullptr) << SDL_GetError();
    {
        // The inner scope destroys the renderer, then the context, then the shared state, all
        // while the window still exists.
        ui::UiShared shared;
        ui::WindowContext context(shared);
        // ImGui backends attach to the current context, so it is made current before the renderer
        // is created.
        ImGui::SetCurrentContext(context.imgui());
        auto renderer = shell::make_opengl_renderer(window, false);
        ASSERT_TRUE(renderer) << renderer.error();
        midi_learn::MidiLearnUiContext learn;
        learn.learn_mode = true;
        learn.armed = t::PluginParam{0, 7};
        learn.bindings[t::PluginParam{0, 8}] = midi_learn::StoredBinding{};
        learn.bindings[t::PluginParam{0, 8}].binding.cc = 74;
        // The learn state is stored under this id before the first frame; the controls are not
        // passed it as an argument.
        shared.memory.insert_persisted(ui::memory_id("midi_learn.ui_context"), learn);
        RecordingChannel ch;
        std::map<std::uint32_t, float> overrides = {{1, 2000.0f}, {3, 1.0f}};
        std::vector<unsigned char> img;
        // Frames: settle, pointer onto the second drop-down, press, release (it opens), pointer away.
        for (int f = 0; f < 9; ++f) {
            // A changed font atlas must reach the renderer before the frame that draws with it.
            if (shared.fonts.rebuild_if_needed()) (*renderer)->reload_fonts();
            (*renderer)->new_frame();
            ImGuiIO& io = ImGui::GetIO();
            const auto* dd = context.widgets.find("High-pass");
            // The pointer visits the drop-down in frames 2 to 4 only, at the rectangle logged by
            // an earlier frame. Otherwise it rests at (995, 695), away from the controls being
            // sampled.
            io.MousePos = (f >= 2 && f <= 4 && dd) ? dd->center() : ImVec2(W - 5.0f, H - 5.0f);
            // The button is down in frame 3 alone, so frame 4 sees the release with the pointer
            // still on the drop-down.
            io.MouseDown[0] = f == 3;
            ui::begin_frame(context, ImVec2(W, H), 1.0f / 60);
            gallery(ch, overrides);
            ImDrawData* draw = ui::end_frame();
            const ImVec4 clear = ui::to_vec4(ui::dark_visuals().window_fill);
            glViewport(0, 0, W, H);
            glClearColor(clear.x, clear.y, clear.z, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(draw);
            // Frame 8 is the last one, which gives the list opened by the release several frames
            // to settle before the picture is taken.
            if (f == 8) img = read_frame();
            context.input.begin_frame();
        }
        // The picture is written before the pixel checks, so a failed check still leaves it to
        // look at.
        stbi_write_png(gallery_png().c_str(), W, H, 4, img.data(), W * 4);
        const auto& log = context.widgets;
        EXPECT_NE(log.find("Low-pass"), nullptr) << "the open list shows every option";

        const auto* knob = log.find("knob big");
        ASSERT_NE(knob, nullptr);
        // r is the distance from the knob's centre to its ticks: for a width of 88 it is 38.72 +
        // 4.2 = 42.92 pixels. The first tick lies at 45 degrees to the lower left, about 30.3
        // pixels left of the centre and as many below it.
        const float z = 2, w = knob->max.x - knob->min.x, r = 0.44f * w + 2.1f * z;
        const ImVec2 c = knob->center();
        const Pixel tick = greenest(img, c.x - r * std::sqrt(0.5f), c.y + r * std::sqrt(0.5f), 2);
        EXPECT_GT(tick.g, 150) << "the first tick of a half-turned knob is lit";
        // The margin over red and blue rules out white or grey, which could pass the brightness
        // check alone.
        EXPECT_GT(tick.g - std::max(tick.r, tick.b), 60);

        const auto* on = log.find("Toggle on");
        ASSERT_NE(on, nullptr);
        // Here z stands for the 2 passed as the button's last argument: the lamp is sampled 11
        // pixels from the left edge, at half height.
        const Pixel lamp = at(img, on->min.x + 5.5f * z, (on->min.y + on->max.y) / 2);
        EXPECT_GT(lamp.g, 150) << "the lamp of an on toggle";
        EXPECT_GT(lamp.g - std::max(lamp.r, lamp.b), 60);

        const auto* tinted = log.find("Learnable");
        const auto* plain = log.find("Toggle off");
        ASSERT_TRUE(tinted && plain);
        // Both buttons are off and made with the same size arguments, and both are sampled at the
        // same offset from their lower right corner, so the tint is what should differ.
        const Pixel a = at(img, tinted->max.x - 6, tinted->max.y - 5), b = at(img, plain->max.x - 6, plain->max.y - 5);
        EXPECT_GT(a.b - b.b, 8) << "learn mode tints the control blue";
        EXPECT_GT(a.b, a.r + 10);

        const auto* armed = log.find("Armed");
        ASSERT_NE(armed, nullptr);
        // A radius of 1 around a point one pixel inside the left edge covers the thin outline
        // despite rounding.
        const Pixel pulse = greenest(img, armed->min.x + 1, (armed->min.y + armed->max.y) / 2, 1);
        EXPECT_GT(pulse.g, 150) << "the armed control's pulsing outline";
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
}

bool have(const char* program) { return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0; }

TEST(ParamControlsGallery, TheControlsShowTheirColoursOnARealDisplay) {
    // The variable marks the process started on the private display. Without this branch that
    // process would start yet another one instead of drawing.
    if (std::getenv("PLIX_WIDGET_GALLERY_CHILD")) {
        draw_gallery();
        return;
    }
    if (!have("Xvfb") || !have("openbox")) GTEST_SKIP() << "Xvfb or openbox missing (tools/install-deps.sh)";
    const auto run = plix::test::rerun_on_display(
        "PLIX_WIDGET_GALLERY_CHILD", "--size 1280x800", "ParamControlsGallery.*", 120);
    const int rc = run.rc;
    const std::string& text = run.output;
    // A display that would not start is a matter of the machine, so it skips the test; this has to
    // come before the exit code check, which would fail it.
    if (rc != 0 && text.find("Xvfb did not start") != std::string::npos) GTEST_SKIP() << text;
    ASSERT_EQ(rc, 0) << text;
    // Exit code 0 is not enough, as GoogleTest also returns it when the test was skipped or the
    // filter matched nothing.
    EXPECT_NE(text.find("[  PASSED  ] 1 test"), std::string::npos) << text;
    ASSERT_TRUE(fs::exists(gallery_png()));
    EXPECT_GT(fs::file_size(gallery_png()), 5000u);
}

}  // namespace
}  // namespace plix::devices
