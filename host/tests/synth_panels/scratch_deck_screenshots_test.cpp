// The scratch deck's panel drawn by the OpenGL renderer on a virtual display, written as a PNG
// beside this test program ("scratch-deck-shots") to be looked at: the trim strip with the jog
// held up (the platter's accent red), slot 5 active (its label in the slot's colour) and a
// recorded gesture in preview (its plot in green). The pixels are read back for those colours.
// Without Xvfb the test is skipped; it runs itself again on a private virtual display.

#include "../param_controls/commands_fixture.hpp"
#include "../support/display_rerun.hpp"

#include "shell/renderer.hpp"
#include "synth_panels/scratch_deck_panel.hpp"
#include "synth_panels/scratch_recorder.hpp"
#include "ui/app_memory.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/style.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui_impl_opengl3.h>

#include <stb/stb_image_write.h>

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

namespace plix::synth_panels::test {
namespace {

namespace fs = std::filesystem;

// Eight frames of the deck's panel are rendered at this size, read back from OpenGL, saved as an
// image and searched for three colours. The single test has two roles, told apart by an
// environment variable: the outer run starts this program again on a display of the same size, and
// the inner run does the drawing. The outer run learns of the inner one's failures through its
// exit code and output, and then looks at the size of the image. The panel's state is planted in
// the first frame, because no pointer acts on it.
constexpr int W = 1320, H = 480;

// Taken from the running program's own path and not from the working directory, so the outer and
// the inner run arrive at the same place.
fs::path shots_dir() { return fs::read_symlink("/proc/self/exe").parent_path() / "scratch-deck-shots"; }

// ImU32 keeps red in its lowest byte, so shifting by 0, 8 and 16 bits follows the byte order of
// the pixels read back. Alpha is left out. With a tolerance of 12, a channel of 117 accepts 105 to
// 129.
int count_near(const std::vector<unsigned char>& rgba, ImU32 c, int tolerance) {
    int n = 0;
    for (std::size_t i = 0; i + 3 < rgba.size(); i += 4) {
        bool near = true;
        for (int k = 0; k < 3; ++k)
            near = near && std::abs(static_cast<int>(rgba[i + k]) - static_cast<int>((c >> (8 * k)) & 0xFF)) <= tolerance;
        n += near;
    }
    return n;
}

void draw_shot() {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // SDL applies OpenGL attributes when a window is created, so they have to be set before that.
    shell::prepare_window_attributes(shell::RendererKind::OpenGl);
    SDL_Window* window = SDL_CreateWindow("deck shots", 0, 0, W, H, shell::window_flags(shell::RendererKind::OpenGl));
    ASSERT_NE(window, nullptr) << SDL_GetError();
    // Declared outside the inner block, so the pixels are still there for the counts after the
    // window is gone.
    std::vector<unsigned char> rgba(static_cast<std::size_t>(W) * H * 4);
    {
        // The ui and the renderer live in this block and are gone before the window is destroyed;
        // the renderer works on that window.
        ui::UiShared shared;
        ui::WindowContext context(shared);
        ImGui::SetCurrentContext(context.imgui());
        auto renderer = shell::make_opengl_renderer(window, false);
        ASSERT_TRUE(renderer) << renderer.error();
        devices::test::RecordingChannel ch;
        const std::uint64_t track = 1;
        const Uuid track_id = Uuid::new_v4();
        // Parameter 9 is the active slot counted from zero, so 4 lights up slot 5.
        std::map<std::uint32_t, float> params{{9, 4.0f}, {1, 0.1f}, {2, 0.6f}};
        bool detached = false;
        float zoom = 1.0f;
        for (int f = 0; f < 8; ++f) {
            if (shared.fonts.rebuild_if_needed()) (*renderer)->reload_fonts();
            (*renderer)->new_frame();
            // Far outside the window, so no widget is drawn as hovered.
            ImGui::GetIO().MousePos = ImVec2(-1000, -1000);
            ui::begin_frame(context, ImVec2(W, H), 1.0f / 60);
            if (f == 0) {
                // Planted after the frame has begun and before the panel is drawn, so the first
                // drawing already sees it. The key carries the track's id, which therefore has to
                // be the id given to the context below.
                ui::memory().insert_temp(ui::memory_id(fmt::format("scratch_deck_jog#{}", track_id.to_string())), 0.6f);
                scratch_deck::recorder::ScratchRecorder r;
                r.points = {{0, -1}, {0.2f, 0.6f}, {0.45f, -0.3f}, {0.7f, 0.9f}, {1, -0.5f}};
                r.duration_sec = 1.2f;
                r.state = scratch_deck::recorder::RecorderState::Preview;
                scratch_deck::recorder::store_state(track_id, r);
            }
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(W, H));
            ImGui::Begin("shot", nullptr, ImGuiWindowFlags_NoDecoration);
            scratch_deck::DeckContext ctx{params, {}, ch.tx, track};
            ctx.track_id = track_id;
            scratch_deck::deck_panel(ctx, detached, zoom);
            ImGui::End();
            ImDrawData* draw = ui::end_frame();
            const ImVec4 clear = ui::to_vec4(ui::dark_visuals().window_fill);
            glViewport(0, 0, W, H);
            glClearColor(clear.x, clear.y, clear.z, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(draw);
            context.input.begin_frame();
            (void)ch.sent();
        }
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        // The pixels are read before the swap, since the back buffer's contents are undefined
        // after it.
        glReadBuffer(GL_BACK);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        std::vector<unsigned char> out(rgba.size());
        // OpenGL returns the bottom row first and a PNG starts at the top, so row 0 of the image
        // comes from row 479. The colour counts use the unturned pixels, as order does not matter
        // to them.
        for (int y = 0; y < H; ++y)
            std::copy_n(&rgba[static_cast<std::size_t>(H - 1 - y) * W * 4], W * 4, &out[static_cast<std::size_t>(y) * W * 4]);
        fs::create_directories(shots_dir());
        const fs::path png = shots_dir() / "deck_turntable.png";
        ASSERT_TRUE(stbi_write_png(png.c_str(), W, H, 4, out.data(), W * 4)) << png;
        SDL_GL_SwapWindow(window);
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
    // Slot 5's hue of 120 degrees: the label's ring and number.
    EXPECT_GT(count_near(rgba, IM_COL32(117, 246, 117, 255), 12), 20) << "the active slot's colour";
    // The tolerance is wider here: the green channel, for one, may lie between 19 and 99.
    EXPECT_GT(count_near(rgba, IM_COL32(255, 59, 48, 255), 40), 20) << "the platter's accent while the jog is off centre";
    EXPECT_GT(count_near(rgba, IM_COL32(76, 217, 100, 255), 10), 150) << "the gesture plot and the jog thumb";
}

// The lookup runs in the shell that std::system starts, with its output thrown away; exit code 0
// means the program was found.
bool have(const char* program) { return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0; }

TEST(ScratchDeckScreenshots, TurntableTrimStripAndRecorderPreview) {
    // This has to come first: the inner run would otherwise start yet another run of itself.
    if (std::getenv("PLIX_SCRATCH_DECK_SHOTS_CHILD")) {
        draw_shot();
        return;
    }
    if (!have("Xvfb")) GTEST_SKIP() << "Xvfb missing (tools/install-deps.sh)";
    const auto run = plix::test::rerun_on_display("PLIX_SCRATCH_DECK_SHOTS_CHILD",
                                                  "--size " + std::to_string(W) + "x" + std::to_string(H),
                                                  "ScratchDeckScreenshots.*");
    // A display that fails to start says nothing about the panel, so it skips the test; another
    // failure of the inner run fails it.
    if (run.rc != 0 && run.output.find("Xvfb did not start") != std::string::npos) GTEST_SKIP() << run.output;
    ASSERT_EQ(run.rc, 0) << run.output;
    EXPECT_GT(fs::file_size(shots_dir() / "deck_turntable.png"), 1000u);
}

}  // namespace
}  // namespace plix::synth_panels::test
