// Pictures of the drum synthesizer's editor drawn by the OpenGL renderer on a virtual display,
// written as PNGs beside this test program ("drum-editor-shots"): the sequencer page with a
// kick, hat and snare part and the velocity lane open, the Main page and its MASTER section. The pixels
// are read back: the triggered cells in the rows' colour, the accented ones in theirs, the lane's
// bars. Without Xvfb the test is skipped; it runs itself again on a private virtual display.

#include "../param_controls/commands_fixture.hpp"
#include "../support/display_rerun.hpp"

#include "shell/renderer.hpp"
#include "synth_panels/drum_host.hpp"
#include "synth_panels/instrument_dispatch.hpp"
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

// One size serves the window, the read-back buffer, the PNGs and the virtual display the child is
// started on.
constexpr int W = 1600, H = 420;

// The link resolves to the program itself, so the folder does not depend on the working directory
// and the parent finds what its child wrote.
fs::path shots_dir() { return fs::read_symlink("/proc/self/exe").parent_path() / "drum-editor-shots"; }

// One picture to take: page 2 is the sequencer and page 0 the Main page. The section picks the
// part of the Main page and stays 0 for the sequencer shots.
struct Shot {
    const char* file;
    std::uint64_t page;
    bool lane;
    std::uint64_t section = 0;
};

struct Picture {
    std::vector<unsigned char> rgba;  // bottom row first, as read back
    ImU32 at(int x, int y) const {
        // OpenGL returns the bottom row first, so y is turned over: the top left pixel (0, 0) is
        // read from row 419, at byte 419 x 1600 x 4 = 2681600.
        const std::size_t i = (static_cast<std::size_t>(H - 1 - y) * W + static_cast<std::size_t>(x)) * 4;
        // Alpha is forced to opaque so that a pixel compares by its colour alone.
        return IM_COL32(rgba[i], rgba[i + 1], rgba[i + 2], 255);
    }
    // Counts the pixels whose red, green and blue each lie within the tolerance of c. With
    // tolerance 3 a channel of 0xC8 (200) matches from 197 to 203.
    int count(ImU32 c, int tolerance) const {
        int n = 0;
        for (int y = 0; y < H; ++y)
            for (int x = 0; x < W; ++x) {
                const ImU32 p = at(x, y);
                bool near = true;
                for (int s : {IM_COL32_R_SHIFT, IM_COL32_G_SHIFT, IM_COL32_B_SHIFT})
                    near = near && std::abs(static_cast<int>((p >> s) & 0xFF) - static_cast<int>((c >> s) & 0xFF)) <= tolerance;
                n += near;
            }
        return n;
    }
};

