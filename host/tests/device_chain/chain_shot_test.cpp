// A picture of the device chain drawn by the OpenGL renderer on a virtual display: an instrument
// and three effect cards, the second bypassed. From the widget log and the pixels: the cards
// stand left to right in chain order, and the bypassed card's light is out while the others glow
// in their colours. Written as a PNG beside this test program ("device-chain-shots"). Without
// Xvfb the test is skipped; it runs itself again on a private virtual display.

#include "chain_fixture.hpp"

#include "device_chain/fx_chain_view.hpp"
#include "shell/renderer.hpp"
#include "ui/color.hpp"
#include "ui/style.hpp"

#include <fmt/format.h>

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui_impl_opengl3.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>

namespace plix::device_chain::test {
namespace {

namespace fs = std::filesystem;

fs::path shots_dir() { return fs::read_symlink("/proc/self/exe").parent_path() / "device-chain-shots"; }

ImU32 pixel(int x, int y, int window_h) {
    unsigned char p[4];
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, window_h - y - 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return IM_COL32(p[0], p[1], p[2], 255);
}

void write_png(const fs::path& file, int w, int h) {
    std::vector<unsigned char> rgba(static_cast<std::size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    stbi_flip_vertically_on_write(1);
    ASSERT_TRUE(stbi_write_png(file.c_str(), w, h, 4, rgba.data(), w * 4)) << file;
}

bool have(const char* program) { return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0; }

class DeviceChainShot : public DeviceChainTest {
protected:
    void draw() {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        shell::prepare_window_attributes(shell::RendererKind::OpenGl);
        const int W = 1600, H = 400;
        SDL_Window* window = SDL_CreateWindow("device chain", 0, 0, W, H, shell::window_flags(shell::RendererKind::OpenGl));
        ASSERT_NE(window, nullptr) << SDL_GetError();
        add_track("builtin://polysynth");
        auto& fx = app->tracks[0].data.fx_slots;
        fx = {slot("Delay"), slot("Chorus"), slot("Saturator")};
        fx[1].bypass = true;
        {
            ui::UiShared shared;
            ui::WindowContext context(shared);
            ImGui::SetCurrentContext(context.imgui());
            auto renderer = shell::make_opengl_renderer(window, false);
            ASSERT_TRUE(renderer) << renderer.error();
            for (int f = 0; f < 6; ++f) {
                if (shared.fonts.rebuild_if_needed()) (*renderer)->reload_fonts();
                (*renderer)->new_frame();
                ui::begin_frame(context, ImVec2(W, H), 1.0f / 60);
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(ImVec2(W, H));
                ImGui::Begin("bottom", nullptr, ImGuiWindowFlags_NoDecoration);
                device_chain_row(*app);
                ImGui::End();
                ImDrawData* data = ui::end_frame();
                const ImVec4 clear = ui::to_vec4(ui::dark_visuals().window_fill);
                glViewport(0, 0, W, H);
                glClearColor(clear.x, clear.y, clear.z, 1.0f);
                glClear(GL_COLOR_BUFFER_BIT);
                ImGui_ImplOpenGL3_RenderDrawData(data);
                context.input.begin_frame();
            }
            glReadBuffer(GL_BACK);
            fs::create_directories(shots_dir());
            write_png(shots_dir() / "instrument_and_three_effects.png", W, H);
            const auto& log = context.widgets;
            float last_x = -1;
            for (std::uint64_t i = 0; i < fx.size(); ++i) {
                const auto* card = log.find(fmt::format("fx_card_{}", i));
                ASSERT_NE(card, nullptr) << i;
                EXPECT_GT(card->min.x, last_x) << "cards left to right in chain order";
                last_x = card->min.x;
                // The status light: out on the bypassed card, the card's own colour on the others.
                const ImU32 light = pixel(static_cast<int>(card->min.x + 19.75f), static_cast<int>(card->min.y + 14), H);
                const ImU32 want = fx[i].bypass ? ui::rgb(0x3C, 0x3C, 0x3C) : fx_chain_view::card_colour(fx[i].fx_type);
                EXPECT_EQ(light, want) << "card " << i;
            }
            const auto* instrument = log.find("PolySynth");
            ASSERT_NE(instrument, nullptr) << "the instrument's title";
            EXPECT_LT(instrument->min.x, log.find("fx_card_0")->min.x);
        }
        SDL_DestroyWindow(window);
        SDL_Quit();
    }
};

TEST_F(DeviceChainShot, DeviceChainPictureShowsCardsInOrderAndTheBypassedOneDark) {
    if (std::getenv("PLIX_CHAIN_SHOT_CHILD")) {
        draw();
        return;
    }
    if (!have("Xvfb")) GTEST_SKIP() << "Xvfb missing (tools/install-deps.sh)";
    char tmpl[] = "/tmp/plix-chain-shot-XXXXXX";
    const fs::path home = mkdtemp(tmpl);
    const fs::path tools = fs::path(PLIX_TEST_DATA_DIR) / ".." / ".." / ".." / "tools";
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::string cmd = "env -u WAYLAND_DISPLAY PLIX_CHAIN_SHOT_CHILD=1 ASAN_OPTIONS=detect_leaks=0 XDG_CONFIG_HOME='" +
                            home.string() + "' HOME='" + home.string() + "' timeout -k 5 170 '" +
                            (tools / "run-in-xvfb.sh").lexically_normal().string() + "' --size 1600x400 -- '" + self +
                            "' --gtest_filter=DeviceChainShot.* >'" + (home / "log.txt").string() + "' 2>&1";
    const int rc = std::system(cmd.c_str());
    std::ifstream log(home / "log.txt");
    const std::string text{std::istreambuf_iterator<char>(log), {}};
    fs::remove_all(home);
    if (rc != 0 && text.find("Xvfb did not start") != std::string::npos) GTEST_SKIP() << text;
    ASSERT_EQ(rc, 0) << text;
    EXPECT_TRUE(fs::exists(shots_dir() / "instrument_and_three_effects.png"));
}

}  // namespace
}  // namespace plix::device_chain::test
