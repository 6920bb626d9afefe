// A picture of a drawer's worth of modulator cards drawn by the OpenGL renderer on a virtual
// display: one card of each kind whose section exists, an LFO with seven routings, a bypassed
// and a collapsed card. From the pixels: each jack glows in its kind's colour, the bypassed one is
// out. Written as a PNG beside this test program ("modulator-card-shots"); skipped without Xvfb.

#include "../support/display_rerun.hpp"

#include "shell/renderer.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "devices/modulators/card.hpp"
#include "ui/painting.hpp"
#include "ui/style.hpp"
#include "ui/widgets.hpp"
#include "commands/engine_command.hpp"
#include "rt/channel.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui_impl_opengl3.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <cstdlib>
#include <filesystem>
#include <string>
#include <vector>

namespace plix::devices::modulators::test {
namespace {

namespace fs = std::filesystem;
using Kind = model::ModSourceKind;

// The link resolves to the running test binary, so the folder does not depend on the working
// directory.
fs::path shots_dir() { return fs::read_symlink("/proc/self/exe").parent_path() / "modulator-card-shots"; }

// OpenGL counts rows from the bottom, so y is turned over: y 14 in a window 600 high reads row
// 585. Alpha is set to 255 because the result is compared with opaque colours.
ImU32 pixel(int x, int y, int window_h) {
    unsigned char p[4];
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, window_h - y - 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return IM_COL32(p[0], p[1], p[2], 255);
}

// Needs the finished picture in the current read buffer. Alpha is overwritten so that blending
// leaves no see-through spots in the PNG, and the rows are flipped on writing because OpenGL
// delivers the bottom one first.
void write_png(const fs::path& file, int w, int h) {
    std::vector<unsigned char> rgba(static_cast<std::size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    stbi_flip_vertically_on_write(1);
    ASSERT_TRUE(stbi_write_png(file.c_str(), w, h, 4, rgba.data(), w * 4)) << file;
}

model::LiveModulator card_of(Kind kind, std::string name) {
    model::LiveModulator m;
    // Each card needs its own id, since the collapsed state is set by id.
    m.id = Uuid::new_v4();
    m.source_kind = kind;
    m.name = std::move(name);
    return m;
}

void draw() {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // SDL applies OpenGL attributes when a window is created, so this has to come before
    // SDL_CreateWindow.
    shell::prepare_window_attributes(shell::RendererKind::OpenGl);
    const int W = 2000, H = 600;
    SDL_Window* window = SDL_CreateWindow("modulator cards", 0, 0, W, H, shell::window_flags(shell::RendererKind::OpenGl));
    ASSERT_NE(window, nullptr) << SDL_GetError();
    std::vector<model::LiveModulator> rack = {card_of(Kind::Adsr, "ADSR"),     card_of(Kind::Random, "Random"),
                                              card_of(Kind::Macro, "Macro"),   card_of(Kind::Script, "Script"),
                                              card_of(Kind::Markov, "Markov"), card_of(Kind::Sidechain, "Sidechain Analyzer"),
                                              card_of(Kind::Lfo, "LFO"),       card_of(Kind::Marbles, "Marbles")};
    // These indices follow the order of the list above: 6 is the LFO, 7 is Marbles, and 4,
    // collapsed in the first frame, is Markov.
    rack[6].routings.resize(7);
    rack[7].enabled = false;
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    RoutingSection routing;
    routing.header = [](model::LiveModulator& m) { ui::label_sized(fmt::format("{} routings", m.routings.size()), 10); };
    routing.columns = [](model::LiveModulator&, std::optional<std::size_t>&) {};
    std::vector<ImVec2> at(rack.size());
    {
        // The inner block ends before the window is destroyed, so the renderer goes first, then
        // the context, then the shared state, all while the window still exists.
        ui::UiShared shared;
        ui::WindowContext context(shared);
        ImGui::SetCurrentContext(context.imgui());
        auto renderer = shell::make_opengl_renderer(window, false);
        ASSERT_TRUE(renderer) << renderer.error();
        for (int f = 0; f < 6; ++f) {
            // A rebuilt font atlas has to reach the renderer before its frame starts, or text
            // would be drawn with the old texture.
            if (shared.fonts.rebuild_if_needed()) (*renderer)->reload_fonts();
            (*renderer)->new_frame();
            ui::begin_frame(context, ImVec2(W, H), 1.0f / 60);
            if (f == 0) set_card_collapsed(rack[4].id, true);
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(W, H));
            ImGui::Begin("drawer", nullptr, ImGuiWindowFlags_NoDecoration);
            ui::set_panel_zoom(1.0f);
            std::optional<Uuid> removal;
            for (std::size_t i = 0; i < rack.size(); ++i) {
                // Two rows of cards.
                if (i == 4) ImGui::SetCursorScreenPos(ImVec2(8, 290));
                else if (i > 0) ImGui::SameLine(0, 6);
                // Taken before the card is drawn, because drawing moves the cursor on. The values
                // of the last frame are the ones used for the pixel checks.
                at[i] = ImGui::GetCursorScreenPos();
                modulator_rack_panel({rack[i], {0, 1}, i, tx, {}, removal, &routing, {}});
            }
            ImGui::End();
            ImDrawData* data = ui::end_frame();
            const ImVec4 clear = ui::to_vec4(ui::dark_visuals().window_fill);
            glViewport(0, 0, W, H);
            glClearColor(clear.x, clear.y, clear.z, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(data);
            context.input.begin_frame();
        }
        // The buffers are never swapped, so the last frame is still in the back buffer and must be
        // read from there.
        glReadBuffer(GL_BACK);
        fs::create_directories(shots_dir());
        write_png(shots_dir() / "modulator_cards.png", W, H);
        for (std::size_t i = 0; i < rack.size(); ++i) {
            // The offset points into the jack, counted from the card's corner. The fifth card,
            // placed at (8, 290), is sampled at x 29 and y 304, the fraction being cut.
            const ImU32 jack = pixel(static_cast<int>(at[i].x + 21.75f), static_cast<int>(at[i].y + 14), H);
            // The comparison is exact, so the sampled point must lie in an evenly filled part of
            // the jack. A bypassed card expects the grey whatever its kind.
            const ImU32 want = rack[i].enabled ? kind_colour(rack[i].source_kind) : ui::rgb(0x3C, 0x3C, 0x3C);
            EXPECT_EQ(jack, want) << rack[i].name;
        }
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
}

// The shell's own lookup is used, with its output discarded; only the exit status counts.
bool have(const char* program) { return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0; }

TEST(ModulatorCardShot, EachJackGlowsInItsKindsColourTheBypassedOneIsOut) {
    // The test runs twice. The outer run starts this program again on a virtual display with the
    // variable set, and that inner run takes this branch and draws. The branch must come first, or
    // the inner run would start another one.
    if (std::getenv("PLIX_CARD_SHOT_CHILD")) {
        draw();
        return;
    }
    if (!have("Xvfb")) GTEST_SKIP() << "Xvfb missing (tools/install-deps.sh)";
    const auto run = plix::test::rerun_on_display("PLIX_CARD_SHOT_CHILD", "--size 2000x600", "ModulatorCardShot.*");
    // A display that fails to start is a lack of the machine and skips the test. Any other
    // non-zero result, such as a wrong jack colour in the inner run, fails below with its output.
    if (run.rc != 0 && run.output.find("Xvfb did not start") != std::string::npos) GTEST_SKIP() << run.output;
    ASSERT_EQ(run.rc, 0) << run.output;
    EXPECT_TRUE(fs::exists(shots_dir() / "modulator_cards.png"));
}

}  // namespace
}  // namespace plix::devices::modulators::test