// Runs in the child process, on the virtual display. It returns void because the ASSERT macros
// leave it with a plain return; the caller sees such a failure through the child's exit code.
void draw_shots() {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    shell::prepare_window_attributes(shell::RendererKind::OpenGl);
    SDL_Window* window = SDL_CreateWindow("drum shots", 0, 0, W, H, shell::window_flags(shell::RendererKind::OpenGl));
    ASSERT_NE(window, nullptr) << SDL_GetError();
    {
        // The renderer and the window context live in this inner scope so that they are gone
        // before the window is destroyed and SDL shuts down.
        ui::UiShared shared;
        ui::WindowContext context(shared);
        ImGui::SetCurrentContext(context.imgui());
        auto renderer = shell::make_opengl_renderer(window, false);
        ASSERT_TRUE(renderer) << renderer.error();
        fs::create_directories(shots_dir());
        const Shot shots[] = {{"drum_seq_lane", 2, true}, {"drum_seq", 2, false}, {"drum_main", 0, false}, {"drum_master", 0, false, 5},
                              {"drum_noise", 0, false, 1}, {"drum_click_dyn", 0, false, 2},
                              {"drum_filter", 0, false, 3}, {"drum_lfo", 0, false, 4}};
        std::uint64_t track = 0;
        for (const Shot& shot : shots) {
            SCOPED_TRACE(shot.file);
            devices::test::RecordingChannel ch;
            std::map<std::uint32_t, float> overrides;
            std::vector<devices::InstrumentParamDescriptor> descriptors{{0, 20, 2000, 100}};
            std::vector<project::ClipState> clips(1, project::ClipState{model::Clip::make_default(), nullptr});
            std::vector<model::MacroAssignment> macros{{0, 101, "Cutoff", 20, 20000, true}};
            std::optional<zirkan::Pattern> pending = zirkan::Pattern::make_default();
            auto& p = *pending;
            // The kick sounds on 0, 4, 8 and 12 with an accent on 0, which gives the accent count
            // below something to find. The hat follows on the even steps and the snare on 4 and
            // 12.
            for (int s = 0; s < 16; s += 4) p.channels[0].steps[s].trigger = true;
            p.channels[0].steps[0].accent = true;
            for (int s = 0; s < 16; s += 2) p.channels[2].steps[s].trigger = true;
            p.channels[1].steps[4].trigger = p.channels[1].steps[12].trigger = true;
            // The kick's volumes climb from 0.25 to 0.25 + 0.05 x 15 = 1.0, so the velocity lane
            // shows bars of sixteen different heights.
            for (int s = 0; s < 16; ++s) p.channels[0].steps[s].volume = 0.25f + 0.05f * static_cast<float>(s);
            bool detached = false;
            float zoom = 1.0f;
            ++track;
            const Uuid track_id = Uuid::new_v4();  // a state of its own for each picture
            // Several frames are needed: the editor's state for this track may not exist until the
            // panel has been drawn once, and the page set on it shows from then on. The last of
            // the six frames is the one read back.
            for (int f = 0; f < 6; ++f) {
                if (shared.fonts.rebuild_if_needed()) (*renderer)->reload_fonts();
                (*renderer)->new_frame();
                // Parks the pointer far outside the window, so that no widget is drawn hovered and
                // the colour counts stay the same from run to run.
                ImGui::GetIO().MousePos = ImVec2(-1000, -1000);
                ui::begin_frame(context, ImVec2(W, H), 1.0f / 60);
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(ImVec2(W, H));
                ImGui::Begin("shot", nullptr, ImGuiWindowFlags_NoDecoration);
                ImGui::SetCursorScreenPos(ImVec2(8, 8));
                if (auto* st = zirka_editor_state(track_id)) {
                    st->page = shot.page;
                    st->show_lane = shot.lane;
                    st->section = shot.section;
                }
                const std::string uri = "builtin://zirka";
                InstrumentPanelArgs args{overrides, descriptors, ch.tx, track, uri, detached, zoom, {}};
                args.track_id = track_id;
                ZirkaHostInputs in{&clips, 0, &macros, &pending};
                args.drum_host = &in;
                instrument_panel(args);
                ImGui::End();
                ImDrawData* draw = ui::end_frame();
                const ImVec4 clear = ui::to_vec4(ui::dark_visuals().window_fill);
                glViewport(0, 0, W, H);
                glClearColor(clear.x, clear.y, clear.z, 1.0f);
                glClear(GL_COLOR_BUFFER_BIT);
                ImGui_ImplOpenGL3_RenderDrawData(draw);
                context.input.begin_frame();
            }
            Picture pic;
            pic.rgba.resize(static_cast<std::size_t>(W) * H * 4);
            glPixelStorei(GL_PACK_ALIGNMENT, 1);
            // Reads the back buffer, where the last frame was just drawn. This has to come before
            // the swap at the end of the loop, after which its content is undefined.
            glReadBuffer(GL_BACK);
            glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, pic.rgba.data());
            std::vector<unsigned char> out(pic.rgba.size());
            // PNG rows run from top to bottom, so the rows are copied in reverse; pic itself keeps
            // OpenGL's order, which at() expects.
            for (int y = 0; y < H; ++y)
                std::copy_n(&pic.rgba[static_cast<std::size_t>(H - 1 - y) * W * 4], W * 4, &out[static_cast<std::size_t>(y) * W * 4]);
            const fs::path png = shots_dir() / (std::string(shot.file) + ".png");
            ASSERT_TRUE(stbi_write_png(png.c_str(), W, H, 4, out.data(), W * 4)) << png;
            // The accent colour tells the pages apart: the sequencer must show more than 100 such
            // pixels, and a Main page picture none.
            const int accented = pic.count(IM_COL32(0xFF, 0xC8, 0x50, 255), 3);
            if (shot.page == 2) {
                EXPECT_GT(accented, 100) << "the accented kick step";
                EXPECT_GT(pic.count(IM_COL32(0x75, 0x75, 0x7F, 255), 2), 1000) << "beat starts of empty cells";
            } else {
                EXPECT_EQ(accented, 0) << "no step grid on the Main page";
            }
            // The velocity lane's bars: #64C8FF scaled by 0.7 in linear light.
            const int bars = pic.count(IM_COL32(0x53, 0xA8, 0xD7, 255), 6);
            // The two bounds lie far apart on purpose: an open lane gives hundreds of bar pixels,
            // while a picture without it may still hold a few of a similar colour.
            if (shot.lane) EXPECT_GT(bars, 300);
            else EXPECT_LT(bars, 20);
            SDL_GL_SwapWindow(window);
        }
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
}

// Asks the shell whether it can find the program: `command -v` exits with 0 when it does, and its
// output is thrown away.
bool have(const char* program) { return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0; }

TEST(DrumEditorScreenshots, SequencerWithAndWithoutTheLaneAndTheMainPage) {
    // The same test body runs in two processes. The variable marks the child, which draws; the
    // parent, without it, starts the child on a private display and checks the result.
    if (std::getenv("PLIX_DRUM_EDITOR_SHOTS_CHILD")) {
        draw_shots();
        return;
    }
    if (!have("Xvfb")) GTEST_SKIP() << "Xvfb missing (tools/install-deps.sh)";
    const auto run = plix::test::rerun_on_display("PLIX_DRUM_EDITOR_SHOTS_CHILD",
                                                  "--size " + std::to_string(W) + "x" + std::to_string(H),
                                                  "DrumEditorScreenshots.*");
    // A display that does not come up says nothing about the editor, so it skips the test. Another
    // failure of the child falls through to the assertion, which prints the child's output.
    if (run.rc != 0 && run.output.find("Xvfb did not start") != std::string::npos) GTEST_SKIP() << run.output;
    ASSERT_EQ(run.rc, 0) << run.output;
    // The pictures were made in another process, so the parent checks the files on disk. The names
    // repeat the shots table in draw_shots, and a shot added there needs adding here too.
    for (const char* f : {"drum_seq_lane", "drum_seq", "drum_main", "drum_master", "drum_noise", "drum_click_dyn", "drum_filter", "drum_lfo"})
        EXPECT_GT(fs::file_size(shots_dir() / (std::string(f) + ".png")), 1000u) << f;
}

}  // namespace
}  // namespace plix::synth_panels::test
