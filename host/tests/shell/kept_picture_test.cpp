// The window redraws only what changed and keeps the rest of its last picture: with OpenGL in the
// back buffer where the swap leaves it as it was, else in a frame buffer of its own; with Vulkan in
// an image of its own, copied into each swap-chain image as far as that image lags behind, or put
// part by part into the window's own surface by a device that is the processor. After many
// frames drawn so, the window must show what one frame drawn whole shows: a part that was
// missed, drawn twice or left out of the copy stays on screen as a stale picture.

#include "../support/display_rerun.hpp"

#include "shell/renderer.hpp"
#include "ui/fonts.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <dlfcn.h>
#include <vulkan/vulkan.h>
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
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <fstream>
#include <functional>
#include <memory>
#include <optional>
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
        get_geometry_ = reinterpret_cast<GetGeometry>(dlsym(library_, "XGetGeometry"));
    }
    ~XWindowReader() {
        if (library_) dlclose(library_);
    }
    XWindowReader(const XWindowReader&) = delete;
    XWindowReader& operator=(const XWindowReader&) = delete;

    bool ready() const { return display_ && sync_ && get_image_ && get_geometry_; }

    // The window's width as the server has it, which SDL learns of only from an event.
    unsigned width() {
        Window root = 0;
        int x = 0, y = 0;
        unsigned w = 0, h = 0, border = 0, depth = 0;
        return get_geometry_(display_, window_, &root, &x, &y, &w, &h, &border, &depth) ? w : 0;
    }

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
    using GetGeometry = int (*)(Display*, Drawable, Window*, int*, int*, unsigned*, unsigned*, unsigned*, unsigned*);
    Display* display_ = nullptr;
    Window window_ = 0;
    void* library_ = nullptr;
    Sync sync_ = nullptr;
    GetImage get_image_ = nullptr;
    GetGeometry get_geometry_ = nullptr;
};

constexpr const char* no_vulkan = "no Vulkan device to draw with: ";

// How a test makes its renderer: OpenGL, or Vulkan presenting its own way or through a swap chain.
struct Way {
    RendererKind kind;
    VulkanPresent present = VulkanPresent::Suited;
};

Result<std::unique_ptr<Renderer>> make_for(Way way, SDL_Window* window) {
    return way.kind == RendererKind::OpenGl ? make_opengl_renderer(window, false)
                                            : make_vulkan_renderer(window, false, way.present);
}

