// Pictures of the device chain drawn by the OpenGL renderer on a virtual display: an instrument
// and three effect cards, the second bypassed. From the widget log and the pixels: the cards
// stand left to right in chain order, and the bypassed card's light is out while the others glow
// in their colours. The first picture is the row drawn alone by this test; the second is the
// whole program, driven through its window with its own engine on the device layer without
// hardware, where the playing track's meter is lit too. Both are written as PNGs beside this test
// program ("device-chain-shots"). Without Xvfb (and, for the program, its helpers) the tests are
// skipped; they run themselves again on a private virtual display.

#include "app/device_chain_context.hpp"
#include "chain_fixture.hpp"
#include "../support/display_rerun.hpp"

#include "devices/fx_chain_view.hpp"
#include "shell/renderer.hpp"
#include "ui/color.hpp"
#include "ui/painting.hpp"
#include "ui/style.hpp"

#include <fmt/format.h>

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui_impl_opengl3.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <map>
#include <sstream>
#include <string>
#include <vector>

namespace plix::device_chain::test {
namespace {

namespace fs = std::filesystem;

// Found through the running executable, so the folder is the same from any working directory and
// for the rerun child too. The folder is not created here; callers do that before writing.
fs::path shots_dir() { return fs::read_symlink("/proc/self/exe").parent_path() / "device-chain-shots"; }

// Takes y counted from the top, while OpenGL counts rows from the bottom: in a window 400 high, y
// 14 is read from row 385. It reads the current context's selected read buffer. Alpha is set to
// 255 so that the result can be compared with an opaque colour as a whole value.
ImU32 pixel(int x, int y, int window_h) {
    unsigned char p[4];
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(x, window_h - y - 1, 1, 1, GL_RGBA, GL_UNSIGNED_BYTE, p);
    return IM_COL32(p[0], p[1], p[2], 255);
}

// OpenGL delivers the bottom row first, so the writer is told to flip the picture. Every fourth
// byte, starting at 3, is alpha; it is made opaque because whatever blending left there would
// otherwise show as transparency in the PNG. A failed write ends only this function, not the
// calling test.
void write_png(const fs::path& file, int w, int h) {
    std::vector<unsigned char> rgba(static_cast<std::size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    glReadPixels(0, 0, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    stbi_flip_vertically_on_write(1);
    ASSERT_TRUE(stbi_write_png(file.c_str(), w, h, 4, rgba.data(), w * 4)) << file;
}

// Asks the shell, which looks the program up just as it will for the commands the tests run later.
bool have(const char* program) { return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0; }

class DeviceChainShot : public DeviceChainTest {
protected:
    // Runs in the child on the virtual display. It draws the fixture's document into a real SDL
    // window instead of the headless one, then looks up where the cards stand in the widget log
    // and samples the framebuffer at those places.
    void draw() {
        ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
        shell::prepare_window_attributes(shell::RendererKind::OpenGl);
        const int W = 1600, H = 400;
        SDL_Window* window = SDL_CreateWindow("device chain", 0, 0, W, H, shell::window_flags(shell::RendererKind::OpenGl));
        ASSERT_NE(window, nullptr) << SDL_GetError();
        add_track("builtin://polysynth");
        // A reference into the first track: it stays valid only while no further track is added,
        // since growing the vector may move its elements.
        auto& fx = app->document.state.tracks[0].data.fx_slots;
        fx = {slot("Delay"), slot("Chorus"), slot("Saturator")};
        fx[1].bypass = true;
        {
            // This scope ends before SDL_DestroyWindow, so the renderer, the context and the
            // shared state are gone, in that order, while the window still exists.
            ui::UiShared shared;
            ui::WindowContext context(shared);
            // ImGui calls act on the current context, so this one is selected before the renderer
            // is made and the first frame begins.
            ImGui::SetCurrentContext(context.imgui());
            auto renderer = shell::make_opengl_renderer(window, false);
            ASSERT_TRUE(renderer) << renderer.error();
            // ImGui may need several frames to settle sizes and layout, so only the sixth is
            // examined. The loop does not swap buffers, which leaves that frame in the back buffer
            // for the reads below.
            for (int f = 0; f < 6; ++f) {
                // A rebuilt font atlas has to reach the renderer before the frame that draws with
                // it.
                if (shared.fonts.rebuild_if_needed()) (*renderer)->reload_fonts();
                (*renderer)->new_frame();
                ui::begin_frame(context, ImVec2(W, H), 1.0f / 60);
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(ImVec2(W, H));
                ImGui::Begin("bottom", nullptr, ImGuiWindowFlags_NoDecoration);
                device_chain_row(app::device_chain_context(*app), synth_panels::track_instrument_editor);
                ImGui::End();
                ImDrawData* data = ui::end_frame();
                const ImVec4 clear = ui::to_vec4(ui::dark_visuals().window_fill);
                glViewport(0, 0, W, H);
                glClearColor(clear.x, clear.y, clear.z, 1.0f);
                glClear(GL_COLOR_BUFFER_BIT);
                ImGui_ImplOpenGL3_RenderDrawData(data);
                context.input.begin_frame();
            }
            // The finished frame was not swapped to the front, so the reads must come from the
            // back buffer.
            glReadBuffer(GL_BACK);
            fs::create_directories(shots_dir());
            write_png(shots_dir() / "instrument_and_three_effects.png", W, H);
            const auto& log = context.widgets;
            // Starts below zero so that a first card standing at x 0 still passes the comparison.
            float last_x = -1;
            for (std::uint64_t i = 0; i < fx.size(); ++i) {
                const auto* card = log.find(fmt::format("fx_card_{}", i));
                ASSERT_NE(card, nullptr) << i;
                EXPECT_GT(card->min.x, last_x) << "cards left to right in chain order";
                last_x = card->min.x;
                // The status light: out on the bypassed card, the card's own colour on the others.
                const ImU32 light = pixel(static_cast<int>(card->min.x + 19.75f), static_cast<int>(card->min.y + 14), H);
                // The match is exact, because these pixels come straight from the framebuffer
                // without a screenshot or a conversion between.
                const ImU32 want = fx[i].bypass ? ui::rgb(0x3C, 0x3C, 0x3C) : devices::fx_chain_view::card_colour(fx[i].fx_type);
                EXPECT_EQ(light, want) << "card " << i;
            }
            const auto* instrument = log.find("PolySynth");
            ASSERT_NE(instrument, nullptr) << "the instrument's title";
            // fx_card_0 can be dereferenced here, because the loop above has already asserted that
            // every card is in the log.
            EXPECT_LT(instrument->min.x, log.find("fx_card_0")->min.x);
        }
        SDL_DestroyWindow(window);
        SDL_Quit();
    }
};

TEST_F(DeviceChainShot, DeviceChainPictureShowsCardsInOrderAndTheBypassedOneDark) {
    // The same test plays both parts. Without the variable it starts this program again on a
    // virtual display; with it, it draws. Without this early return the child would go on to start
    // a child of its own.
    if (std::getenv("PLIX_CHAIN_SHOT_CHILD")) {
        draw();
        return;
    }
    if (!have("Xvfb")) GTEST_SKIP() << "Xvfb missing (tools/install-deps.sh)";
    // The display is as large as the window draw() opens, 1600 by 400. The filter takes in every
    // DeviceChainShot test, so the raised panel comparison runs in the same child and its failure
    // fails this test.
    const auto run = plix::test::rerun_on_display("PLIX_CHAIN_SHOT_CHILD", "--size 1600x400", "DeviceChainShot.*");
    const int rc = run.rc;
    const std::string& text = run.output;
    // A display that would not start says nothing about the drawing, so it skips the test. Any
    // other nonzero exit is a failure and shows the child's output.
    if (rc != 0 && text.find("Xvfb did not start") != std::string::npos) GTEST_SKIP() << text;
    ASSERT_EQ(rc, 0) << text;
    EXPECT_TRUE(fs::exists(shots_dir() / "instrument_and_three_effects.png"));
}

// Raised panels painted both ways on the same display, at whole and fractional corners, several
// zooms, small ones and ones the window cuts: the shadow painted whole under the background and
// the shadow painted only where it shows must leave the same pixels.
std::vector<unsigned char> raised_panels_picture(SDL_Window* window, ui::UiShared& shared, ui::WindowContext& context,
                                                 shell::Renderer& renderer, bool whole, int W, int H) {
    // A panel's top left corner, its size and the zoom it is painted at.
    struct Case {
        ImVec2 min, size;
        float z;
    };
    // The last panel runs from 600.3 to 720.3 across and from 330.5 to 430.5 down, so a window of
    // 660 by 400 cuts it on the right and at the bottom.
    static const Case cases[] = {{{10, 10}, {200, 120}, 1.0f},     {{230.3f, 12.7f}, {150.5f, 90.25f}, 1.0f},
                                 {{400.5f, 20.5f}, {170, 130}, 1.5f}, {{12.25f, 150.6f}, {260, 120}, 2.0f},
                                 {{300, 160}, {14, 12}, 1.0f},      {{330.8f, 170.1f}, {60, 40}, 1.25f},
                                 {{520.4f, 200.2f}, {120, 140}, 1.0f}, {{420, 240}, {80, 50}, 0.75f},
                                 {{600.3f, 330.5f}, {120, 100}, 1.0f}};
    std::vector<unsigned char> rgba;
    for (int f = 0; f < 3; ++f) {
        if (shared.fonts.rebuild_if_needed()) renderer.reload_fonts();
        renderer.new_frame();
        ui::begin_frame(context, ImVec2(W, H), 1.0f / 60);
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(W, H));
        ImGui::Begin("panels", nullptr, ImGuiWindowFlags_NoDecoration);
        ImDrawList* dl = ImGui::GetWindowDrawList();
        for (const Case& c : cases) {
            const ImVec2 max(c.min.x + c.size.x, c.min.y + c.size.y);
            // The reference way: the full shadow goes down first and the background then covers
            // its middle. Swapping the two calls would leave shadow on top of the panel.
            if (whole) {
                ui::paint_drop_shadow(dl, c.min, max, c.z);
                ui::paint_panel_background(dl, c.min, max, c.z);
            } else {
                ui::paint_raised_panel(dl, c.min, max, c.z);
            }
        }
        ImGui::End();
        ImDrawData* data = ui::end_frame();
        glViewport(0, 0, W, H);
        glClearColor(0.45f, 0.5f, 0.55f, 1.0f);  // light, so that every shadow layer tells
        glClear(GL_COLOR_BUFFER_BIT);
        ImGui_ImplOpenGL3_RenderDrawData(data);
        // Only the third frame is kept, after the layout and fonts have settled. It is read before
        // the swap, since the back buffer's contents are undefined afterwards.
        if (f == 2) {
            rgba.resize(static_cast<std::size_t>(W) * H * 4);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        }
        SDL_GL_SwapWindow(window);
        context.input.begin_frame();
    }
    return rgba;
}

TEST_F(DeviceChainShot, RaisedPanelLeavesThePixelsOfShadowAndBackgroundPaintedWhole) {
    if (!std::getenv("PLIX_CHAIN_SHOT_CHILD")) GTEST_SKIP() << "drawn only on the virtual display that "
                                                           "DeviceChainShot.DeviceChainPictureShowsCardsInOrderAndTheBypassedOneDark "
                                                           "starts, which runs it there (Xvfb installed): its result is that test's";
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    shell::prepare_window_attributes(shell::RendererKind::OpenGl);
    const int W = 660, H = 400;
    SDL_Window* window = SDL_CreateWindow("panels", 0, 0, W, H, shell::window_flags(shell::RendererKind::OpenGl));
    ASSERT_NE(window, nullptr) << SDL_GetError();
    {
        ui::UiShared shared;
        ui::WindowContext context(shared);
        ImGui::SetCurrentContext(context.imgui());
        auto renderer = shell::make_opengl_renderer(window, false);
        ASSERT_TRUE(renderer) << renderer.error();
        // Both pictures use the same window, context and renderer, so the way of painting is the
        // only thing that differs between them.
        const auto whole = raised_panels_picture(window, shared, context, **renderer, true, W, H);
        const auto shown = raised_panels_picture(window, shared, context, **renderer, false, W, H);
        ASSERT_EQ(whole.size(), shown.size());
        // first starts past the last index so that std::min takes the first differing byte it
        // meets.
        std::size_t differ = 0, first = whole.size();
        for (std::size_t i = 0; i < whole.size(); ++i)
            if (whole[i] != shown[i]) {
                ++differ;
                first = std::min(first, i);
            }
        // Turns a byte index back into a window position. Byte 264040 is pixel 66010; with 660
        // pixels to a row that is column 10 of row 100 from the bottom, which is y 299 from the
        // top.
        EXPECT_EQ(differ, 0u) << "first at pixel (" << (first / 4) % W << ", " << H - 1 - static_cast<int>(first / 4 / W) << ")";
        // The shadow is there at all: right of the first panel's edge the backdrop is darkened.
        const std::size_t at = (static_cast<std::size_t>(H - 1 - 70) * W + 211) * 4;
        // The first panel ends at x 210 and spans y 10 to 130, so the sample at (211, 70) lies
        // just outside its right edge, halfway down. The backdrop's red is 0.45 * 255, about 115,
        // and the shadow must bring it below about 105. Without this check two pictures that both
        // lacked the shadow would count as equal.
        EXPECT_LT(whole[at], 0.45f * 255 - 10) << "the shadow right of the first panel";
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
}

// A file that cannot be opened gives an empty string. read_widgets then returns an empty map,
// read_shot returns a picture without pixels, and a failure message simply lacks that log.
std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

struct Rect {
    float x0 = 0, y0 = 0, x1 = 0, y1 = 0;
};

// The widget log's lines, "label<TAB>x0<TAB>y0<TAB>x1<TAB>y1", by label (the first one drawn).
std::map<std::string, Rect> read_widgets(const fs::path& file) {
    std::map<std::string, Rect> out;
    std::istringstream lines(read_file(file));
    for (std::string line; std::getline(lines, line);) {
        // Lines without a tab are passed over, so other text in the log does no harm.
        const auto tab = line.find('\t');
        if (tab == std::string::npos) continue;
        Rect r;
        std::istringstream nums(line.substr(tab + 1));
        // Tabs count as white space for the stream, so the four numbers read one after another. A
        // line with fewer is dropped, and emplace leaves an earlier entry of the same label in
        // place.
        if (nums >> r.x0 >> r.y0 >> r.x1 >> r.y1) out.emplace(line.substr(0, tab), r);
    }
    return out;
}

// A screenshot of the whole display as RGB bytes, with the window's corner on it.
struct Picture {
    int w = 0, h = 0, ox = 0, oy = 0;
    // Stays empty when the screenshot could not be read, although w and h are set even then. Check
    // it before calling at(), which tests the point against w and h only.
    std::vector<unsigned char> rgb;
    // The pixel at a point of the window, in window points (the virtual display has scale 1).
    std::array<int, 3> at(float x, float y) const {
        // Fractions are cut off: with the window's corner at x 2, point 19.75 reads column 21 of
        // the display.
        const int px = ox + static_cast<int>(x), py = oy + static_cast<int>(y);
        // A point outside the display gives -1 in each channel instead of an index beyond the
        // pixels.
        if (px < 0 || py < 0 || px >= w || py >= h) return {-1, -1, -1};
        const std::size_t i = (static_cast<std::size_t>(py) * w + px) * 3;
        return {rgb[i], rgb[i + 1], rgb[i + 2]};
    }
};

// Reads the window's corner from the ".origin" file, then converts the ".xwd" dump twice: to
// headerless RGB for the checks and to a PNG for people to look at. The raw form carries no size,
// so w and h must be those of the display.
Picture read_shot(const fs::path& run, const std::string& name, int w, int h) {
    Picture p;
    p.w = w;
    p.h = h;
    std::istringstream(read_file(run / (name + ".origin"))) >> p.ox >> p.oy;
    const fs::path raw = run / (name + ".rgb");
    const std::string xwd = (run / (name + ".xwd")).string();
    const std::string convert = "ffmpeg -loglevel error -y -i '" + xwd + "' -f rawvideo -pix_fmt rgb24 '" + raw.string() +
                                "' && ffmpeg -loglevel error -y -i '" + xwd + "' '" +
                                (shots_dir() / ("window_" + name + ".png")).string() + "'";
    if (std::system(convert.c_str()) != 0) return p;
    const std::string bytes = read_file(raw);
    // Accepts the bytes only at the expected length, 1920 * 1080 * 3 = 6220800 for the full
    // display. A picture of another size would put every row in the wrong place.
    if (bytes.size() == static_cast<std::size_t>(w) * h * 3) p.rgb.assign(bytes.begin(), bytes.end());
    return p;
}

// The largest channel, so a lit colour counts whatever its hue: (20, 180, 40) gives 180.
int brightest(std::array<int, 3> c) { return std::max({c[0], c[1], c[2]}); }

// Allows each channel to be off by 8, so a wanted 0x3C, which is 60, accepts 52 to 68.
bool near(std::array<int, 3> got, ImU32 want) {
    // The shift binds tighter than the mask, so each channel is moved down first and then cut to
    // eight bits.
    const int r = static_cast<int>(want >> IM_COL32_R_SHIFT & 0xFF), g = static_cast<int>(want >> IM_COL32_G_SHIFT & 0xFF),
              b = static_cast<int>(want >> IM_COL32_B_SHIFT & 0xFF);
    return std::abs(got[0] - r) <= 8 && std::abs(got[1] - g) <= 8 && std::abs(got[2] - b) <= 8;
}

std::string describe(std::array<int, 3> c) { return fmt::format("#{:02x}{:02x}{:02x}", c[0], c[1], c[2]); }

// Drives the real program from outside through a step script. The script leaves a widget log, a
// window corner and a screen dump for each of the two moments, and the checks work from those
// files alone.
TEST(DeviceChainWindowShot, TheProgramsChainStandsInOrderAndAPlayingTracksMeterIsLit) {
    for (const char* tool : {"Xvfb", "openbox", "xdotool", "xwininfo", "wmctrl", "xwd", "ffmpeg", "python3"})
        if (!have(tool)) GTEST_SKIP() << tool << " missing (tools/install-deps.sh)";
    // The process id in the name keeps runs going on at the same time out of each other's folder.
    const fs::path out = fs::path(PLIX_HOST_BINARY).parent_path() / "test-runs" / ("device-chain-" + std::to_string(getpid()));
    fs::remove_all(out);
    fs::create_directories(out / "config");
    fs::create_directories(shots_dir());
    const fs::path run = out / "run";
    const int W = 1920, H = 1080;
    // The settings folder and HOME both point into this run's folder, so the user's own settings
    // neither affect the result nor change. timeout ends a run that hangs after 280 seconds and
    // kills it 5 seconds later if it is still there.
    const std::string command = "env -u WAYLAND_DISPLAY XDG_CONFIG_HOME='" + (out / "config").string() + "' HOME='" +
                                out.string() +
                                "' ASAN_OPTIONS=detect_leaks=0 PLIX_RENDERER=opengl PLIX_AUDIO_BACKEND=null timeout -k 5 280 " +
                                std::string(PLIX_TOOLS_DIR) + "/run-in-xvfb.sh --size " + std::to_string(W) + "x" +
                                std::to_string(H) + " -- python3 " + PLIX_TOOLS_DIR + "/ui_flow.py --out '" + run.string() +
                                "' '" + (fs::path(PLIX_TEST_DATA_DIR) / "chain_shot_steps.txt").string() + "' -- " +
                                PLIX_HOST_BINARY;
    const int status = std::system(command.c_str());
    // system() returns a wait status, not an exit code. An ordinary exit is unpacked to its code
    // and any other ending becomes -1, so both kinds of failure print the logs.
    ASSERT_EQ(WIFEXITED(status) ? WEXITSTATUS(status) : -1, 0)
        << read_file(run / "flow.log") << read_file(run / "stdout.txt") << read_file(run / "stderr.txt");

    // Has to list the effects in the order the step script puts them in the chain; index 1 is the
    // bypassed one.
    const std::vector<std::string> names = {"Delay", "Chorus", "Saturator"};
    for (const std::string shot : {"silent", "playing"}) {
        SCOPED_TRACE(shot);
        const auto widgets = read_widgets(run / (shot + ".widgets.txt"));
        const Picture picture = read_shot(run, shot, W, H);
        ASSERT_FALSE(picture.rgb.empty()) << "the screenshot could not be read";
        float last_x = -1;
        for (std::size_t i = 0; i < names.size(); ++i) {
            const auto card = widgets.find(fmt::format("fx_card_{}", i));
            ASSERT_NE(card, widgets.end()) << i;
            EXPECT_GT(card->second.x0, last_x) << "cards left to right in chain order";
            last_x = card->second.x0;
            // The light tells the card's effect by its colour, and is out on the bypassed one.
            const auto light = picture.at(card->second.x0 + 19.75f, card->second.y0 + 14);
            const ImU32 want = i == 1 ? ui::rgb(0x3C, 0x3C, 0x3C) : devices::fx_chain_view::card_colour(names[i]);
            // Compared with a tolerance, unlike the picture drawn alone, because this pixel comes
            // from a converted screenshot.
            EXPECT_TRUE(near(light, want)) << "card " << i << " light " << describe(light);
        }
        const auto instrument = widgets.find("PolySynth");
        ASSERT_NE(instrument, widgets.end()) << "the instrument's title";
        EXPECT_LT(instrument->second.x0, widgets.at("fx_card_0").x0);

        // The left bar of the track's meter, just above its foot: dark while silent, lit in a
        // meter colour while the clip plays.
        const auto meter = widgets.find("meter0");
        ASSERT_NE(meter, widgets.end()) << "the track's meter";
        const Rect m = meter->second;
        // The screenshot shows only what is on top, so a meter behind the panel would be judged by
        // the panel's colours.
        ASSERT_LT(m.y1, widgets.at("fx_card_0").y0) << "the meter stands above the bottom panel, in view";
        const auto foot = picture.at(m.x0 + 2, m.y1 - 2);
        // The two limits leave a gap: a brightness from 60 to 149 passes in neither picture, so a
        // half-lit meter cannot be taken for silent or playing.
        if (shot == "silent") EXPECT_LT(brightest(foot), 60) << describe(foot);
        else EXPECT_GE(brightest(foot), 150) << describe(foot);
    }
    // A failed ASSERT returns before this and leaves the run's files for inspection; a failed
    // EXPECT still gets here.
    fs::remove_all(out);
}

}  // namespace
}  // namespace plix::device_chain::test
