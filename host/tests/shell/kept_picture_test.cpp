// The window redraws only what changed and keeps the rest of its last picture: with OpenGL in the
// back buffer where the swap leaves it as it was, else in a frame buffer of its own; with Vulkan in
// an image of its own, copied into each swap-chain image as far as that image lags behind. After
// many frames drawn so, the window must show what one frame drawn whole shows: a part that was
// missed, drawn twice or left out of the copy stays on screen as a stale picture.

#include "../support/display_rerun.hpp"

#include "shell/renderer.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <dlfcn.h>
#include <gtest/gtest.h>
#include <imgui.h>
// The window's X display and window, to read what the server shows. Xlib's names that clash
// with the test framework's go.
#include <SDL_syswm.h>
#include <X11/Xutil.h>
#undef Status
#undef None
#undef Bool

#include <chrono>
#include <cstdint>
#include <cstdlib>
#include <functional>
#include <string>
#include <thread>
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

// Bottom row first.
std::vector<std::uint8_t> back_buffer_pixels() {
    std::vector<std::uint8_t> rgba(static_cast<std::size_t>(W) * H * 4);
    glReadBuffer(GL_BACK);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    return rgba;
}

// What the X server shows in the window: a swap-chain image is not ours to read. The program does
// not link Xlib itself; the test takes the two calls it needs from the library SDL loaded.
class XWindowReader {
public:
    explicit XWindowReader(SDL_Window* window) {
        SDL_SysWMinfo info;
        SDL_VERSION(&info.version);
        if (!SDL_GetWindowWMInfo(window, &info) || info.subsystem != SDL_SYSWM_X11) return;
        display_ = info.info.x11.display;
        window_ = info.info.x11.window;
        library_ = dlopen("libX11.so.6", RTLD_NOW | RTLD_NOLOAD);
        if (!library_) library_ = dlopen("libX11.so.6", RTLD_NOW);
        if (!library_) return;
        sync_ = reinterpret_cast<Sync>(dlsym(library_, "XSync"));
        get_image_ = reinterpret_cast<GetImage>(dlsym(library_, "XGetImage"));
    }
    ~XWindowReader() {
        if (library_) dlclose(library_);
    }
    XWindowReader(const XWindowReader&) = delete;
    XWindowReader& operator=(const XWindowReader&) = delete;

    bool ready() const { return display_ && sync_ && get_image_; }

    // Top row first, red, green, blue and a byte left alone a pixel; empty when the server gave
    // no picture.
    std::vector<std::uint8_t> pixels() {
        sync_(display_, 0);
        XImage* image = get_image_(display_, window_, 0, 0, W, H, ~0ul, ZPixmap);
        if (!image) return {};
        std::vector<std::uint8_t> rgb(static_cast<std::size_t>(W) * H * 4);
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const unsigned long p = XGetPixel(image, x, y);
                std::uint8_t* out = &rgb[(static_cast<std::size_t>(y) * W + x) * 4];
                out[0] = static_cast<std::uint8_t>(p >> 16);
                out[1] = static_cast<std::uint8_t>(p >> 8);
                out[2] = static_cast<std::uint8_t>(p);
            }
        XDestroyImage(image);
        return rgb;
    }

    // The window system may show a presented frame a little later: the picture once two looks a
    // moment apart agree (a stale part does not go away by waiting).
    std::vector<std::uint8_t> settled_pixels() {
        auto last = pixels();
        for (int i = 0; i < 100; ++i) {
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            auto now = pixels();
            if (now == last) return now;
            last = std::move(now);
        }
        return last;
    }

private:
    using Sync = int (*)(Display*, int);
    using GetImage = XImage* (*)(Display*, Drawable, int, int, unsigned int, unsigned int, unsigned long, int);
    Display* display_ = nullptr;
    Window window_ = 0;
    void* library_ = nullptr;
    Sync sync_ = nullptr;
    GetImage get_image_ = nullptr;
};

constexpr const char* no_vulkan = "no Vulkan device to draw with: ";

