// A picture of each effect panel at zoom 1 and 1.5, drawn by the OpenGL renderer on a virtual
// display with a window manager and written as a PNG into the build folder ("fx-panel-shots"
// beside this test program). The test reads back the pixels under the EQ's band handles and the
// filter's handle, which the widget log places. Without Xvfb the test is skipped; it runs itself
// again on a private virtual display.

#include "devices/fx/panels.hpp"
#include "../support/display_rerun.hpp"

#include "commands/engine_command.hpp"
#include "rt/channel.hpp"
#include "shell/renderer.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/painting.hpp"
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

namespace plix::devices::fx {
namespace {

namespace fs = std::filesystem;

// The panel is a plain function pointer, so an entry can be a function or a lambda without
// captures. The name becomes part of the picture's file name and must be unique, or one picture
// would overwrite another.
struct PanelShot {
    const char* name;
    const char* fx_type;
    std::vector<float> values;
    void (*panel)(FxPanelArgs&);
    std::optional<model::SequencedFxGridData> grid = std::nullopt;
};

// Three rows, the first with every other step on, the second muted, while the transport plays.
model::SequencedFxGridData three_rows() {
    model::SequencedFxGridData g;
    g.step_count = 16;
    g.step_length_beats = 0.25;
    for (const char* name : {"Delay", "Filter", "Reverb"}) {
        model::SequencedFxRowData r;
        r.row_kind = "audio";
        r.fx_type_str = name;
        r.grid.resize(16);
        // The Delay row turns on steps 0, 2, 4 up to 14, the others 0, 3, 6 up to 15. The pixel
        // check on the first row reads step 2, so that step has to stay active.
        for (std::size_t i = 0; i < 16; i += name[0] == 'D' ? 2 : 3) r.grid[i].active = true;
        g.rows.push_back(r);
    }
    g.rows[1].mute = true;
    return g;
}

void playing_sequenced(FxPanelArgs& a) {
    // The hooks are passed by address and are the same for each frame, so one static object serves
    // them all. The time is five steps of 0.25 beats, the step length set in three_rows.
    static const SequencedHooks hooks{true, 5 * 0.25, {}, {}, {}, {}};
    sequenced_fx_panel(a, &hooks);
}

const std::vector<PanelShot>& panel_shots() {
    // The child process draws from this list and the parent looks for files by it, so a new entry
    // is both drawn and checked. The multiband entry gives no values and leaves the panel to fill
    // in those of a new effect.
    static const std::vector<PanelShot> all = {
        {"eq", "EQ", {3, 120, 4, 0.7f, 1, 1000, -6, 1.5f, 0, 8000, 5, 0.8f, 2}, eq_panel},
        {"filter", "Filter", {800, 0.4f, 1, 1, 0, 1, 0, 0, 0, 0, 0}, filter_panel},
        {"compressor", "Compressor", {-24, 4, 5, 100, 6, 3, 1, 0, 1, 0, 0}, compressor_panel},
        {"gate", "Noise Gate", {-40, 6, 2, 50, 200, -60, 10, 3, 0, 1, 100, 20000, 0, 0, 0, 1}, gate_panel},
        {"limiter", "Limiter", {-6, 100, 3}, limiter_panel},
        {"multiband", "MultibandDynamics", {}, multiband_panel},
        {"delay_standard", "Delay", {375, 0.5f, 0.3f, 0, 8000, 0}, delay_panel},
        {"delay_bbd", "Delay", {375, 0.5f, 0.3f, 0, 4000, 1}, delay_panel},
        {"delay_pingpong", "Delay", {375, 0.5f, 0.3f, 0, 8000, 2}, delay_panel},
        {"delay_lcr", "Delay", {375, 0.5f, 0.3f, 0, 8000, 3}, delay_panel},
        {"reverb", "Reverb", {0.8f, 0.5f, 1, 0.3f, 20, 0}, [](FxPanelArgs& a) { reverb_panel(a); }},
        {"clouds_frozen", "Granular Clouds", {0.4f, 0.6f, 7, 0.7f, 0.3f, 1, 0.6f, 0.3f, 0.5f, 1}, clouds_panel},
        {"sequenced_playing", "Sequenced FX", {}, playing_sequenced, three_rows()},
    };
    return all;
}

// The folder is found from the running program's own path, not the working directory, so the
// parent and its rerun agree on it wherever they are started.
fs::path shots_dir() { return fs::read_symlink("/proc/self/exe").parent_path() / "fx-panel-shots"; }

// A monitored slot playing a 1 kHz tone: a peak at the tone's band over a falling floor, the post
// spectrum shaped a little by the EQ.
void fill_tone(mixbus::SpectrumTapTable& taps) {
    // This key stands for track 0, slot 0, which must match the target and slot index that
    // draw_every_panel passes, or the panels would find no spectrum.
    const mixbus::AnalyserKey key{0, 0, 0};
    taps.set_header(0, key);
    mixbus::Spectrum pre{}, post{};
    for (std::size_t i = 0; i < pre.size(); ++i) {
        const float d = static_cast<float>(i) - 47.0f;
        // At index 47 the floor is -70 - 9.4 = -79.4 dB and the bump adds 60, so the peak is -19.4
        // dB. The post spectrum is 6 dB lower there, at -25.4, with a wider dip that fades to
        // either side.
        pre[i] = -70.0f - 0.2f * static_cast<float>(i) + 60.0f * std::exp(-d * d / 4.0f);
        post[i] = pre[i] - 6.0f * std::exp(-d * d / 40.0f);
    }
    taps.publish(key, pre, false);
    taps.publish(key, post, true);
}

ImU32 pixel(int x, int y, int window_h) {
    unsigned char p[4];
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // OpenGL counts rows from the bottom and the widget log from the top: in a window 720 high, y
    // = 0 is row 719. The caller must have the context current and the read buffer chosen.
    glReadPixels(x, window_h - y - 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    // The framebuffer's alpha is replaced by 255 so that the result compares equal to an opaque
    // colour.
    return IM_COL32(p[0], p[1], p[2], 255);
}

void write_png(const fs::path& file, int w, int h) {
    std::vector<unsigned char> rgba(static_cast<std::size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // Alpha is every fourth byte, starting at index 3. Setting it to full keeps blending leftovers
    // in the framebuffer from making the picture transparent.
    for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    // The rows were read bottom first and PNG stores them top first, so the writer has to flip
    // them.
    stbi_flip_vertically_on_write(1);
    ASSERT_TRUE(stbi_write_png(file.c_str(), w, h, 4, rgba.data(), w * 4)) << file;
}

void draw_every_panel() {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // SDL applies OpenGL attributes when a window is created, so they must be set before it.
    shell::prepare_window_attributes(shell::RendererKind::OpenGl);
    const int W = 1280, H = 720;
    SDL_Window* window = SDL_CreateWindow("fx panels", 0, 0, W, H, shell::window_flags(shell::RendererKind::OpenGl));
    ASSERT_NE(window, nullptr) << SDL_GetError();
    {
        // This inner scope ends before the window is destroyed: the renderer goes first, then the
        // context, then the shared state, while the window and its OpenGL context still exist.
        ui::UiShared shared;
        ui::WindowContext context(shared);
        ImGui::SetCurrentContext(context.imgui());
        auto renderer = shell::make_opengl_renderer(window, false);
        ASSERT_TRUE(renderer) << renderer.error();
        fs::create_directories(shots_dir());
        mixbus::SpectrumTapTable taps;
        fill_tone(taps);
        auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
        for (float zoom : {1.0f, 1.5f}) {
            for (const PanelShot& shot : panel_shots()) {
                // A new slot for each shot and zoom keeps values a panel fills in from reaching
                // the next picture, while the four frames of one shot share it.
                model::FxSlotData slot;
                slot.fx_type = shot.fx_type;
                slot.values = shot.values;
                slot.sequenced_grid = shot.grid;
                const FxParamTarget target{FxParamTarget::Tag::Track, 0, 0, 0};
                // Only the last of the four frames is read back; the ones before let the layout
                // settle.
                for (int f = 0; f < 4; ++f) {
                    // Rebuilt fonts must reach the renderer before the new frame begins, as that
                    // frame's text is drawn from the new texture.
                    if (shared.fonts.rebuild_if_needed()) (*renderer)->reload_fonts();
                    (*renderer)->new_frame();
                    ui::begin_frame(context, ImVec2(W, H), 1.0f / 60);
                    ui::set_panel_zoom(zoom);
                    ImGui::SetNextWindowPos(ImVec2(0, 0));
                    ImGui::SetNextWindowSize(ImVec2(W, H));
                    ImGui::Begin("panel", nullptr, ImGuiWindowFlags_NoDecoration);
                    FxPanelArgs args{slot, tx, target, 0, &taps, SidechainSources{3, 1}, 48000.0f};
                    shot.panel(args);
                    ImGui::End();
                    ImDrawData* draw = ui::end_frame();
                    const ImVec4 clear = ui::to_vec4(ui::dark_visuals().window_fill);
                    glViewport(0, 0, W, H);
                    glClearColor(clear.x, clear.y, clear.z, 1.0f);
                    glClear(GL_COLOR_BUFFER_BIT);
                    ImGui_ImplOpenGL3_RenderDrawData(draw);
                    context.input.begin_frame();
                }
                // The loop never swaps buffers, so the finished frame is still in the back buffer,
                // and both the picture and the pixel checks read it there.
                glReadBuffer(GL_BACK);
                const std::string file = std::string(shot.name) + (zoom > 1 ? "_zoom15" : "_zoom1") + ".png";
                write_png(shots_dir() / file, W, H);
                const auto& log = context.widgets;
                if (std::string_view(shot.name) == "eq") {
                    for (std::size_t j = 0; j < 3; ++j) {
                        // These names follow from the shot's values: after the band count of 3
                        // come four numbers per band, the last being its type, here 1, 0 and 2 for
                        // low shelf, peak and high shelf.
                        static const char* names[] = {"Band 1 (Low Shelf)", "Band 2 (Peak)", "Band 3 (High Shelf)"};
                        const auto* w = log.find(names[j]);
                        ASSERT_NE(w, nullptr) << names[j];
                        const ImVec2 c = w->center();
                        // The log supplies the handle's position at either zoom, so no coordinates
                        // are fixed here. The comparison is exact, so the handle's centre must be
                        // painted opaque and nothing may cover it.
                        EXPECT_EQ(pixel(static_cast<int>(c.x), static_cast<int>(c.y), H), kEqBandColours[j])
                            << names[j] << " at zoom " << zoom;
                    }
                }
                if (std::string_view(shot.name) == "filter") {
                    const auto* w = log.find("filter_handle");
                    ASSERT_NE(w, nullptr);
                    const ImVec2 c = w->center();
                    EXPECT_EQ(pixel(static_cast<int>(c.x), static_cast<int>(c.y), H), filter_mode_colour(1))
                        << "the high-pass colour at zoom " << zoom;
                }
                if (std::string_view(shot.name) == "sequenced_playing") {
                    // An active cell of the first row shows the row's colour.
                    const auto* w = log.find("seq_cell_0_2");
                    ASSERT_NE(w, nullptr);
                    const ImVec2 c = w->center();
                    EXPECT_EQ(pixel(static_cast<int>(c.x), static_cast<int>(c.y), H), devices::sequenced_fx::row_colour("Delay"))
                        << "at zoom " << zoom;
                }
                // The channel is unbounded and no engine reads it, so commands sent while drawing
                // are dropped here after each shot.
                while (rx.try_recv()) {
                }
            }
        }
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
}

bool have(const char* program) { return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0; }

TEST(FxPanelShots, EachPanelIsDrawnIntoAPngAtBothZooms) {
    // The same test runs in two processes. The rerun has this variable set, so it draws and
    // returns; without this branch it would start another rerun instead of drawing.
    if (std::getenv("PLIX_FX_SHOTS_CHILD")) {
        draw_every_panel();
        return;
    }
    if (!have("Xvfb")) GTEST_SKIP() << "Xvfb missing (tools/install-deps.sh)";
    const auto run = plix::test::rerun_on_display("PLIX_FX_SHOTS_CHILD", "--size 1280x720", "FxPanelShots.*");
    const int rc = run.rc;
    const std::string& text = run.output;
    // A display that failed to start says nothing about the panels, so it skips the test. Any
    // other failure of the child, including its failed pixel checks, comes back as a nonzero code
    // and fails here with its output.
    if (rc != 0 && text.find("Xvfb did not start") != std::string::npos) GTEST_SKIP() << text;
    ASSERT_EQ(rc, 0) << text;
    // Thirteen shots at two zooms make 26 files. The suffixes must match those draw_every_panel
    // builds, and the size limit rejects empty or cut-off files.
    for (const PanelShot& shot : panel_shots())
        for (const char* z : {"_zoom1", "_zoom15"}) {
            const fs::path png = shots_dir() / (std::string(shot.name) + z + ".png");
            ASSERT_TRUE(fs::exists(png)) << png;
            EXPECT_GT(fs::file_size(png), 1000u) << png;
        }
}

}  // namespace
}  // namespace plix::devices::fx
