// Pictures of the scratch curve editor drawn by the OpenGL renderer on a virtual display, written
// as PNGs into the build folder ("scratch-curve-shots" beside this test program), to be looked
// at: a factory gesture over the deck's sample, a cut gesture zoomed in with a failed import in
// the toolbar, the open preset menu, and the gesture picker's three rows. Without Xvfb the test
// is skipped; it runs itself again on a private virtual display with a window manager.

#include "../param_controls/commands_fixture.hpp"
#include "../support/display_rerun.hpp"

#include "shell/renderer.hpp"
#include "synth_panels/scratch_curve_editor.hpp"
#include "document/scratch_curve_slots.hpp"
#include "synth_panels/scratch_working_copies.hpp"
#include "synth_panels/scratch_gestures.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/style.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui_impl_opengl3.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <functional>
#include <map>

namespace plix::synth_panels::curve_editor {
namespace {

namespace fs = std::filesystem;

// On Linux this link leads to the running program, so the folder does not depend on the working
// directory. The parent run and its child run agree on it for that reason.
fs::path shots_dir() { return fs::read_symlink("/proc/self/exe").parent_path() / "scratch-curve-shots"; }

// The mouse state for the next frame. It starts far outside the window, so nothing is hovered
// until a shot moves it.
struct Pointer {
    ImVec2 at{-1000, -1000};
    bool down = false;
};

// One picture: the size is the part cut from the window's top left corner. The callback runs once
// per frame and may change the pointer, which takes effect one frame later.
struct Shot {
    const char* file;
    int width, height;
    std::function<void(int frame, Pointer& next)> draw;
};

// One channel serves all shots, as the drawn controls need somewhere to send commands; nothing
// here reads them.
devices::test::RecordingChannel& channel() {
    static devices::test::RecordingChannel ch;
    return ch;
}

// A fixed identity per track number, so that every run draws the same decks.
Uuid deck_id(std::uint64_t track) {
    // Only the last byte carries the track number, so numbers below 256 stay distinct.
    Uuid id;
    id.bytes[15] = static_cast<std::uint8_t>(track);
    return id;
}

// Draws the editor for one deck. The child begins at 8, 8 and measures 1000 by 202, so with a
// margin of 8 on each side it fills a picture of 1016 by 218.
void editor(std::map<std::uint32_t, float>& params, std::uint64_t track) {
    ImGui::SetCursorScreenPos(ImVec2(8, 8));
    ImGui::BeginChild("editor", ImVec2(1000, 202), false, ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoBackground);
    // No file dialogs are given: these shots draw the toolbar but open no file.
    EditorContext ctx{params, channel().tx, track, nullptr};
    ctx.track_id = deck_id(track);
    curve_editor(ctx);
    ImGui::EndChild();
}

std::vector<Shot> shots() {
    // The callbacks use these maps after this function has returned, so they are static. Parameter
    // 9 picks the active slot, such as 2 for the first picture.
    static std::map<std::uint32_t, float> chirp{{9, 2.0f}, {2, 0.6f}};
    static std::map<std::uint32_t, float> uzi{{9, 5.0f}, {3, 2.0f}};
    static std::map<std::uint32_t, float> menu{{9, 0.0f}};
    static std::map<std::uint32_t, float> picker{{9, 5.0f}};
    return {
        {"curve_editor_chirp", 1016, 218, [](int, Pointer&) { editor(chirp, 10); }},
        {"curve_editor_uzi_zoomed", 1016, 218,
         [](int frame, Pointer&) {
             // Curve, view and error are stored before the editor first draws. Slot 5 has to match
             // parameter 9 of this deck, and the view's key has to be the one the editor reads, or
             // the picture shows the plain slot.
             if (frame == 0) {
                 document::store_working_copy(working_copies(), deck_id(11), 5, extra_gestures()[7]);
                 ui::memory().insert_persisted(ui::memory_id("scratch_curve_view/" + deck_id(11).to_string() + "/5"),
                                               CurveView{2.0f, 0.0f, 2.0f, 0.2f});
                 set_file_error(deck_id(11), 5, "Import failed: take.scratch: missing field `q` at line 4 column 5");
             }
             editor(uzi, 11);
         }},
        {"curve_editor_preset_menu", 1016, 560,
         [](int frame, Pointer& next) {
             editor(menu, 12);
             // The button's place is known only from a frame that has drawn it, so it is looked up
             // after drawing.
             const auto* button = ui::current_window().widgets.find(preset_menu_label());
             // Each change reaches the next frame: the pointer arrives in frame 2, the press in
             // frame 3 and the release in frame 4. The frames left show the opened menu.
             if (frame == 1 && button) next.at = button->center();
             if (frame == 2) next.down = true;
             if (frame == 3) next.down = false;
         }},
        {"gesture_picker_rows", 280, 130,
         [](int frame, Pointer&) {
             // The renamed curve is in slot 7, so one cell shows a name other than its factory
             // gesture's.
             if (frame == 0) {
                 auto renamed = document::factory_curve(7);
                 renamed.name = "my take";
                 document::store_working_copy(working_copies(), deck_id(13), 7, renamed);
             }
             ImGui::SetCursorScreenPos(ImVec2(8, 8));
             ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 4));
             devices::InstrumentParamContext owner{picker, {}, channel().tx, 13, {}, deck_id(13)};
             for (int row = 0; row < 3; ++row) gesture_picker_row(row, 5, PickerGeometry{}, owner);
             ImGui::PopStyleVar();
         }},
    };
}

