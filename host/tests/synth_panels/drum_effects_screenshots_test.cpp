// Pictures of the drum synthesizer editor's FX page, one per effect, drawn by the OpenGL renderer
// on a virtual display and written as PNGs beside this test program ("drum-effects-shots"). The
// pixels are read back: each effect's display is there with its dark background and a green
// picture on it. Without Xvfb the test is skipped; it runs itself again on a private display.

#include "../param_controls/commands_fixture.hpp"
#include "../support/display_rerun.hpp"

#include "shell/renderer.hpp"
#include "synth_panels/drum_host.hpp"
#include "synth_panels/instrument_dispatch.hpp"
#include "synths/zirka/zirka_synth.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/style.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui_impl_opengl3.h>
#include <imgui_internal.h>

#include <stb/stb_image_write.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace plix::synth_panels::test {
namespace {

namespace fs = std::filesystem;

// A single test runs in two roles, told apart by an environment variable. The outer run looks for
// Xvfb, starts the program again on a virtual screen and then checks the sizes of the PNGs; the
// inner run does the drawing and the pixel checks. Both find the files through the path of the
// executable, and both walk the same list of names, whose positions double as tab numbers. For
// each tab the inner run draws several frames of the panel, notes where the display lies, reads
// the back buffer, writes the PNG and counts dark and green pixels inside that rectangle.
constexpr int W = 1400, H = 420;
// The position of a name is the tab number written to the editor state, so the order has to follow
// the panel's tabs: a swapped pair would save pictures under each other's names.
constexpr const char* shot_names[] = {"fx_dist",   "fx_freq_shift", "fx_ring",  "fx_delay", "fx_reverb",
                                      "fx_phaser", "fx_chorus",     "fx_eq",    "fx_width"};

// On Linux this link names the running executable, so the folder does not depend on the working
// directory.
fs::path shots_dir() { return fs::read_symlink("/proc/self/exe").parent_path() / "drum-effects-shots"; }

// Values that give every display something to show: drive and crush, a shift, a carrier, echoes,
// reflections, a swept notch, spread voices, boosts and cuts, a wide image.
std::map<std::uint32_t, float> values_for_pictures() {
    // The keys carry no channel offset, which makes them parameters of channel 0. The equalizer
    // gets 6 and 4 with -5 between them, so its curve runs on both sides of the zero line.
    return {{150, 60},  {151, 40},   {178, 2},   {308, 1},    {161, 220}, {162, 0.8f}, {163, 660},
            {164, 0.7f}, {152, 0.8f}, {153, 320}, {154, 0.6f}, {155, 0.9f}, {156, 60},  {157, 40},
            {158, 20},  {172, 0.7f}, {173, 0.8f}, {175, 0.8f}, {176, 0.8f}, {177, 0.6f}, {167, 6},
            {168, -5},  {169, 2500}, {170, 4},   {165, 0.7f}};
}

// The synthesizer's own list: the values the map does not hold show the engine's.
std::vector<devices::InstrumentParamDescriptor> zirka_descriptors() {
    // The synthesizer lives just long enough to be asked for its parameters; index, range and
    // default are copied out before it goes.
    synths::zirka::DrumRng rng(7);
    const synths::zirka::ZirkaSynth synth(48000.0f, rng);
    std::vector<devices::InstrumentParamDescriptor> out;
    for (const auto& p : synth.parameters()) out.push_back({p.index, p.min, p.max, p.default_value});
    return out;
}

struct Picture {
    std::vector<unsigned char> rgba;  // bottom row first, as read back
    ImU32 at(int x, int y) const {
        // OpenGL hands rows over from the bottom, while callers count from the top. For y = 0 the
        // row is 419, which starts at byte 419 * 1400 * 4 = 2346400. Nothing is range-checked
        // here; count() does the clipping.
        const std::size_t i = (static_cast<std::size_t>(H - 1 - y) * W + static_cast<std::size_t>(x)) * 4;
        return IM_COL32(rgba[i], rgba[i + 1], rgba[i + 2], 255);
    }
    // Counts the pixels for which the test holds. Corners are cut to whole pixels, the right and
    // bottom edges are left out, and the rectangle is clipped to the picture, so an empty one
    // gives 0.
    template <class Test>
    int count(ImVec2 mn, ImVec2 mx, Test test) const {
        int n = 0;
        for (int y = std::max(0, static_cast<int>(mn.y)); y < std::min(H, static_cast<int>(mx.y)); ++y)
            for (int x = std::max(0, static_cast<int>(mn.x)); x < std::min(W, static_cast<int>(mx.x)); ++x) {
                const ImU32 p = at(x, y);
                n += test(static_cast<int>((p >> IM_COL32_R_SHIFT) & 0xFF), static_cast<int>((p >> IM_COL32_G_SHIFT) & 0xFF),
                          static_cast<int>((p >> IM_COL32_B_SHIFT) & 0xFF));
            }
        return n;
    }
};

void draw_shots() {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // SDL applies OpenGL attributes to windows created afterwards, so this has to come before
    // SDL_CreateWindow.
    shell::prepare_window_attributes(shell::RendererKind::OpenGl);
    SDL_Window* window = SDL_CreateWindow("drum fx shots", 0, 0, W, H, shell::window_flags(shell::RendererKind::OpenGl));
    ASSERT_NE(window, nullptr) << SDL_GetError();
    {
        // Locals go in reverse order: the renderer first, then the context, then the shared state
        // the context was built on, all while the window still exists.
        ui::UiShared shared;
        ui::WindowContext context(shared);
        ImGui::SetCurrentContext(context.imgui());
        auto renderer = shell::make_opengl_renderer(window, false);
        ASSERT_TRUE(renderer) << renderer.error();
        fs::create_directories(shots_dir());
        for (std::uint64_t tab = 0; tab < std::size(shot_names); ++tab) {
            SCOPED_TRACE(shot_names[tab]);
            devices::test::RecordingChannel ch;
            std::map<std::uint32_t, float> overrides = values_for_pictures();
            std::vector<devices::InstrumentParamDescriptor> descriptors = zirka_descriptors();
            std::vector<project::ClipState> clips(1, project::ClipState{model::Clip::make_default(), nullptr});
            std::vector<model::MacroAssignment> macros;
            std::optional<zirkan::Pattern> pending = zirkan::Pattern::make_default();
            bool detached = false;
            float zoom = 1.0f;
            const std::uint64_t track = tab + 1;
            const Uuid track_id = Uuid::new_v4();  // a state of its own for each picture
            ImVec2 display_min, display_max;
            // One frame is not enough: the page and tab can be set only once the lookup finds a
            // state for this new track id, and the panel then needs a frame to draw them. The last
            // of the six frames is the one read back.
            for (int f = 0; f < 6; ++f) {
                // A rebuilt font atlas has to reach the renderer before the frame that draws with
                // its glyphs begins.
                if (shared.fonts.rebuild_if_needed()) (*renderer)->reload_fonts();
                (*renderer)->new_frame();
                // With the pointer far outside the window, no hover highlight gets into the
                // picture.
                ImGui::GetIO().MousePos = ImVec2(-1000, -1000);
                ui::begin_frame(context, ImVec2(W, H), 1.0f / 60);
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(ImVec2(W, H));
                ImGui::Begin("shot", nullptr, ImGuiWindowFlags_NoDecoration);
                ImGui::SetCursorScreenPos(ImVec2(8, 8));
                if (auto* st = zirka_editor_state(track_id)) {
                    st->page = 1;
                    st->fx_tab = tab;
                }
                const std::string uri = "builtin://zirka";
                InstrumentPanelArgs args{overrides, descriptors, ch.tx, track, uri, detached, zoom, {}};
                args.track_id = track_id;
                ZirkaHostInputs in{&clips, 0, &macros, &pending};
                args.drum_host = &in;
                instrument_panel(args);
                ImGui::End();
                ImDrawData* draw = ui::end_frame();
                // If no frame records this widget, both corners stay at (0, 0) and the size checks
                // below fail.
                if (const auto* d = context.widgets.find("fx_display")) {
                    display_min = d->min;
                    display_max = d->max;
                }
                const ImVec4 clear = ui::to_vec4(ui::dark_visuals().window_fill);
                glViewport(0, 0, W, H);
                glClearColor(clear.x, clear.y, clear.z, 1.0f);
                glClear(GL_COLOR_BUFFER_BIT);
                ImGui_ImplOpenGL3_RenderDrawData(draw);
                context.input.begin_frame();
            }
            Picture pic;
            pic.rgba.resize(static_cast<std::size_t>(W) * H * 4);
            // Picture::at expects rows of exactly W * 4 bytes, with no padding between them.
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            // The back buffer is read before the swap at the end of the loop, since its contents
            // are undefined after a swap.
            glReadBuffer(GL_BACK);
            glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, pic.rgba.data());
            std::vector<unsigned char> out(pic.rgba.size());
            // PNG rows run from the top, so row 0 of the output takes row 419 of what was read.
            for (int y = 0; y < H; ++y)
                std::copy_n(&pic.rgba[static_cast<std::size_t>(H - 1 - y) * W * 4], W * 4, &out[static_cast<std::size_t>(y) * W * 4]);
            // The file is written before the checks, so a picture that fails them is still there
            // to look at.
            const fs::path png = shots_dir() / (std::string(shot_names[tab]) + ".png");
            ASSERT_TRUE(stbi_write_png(png.c_str(), W, H, 4, out.data(), W * 4)) << png;
            ASSERT_GT(display_max.x - display_min.x, 600) << "the display spans the panel";
            ASSERT_GT(display_max.y - display_min.y, 48);
            const float area = (display_max.x - display_min.x) * (display_max.y - display_min.y);
            const int dark = pic.count(display_min, display_max, [](int r, int g, int b) {
                // A tolerance of 2 per channel allows for rounding; red, for example, may be 8 to
                // 12.
                return std::abs(r - 0x0A) <= 2 && std::abs(g - 0x0B) <= 2 && std::abs(b - 0x0E) <= 2;
            });
            EXPECT_GT(dark, area * 0.4f) << "the display's background";
            // Green must be bright and also stand clear of red and blue, which keeps out greys and
            // white. The colour (76, 217, 100) passes: 217 is above 110, 126 and 140.
            const int green = pic.count(display_min, display_max,
                                        [](int r, int g, int b) { return g > 110 && g > r + 50 && g > b + 40; });
            EXPECT_GT(green, 150) << "the picture's green";
            // The upper limit catches a display flooded with green instead of holding a drawing.
            EXPECT_LT(green, area * 0.5f);
            SDL_GL_SwapWindow(window);
        }
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
}

bool have(const char* program) { return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0; }

TEST(DrumEffectsScreenshots, EveryEffectOfTheFxPage) {
    // The presence of the variable is what counts; its value is not looked at.
    if (std::getenv("PLIX_DRUM_EFFECTS_SHOTS_CHILD")) {
        draw_shots();
        return;
    }
    if (!have("Xvfb")) GTEST_SKIP() << "Xvfb missing (tools/install-deps.sh)";
    // The virtual screen gets the window's own size, 1400x420, so the whole window lies on it.
    const auto run = plix::test::rerun_on_display("PLIX_DRUM_EFFECTS_SHOTS_CHILD",
                                                  "--size " + std::to_string(W) + "x" + std::to_string(H),
                                                  "DrumEffectsScreenshots.*");
    // A display that would not start skips the test; any other non-zero exit is a failure. The
    // phrase must match the helper's message, or such a run would count as failed.
    if (run.rc != 0 && run.output.find("Xvfb did not start") != std::string::npos) GTEST_SKIP() << run.output;
    ASSERT_EQ(run.rc, 0) << run.output;
    // file_size throws for a missing file, so a picture that was never written fails the test too.
    for (const char* f : shot_names) EXPECT_GT(fs::file_size(shots_dir() / (std::string(f) + ".png")), 1000u) << f;
}

}  // namespace
}  // namespace plix::synth_panels::test
