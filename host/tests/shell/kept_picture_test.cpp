// The OpenGL window redraws only what changed and keeps the rest of its last picture (in the back
// buffer where the swap leaves it as it was, else in a frame buffer of its own). After many frames
// drawn so, the window must show what one frame drawn whole shows: a part that was missed, drawn
// twice or left out of the copy stays on screen as a stale picture.

#include "../support/display_rerun.hpp"

#include "shell/renderer.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <gtest/gtest.h>
#include <imgui.h>

#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <vector>

namespace plix::shell {
namespace {

constexpr int W = 640, H = 400;

bool have(const char* program) { return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0; }

// A playhead, a meter and a blended overlay over a background, as the arrangement draws them.
void scene(ImDrawList& dl, float playhead, float meter) {
    dl.AddRectFilled(ImVec2(0, 0), ImVec2(W, H), IM_COL32(30, 30, 34, 255));
    for (int x = 0; x < W; x += 37) dl.AddLine(ImVec2(static_cast<float>(x), 0), ImVec2(static_cast<float>(x), H), IM_COL32(60, 60, 70, 255));
    dl.AddRectFilled(ImVec2(40, 60), ImVec2(520, 200), IM_COL32(70, 110, 170, 255), 4.0f);
    dl.AddRectFilled(ImVec2(600, H - meter), ImVec2(612, H - 10), IM_COL32(40, 220, 80, 255));
    dl.AddLine(ImVec2(playhead, 20), ImVec2(playhead, H - 20), IM_COL32(255, 230, 0, 255), 2.0f);
    // Half see-through: a pixel blended twice shows another colour.
    dl.AddRectFilled(ImVec2(playhead - 10, 120), ImVec2(playhead + 30, 160), IM_COL32(255, 255, 255, 96));
}

std::vector<std::uint8_t> window_pixels() {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(W) * H * 4);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
}

void draw_and_compare() {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    prepare_window_attributes(RendererKind::OpenGl);
    SDL_Window* window = SDL_CreateWindow("kept picture", 0, 0, W, H, window_flags(RendererKind::OpenGl));
    ASSERT_NE(window, nullptr) << SDL_GetError();
    {
        ImGuiContext* context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        auto made = make_opengl_renderer(window, false);
        ASSERT_TRUE(made) << made.error();
        Renderer& renderer = *made.value();
        const ImVec4 clear(0.05f, 0.05f, 0.06f, 1.0f);
        auto frame = [&](const std::function<void(ImDrawList&)>& paint) {
            renderer.new_frame();
            io.DisplaySize = ImVec2(W, H);
            io.DisplayFramebufferScale = ImVec2(1, 1);
            ImGui::NewFrame();
            paint(*ImGui::GetBackgroundDrawList());
            ImGui::Render();
            renderer.render(ImGui::GetDrawData(), clear);
        };
        // The playhead crosses tile edges in steps of a few pixels, the meter rises and falls.
        float last_x = 0, last_meter = 0;
        for (int f = 0; f < 120; ++f) {
            last_x = 30.0f + 3.7f * static_cast<float>(f);
            last_meter = 40.0f + static_cast<float>((f * 23) % 300);
            frame([&](ImDrawList& dl) { scene(dl, last_x, last_meter); });
        }
        const auto kept = window_pixels();
        // A font rebuild draws the next frame whole, the same draw lists as the last frame.
        renderer.reload_fonts();
        frame([&](ImDrawList& dl) { scene(dl, last_x, last_meter); });
        const auto whole = window_pixels();
        ASSERT_EQ(kept.size(), whole.size());
        std::size_t differ = 0, first = kept.size();
        for (std::size_t i = 0; i < kept.size(); i += 4)
            if (kept[i] != whole[i] || kept[i + 1] != whole[i + 1] || kept[i + 2] != whole[i + 2]) {
                if (differ++ == 0) first = i / 4;
            }
        EXPECT_EQ(differ, 0u) << "first at x " << first % W << ", y " << H - 1 - first / W;
        made.value().reset();
        ImGui::DestroyContext(context);
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
}

TEST(KeptPicture, FramesDrawnInPartsShowWhatAFrameDrawnWholeShows) {
    if (std::getenv("PLIX_KEPT_PICTURE_CHILD")) {
        draw_and_compare();
        return;
    }
    if (!have("Xvfb")) GTEST_SKIP() << "Xvfb missing (tools/install-deps.sh)";
    const auto run = test::rerun_on_display("PLIX_KEPT_PICTURE_CHILD", "--size 1024x768",
                                            "KeptPicture.FramesDrawnInPartsShowWhatAFrameDrawnWholeShows");
    if (run.rc != 0 && run.output.find("Xvfb did not start") != std::string::npos) GTEST_SKIP() << run.output;
    ASSERT_EQ(run.rc, 0) << run.output;
}

}  // namespace
}  // namespace plix::shell