void draw_and_compare(Way way) {
    const RendererKind kind = way.kind;
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    prepare_window_attributes(kind);
    SDL_Window* window = SDL_CreateWindow("kept picture", 0, 0, W, H, window_flags(kind));
    if (!window && kind == RendererKind::Gpu) GTEST_SKIP() << no_vulkan << SDL_GetError();
    ASSERT_NE(window, nullptr) << SDL_GetError();
    {
        ImGuiContext* context = ImGui::CreateContext();
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        const auto make = [&] { return make_for(way, window); };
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

// Whether every Vulkan device here is the processor itself (Mesa's lavapipe): the renderer then
// puts its frames into the window's own surface.
bool only_processor_devices() {
    VkInstanceCreateInfo ci{};
    ci.sType = VK_STRUCTURE_TYPE_INSTANCE_CREATE_INFO;
    VkInstance instance = VK_NULL_HANDLE;
    if (vkCreateInstance(&ci, nullptr, &instance) != VK_SUCCESS) return false;
    std::uint32_t count = 0;
    vkEnumeratePhysicalDevices(instance, &count, nullptr);
    std::vector<VkPhysicalDevice> devices(count);
    vkEnumeratePhysicalDevices(instance, &count, devices.data());
    bool only = count > 0;
    for (VkPhysicalDevice d : devices) {
        VkPhysicalDeviceProperties p;
        vkGetPhysicalDeviceProperties(d, &p);
        only = only && p.deviceType == VK_PHYSICAL_DEVICE_TYPE_CPU;
    }
    vkDestroyInstance(instance, nullptr);
    return only;
}

// The bytes this process has handed to write calls, the X connection's included.
std::uint64_t bytes_written() {
    std::ifstream io("/proc/self/io");
    std::string key;
    std::uint64_t value = 0;
    while (io >> key >> value)
        if (key == "wchar:") return value;
    return 0;
}

// A Vulkan window at the top left of the screen on a device that is the processor, drawing the
// scene.
class ProcessorWindow {
public:
    // Empty when it opened, else why it cannot here.
    std::string open(Uint32 flags = 0) {
        if (SDL_Init(SDL_INIT_VIDEO) != 0) return std::string("no video: ") + SDL_GetError();
        if (!only_processor_devices()) return "a graphics card presents through its swap chain";
        window_ = SDL_CreateWindow("processor window", 0, 0, W, H, window_flags(RendererKind::Gpu) | flags);
        if (!window_) return no_vulkan + std::string(SDL_GetError());
        reader_.emplace(window_);
        if (!reader_->ready()) return "cannot read the window from the X server";
        // The program builds its window's content before its renderer, and the window manager
        // maximizes the window meanwhile; SDL takes the new size in only with the next events.
        if (flags & SDL_WINDOW_MAXIMIZED)
            for (int i = 0; i < 500 && reader_->width() == W; ++i) std::this_thread::sleep_for(std::chrono::milliseconds(20));
        context_ = ImGui::CreateContext();
        ImGui::GetIO().IniFilename = nullptr;
        auto made = make_vulkan_renderer(window_, false);
        if (!made) return no_vulkan + made.error();
        renderer_ = std::move(made).value();
        return "";
    }
    ~ProcessorWindow() {
        reader_.reset();
        renderer_.reset();
        if (context_) ImGui::DestroyContext(context_);
        if (window_) SDL_DestroyWindow(window_);
        SDL_Quit();
    }

    void frame(float playhead, float meter) {
        renderer_->new_frame();
        ImGuiIO& io = ImGui::GetIO();
        io.DisplaySize = ImVec2(W, H);
        io.DisplayFramebufferScale = ImVec2(1, 1);
        ImGui::NewFrame();
        scene(*ImGui::GetBackgroundDrawList(), playhead, meter);
        ImGui::Render();
        renderer_->render(ImGui::GetDrawData(), ImVec4(0.05f, 0.05f, 0.06f, 1.0f));
    }
    XWindowReader& shown() { return *reader_; }
    Uint32 id() const { return SDL_GetWindowID(window_); }

private:
    SDL_Window* window_ = nullptr;
    ImGuiContext* context_ = nullptr;
    std::unique_ptr<Renderer> renderer_;
    std::optional<XWindowReader> reader_;
};

// A frame that moves the playhead redraws a narrow column: the X server must be sent that, not
// the whole picture on every frame (through the socket, the window thread copies every byte of
// it into the kernel), and nothing at all for a frame that changes nothing. The window opens
// maximized, as the program's does: the window manager's new size reaches the swap chain before
// SDL hears of it.
void send_only_changed_parts() {
    ProcessorWindow w;
    if (const std::string why = w.open(SDL_WINDOW_RESIZABLE | SDL_WINDOW_MAXIMIZED); !why.empty()) GTEST_SKIP() << why;
    for (int f = 0; f < 5; ++f) {
        SDL_PumpEvents();
        w.frame(30, 40);
    }
    const std::uint64_t before = bytes_written();
    constexpr int moving = 30, still = 10;
    float x = 30;
    for (int f = 0; f < moving; ++f) w.frame(x += 3.7f, 40.0f + static_cast<float>((f * 23) % 300));
    for (int f = 0; f < still; ++f) w.frame(x, 40);
    const std::uint64_t per_frame = (bytes_written() - before) / (moving + still);
    EXPECT_LT(per_frame, std::uint64_t{W} * H * 4 / 10) << "a whole picture is " << W * H * 4 << " bytes";
    // And what was sent shows: the playhead where it went, the panel it left.
    const auto shown = w.shown().settled_pixels();
    ASSERT_EQ(shown.size(), static_cast<std::size_t>(W) * H * 4);
    // The brightest of the columns it covers in part.
    const std::uint8_t* playhead = nullptr;
    for (int column = static_cast<int>(x) - 1; column <= static_cast<int>(x) + 1; ++column) {
        const std::uint8_t* p = &shown[(static_cast<std::size_t>(300) * W + static_cast<std::size_t>(column)) * 4];
        if (!playhead || p[0] > playhead[0]) playhead = p;
    }
    EXPECT_TRUE(playhead[0] > 200 && playhead[1] > 180 && playhead[2] < 60)
        << "the playhead shows as " << int{playhead[0]} << ", " << int{playhead[1]} << ", " << int{playhead[2]};
    const std::uint8_t* panel = &shown[(static_cast<std::size_t>(100) * W + 60) * 4];
    EXPECT_TRUE(panel[0] == 70 && panel[1] == 110 && panel[2] == 170)
        << "the panel shows as " << int{panel[0]} << ", " << int{panel[1]} << ", " << int{panel[2]};
}

// The surface keeps what was put into it only while nothing covers the window: uncovered, the
// window must show its picture again by the next frame, though nothing in it changed.
void show_again_once_uncovered() {
    ProcessorWindow w;
    if (const std::string why = w.open(); !why.empty()) GTEST_SKIP() << why;
    for (int f = 0; f < 3; ++f) w.frame(300, 200);
    const auto before = w.shown().settled_pixels();
    // The window's events up to now are not the uncovering's.
    SDL_PumpEvents();
    SDL_FlushEvents(SDL_FIRSTEVENT, SDL_LASTEVENT);
    const auto wait_exposed = [](Uint32 id) {
        for (int i = 0; i < 500; ++i) {
            SDL_Event e;
            while (SDL_PollEvent(&e))
                if (e.type == SDL_WINDOWEVENT && e.window.event == SDL_WINDOWEVENT_EXPOSED && e.window.windowID == id)
                    return true;
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        return false;
    };
    SDL_Window* cover = SDL_CreateWindow("cover", 100, 80, 200, 150, SDL_WINDOW_BORDERLESS);
    ASSERT_NE(cover, nullptr) << SDL_GetError();
    ASSERT_TRUE(wait_exposed(SDL_GetWindowID(cover))) << "the cover was never shown";
    // Painted, so that what it leaves behind is not the window's own picture.
    SDL_Surface* paint = SDL_GetWindowSurface(cover);
    ASSERT_NE(paint, nullptr) << SDL_GetError();
    SDL_FillRect(paint, nullptr, SDL_MapRGB(paint->format, 255, 0, 255));
    SDL_UpdateWindowSurface(cover);
    SDL_DestroyWindow(cover);
    // The program draws a frame when the window says it was uncovered.
    ASSERT_TRUE(wait_exposed(w.id())) << "the window was never told it was uncovered";
    w.frame(300, 200);
    const auto after = w.shown().settled_pixels();
    ASSERT_EQ(after.size(), before.size());
    std::size_t differ = 0, first = after.size();
    for (std::size_t i = 0; i < after.size(); i += 4)
        if (after[i] != before[i] || after[i + 1] != before[i + 1] || after[i + 2] != before[i + 2]) {
            if (differ++ == 0) first = i / 4;
        }
    EXPECT_EQ(differ, 0u) << "first at x " << first % W << ", y " << first / W;
}

void check_on_display(const std::function<void()>& child, const std::string& test_name,
                      const std::string& display = "--size 1024x768") {
    if (std::getenv("PLIX_KEPT_PICTURE_CHILD")) {
        child();
        return;
    }
    if (!have("Xvfb")) GTEST_SKIP() << "Xvfb missing (tools/install-deps.sh)";
    const auto run = test::rerun_on_display("PLIX_KEPT_PICTURE_CHILD", display, "KeptPicture." + test_name);
    if (run.rc != 0 && run.output.find("Xvfb did not start") != std::string::npos) GTEST_SKIP() << run.output;
    ASSERT_EQ(run.rc, 0) << run.output;
    if (const auto at = run.output.find(no_vulkan); at != std::string::npos)
        GTEST_SKIP() << run.output.substr(at, run.output.find('\n', at) - at);
    if (run.output.find("[  SKIPPED ]") != std::string::npos) GTEST_SKIP() << run.output;
}

TEST(KeptPicture, FramesDrawnInPartsShowWhatAFrameDrawnWholeShows) {
    check_on_display([] { draw_and_compare({RendererKind::OpenGl}); }, "FramesDrawnInPartsShowWhatAFrameDrawnWholeShows");
}

TEST(KeptPicture, VulkanFramesDrawnInPartsShowWhatAFrameDrawnWholeShows) {
    check_on_display([] { draw_and_compare({RendererKind::Gpu}); }, "VulkanFramesDrawnInPartsShowWhatAFrameDrawnWholeShows");
}

TEST(KeptPicture, VulkanFramesOfAProcessorDeviceSendTheServerOnlyTheirChangedParts) {
    check_on_display(send_only_changed_parts, "VulkanFramesOfAProcessorDeviceSendTheServerOnlyTheirChangedParts");
}

TEST(KeptPicture, AVulkanWindowOfAProcessorDeviceUncoveredShowsItsPictureAgain) {
    // Without a window manager: the cover stays where it is put.
    check_on_display(show_again_once_uncovered, "AVulkanWindowOfAProcessorDeviceUncoveredShowsItsPictureAgain",
                     "--no-wm --size 1024x768");
}

// Where the device would present its own way, the swap chain's copies are held too.
TEST(KeptPicture, VulkanFramesDrawnInPartsThroughASwapChainShowWhatAFrameDrawnWholeShows) {
    check_on_display([] { draw_and_compare({RendererKind::Gpu, VulkanPresent::SwapChain}); },
                     "VulkanFramesDrawnInPartsThroughASwapChainShowWhatAFrameDrawnWholeShows");
}

// The OpenGL renderer gives the font texture the atlas's own one-byte pixels: the four-byte
// copy the toolkit's back end would have the atlas make (four times the atlas, and again in the
// driver) is never made, at the first frame or after the fonts are rebuilt. The texture drawn
// one texel to a pixel, white over black, must show the atlas's coverage where each glyph is.
void font_texture_is_the_atlas_once() {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    prepare_window_attributes(RendererKind::OpenGl);
    SDL_Window* window = SDL_CreateWindow("font texture", 0, 0, W, H, window_flags(RendererKind::OpenGl));
    ASSERT_NE(window, nullptr) << SDL_GetError();
    {
        ui::FontAtlas fonts;
        fonts.rebuild_if_needed();
        ImFontAtlas* atlas = fonts.atlas();
        ASSERT_GE(atlas->TexWidth, W);
        ASSERT_GE(atlas->TexHeight, H);
        ImGuiContext* context = ImGui::CreateContext(atlas);
        ImGuiIO& io = ImGui::GetIO();
        io.IniFilename = nullptr;
        auto made = make_opengl_renderer(window, false);
        ASSERT_TRUE(made) << made.error();
        Renderer& renderer = *made.value();
        const auto check = [&](const char* when) {
            SCOPED_TRACE(when);
            renderer.new_frame();
            EXPECT_EQ(atlas->TexPixelsRGBA32, nullptr) << "the four-byte copy was made";
            io.DisplaySize = ImVec2(W, H);
            io.DisplayFramebufferScale = ImVec2(1, 1);
            ImGui::NewFrame();
            const ImVec2 uv(static_cast<float>(W) / static_cast<float>(atlas->TexWidth),
                            static_cast<float>(H) / static_cast<float>(atlas->TexHeight));
            ImGui::GetBackgroundDrawList()->AddImage(atlas->TexID, ImVec2(0, 0), ImVec2(W, H), ImVec2(0, 0), uv);
            ImGui::Render();
            renderer.render(ImGui::GetDrawData(), ImVec4(0, 0, 0, 1));
            const auto shown = back_buffer_pixels();
            std::size_t differ = 0, covered = 0, first = 0;
            for (std::size_t y = 0; y < static_cast<std::size_t>(H); ++y)
                for (std::size_t x = 0; x < static_cast<std::size_t>(W); ++x) {
                    const int want = atlas->TexPixelsAlpha8[y * static_cast<std::size_t>(atlas->TexWidth) + x];
                    const std::uint8_t* got = &shown[((H - 1 - y) * static_cast<std::size_t>(W) + x) * 4];
                    covered += want > 0 ? 1 : 0;
                    for (int c = 0; c < 3; ++c)
                        if (std::abs(got[c] - want) > 1 && differ++ == 0) first = y * W + x;
                }
            EXPECT_GT(covered, static_cast<std::size_t>(W) * H / 20) << "the part drawn holds glyphs";
            EXPECT_EQ(differ, 0u) << "first at x " << first % W << ", y " << first / W;
        };
        check("the first frame");
        fonts.set_zoom(1.25f);
        ASSERT_TRUE(fonts.rebuild_if_needed());
        renderer.reload_fonts();
        check("after the fonts were rebuilt");
        made.value().reset();
        ImGui::DestroyContext(context);
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
}

TEST(KeptPicture, TheFontTextureIsTheAtlasOnceAndDrawsItsCoverage) {
    check_on_display(font_texture_is_the_atlas_once, "TheFontTextureIsTheAtlasOnceAndDrawsItsCoverage");
}

}  // namespace
}  // namespace plix::shell