void write_png(const fs::path& file, int w, int h, int window_h) {
    std::vector<unsigned char> rgba(static_cast<std::size_t>(w) * h * 4);
    glPixelStorei(GL_PACK_ALIGNMENT, 1);
    // OpenGL counts rows from the bottom, so the top part of the window starts at window_h - h:
    // with 800 and 218 that is row 582.
    glReadPixels(0, window_h - h, w, h, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
    // Alpha is set to opaque, so whatever blending left in that channel does not make the PNG
    // see-through.
    for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
    // The rows were read from bottom to top, and the flip puts them upright in the file.
    stbi_flip_vertically_on_write(1);
    ASSERT_TRUE(stbi_write_png(file.c_str(), w, h, 4, rgba.data(), w * 4)) << file;
}

void draw_every_shot() {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    shell::prepare_window_attributes(shell::RendererKind::OpenGl);
    const int W = 1280, H = 800;
    SDL_Window* window = SDL_CreateWindow("shots", 0, 0, W, H, shell::window_flags(shell::RendererKind::OpenGl));
    ASSERT_NE(window, nullptr) << SDL_GetError();
    {
        // These live in an inner scope so that the renderer and the contexts are gone before the
        // window they draw to is destroyed.
        ui::UiShared shared;
        ui::WindowContext context(shared);
        ImGui::SetCurrentContext(context.imgui());
        auto renderer = shell::make_opengl_renderer(window, false);
        ASSERT_TRUE(renderer) << renderer.error();
        fs::create_directories(shots_dir());
        for (const Shot& shot : shots()) {
            // A new pointer for each shot, so a position or a held button does not carry over.
            Pointer next;
            for (int f = 0; f < 10; ++f) {
                // Changed fonts have to reach the renderer before its frame begins.
                if (shared.fonts.rebuild_if_needed()) (*renderer)->reload_fonts();
                (*renderer)->new_frame();
                // The input is written before the frame begins, as that is when ImGui works out
                // hovering and clicks.
                ImGui::GetIO().MousePos = next.at;
                ImGui::GetIO().MouseDown[0] = next.down;
                ui::begin_frame(context, ImVec2(W, H), 1.0f / 60);
                ImGui::SetNextWindowPos(ImVec2(0, 0));
                ImGui::SetNextWindowSize(ImVec2(W, H));
                ImGui::Begin("shot", nullptr, ImGuiWindowFlags_NoDecoration);
                shot.draw(f, next);
                ImGui::End();
                ImDrawData* draw = ui::end_frame();
                const ImVec4 clear = ui::to_vec4(ui::dark_visuals().window_fill);
                glViewport(0, 0, W, H);
                glClearColor(clear.x, clear.y, clear.z, 1.0f);
                glClear(GL_COLOR_BUFFER_BIT);
                ImGui_ImplOpenGL3_RenderDrawData(draw);
                context.input.begin_frame();
            }
            // The buffers are not swapped in this loop, so the last frame is still in the back
            // buffer.
            glReadBuffer(GL_BACK);
            write_png(shots_dir() / (std::string(shot.file) + ".png"), shot.width, shot.height, H);
        }
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
}

// Asks the shell whether the program is on the path; an exit status of 0 means found.
bool have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

TEST(ScratchCurvesScreenshots, EditorMenuAndPickerAreDrawnIntoPngs) {
    // In the child run the variable is set, and the test draws instead of starting another run.
    // Without this branch each run would start the next.
    if (std::getenv("PLIX_SCRATCH_CURVE_SHOTS_CHILD")) {
        draw_every_shot();
        return;
    }
    if (!have("Xvfb")) GTEST_SKIP() << "Xvfb missing (tools/install-deps.sh)";
    const auto run = plix::test::rerun_on_display("PLIX_SCRATCH_CURVE_SHOTS_CHILD", "--size 1280x800",
                                                  "ScratchCurvesScreenshots.*");
    // A display that cannot start is a matter of the machine and skips the test; other failures of
    // the child fail it.
    if (run.rc != 0 && run.output.find("Xvfb did not start") != std::string::npos) GTEST_SKIP() << run.output;
    ASSERT_EQ(run.rc, 0) << run.output;
    // The list is built again just for the file names. A tiny file would mean a picture without
    // content, hence the lower limit on the size.
    for (const Shot& shot : shots()) {
        const fs::path png = shots_dir() / (std::string(shot.file) + ".png");
        ASSERT_TRUE(fs::exists(png)) << png;
        EXPECT_GT(fs::file_size(png), 1000u) << png;
    }
}

}  // namespace
}  // namespace plix::synth_panels::curve_editor