void draw_and_compare(RendererKind kind) {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    prepare_window_attributes(kind);
    SDL_Window* window = SDL_CreateWindow("kept picture", 0, 0, W, H, window_flags(kind));
    if (!window && kind == RendererKind::Gpu) GTEST_SKIP() << no_vulkan << SDL_GetError();
    ASSERT_NE(window, nullptr) << SDL_GetError();
    {
        ImGuiContext* context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        const auto make = [&] {
            return kind == RendererKind::OpenGl ? make_opengl_renderer(window, false) : make_vulkan_renderer(window, false);
        };
        auto made = make();
        if (!made && kind == RendererKind::Gpu) {
            ImGui::DestroyContext(context);
            SDL_DestroyWindow(window);
            SDL_Quit();
            GTEST_SKIP() << no_vulkan << made.error();
        }
        ASSERT_TRUE(made) << made.error();
        Renderer* renderer = made.value().get();
        XWindowReader x_window(window);
        if (kind == RendererKind::Gpu) {
            ASSERT_TRUE(x_window.ready()) << "cannot read the window from the X server";
        }
        const ImVec4 clear(0.05f, 0.05f, 0.06f, 1.0f);
        auto frame = [&](const std::function<void(ImDrawList&)>& paint) {
            renderer->new_frame();
            io.DisplaySize = ImVec2(W, H);
            io.DisplayFramebufferScale = ImVec2(1, 1);
            ImGui::NewFrame();
            paint(*ImGui::GetBackgroundDrawList());
            ImGui::Render();
            renderer->render(ImGui::GetDrawData(), clear);
        };
        // The playhead crosses tile edges in steps of a few pixels, the meter rises and falls.
        float last_x = 0, last_meter = 0;
        for (int f = 0; f < 120; ++f) {
            last_x = 30.0f + 3.7f * static_cast<float>(f);
            last_meter = 40.0f + static_cast<float>((f * 23) % 300);
            frame([&](ImDrawList& dl) { scene(dl, last_x, last_meter); });
        }
        // The X server shows the last image presented: every swap-chain image is brought up to the
        // last frame by a few frames that change nothing, so whichever is shown must show it.
        const auto shown = [&] {
            if (kind == RendererKind::OpenGl) return back_buffer_pixels();
            for (int f = 0; f < 6; ++f) frame([&](ImDrawList& dl) { scene(dl, last_x, last_meter); });
            return x_window.settled_pixels();
        };
        const auto kept = shown();
        // A font rebuild draws the next frame whole, the same draw lists as the last frame. A
        // swap-chain image takes the whole of it only where it holds no frame known: the frame
        // to hold against is a new renderer's first.
        if (kind == RendererKind::OpenGl) {
            renderer->reload_fonts();
        } else {
            made.value().reset();
            made = make();
            ASSERT_TRUE(made) << made.error();
            renderer = made.value().get();
        }
        frame([&](ImDrawList& dl) { scene(dl, last_x, last_meter); });
        const auto whole = shown();
        ASSERT_EQ(kept.size(), static_cast<std::size_t>(W) * H * 4);
        ASSERT_EQ(kept.size(), whole.size());
        // Two pictures of nothing agree too: the whole frame shows the playhead.
        const std::size_t below_panel = kind == RendererKind::OpenGl ? H - 1 - 300 : 300;
        const std::uint8_t* playhead = &whole[(below_panel * W + static_cast<std::size_t>(last_x)) * 4];
        EXPECT_TRUE(playhead[0] > 200 && playhead[1] > 180 && playhead[2] < 60)
            << "the playhead shows as " << int{playhead[0]} << ", " << int{playhead[1]} << ", " << int{playhead[2]};
        std::size_t differ = 0, first = kept.size();
        for (std::size_t i = 0; i < kept.size(); i += 4)
            if (kept[i] != whole[i] || kept[i + 1] != whole[i + 1] || kept[i + 2] != whole[i + 2]) {
                if (differ++ == 0) first = i / 4;
            }
        const std::size_t row = kind == RendererKind::OpenGl ? H - 1 - first / W : first / W;
        EXPECT_EQ(differ, 0u) << "first at x " << first % W << ", y " << row;
        made.value().reset();
        ImGui::DestroyContext(context);
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
}

void check_on_display(RendererKind kind, const std::string& test_name) {
    if (std::getenv("PLIX_KEPT_PICTURE_CHILD")) {
        draw_and_compare(kind);
        return;
    }
    if (!have("Xvfb")) GTEST_SKIP() << "Xvfb missing (tools/install-deps.sh)";
    const auto run = test::rerun_on_display("PLIX_KEPT_PICTURE_CHILD", "--size 1024x768", "KeptPicture." + test_name);
    if (run.rc != 0 && run.output.find("Xvfb did not start") != std::string::npos) GTEST_SKIP() << run.output;
    ASSERT_EQ(run.rc, 0) << run.output;
    if (const auto at = run.output.find(no_vulkan); at != std::string::npos)
        GTEST_SKIP() << run.output.substr(at, run.output.find('\n', at) - at);
}

TEST(KeptPicture, FramesDrawnInPartsShowWhatAFrameDrawnWholeShows) {
    check_on_display(RendererKind::OpenGl, "FramesDrawnInPartsShowWhatAFrameDrawnWholeShows");
}

TEST(KeptPicture, VulkanFramesDrawnInPartsShowWhatAFrameDrawnWholeShows) {
    check_on_display(RendererKind::Gpu, "VulkanFramesDrawnInPartsShowWhatAFrameDrawnWholeShows");
}

}  // namespace
}  // namespace plix::shell
