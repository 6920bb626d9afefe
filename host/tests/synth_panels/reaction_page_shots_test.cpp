// Pictures of the chemistry synthesizer's reaction page as the workstation's OpenGL renderer
// draws it: each modulation page, and the reactor at two moments. Written beside the test
// program, for people to look at; the test checks that the cards and the atoms are there.

#include "../param_controls/commands_fixture.hpp"

#include "shell/renderer.hpp"
#include "synth_panels/instrument_dispatch.hpp"
#include "synth_panels/reaction_recipe.hpp"
#include "synth_panels/reactor.hpp"
#include "ui/app_memory.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/style.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui_impl_opengl3.h>
#include <stb/stb_image_write.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

namespace plix::synth_panels::alchemy::test {
namespace {

namespace fs = std::filesystem;
using devices::test::RecordingChannel;

// The link names the running program, so the child that draws and the parent that checks arrive at
// the same folder whatever their working directory.
fs::path dir() { return fs::read_symlink("/proc/self/exe").parent_path() / "reaction-page-shots"; }

struct Shot {
    std::string file;
    int page;     // the modulation card's page
    double time;  // the animation clock
};

// Used on both sides: the child draws these shots and the parent looks for their files. The first
// and last differ in the clock alone, which the comparison at the end of the test relies on.
std::vector<Shot> list() {
    return {{"reaction_lfo_t1", 0, 1.0}, {"reaction_random", 1, 1.0}, {"reaction_grains", 2, 1.0},
            {"reaction_matrix", 3, 1.0}, {"reaction_lfo_t4", 0, 4.5}};
}

struct Picture {
    int w = 0, h = 0;
    std::vector<unsigned char> rgba;
    // Each of red, green and blue may be off by up to `tolerance`; alpha is not looked at. With
    // tolerance 2, a channel of 100 accepts 98 to 102.
    std::size_t count_near(Rgb c, int tolerance) const {
        std::size_t n = 0;
        for (std::size_t i = 0; i + 3 < rgba.size(); i += 4)
            if (std::abs(rgba[i] - c.r) <= tolerance && std::abs(rgba[i + 1] - c.g) <= tolerance &&
                std::abs(rgba[i + 2] - c.b) <= tolerance)
                ++n;
        return n;
    }
};

// Reads the top `h` rows of the window. OpenGL counts rows from the bottom, hence the start at
// `window_h - h` and the flip afterwards: for a height of 420, picture row 0 is row 419 as read.
Picture read_back(int w, int h, int window_h) {
    Picture p{w, h, std::vector<unsigned char>(static_cast<std::size_t>(w) * h * 4)};
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, window_h - h, w, h, GL_RGBA, GL_UNSIGNED_BYTE, p.rgba.data());
    // Blending can leave alpha below 255 in the framebuffer, which would make the PNG partly
    // transparent, so each pixel is set opaque.
    for (std::size_t i = 3; i < p.rgba.size(); i += 4) p.rgba[i] = 255;
    std::vector<unsigned char> flipped(p.rgba.size());
    const std::size_t row = static_cast<std::size_t>(w) * 4;
    for (int y = 0; y < h; ++y)
        std::copy_n(p.rgba.begin() + static_cast<std::ptrdiff_t>((h - 1 - y) * row), row,
                    flipped.begin() + static_cast<std::ptrdiff_t>(y * row));
    p.rgba = std::move(flipped);
    return p;
}

// Runs in the child process, under the virtual display. Its assertions fail the child's test, and
// the parent learns of it through the exit code.
void draw_all() {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // SDL takes OpenGL attributes into account when the window is created, so they have to be set
    // before that call.
    shell::prepare_window_attributes(shell::RendererKind::OpenGl);
    const int W = 1600, H = 420;
    SDL_Window* window = SDL_CreateWindow("shots", 0, 0, W, H, shell::window_flags(shell::RendererKind::OpenGl));
    ASSERT_NE(window, nullptr) << SDL_GetError();
    {
        // The inner scope lets the renderer and then the UI context go while the window still
        // exists; only afterwards are the window and SDL itself closed.
        ui::UiShared shared;
        ui::WindowContext context(shared);
        ImGui::SetCurrentContext(context.imgui());
        auto renderer = shell::make_opengl_renderer(window, false);
        ASSERT_TRUE(renderer) << renderer.error();
        fs::create_directories(dir());
        for (const Shot& shot : list()) {
            RecordingChannel ch;
            // Carbon, two nitrogens and iron, a little grain density and one matrix route.
            std::map<std::uint32_t, float> overrides{{8176, 1},  {4096, 6}, {4097, 7}, {4353, 2}, {4098, 26},
                                                     {3, 2.0f},  {4, 0.7f}, {22, 0.6f}, {31, 0.5f}, {1000, 12},
                                                     {1001, 0.4f}, {8192, 1}, {8192 + 16, 8}};
            std::vector<devices::InstrumentParamDescriptor> descriptors;
            for (std::uint32_t id = 0; id < 38; ++id) descriptors.push_back({id, 0, 2, id == 10 ? 1.0 : 0.0});
            bool detached = false;
            float zoom = 1.0f;
            // An ImGui layout can depend on sizes measured in the frame before, so several frames
            // are drawn and only the last is read back.
            for (int f = 0; f < 6; ++f) {
                if (shared.fonts.rebuild_if_needed()) (*renderer)->reload_fonts();
                (*renderer)->new_frame();
                // Far outside the window, so that no control is drawn as hovered.
                ImGui::GetIO().MousePos = ImVec2(-1000, -1000);
                // The clock is set to the same time in every frame, so the picture shows the
                // shot's moment however many frames were drawn or however long they took.
                context.input.time = shot.time;
                ui::begin_frame(context, ImVec2(W, H), 1.0f / 60);
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(ImVec2(W, H));
                ImGui::Begin("shot", nullptr, ImGuiWindowFlags_NoDecoration);
                // The page is chosen through the remembered UI state instead of a click, so it has
                // to be stored before the panel is drawn.
                ui::memory().insert_persisted(ui::memory_id("alchemy_solaris_page#" + Uuid::nil().to_string()),
                                              static_cast<unsigned>(shot.page));
                ImGui::SetCursorScreenPos(ImVec2(8, 8));
                synth_panels::InstrumentPanelArgs args{overrides, descriptors, ch.tx, 0, "builtin://alchemy", detached, zoom, {}};
                synth_panels::instrument_panel(args);
                ImGui::End();
                ImDrawData* draw = ui::end_frame();
                const ImVec4 clear = ui::to_vec4(ui::dark_visuals().window_fill);
                glViewport(0, 0, W, H);
                glClearColor(clear.x, clear.y, clear.z, 1.0f);
                glClear(GL_COLOR_BUFFER_BIT);
                ImGui_ImplOpenGL3_RenderDrawData(draw);
                context.input.begin_frame();
            }
            // The loop does not swap buffers, so the last frame is still in the back buffer.
            glReadBuffer(GL_BACK);
            const Picture picture = read_back(W, H, H);
            const fs::path png = dir() / (shot.file + ".png");
            ASSERT_TRUE(stbi_write_png(png.c_str(), picture.w, picture.h, 4, picture.rgba.data(), picture.w * 4)) << png;
            // The selected tiles' and the atoms' highlight colours.
            EXPECT_GT(picture.count_near(element_colours(6).highlight, 2), 30u) << shot.file;
            // Elements 6 and 26 are the ones put in at ids 4096 and 4098 above, so their highlight
            // colours appear only if the panel really drew that recipe.
            EXPECT_GT(picture.count_near(element_colours(26).highlight, 2), 5u) << shot.file;
        }
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
}

// The shell's `command -v` returns zero only if it finds the program; its output is thrown away.
bool have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// The program runs this test twice. The parent starts itself again under Xvfb with the environment
// variable set, and the child sees it, draws and returns. Without that branch the child would
// start another child in turn.
TEST(ReactionPageScreenshots, EachModulationPageAndTheReactorAtTwoMoments) {
    if (std::getenv("PLIX_REACTION_SHOTS_CHILD")) {
        draw_all();
        return;
    }
    if (!have("Xvfb")) GTEST_SKIP() << "Xvfb missing (tools/install-deps.sh)";
    // `mkdtemp` writes the chosen name into its argument, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/plix-reaction-shots-XXXXXX";
    const fs::path home = mkdtemp(tmpl);
    const fs::path tools = fs::path(PLIX_TEST_DATA_DIR) / ".." / ".." / ".." / "tools";
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    // Dropping WAYLAND_DISPLAY keeps SDL on the virtual X display, and the temporary home keeps
    // the user's own settings out of the pictures. The screen size equals the window in
    // `draw_all`. After 170 seconds the run is ended, and killed 5 seconds later if it still
    // hangs.
    const std::string cmd =
        "env -u WAYLAND_DISPLAY PLIX_REACTION_SHOTS_CHILD=1 ASAN_OPTIONS=detect_leaks=0 XDG_CONFIG_HOME='" +
        home.string() + "' HOME='" + home.string() + "' timeout -k 5 170 '" +
        (tools / "run-in-xvfb.sh").lexically_normal().string() + "' --size 1600x420 -- '" + self +
        "' --gtest_filter=ReactionPageScreenshots.* >'" + (home / "log.txt").string() + "' 2>&1";
    const int rc = std::system(cmd.c_str());
    // The log lies in the temporary home, so it is read before that folder is removed; its text
    // explains a skip or a failure below.
    std::ifstream log(home / "log.txt");
    const std::string text{std::istreambuf_iterator<char>(log), {}};
    fs::remove_all(home);
    // A display that cannot start says nothing about the page, so it skips the test; any other
    // non-zero result fails it.
    if (rc != 0 && text.find("Xvfb did not start") != std::string::npos) GTEST_SKIP() << text;
    ASSERT_EQ(rc, 0) << text;
    for (const auto& shot : list()) {
        const fs::path png = dir() / (shot.file + ".png");
        ASSERT_TRUE(fs::exists(png)) << png;
        EXPECT_GT(fs::file_size(png), 1000u) << png;
    }
    // The reactor moves: the two moments differ.
    std::ifstream a(dir() / "reaction_lfo_t1.png", std::ios::binary), b(dir() / "reaction_lfo_t4.png", std::ios::binary);
    const std::string pa{std::istreambuf_iterator<char>(a), {}}, pb{std::istreambuf_iterator<char>(b), {}};
    EXPECT_NE(pa, pb);
}

}  // namespace
}  // namespace plix::synth_panels::alchemy::test
