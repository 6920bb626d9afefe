// The image synthesizer's panel drawn by the OpenGL renderer on a virtual display with a window
// manager, with a picture loaded and both scan heads moving: the picture is written as a PNG into
// the build folder ("iris-panel-shots" beside this test program), and the drawn pixels are read
// back where the picture, head A's line, head B's line, the frame and the header's title must show their colours.

#include "../param_controls/commands_fixture.hpp"
#include "../support/display_rerun.hpp"
#include "synth_test_support.hpp"

#include "shell/renderer.hpp"
#include "synth_panels/instrument_dispatch.hpp"
#include "synth_panels/iris_image.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/style.hpp"
#include "frame_io/textures.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui_impl_opengl3.h>

#define STB_IMAGE_WRITE_STATIC
#define STB_IMAGE_WRITE_IMPLEMENTATION
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wunused-function"
#pragma GCC diagnostic ignored "-Wmissing-field-initializers"
#include <stb/stb_image_write.h>
#define STB_IMAGE_STATIC
#define STB_IMAGE_IMPLEMENTATION
#include <stb/stb_image.h>
#pragma GCC diagnostic pop

#include <gtest/gtest.h>

#include <unistd.h>

#include <array>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <utility>

namespace plix::synth_panels::test {
namespace {

namespace fs = std::filesystem;

// The window, the ImGui display, the viewport and the read-back share these two numbers. The tests
// at the end pass the same size to the virtual display as the text "1400x420", so both must change
// together.
constexpr int W = 1400, H = 420;
// Larger than the preview's cells, so that only a texture shows every pixel of it.
constexpr std::uint32_t PW = 192, PH = 96;

// Resolved from the running program, not the working directory. The child that draws and the
// parent that checks the file run the same program, so both arrive at one folder.
fs::path shots_dir() { return fs::read_symlink("/proc/self/exe").parent_path() / "iris-panel-shots"; }

// A QOI picture of a soft colour ramp, written with plain RGBA operations.
std::vector<std::uint8_t> ramp_picture(std::uint32_t w, std::uint32_t h) {
    std::vector<std::uint8_t> b = {'q', 'o', 'i', 'f'};
    // Width and height go in with the most significant byte first: 192 becomes 0, 0, 0, 192.
    for (std::uint32_t v : {w, h})
        for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<std::uint8_t>(v >> s));
    // Four channels, colour space 0. This closes the header, and the pixels follow directly.
    b.insert(b.end(), {4, 0});
    // Five bytes per pixel: the 0xff tag, then red, green, blue and alpha. The divisions are
    // whole-number ones: in a 192 x 96 picture the pixel at x 96, y 48 gets 40 + 60 = 100, 30 + 30
    // = 60 and 140 - 50 = 90. The checks below repeat this formula with fractions, so a change
    // here must be made there too.
    for (std::uint32_t y = 0; y < h; ++y)
        for (std::uint32_t x = 0; x < w; ++x)
            b.insert(b.end(), {0xff, static_cast<std::uint8_t>(40 + 120 * x / w), static_cast<std::uint8_t>(30 + 60 * y / h),
                               static_cast<std::uint8_t>(140 - 100 * y / h), 255});
    // The end marker of the format: seven zero bytes and a one.
    b.insert(b.end(), {0, 0, 0, 0, 0, 0, 0, 1});
    return b;
}

// Takes y counted from the top, as ImGui does, while OpenGL counts rows from the bottom: y 0 reads
// row 419. It needs the current context and reads whichever buffer glReadBuffer has chosen.
std::array<unsigned char, 4> pixel(int x, int y) {
    std::array<unsigned char, 4> p{};
    glReadPixels(x, H - 1 - y, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p.data());
    return p;
}

// Compares red, green and blue separately, with the tolerance itself still allowed, and ignores
// alpha. An ImU32 made by IM_COL32 holds red in its lowest byte, hence the shifts.
bool near(const std::array<unsigned char, 4>& p, ImU32 c, int tolerance) {
    const int rgb[3] = {static_cast<int>(c & 0xff), static_cast<int>((c >> 8) & 0xff), static_cast<int>((c >> 16) & 0xff)};
    for (int k = 0; k < 3; ++k)
        if (std::abs(int{p[k]} - rgb[k]) > tolerance) return false;
    return true;
}

// Runs in the child process, on the virtual display. It returns void because the ASSERT macros
// leave a function with a plain return.
void draw_and_check() {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // SDL applies OpenGL attributes when it creates a window, so they have to be set before the
    // next call.
    shell::prepare_window_attributes(shell::RendererKind::OpenGl);
    SDL_Window* window = SDL_CreateWindow("iris", 0, 0, W, H, shell::window_flags(shell::RendererKind::OpenGl));
    ASSERT_NE(window, nullptr) << SDL_GetError();
    {
        // The inner block ends before the window is destroyed. Locals go in reverse order, so the
        // renderer is released first, then the context and the shared state, all while the window
        // still exists.
        ui::UiShared shared;
        ui::WindowContext context(shared);
        ImGui::SetCurrentContext(context.imgui());
        auto renderer = shell::make_opengl_renderer(window, false);
        ASSERT_TRUE(renderer) << renderer.error();
        // Set before the picture is loaded, since the texture has to end up in this renderer,
        // whose texture names are checked below. The pointer is cleared again before the renderer
        // goes.
        frame_io::set_textures(context.imgui(), renderer->get());
        devices::test::RecordingChannel ch;
        std::map<std::uint32_t, float> overrides{{18, 1.0f}};  // head B on
        const auto descriptors = iris_descriptor_list();
        const Uuid deck = Uuid::new_v4();
        ASSERT_TRUE(load_iris_image_texture(shared.memory, ch.tx, 0, deck, ramp_picture(PW, PH), "/pictures/ramp.qoi"));
        // The test and the handle share these two atomics, so a store in the loop reaches the
        // panel without a new insert. The key is made from the same id that the panel gets as its
        // track_id; with another id the panel would not find the heads.
        auto a = std::make_shared<std::atomic<float>>(0.0f);
        auto b = std::make_shared<std::atomic<float>>(0.0f);
        shared.memory.insert_temp(iris_scan_heads_key(deck), IrisScanHeadHandle{a, b});
        ui::WidgetRecord preview;
        // After the last pass, f = 7, head A stands at 0.20 + 0.21 = 0.41 and head B at 0.55 +
        // 0.28 = 0.83. The places sampled below, 0.1 and 0.65 of the width, keep clear of both.
        for (int f = 0; f < 8; ++f) {
            // The engine moves the heads between frames.
            a->store(0.20f + 0.03f * f);
            b->store(0.55f + 0.04f * f);
            // A rebuilt font atlas is handed to the renderer before the frame begins, so that the
            // glyph coordinates of this frame match the texture they are drawn from.
            if (shared.fonts.rebuild_if_needed()) (*renderer)->reload_fonts();
            (*renderer)->new_frame();
            ui::begin_frame(context, ImVec2(W, H), 1.0f / 60);
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(W, H));
            ImGui::Begin("shot", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::SetCursorScreenPos(ImVec2(8, 8));
            bool detached = false;
            float zoom = 1.0f;
            InstrumentPanelArgs args{overrides, descriptors, ch.tx, 0, "builtin://iris", detached, zoom, {}};
            args.track_id = deck;
            instrument_panel(args);
            ImGui::End();
            // Copied by value, because the record belongs to a log that changes with the frames.
            // If the widget is never found, the record stays at its defaults and the assertion
            // after the loop stops the test.
            if (const auto* w = context.widgets.find("iris_preview")) preview = *w;
            ImDrawData* draw = ui::end_frame();
            const ImVec4 clear = ui::to_vec4(ui::dark_visuals().window_fill);
            glViewport(0, 0, W, H);
            glClearColor(clear.x, clear.y, clear.z, 1.0f);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(draw);
            context.input.begin_frame();
        }
        // The loop draws straight into the back buffer and calls no swap, so the last frame is
        // still there to be read.
        glReadBuffer(GL_BACK);
        ASSERT_GT(preview.max.x, preview.min.x) << "the preview was drawn";
        // The picture fitted into the box with its aspect kept, centred, as the card draws it.
        const float aw = preview.max.x - preview.min.x, ah = preview.max.y - preview.min.y;
        // The smaller ratio wins, so the whole picture fits. In a box of 384 x 300 the ratios are
        // 2 and 3.125: the picture is drawn 384 x 192, with no margin at the left and 54 points
        // above.
        const float scale = std::min(aw / PW, ah / PH);
        const float pw = PW * scale, ph = PH * scale;
        const float left = preview.min.x + (aw - pw) / 2, top = preview.min.y + (ah - ph) / 2;
        const int y = static_cast<int>(top + ph / 2);
        // The pixel column that holds the head's position. With left at 8, a width of 384 and the
        // head at 0.41 this is 165.44, so column 165.
        const int xa = static_cast<int>(std::floor(left + a->load() * pw));
        const int xb = static_cast<int>(std::floor(left + b->load() * pw));
        EXPECT_TRUE(near(pixel(xa, y), IM_COL32(0x4c, 0xd9, 0x64, 255), 24)) << "head A's green at x " << xa;
        EXPECT_TRUE(near(pixel(xb, y), IM_COL32(0xff, 0x5a, 0x5a, 255), 24)) << "head B's red at x " << xb;
        EXPECT_FALSE(near(pixel(xa + 6, y), IM_COL32(0x4c, 0xd9, 0x64, 255), 24)) << "a line, not a fill";
        // The picture itself, a texture in the renderer, with its rows from the top: the colour
        // at a few places away from the head lines is the ramp's there.
        const auto names = (*renderer)->texture_names();
        // An assertion, not an expectation, because the next line reads names[0].
        ASSERT_EQ(names.size(), 1u);
        EXPECT_TRUE(names[0].starts_with("iris_image_" + deck.to_string() + "_")) << names[0];
        // The ramp tells the rows apart as well as the columns. At 0.1, 0.25 it gives 52, 45, 115;
        // with the rows upside down the same place would show about 52, 75, 65, far outside the
        // tolerance of 6.
        for (const auto [fx, fy] : {std::pair{0.1f, 0.25f}, {0.65f, 0.25f}, {0.1f, 0.8f}, {0.65f, 0.8f}}) {
            const ImU32 want = IM_COL32(40 + 120 * fx, 30 + 60 * fy, 140 - 100 * fy, 255);
            const int x = static_cast<int>(left + fx * pw), yy = static_cast<int>(top + fy * ph);
            EXPECT_TRUE(near(pixel(x, yy), want, 6)) << "the picture at " << fx << ", " << fy;
        }
        // The header's title is drawn in the same green; somewhere in the header row it shows.
        bool title_green = false;
        // Stops at the first hit. The tolerance is wide because antialiased letter edges blend the
        // green with the background.
        for (int x = 8; x < 200 && !title_green; ++x)
            for (int yy = 8; yy < 30 && !title_green; ++yy) title_green = near(pixel(x, yy), IM_COL32(0x4c, 0xd9, 0x64, 255), 40);
        EXPECT_TRUE(title_green) << "the header's green title";
        std::vector<unsigned char> rgba(static_cast<std::size_t>(W) * H * 4);
        // Clears the pointer while the renderer and the context are both alive; the renderer is
        // destroyed at the end of this block.
        frame_io::set_textures(context.imgui(), nullptr);
        // Rows are packed without padding, which matches the stride of W * 4 given to the PNG
        // writer.
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        // Makes each pixel opaque. The alpha left in the framebuffer by blending would otherwise
        // show up as transparency in the PNG.
        for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
        fs::create_directories(shots_dir());
        // OpenGL delivers the bottom row first and a PNG starts with the top one, so the writer
        // turns the rows round.
        stbi_flip_vertically_on_write(1);
        EXPECT_TRUE(stbi_write_png((shots_dir() / "iris_panel.png").c_str(), W, H, 4, rgba.data(), W * 4));
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
}

// The Vulkan renderer draws the same panel through its own frames and presents it; the window
// is read back from the display, where the picture must show its colours.
void draw_vulkan_and_check() {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    SDL_Window* window = SDL_CreateWindow("iris-vk", 0, 0, W, H, shell::window_flags(shell::RendererKind::Gpu));
    ASSERT_NE(window, nullptr) << SDL_GetError();
    fs::create_directories(shots_dir());
    const fs::path shot = shots_dir() / "iris_panel_vulkan.png";
    // A picture left by an earlier run must not be there to be loaded should the grab below write
    // nothing.
    fs::remove(shot);
    {
        ui::UiShared shared;
        ui::WindowContext context(shared);
        ImGui::SetCurrentContext(context.imgui());
        auto renderer = shell::make_vulkan_renderer(window, false);
        // A machine without Vulkan is no failure: the child prints this mark and ends normally,
        // and the parent searches its output for the mark and skips.
        if (!renderer) {
            std::printf("NO-VULKAN %s\n", renderer.error().c_str());
            SDL_DestroyWindow(window);
            SDL_Quit();
            return;
        }
        frame_io::set_textures(context.imgui(), renderer->get());
        devices::test::RecordingChannel ch;
        std::map<std::uint32_t, float> overrides;
        const auto descriptors = iris_descriptor_list();
        // A first picture replaced by the second: the first's texture is retired while frames are
        // in flight.
        const Uuid deck = Uuid::new_v4();
        ASSERT_TRUE(load_iris_image_texture(shared.memory, ch.tx, 0, deck, ramp_picture(64, 64), "/pictures/square.qoi"));
        ui::WidgetRecord preview;
        for (int f = 0; f < 12; ++f) {
            // Four frames show the square picture and eight the ramp. The later frames give the
            // renderer room to drop the retired texture, so that a single name is left at the end.
            if (f == 4)
                ASSERT_TRUE(load_iris_image_texture(shared.memory, ch.tx, 0, deck, ramp_picture(PW, PH), "/pictures/ramp.qoi"));
            if (shared.fonts.rebuild_if_needed()) (*renderer)->reload_fonts();
            (*renderer)->new_frame();
            ui::begin_frame(context, ImVec2(W, H), 1.0f / 60);
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(W, H));
            ImGui::Begin("shot", nullptr, ImGuiWindowFlags_NoDecoration);
            ImGui::SetCursorScreenPos(ImVec2(8, 8));
            bool detached = false;
            float zoom = 1.0f;
            InstrumentPanelArgs args{overrides, descriptors, ch.tx, 0, "builtin://iris", detached, zoom, {}};
            args.track_id = deck;
            instrument_panel(args);
            ImGui::End();
            if (const auto* w = context.widgets.find("iris_preview")) preview = *w;
            (*renderer)->render(ui::end_frame(), ui::to_vec4(ui::dark_visuals().window_fill));
            context.input.begin_frame();
            // The grab reads the display and not the renderer, so the presented frames need some
            // time to arrive there.
            SDL_Delay(10);
        }
        const auto names = (*renderer)->texture_names();
        ASSERT_EQ(names.size(), 1u) << "the replaced picture's texture is gone";
        EXPECT_TRUE(names[0].starts_with("iris_image_" + deck.to_string() + "_")) << names[0];
        // The window is found by its title, which must stay the one given to SDL_CreateWindow
        // above; the first match is taken. The shell's exit status shows whether the picture was
        // grabbed.
        const std::string grab = "import -window \"$(xdotool search --name iris-vk | head -n1)\" '" + shot.string() + "'";
        ASSERT_EQ(std::system(grab.c_str()), 0) << grab;
        int w = 0, h = 0, n = 0;
        // The last argument asks for four channels whatever the file holds, so the index below can
        // count in steps of four; n receives the file's own number.
        unsigned char* rgb = stbi_load(shot.c_str(), &w, &h, &n, 4);
        ASSERT_NE(rgb, nullptr);
        const float aw = preview.max.x - preview.min.x, ah = preview.max.y - preview.min.y;
        const float scale = std::min(aw / PW, ah / PH);
        const float pw = PW * scale, ph = PH * scale;
        const float left = preview.min.x + (aw - pw) / 2, top = preview.min.y + (ah - ph) / 2;
        for (const auto [fx, fy] : {std::pair{0.1f, 0.25f}, {0.65f, 0.25f}, {0.1f, 0.8f}, {0.65f, 0.8f}}) {
            const ImU32 want = IM_COL32(40 + 120 * fx, 30 + 60 * fy, 140 - 100 * fy, 255);
            const int x = static_cast<int>(left + fx * pw), y = static_cast<int>(top + fy * ph);
            // The size comes from the grabbed window, not from W and H, so the place is checked
            // before it is used as an index.
            ASSERT_TRUE(x < w && y < h) << "the window read back is " << w << " x " << h;
            // The loaded picture starts with its top row, so y needs no turning round as it does
            // in pixel().
            const unsigned char* px = rgb + (static_cast<std::size_t>(y) * w + x) * 4;
            EXPECT_TRUE(near({px[0], px[1], px[2], px[3]}, want, 6))
                << "the picture at " << fx << ", " << fy << ": " << int{px[0]} << " " << int{px[1]} << " " << int{px[2]};
        }
        stbi_image_free(rgb);
        frame_io::set_textures(context.imgui(), nullptr);
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
}

// std::system goes through the shell, whose "command -v" gives status 0 when the program can be
// found. The output is thrown away.
bool have(const char* program) { return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0; }

// Runs this test again as a child on a virtual display; its output comes back.
std::string run_on_display(const char* child_env, const char* filter, int& rc) {
    auto run = plix::test::rerun_on_display(child_env, "--size 1400x420", filter);
    rc = run.rc;
    // The output is a member of a local, which a plain return would copy, so it is moved
    // explicitly.
    return std::move(run.output);
}

// The same test is parent and child, and the environment variable decides which. The filter handed
// to the child must keep matching this test's name: a filter that matches nothing runs no test and
// still reports success.
TEST(ImageSynthPanelScreenshot, TheVulkanRendererDrawsThePictureAsATexture) {
    if (std::getenv("PLIX_IRIS_VK_CHILD")) {
        draw_vulkan_and_check();
        return;
    }
    if (!have("Xvfb") || !have("import") || !have("xdotool")) GTEST_SKIP() << "Xvfb, import or xdotool missing";
    int rc = 0;
    const std::string text = run_on_display("PLIX_IRIS_VK_CHILD", "ImageSynthPanelScreenshot.TheVulkan*", rc);
    if (rc != 0 && text.find("Xvfb did not start") != std::string::npos) GTEST_SKIP() << text;
    // The child ends with status 0 in this case, so without this check the test would count as
    // passed with nothing drawn.
    if (text.find("NO-VULKAN") != std::string::npos) GTEST_SKIP() << "no Vulkan device here: " << text;
    ASSERT_EQ(rc, 0) << text;
}

TEST(ImageSynthPanelScreenshot, APictureWithBothHeadsMovingIsDrawnInTheirColours) {
    if (std::getenv("PLIX_IRIS_SHOT_CHILD")) {
        draw_and_check();
        return;
    }
    if (!have("Xvfb")) GTEST_SKIP() << "Xvfb missing (tools/install-deps.sh)";
    const auto run = plix::test::rerun_on_display(
        "PLIX_IRIS_SHOT_CHILD", "--size 1400x420", "ImageSynthPanelScreenshot.APicture*");
    const int rc = run.rc;
    const std::string& text = run.output;
    if (rc != 0 && text.find("Xvfb did not start") != std::string::npos) GTEST_SKIP() << text;
    ASSERT_EQ(rc, 0) << text;
    // The child wrote this file. Its own checks already arrive through the exit status; here the
    // parent makes sure that the picture exists and is more than a stub.
    const fs::path png = shots_dir() / "iris_panel.png";
    ASSERT_TRUE(fs::exists(png));
    EXPECT_GT(fs::file_size(png), 1000u);
}

}  // namespace
}  // namespace plix::synth_panels::test
