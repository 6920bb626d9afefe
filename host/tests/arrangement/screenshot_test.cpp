// A four-track arrangement drawn by the OpenGL renderer on a private virtual display and written
// as a PNG ("arrangement-shots" beside this test program): audio clips with waveforms, MIDI clips,
// a takes row, two markers and the loop region. The pixels are read back: each clip shows its
// colour at the x its start sample gives. Without Xvfb the test is skipped.

#include "view_fixture.hpp"

#include "../../../engine/tests/backend/jack_server.hpp"
#include "../support/memory_secret_store.hpp"
#include "../support/display_rerun.hpp"

#include "app/plix_app.hpp"
#include "audio_engine/audio_engine.hpp"

#include "arrangement/paint.hpp"
#include "assets/audio_pool.hpp"
#include "shell/renderer.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <imgui_impl_opengl3.h>

#define STB_IMAGE_WRITE_IMPLEMENTATION
#include <stb/stb_image_write.h>

#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <thread>

namespace plix::arrangement::test {
namespace {

namespace fs = std::filesystem;

// Renders the timeline with real OpenGL in a child process that has its own display, once from a
// fixed scene and once inside the whole program with a running engine. Each test runs twice: the
// parent checks for the needed programs and starts the test binary again, and an environment
// variable sends the child into the drawing function. The first drawing function reads pixels back
// and compares them with computed colours, the second records the playhead's x over time. The
// parent judges the child by its exit code and shows its output on failure.
constexpr int W = 1280, H = 800;
constexpr float kRate = 48000, kBpm = 120;
constexpr std::uint64_t kBeat = 24000;  // samples per beat at 48 kHz and 120 BPM

// Names a clip by its indices together with the colour it should show, so the pixel check can walk
// the scene without knowing how it was built.
struct Placed {
    std::size_t track, clip;
    paint::Rgb colour;
};

// Owns everything the view is given by reference, so it has to live as long as frames are drawn.
struct Scene {
    std::vector<project::TrackState> tracks;
    std::vector<model::ArrangementMarker> markers;
    std::vector<Placed> clips;
    std::shared_ptr<const assets::AudioPool> pool;
};

Scene make_scene() {
    Scene s;
    assets::AudioPool pool;
    // Four seconds of stereo. The longest audio clip, 6 beats or 3 seconds, stays within it.
    std::vector<float> wave(2 * 48000 * 4);
    for (std::size_t f = 0; f < wave.size() / 2; ++f) wave[2 * f] = wave[2 * f + 1] = 0.6f * std::sin(static_cast<float>(f) * 0.01f);
    const std::uint32_t asset = pool.insert_stereo_asset(std::move(wave), "tone", 48000);
    // The pool is filled while it can still be changed and then moved behind a pointer to const,
    // which is how the view receives it.
    s.pool = std::make_shared<const assets::AudioPool>(std::move(pool));
    const paint::Rgb colours[] = {{230, 80, 60}, {60, 200, 100}, {70, 130, 240}, {220, 180, 40}};
    for (std::size_t t = 0; t < 4; ++t) {
        auto tr = track("Track " + std::to_string(t + 1), 90);
        tr.data.color = colours[t];
        s.tracks.push_back(std::move(tr));
    }
    auto audio = [&](std::size_t t, std::uint64_t beat, std::uint64_t beats) {
        auto c = clip_at(beat * kBeat, beats * kBeat, "A");
        c.source_id = asset;
        c.fade_in_samples = kBeat / 2;
        s.tracks[t].data.arrangement.clips.push_back(c);
        // The index is that of the clip just added. It stays valid because clips are only appended
        // while the scene is built.
        s.clips.push_back({t, s.tracks[t].data.arrangement.clips.size() - 1, colours[t]});
    };
    auto midi = [&](std::size_t t, std::uint64_t beat, std::uint64_t beats) {
        auto c = clip_at(beat * kBeat, beats * kBeat, "M");
        c.clip_type = model::ArrangementClipType::Midi;
        for (int k = 0; k < 8; ++k) {
            model::Note n;
            n.start = k * 0.5;
            n.duration = 0.4;
            n.key = static_cast<std::uint8_t>(60 + (k % 4) * 3);
            n.velocity = 100;
            c.midi_notes.push_back(n);
        }
        // The eight notes start half a beat apart and fit into 4 beats. The clip of 8 beats on
        // track 1 is thus two rounds of the pattern long.
        c.loop_length = 4 * kBeat;
        s.tracks[t].data.arrangement.clips.push_back(c);
        s.clips.push_back({t, s.tracks[t].data.arrangement.clips.size() - 1, colours[t]});
    };
    audio(0, 1, 4);
    audio(0, 7, 3);
    midi(1, 2, 8);
    audio(2, 4, 6);
    midi(3, 0, 4);
    midi(3, 12, 4);
    // The reference is taken after the last clip is added, since another push_back on that track
    // could move the clip and leave it dangling.
    auto& with_takes = s.tracks[2].data.arrangement.clips[0];
    with_takes.takes = {clip_at(4 * kBeat, 6 * kBeat, "Take 1"), clip_at(4 * kBeat, 6 * kBeat, "Take 2")};
    with_takes.takes[1].selected = true;
    with_takes.show_takes = true;
    // Verse has no end and is a point in time; Chorus has one and spans beats 10 to 14.
    s.markers = {{2.0, "Verse", {255, 180, 50}, std::nullopt}, {10.0, "Chorus", {100, 200, 255}, 14.0}};
    return s;
}

// The link names the running program, so the pictures land beside it whatever the working
// directory is.
fs::path shots_dir() { return fs::read_symlink("/proc/self/exe").parent_path() / "arrangement-shots"; }

// The header strip's colour over the lane background: the body (c x 0.25 at 64) and then the
// strip (c x 0.4 at 102), both blended by their alpha.
std::array<int, 3> strip_colour(paint::Rgb c) {
    std::array<int, 3> out{};
    const int bg[3] = {0x10, 0x11, 0x14};
    for (int i = 0; i < 3; ++i) {
        // The colour shares are added without a further alpha factor, as in premultiplied
        // blending. For red 230 over 16 the body is 57.5 + 11.98 = 69.48, and the strip is 92 +
        // 0.6 x 69.48, which rounds to 134.
        const double body = c[i] * 0.25 + bg[i] * (1 - 64 / 255.0);
        out[i] = static_cast<int>(std::lround(c[i] * 0.4 + body * (1 - 102 / 255.0)));
    }
    return out;
}

void draw_and_check() {
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    // The attributes affect windows created afterwards, so this must come before SDL_CreateWindow.
    shell::prepare_window_attributes(shell::RendererKind::OpenGl);
    SDL_Window* window = SDL_CreateWindow("arrangement", 0, 0, W, H, shell::window_flags(shell::RendererKind::OpenGl));
    ASSERT_NE(window, nullptr) << SDL_GetError();
    {
        // The inner block ends the renderer and the UI context before the window they draw into is
        // destroyed.
        ui::UiShared shared;
        ui::WindowContext context(shared);
        ImGui::SetCurrentContext(context.imgui());
        auto renderer = shell::make_opengl_renderer(window, false);
        ASSERT_TRUE(renderer) << renderer.error();
        Scene scene = make_scene();
        view_state::ArrangementViewState state;
        state.loop_enabled = true;
        state.loop_start = 4;
        state.loop_end = 12;
        auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
        std::vector<model::SceneData> scenes;
        model::TempoMap tempo;
        model::TimeSigMap sig;
        std::vector<unsigned char> rgba(static_cast<std::size_t>(W) * H * 4);
        // The early frames request the waveform peaks and frame 30 waits for them, so frames 31 to
        // 39 can draw them. The playhead moves on by 0.05 beats a frame.
        for (int f = 0; f < 40; ++f) {
            // The font texture has to match the rebuilt atlas before the frame that uses it
            // begins.
            if (shared.fonts.rebuild_if_needed()) (*renderer)->reload_fonts();
            (*renderer)->new_frame();
            ui::begin_frame(context, ImVec2(W, H), 1.0f / 60);
            ImGui::SetNextWindowPos(ImVec2(0, 0));
            ImGui::SetNextWindowSize(ImVec2(W, H));
            // Begin takes the padding in force when it is called. With zero padding the timeline
            // starts at the window's corner, which the expected x positions rely on.
            ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
            ImGui::Begin("timeline", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
            ImGui::PopStyleVar();
            ViewInputs in{scene.tracks, tx, scene.pool, scene.markers, 4, kBpm, kRate, false, 1.5 + f * 0.05, scenes, tempo,
                          sig, 4, 4};
            arrangement_view(state, in);
            ImGui::End();
            ImDrawData* draw = ui::end_frame();
            glViewport(0, 0, W, H);
            glClearColor(0, 0, 0, 1);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(draw);
            context.input.begin_frame();
            // The peaks are built on the cache's thread; the last frame draws them.
            if (f == 30) state.waveform_cache->wait_until_idle();
        }
        // The loop does not swap buffers, so the last frame is still in the back buffer. After a
        // swap its contents would be undefined.
        glReadBuffer(GL_BACK);
        glPixelStorei(GL_PACK_ALIGNMENT, 1);
        glReadPixels(0, 0, W, H, GL_RGBA, GL_UNSIGNED_BYTE, rgba.data());
        auto pixel = [&](int x, int y) {
            // OpenGL returns the bottom row first, while widget positions count from the top: y =
            // 14 is row 785 of 800.
            const std::size_t i = (static_cast<std::size_t>(H - 1 - y) * W + x) * 4;
            return std::array<int, 3>{rgba[i], rgba[i + 1], rgba[i + 2]};
        };
        for (const Placed& p : scene.clips) {
            const auto& clip = scene.tracks[p.track].data.arrangement.clips[p.clip];
            const auto* w = context.widgets.find("clip:" + std::to_string(p.track) + ":" + std::to_string(p.clip));
            ASSERT_NE(w, nullptr);
            // The clip at beat 7, for example, is expected at 180 + 7 x 50 = 530.
            const float expected_x = 180 + static_cast<float>(clip.start_time.samples) / kBeat * 50;
            EXPECT_FLOAT_EQ(w->min.x, expected_x) << p.track << ":" << p.clip;
            const auto want = strip_colour(p.colour);
            // Right in the header strip: clear of the name, the fade shading and the grid lines.
            const auto got = pixel(static_cast<int>(w->max.x) - 21, static_cast<int>(w->min.y) + 14);
            for (int i = 0; i < 3; ++i)
                EXPECT_NEAR(got[i], want[i], 4) << "clip " << p.track << ":" << p.clip << " channel " << i;
        }
        // Blending leaves alpha values below 255 in the buffer, which would make parts of the
        // picture see-through. The colour checks above do not read alpha.
        for (std::size_t i = 3; i < rgba.size(); i += 4) rgba[i] = 255;
        fs::create_directories(shots_dir());
        // The rows are still bottom first, so the writer turns them over. The flag is global to
        // the library and stays set.
        stbi_flip_vertically_on_write(1);
        EXPECT_TRUE(stbi_write_png((shots_dir() / "arrangement.png").c_str(), W, H, 4, rgba.data(), W * 4));
        // The playhead moved right over the frames as its position advanced (the log's last
        // finished frame is the one before the last).
        const auto* head = context.widgets.find("playhead");
        ASSERT_NE(head, nullptr);
        // Frame 38 has the playhead at 1.5 + 1.9 = 3.4 beats, so x is 350.
        EXPECT_NEAR(head->center().x, 180 + (1.5 + 38 * 0.05) * 50, 1.0);
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
}

// The program's own frame with its engine on JACK: the transport plays and the playhead line of
// the timeline moves to the right.
void play_on_jack() {
    // Declared outside the inner block because the app is given its address and must be gone
    // before the store is.
    plix::test::MemorySecretStore store;
    ASSERT_EQ(SDL_Init(SDL_INIT_VIDEO), 0) << SDL_GetError();
    shell::prepare_window_attributes(shell::RendererKind::OpenGl);
    SDL_Window* window = SDL_CreateWindow("arrangement", 0, 0, W, H, shell::window_flags(shell::RendererKind::OpenGl));
    ASSERT_NE(window, nullptr) << SDL_GetError();
    {
        ui::UiShared shared;
        ui::WindowContext context(shared);
        ImGui::SetCurrentContext(context.imgui());
        auto renderer = shell::make_opengl_renderer(window, false);
        ASSERT_TRUE(renderer) << renderer.error();
        app::StartupServices services;
        services.secret_store = &store;
        auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
        auto app = std::make_unique<app::PlixApp>(tx, std::move(rx), std::move(services));
        ASSERT_TRUE(app->engine_link.engine) << "the engine did not start on JACK";
        app->prefs.app.autosave_enabled = false;
        // Moves the splash's start ten seconds into the past, so a splash timed from that moment
        // is already that old in the first frame.
        app->windows.splash_started = std::chrono::steady_clock::now() - std::chrono::seconds(10);
        app->document.state.arrangement_mode = true;
        // With following on, the view could scroll along, and the line's x would no longer show
        // that time advances.
        app->view.arrangement.follow_playhead = false;
        std::vector<float> xs;
        bool started = false;
        for (int f = 0; f < 150; ++f) {
            if (shared.fonts.rebuild_if_needed()) (*renderer)->reload_fonts();
            (*renderer)->new_frame();
            ui::begin_frame(context, ImVec2(W, H), 1.0f / 60);
            shell::ShellFrame frame(nullptr, context);
            app->update(frame);
            ImDrawData* draw = ui::end_frame();
            glViewport(0, 0, W, H);
            glClear(GL_COLOR_BUFFER_BIT);
            ImGui_ImplOpenGL3_RenderDrawData(draw);
            // Nothing is read back here, so each frame is shown in the ordinary way.
            SDL_GL_SwapWindow(window);
            context.input.begin_frame();
            if (f == 10 && !started) {
                toggle_play(*app);
                started = true;
            }
            // Recording starts ten frames after play is pressed, which gives the transport time to
            // get going. Frames 21 to 149 count, as far as the playhead was drawn in them.
            if (const auto* head = context.widgets.find("playhead"); head && f > 20) xs.push_back(head->center().x);
            // The engine runs in real time, independent of the 1/60 second the UI is told. The
            // sleeps alone put at least 1.28 seconds between the first and the last recorded
            // frame.
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        ASSERT_GE(xs.size(), 2u) << "no playhead drawn";
        EXPECT_GT(xs.back(), xs.front() + 5) << "the playhead line moves right while the transport plays";
        app->document.state.project_dirty = false;
    }
    SDL_DestroyWindow(window);
    SDL_Quit();
}

// The shell's own lookup answers with exit status 0 when the program is found. The name goes into
// the command line as it stands, so it has to be a plain command name.
bool have(const char* program) { return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0; }

TEST(ArrangementScreenshot, EachClipIsDrawnInItsColourWhereItsStartSampleIs) {
    // The variable marks the child. Without this branch the child would start another child
    // instead of drawing.
    if (std::getenv("PLIX_ARRANGEMENT_SHOT_CHILD")) {
        draw_and_check();
        return;
    }
    if (!have("Xvfb")) GTEST_SKIP() << "Xvfb missing (tools/install-deps.sh)";
    const auto run = plix::test::rerun_on_display(
        "PLIX_ARRANGEMENT_SHOT_CHILD", "--size 1280x800",
        // Not the suite: the JACK test beside it would start a second display and take a JACK
        // test slot beside the one its own run, in parallel, holds.
        "ArrangementScreenshot.EachClipIsDrawnInItsColourWhereItsStartSampleIs");
    const int rc = run.rc;
    const std::string& text = run.output;
    // A display that cannot start says nothing about the drawing, so it skips the test. Any other
    // failure of the child falls through to the assertion below, with its output.
    if (rc != 0 && text.find("Xvfb did not start") != std::string::npos) GTEST_SKIP() << text;
    ASSERT_EQ(rc, 0) << text;
    EXPECT_TRUE(fs::exists(shots_dir() / "arrangement.png"));
}

TEST(ArrangementScreenshot, ThePlayheadMovesRightWhileTheTransportPlaysOnJack) {
    if (std::getenv("PLIX_ARRANGEMENT_JACK_CHILD")) {
        play_on_jack();
        return;
    }
    if (!have("Xvfb") || !have("jackd")) GTEST_SKIP() << "Xvfb or jackd missing (tools/install-deps.sh)";
    // The server belongs to the parent and is a local of the test body, so it keeps running until
    // the child has finished.
    backend::test::JackServer jack("arrangement");
    ASSERT_TRUE(jack.ready());
    const auto run = plix::test::rerun_on_display(
        "PLIX_ARRANGEMENT_JACK_CHILD", "--size 1280x800", "ArrangementScreenshot.ThePlayheadMoves*", 170,
        [](const fs::path& home) {
            // The directory is created first because ofstream does not make missing ones. The
            // settings choose JACK at 48 kHz with buffers of 256 frames and leave automatic
            // connection off.
            fs::create_directories(home / "plix");
            std::ofstream(home / "plix" / "audio_settings.json")
                << R"({"host_id": "jack", "sample_rate": 48000, "buffer_size": 256, "jack_auto_connect": false})";
        });
    const int rc = run.rc;
    const std::string& text = run.output;
    if (rc != 0 && text.find("Xvfb did not start") != std::string::npos) GTEST_SKIP() << text;
    ASSERT_EQ(rc, 0) << text;
}

}  // namespace
}  // namespace plix::arrangement::test
