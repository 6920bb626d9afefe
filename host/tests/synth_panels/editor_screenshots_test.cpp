// Pictures of the PolySynth and Bass Synth editors drawn by the OpenGL renderer on a virtual
// display, written as PNGs into the build folder ("synth-editor-shots" beside this test program):
// each editor at zoom 1 and 2, docked and in its detached window (the window the detached pass
// opens inside the main window when it has no window of its own), every MODULATION tab and every
// FX tab once (docked, where the whole editor is in view). The pixels are read back: each header's title in its instrument's accent colour and
// the lamp of a lit target chip. Without Xvfb the test is skipped; it runs itself again on a
// private virtual display with a window manager.

#include "../param_controls/commands_fixture.hpp"
#include "../support/display_rerun.hpp"
#include "synth_test_support.hpp"

#include "app/detached_windows.hpp"
#include "base/uuid.hpp"
#include "shell/renderer.hpp"
#include "synth_panels/instrument_dispatch.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/style.hpp"
#include "ui/icons.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>

#include <stb/stb_image_write.h>

#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

namespace plix::synth_panels::test {
namespace {

namespace fs = std::filesystem;

constexpr int W = 1800, H = 900;

fs::path shots_dir() { return fs::read_symlink("/proc/self/exe").parent_path() / "synth-editor-shots"; }

struct Shot {
    const char* file;
    bool bass;
    float zoom;
    bool detached;
    std::vector<const char*> clicks;  // tab buttons clicked one after another before the picture
    const char* lit_chip = nullptr;   // a target chip whose label must show lit in green, and one that must not
    const char* dark_chip = nullptr;
};

const std::vector<Shot>& shots() {
    static const std::vector<Shot> all = {
        {"polysynth_zoom1_docked", false, 1, false, {"AMP ENV", "DELAY"}},
        {"polysynth_zoom2_docked", false, 2, false, {"FILTER ENV", "CHR"}},
        {"polysynth_zoom1_docked_mod_env", false, 1, false, {"MOD ENV", "REV"}},
        {"polysynth_zoom1_docked_lfo1", false, 1, false, {"LFO 1"}},
        {"polysynth_zoom1_docked_lfo2", false, 1, false, {"LFO 2"}, "Cut", "Pit"},
        // The detached window opens at its first size, which shows the left of the editor.
        {"polysynth_zoom1_detached", false, 1, true, {}},
        {"polysynth_zoom2_detached", false, 2, true, {}},
        {"bass_synth_zoom1_docked", true, 1, false, {"AMP ENV"}},
        {"bass_synth_zoom2_docked", true, 2, false, {"FILTER ENV"}},
        {"bass_synth_zoom1_docked_mod_env", true, 1, false, {"MOD ENV"}, "Cut", "Pit"},
        {"bass_synth_zoom1_docked_lfo1", true, 1, false, {"LFO 1"}},
        {"bass_synth_zoom2_docked_lfo2", true, 2, false, {"LFO 2"}, "Cut", "Pit"},
        {"bass_synth_zoom1_detached", true, 1, true, {}},
        {"bass_synth_zoom2_detached", true, 2, true, {}},
    };
    return all;
}

struct Rgb {
    int r, g, b;
};
constexpr Rgb polysynth_accent{0xff, 0x64, 0xb4}, bass_accent{0x50, 0xc8, 0x78};

// The frame's pixels, top row first.
struct Picture {
    std::vector<unsigned char> rgba;
    Rgb at(int x, int y) const {
        const std::size_t i = (static_cast<std::size_t>(H - 1 - y) * W + static_cast<std::size_t>(x)) * 4;
        return {rgba[i], rgba[i + 1], rgba[i + 2]};
    }
};

bool near(Rgb a, Rgb b, int tolerance) {
    return std::abs(a.r - b.r) <= tolerance && std::abs(a.g - b.g) <= tolerance && std::abs(a.b - b.b) <= tolerance;
}

Picture read_frame() {
    Picture p;
    p.rgba.resize(static_cast<std::size_t>(W) * H * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadBuffer(GL_BACK);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, p.rgba.data());
    return p;
}

// Writes the rectangle [x0, x1) x [y0, y1) of the picture.
void write_png(const fs::path& file, const Picture& p, int x0, int y0, int x1, int y1) {
    x0 = std::clamp(x0, 0, W), x1 = std::clamp(x1, x0 + 1, W), y0 = std::clamp(y0, 0, H), y1 = std::clamp(y1, y0 + 1, H);
    const int w = x1 - x0, h = y1 - y0;
    std::vector<unsigned char> out(static_cast<std::size_t>(w) * h * 4);
    for (int y = 0; y < h; ++y)
        for (int x = 0; x < w; ++x) {
            const Rgb c = p.at(x0 + x, y0 + y);
            unsigned char* o = &out[(static_cast<std::size_t>(y) * w + x) * 4];
            o[0] = static_cast<unsigned char>(c.r), o[1] = static_cast<unsigned char>(c.g);
            o[2] = static_cast<unsigned char>(c.b), o[3] = 255;
        }
    ASSERT_TRUE(stbi_write_png(file.c_str(), w, h, 4, out.data(), w * 4)) << file;
}

// Pixels of the accent inside the widget's rectangle.
int accent_pixels(const Picture& p, const ui::WidgetRecord& w, Rgb accent) {
    int n = 0;
    for (int y = static_cast<int>(w.min.y); y < static_cast<int>(w.max.y); ++y)
        for (int x = static_cast<int>(w.min.x); x < static_cast<int>(w.max.x); ++x)
            n += x >= 0 && y >= 0 && x < W && y < H && near(p.at(x, y), accent, 10);
    return n;
}

// Pixels inside the widget's rectangle of a bright green, antialiased small text included.
int green_pixels(const Picture& p, const ui::WidgetRecord& w) {
    int n = 0;
    for (int y = static_cast<int>(w.min.y); y < static_cast<int>(w.max.y); ++y)
        for (int x = static_cast<int>(w.min.x); x < static_cast<int>(w.max.x); ++x) {
            if (x < 0 || y < 0 || x >= W || y >= H) continue;
            const Rgb c = p.at(x, y);
            n += c.g >= 0x80 && c.g > c.r + 60 && c.g > c.b + 40;
        }
    return n;
}

void draw_every_shot() {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    shell::prepare_window_attributes(shell::RendererKind::OpenGl);
    SDL_Window* window = SDL_CreateWindow("shots", 0, 0, W, H, shell::window_flags(shell::RendererKind::OpenGl));
    ASSERT_NE(window, nullptr) << SDL_GetError();
    {
        ui::UiShared shared;
        ui::WindowContext context(shared);
        ImGui::SetCurrentContext(context.imgui());
        auto renderer = shell::make_opengl_renderer(window, false);
        ASSERT_TRUE(renderer) << renderer.error();
        fs::create_directories(shots_dir());
        devices::test::RecordingChannel ch;
        const auto poly = polysynth_descriptor_list();
        const auto bass = bass_descriptor_list();
        for (const Shot& shot : shots()) {
            SCOPED_TRACE(shot.file);
            std::map<std::uint32_t, float> overrides;
            bool detached = shot.detached;
            float zoom = shot.zoom;
            const Uuid track_id = Uuid::new_v4();  // a window of its own for each picture
            const std::string uri = shot.bass ? "builtin://bass-synth" : "builtin://polysynth";
            const auto body = [&] {
                InstrumentPanelArgs args{overrides, shot.bass ? bass : poly, ch.tx, 0, uri, detached, zoom, {}};
                if (!shot.detached) {
                    ImGui::SetCursorScreenPos(ImVec2(8, 8));
                    (void)instrument_panel(args);
                    return;
                }
                app::DetachedEditor editor{track_id, shot.bass ? "Bass" : "Poly", uri, &detached, &zoom};
                app::show_detached_editors({editor}, nullptr, [&](const app::DetachedEditor&) {
                    (void)instrument_window_body(args);
                });
            };
            // Two frames to settle, then each click over three frames, then two frames more.
            const int frames = 4 + 3 * static_cast<int>(shot.clicks.size());
            ImVec2 pointer(-1000, -1000);
            std::optional<ImVec2> rect_min, rect_max;
            for (int f = 0; f < frames; ++f) {
                const int step = f - 2, click = step / 3, phase = step % 3;
                if (step >= 0 && click < static_cast<int>(shot.clicks.size())) {
                    if (phase == 0) {
                        const ui::WidgetRecord* w = context.widgets.find(shot.clicks[click]);
                        ASSERT_NE(w, nullptr) << shot.clicks[click];
                        pointer = w->center();
                    }
                } else {
                    pointer = ImVec2(-1000, -1000);
                }
                if (shared.fonts.rebuild_if_needed()) (*renderer)->reload_fonts();
                (*renderer)->new_frame();
                ImGui::GetIO().MousePos = pointer;
                ImGui::GetIO().MouseDown[0] = step >= 0 && phase == 1 && click < static_cast<int>(shot.clicks.size());
                ui::begin_frame(context, ImVec2(W, H), 1.0f / 60);
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(ImVec2(W, H));
                ImGui::Begin("shot", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoBringToFrontOnFocus);
                body();
                ImGui::End();
                for (ImGuiWindow* w : GImGui->Windows)
                    if (shot.detached && w->Active && !(w->Flags & ImGuiWindowFlags_ChildWindow) &&
                        std::string_view(w->Name).find("Detached Panel") != std::string_view::npos &&
                        std::string_view(w->Name).find(track_id.to_string()) != std::string_view::npos)
                        rect_min = w->Pos, rect_max = ImVec2(w->Pos.x + w->Size.x, w->Pos.y + w->Size.y);
                ImDrawData* draw = ui::end_frame();
                const ImVec4 clear = ui::to_vec4(ui::dark_visuals().window_fill);
                glViewport(0, 0, W, H);
                glClearColor(clear.x, clear.y, clear.z, 1.0f);
                glClear(GL_COLOR_BUFFER_BIT);
                ImGui_ImplOpenGL3_RenderDrawData(draw);
                context.input.begin_frame();
            }
            const Picture picture = read_frame();
            if (shot.detached) {
                ASSERT_TRUE(rect_min) << "the detached window was not drawn";
                write_png(shots_dir() / (std::string(shot.file) + ".png"), picture, static_cast<int>(rect_min->x),
                          static_cast<int>(rect_min->y), static_cast<int>(rect_max->x), static_cast<int>(rect_max->y));
            } else {
                write_png(shots_dir() / (std::string(shot.file) + ".png"), picture, 0, 0, W,
                          static_cast<int>(320 * shot.zoom));
            }
            // The header's title in the instrument's accent.
            const std::string title = shot.bass ? ui::icons::text(ui::icons::guitar) + " Bass Synth" : std::string("PolySynth");
            const ui::WidgetRecord* t = context.widgets.find(title);
            ASSERT_NE(t, nullptr) << title;
            EXPECT_GE(accent_pixels(picture, *t, shot.bass ? bass_accent : polysynth_accent), 8) << title;
            if (shot.lit_chip) {
                const ui::WidgetRecord* lit = context.widgets.find(shot.lit_chip);
                const ui::WidgetRecord* dark = context.widgets.find(shot.dark_chip);
                ASSERT_TRUE(lit && dark);
                EXPECT_GE(green_pixels(picture, *lit), 4) << shot.lit_chip;
                EXPECT_EQ(green_pixels(picture, *dark), 0) << shot.dark_chip;
            }
            SDL_GL_SwapWindow(window);
        }
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
}

bool have(const char* program) { return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0; }

TEST(SubtractiveFrameScreenshots, BothEditorsAtTwoZoomsDockedAndDetachedWithTheirAccentsAndALitChip) {
    if (std::getenv("PLIX_SYNTH_EDITOR_SHOTS_CHILD")) {
        draw_every_shot();
        return;
    }
    if (!have("Xvfb")) GTEST_SKIP() << "Xvfb missing (tools/install-deps.sh)";
    const auto run = plix::test::rerun_on_display(
        "PLIX_SYNTH_EDITOR_SHOTS_CHILD", "--size " + std::to_string(W) + "x" + std::to_string(H),
                                                  "SubtractiveFrameScreenshots.*");
    const int rc = run.rc;
    const std::string& text = run.output;
    if (rc != 0 && text.find("Xvfb did not start") != std::string::npos) GTEST_SKIP() << text;
    ASSERT_EQ(rc, 0) << text;
    for (const Shot& shot : shots()) {
        const fs::path png = shots_dir() / (std::string(shot.file) + ".png");
        ASSERT_TRUE(fs::exists(png)) << png;
        EXPECT_GT(fs::file_size(png), 1000u) << png;
    }
}

}  // namespace
}  // namespace plix::synth_panels::test
