// Frame cost of the timeline with a 32-track arrangement of 400 clips (half audio with waveforms,
// half MIDI): the headless frame build, the whole frame through the OpenGL renderer when a display
// is there (run it under tools/run-in-xvfb.sh --size 1920x1080 for llvmpipe), and the longest
// frame while the peaks of a ten-minute 48 kHz stereo file are built, then ten seconds of the frame
// loop left idle with the arrangement shown. Targets: build_ms_p95 under 4, gl_ms_p95 under 16,
// peak_frame_ms_max under 20, idle_cpu_percent under 1. A second benchmark drags 50 selected clips
// with the Pointer tool: drag_ms (the longest headless frame of the drag) under 6, and
// drag_commands_per_clip (engine commands per dragged clip and frame) at most 1. A third shows four
// expanded automation lanes of 2,000 points under every track: lanes_ms_p95 under 4.

#include "arrangement/arrangement_view.hpp"
#include "assets/audio_pool.hpp"
#include "commands/engine_command.hpp"
#include "shell/renderer.hpp"
#include "ui/context.hpp"
#include "quick.hpp"

#include <SDL.h>
#include <SDL_opengl.h>
#include <benchmark/benchmark.h>
#include <imgui_impl_opengl3.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <thread>
#include <vector>

#include <sys/resource.h>

namespace {

using namespace plix;
using Clock = std::chrono::steady_clock;

constexpr int kW = 1920, kH = 1080;
// One beat is 24,000 samples: 48,000 samples a second at 120 beats a minute gives half a second.
// It must agree with the 120 and 48000 that Frame::build passes, or the clips would no longer fall
// on beats.
constexpr std::uint64_t kBeat = 24000;

// The data the view is shown, kept alive by the benchmark while Frame refers to it. The first
// benchmark changes a clip's source in place, so the tracks are not const.
struct Arrangement {
    std::vector<project::TrackState> tracks;
    std::vector<model::ArrangementMarker> markers;
    std::vector<model::SceneData> scenes;
    model::TempoMap tempo;
    model::TimeSigMap sig;
    std::shared_ptr<const assets::AudioPool> pool;
    // No clip uses this asset at first, so its peaks are still unbuilt when the first benchmark
    // swaps it in.
    std::uint32_t long_asset = 0;
};

Arrangement make_arrangement() {
    Arrangement a;
    assets::AudioPool pool;
    std::vector<std::uint32_t> assets;
    for (int k = 0; k < 8; ++k) {
        // Eight seconds of interleaved stereo, two floats a frame: 768,000 values.
        std::vector<float> wave(2 * 48000 * 8);
        for (std::size_t f = 0; f < wave.size() / 2; ++f)
            wave[2 * f] = wave[2 * f + 1] = 0.5f * std::sin(static_cast<float>(f) * (0.002f + 0.001f * k));
        assets.push_back(pool.insert_stereo_asset(std::move(wave), "loop", 48000));
    }
    // Ten minutes come to 57.6 million floats, about 230 MB, which is most of the benchmark's
    // set-up memory.
    std::vector<float> long_file(2ull * 48000 * 600);
    for (std::size_t f = 0; f < long_file.size() / 2; ++f) long_file[2 * f] = long_file[2 * f + 1] = std::sin(static_cast<float>(f) * 0.003f);
    a.long_asset = pool.insert_stereo_asset(std::move(long_file), "ten minutes", 48000);
    // The shared pointer is to a const pool, so the assets have to be inserted before this move.
    a.pool = std::make_shared<const assets::AudioPool>(std::move(pool));
    for (int t = 0; t < 32; ++t) {
        project::TrackState track;
        track.data.name = "Track " + std::to_string(t + 1);
        track.data.height = 60;
        track.data.volume = 1;
        track.data.color = {static_cast<std::uint8_t>(60 + t * 5), 140, static_cast<std::uint8_t>(220 - t * 4)};
        for (int c = 0; c < 13; ++c) {
            model::ArrangementClip clip;
            // Clips start eight beats apart and last six, so those of one track never overlap. On
            // track 1 the first covers beats 1 to 7 and the next starts at beat 9.
            clip.start_time.samples = static_cast<std::uint64_t>(c * 8 + (t % 4)) * kBeat;
            clip.length.samples = 6 * kBeat;
            clip.name = "Clip";
            // A checkerboard of audio and MIDI, so neighbours on a track and across tracks differ.
            // Track 0's first clip is audio, which both the swap to the long file and the press of
            // the drag benchmark rely on.
            if ((t + c) % 2 == 0) {
                clip.source_id = assets[static_cast<std::size_t>(c % 8)];
            } else {
                clip.clip_type = model::ArrangementClipType::Midi;
                for (int n = 0; n < 16; ++n) {
                    model::Note note;
                    // The last note starts at 15 * 0.375 = 5.625 beats and ends at 5.875, inside
                    // the six-beat clip.
                    note.start = n * 0.375;
                    note.duration = 0.25;
                    note.key = static_cast<std::uint8_t>(48 + (n * 5) % 24);
                    note.velocity = 90;
                    clip.midi_notes.push_back(note);
                }
            }
            track.data.arrangement.clips.push_back(std::move(clip));
        }
        a.tracks.push_back(std::move(track));
    }
    // 32 x 13 = 416: trim to 400.
    for (int t = 0; t < 16; ++t) a.tracks[static_cast<std::size_t>(t)].data.arrangement.clips.pop_back();
    return a;
}

// User plus system time of the whole process, all threads included, so work done by background
// threads counts as well.
double process_cpu_seconds() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    return static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
           static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) * 1e-6;
}

// Takes a copy, so the caller's samples keep their order. An empty list gives 0.
double p95(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    // The index is rounded down: 300 samples give index 285, and the 10 of a short run give index
    // 9, the slowest frame.
    return v.empty() ? 0 : v[std::min(v.size() - 1, static_cast<std::size_t>(v.size() * 0.95))];
}

// One call of build is one complete ImGui frame. The struct holds references only, so context,
// state, arrangement and sender must outlive it, and the context must be ImGui's current one when
// build is called.
struct Frame {
    ui::WindowContext& context;
    view_state::ArrangementViewState& state;
    Arrangement& a;
    commands::CommandSender& tx;
    ImDrawData* build(double playhead) {
        ui::begin_frame(context, ImVec2(kW, kH), 1.0f / 60);
        // The window covers the display from its origin, which is what lets the other benchmarks
        // place the pointer with fixed coordinates.
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(kW, kH));
        ImGui::Begin("timeline", nullptr, ImGuiWindowFlags_NoDecoration | ImGuiWindowFlags_NoSavedSettings);
        arrangement::ViewInputs in{a.tracks, tx, a.pool, a.markers, 4, 120, 48000, true, playhead, a.scenes, a.tempo, a.sig, 4, 4};
        arrangement::arrangement_view(state, in);
        ImGui::End();
        // ImGui owns the draw data and reuses it, so a caller must render it before the next
        // build.
        ImDrawData* d = ui::end_frame();
        context.input.begin_frame();
        return d;
    }
};

// Runs the headless frames, the long-file frames, the idle loop and then the OpenGL frames. The
// library's own time spans all of them, so the results are the counters, set after the loop.
void BM_ArrangementFrame(benchmark::State& bench) {
    Arrangement a = make_arrangement();
    ui::UiShared shared;
    shared.fonts.rebuild_if_needed();
    // No engine runs here, so the benchmark itself empties the receiver; otherwise the unbounded
    // queue would keep what the view sends.
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    // The -1 marks the OpenGL figure as not measured, which the reports at the end check.
    double build_p95 = 0, gl_p95 = -1, peak_max = 0, idle_cpu = 0;
    for (auto _ : bench) {
        // Headless: the frame build alone, with every waveform's peaks ready.
        {
            ui::WindowContext context(shared);
            ImGui::SetCurrentContext(context.imgui());
        ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;  // as the renderers do
            unsigned char* px;
            int w, h;
            // With no renderer to upload the font texture, asking for its pixels gets the atlas
            // built before the first frame. The returned values are not used.
            ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &w, &h);
            view_state::ArrangementViewState state;
            state.pixels_per_beat = 12;
            Frame f{context, state, a, tx};
            // An untimed frame first, so that the view asks for the peaks it needs; the wait then
            // keeps their building out of the timed frames.
            f.build(0);
            state.waveform_cache->wait_until_idle();
            std::vector<double> ms;
            for (int i = 0; i < plix::bench::sized(300, 10); ++i) {
                const auto t0 = Clock::now();
                f.build(i * 0.05);
                ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            }
            build_p95 = p95(ms);
            // A ten-minute file's peaks are built while frames go on; the longest frame counts.
            auto& first = a.tracks[0].data.arrangement.clips[0];
            const auto old = first.source_id;
            // Points a visible clip at the long file, whose peaks the cache does not have yet.
            first.source_id = a.long_asset;
            peak_max = 0;
            const auto start = Clock::now();
            // The test comes after the frame because the frame is what starts the peak build;
            // tested first, building() could be 0 and the loop would end unmeasured. Thirty
            // seconds is the limit if the build does not finish.
            do {
                const auto t0 = Clock::now();
                f.build(0);
                peak_max = std::max(peak_max, std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            } while (state.waveform_cache->building() > 0 && Clock::now() - start < std::chrono::seconds(30));
            // Put back so that the idle loop and the OpenGL frames show the original arrangement.
            first.source_id = old;
            while (rx.try_recv()) {}
            // Idle: the frame loop draws only when something asks for a frame, as the shell's
            // does; with nothing playing and nothing changing the timeline asks for none.
            f.build(0);
            // The loop above may have ended at its time limit, so peak work still running is
            // waited for; it would otherwise count as idle CPU.
            state.waveform_cache->wait_until_idle();
            const auto idle_start = Clock::now();
            const double cpu_before = process_cpu_seconds();
            while (Clock::now() - idle_start < std::chrono::seconds(10)) {
                const auto now = Clock::now();
                if (shared.repaint.take_due(now)) f.build(0);
                const auto budget = shared.repaint.sleep_budget(now).value_or(std::chrono::milliseconds(100));
                // Sleeps for the shorter of the budget and 100 ms, so the ten-second limit is
                // checked regularly: a budget of 16 ms sleeps 16 ms, one of two seconds sleeps 100
                // ms.
                std::this_thread::sleep_for(std::min<Clock::duration>(budget, std::chrono::milliseconds(100)));
            }
            // Percent of one core: 0.1 CPU seconds over ten seconds is 1.
            idle_cpu = 100.0 * (process_cpu_seconds() - cpu_before) /
                       std::chrono::duration<double>(Clock::now() - idle_start).count();
        }
        // With the OpenGL renderer, when a display is there.
        if (std::getenv("DISPLAY") && SDL_Init(SDL_INIT_VIDEO) == 0) {
            // SDL takes the OpenGL attributes into account when the window is created, so they
            // have to be set first.
            shell::prepare_window_attributes(shell::RendererKind::OpenGl);
            SDL_Window* window = SDL_CreateWindow("bench", 0, 0, kW, kH, shell::window_flags(shell::RendererKind::OpenGl));
            if (window) {
                ui::WindowContext context(shared);
                ImGui::SetCurrentContext(context.imgui());
        ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;  // as the renderers do
                // Declared after the context, so it is destroyed before it, and both are gone
                // before the window is destroyed below.
                auto renderer = shell::make_opengl_renderer(window, false);
                if (renderer) {
                    view_state::ArrangementViewState state;
                    state.pixels_per_beat = 12;
                    Frame f{context, state, a, tx};
                    std::vector<double> ms;
                    for (int i = 0; i < plix::bench::sized(200, 20); ++i) {
                        const auto t0 = Clock::now();
                        (*renderer)->new_frame();
                        ImDrawData* d = f.build(i * 0.05);
                        glViewport(0, 0, kW, kH);
                        glClear(GL_COLOR_BUFFER_BIT);
                        ImGui_ImplOpenGL3_RenderDrawData(d);
                        // Waits until the drawing is done; without it the time would cover little
                        // more than handing over the commands.
                        glFinish();
                        // Frame 10 waits for the peaks and is not counted itself. Samples start at
                        // frame 11, so 200 frames give 189.
                        if (i == 10) state.waveform_cache->wait_until_idle();
                        if (i > 10) ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
                    }
                    gl_p95 = p95(ms);
                }
                SDL_DestroyWindow(window);
            }
            SDL_Quit();
            while (rx.try_recv()) {}
        }
    }
    bench.counters["build_ms_p95"] = build_p95;
    bench.counters["peak_frame_ms_max"] = peak_max;
    bench.counters["idle_cpu_percent"] = idle_cpu;
    if (gl_p95 >= 0) bench.counters["gl_ms_p95"] = gl_p95;
    std::printf("build_ms_p95 %.3f (target < 4)\npeak_frame_ms_max %.3f (target < 20)\nidle_cpu_percent %.3f (target < 1)\n",
                build_p95, peak_max, idle_cpu);
    if (gl_p95 >= 0) std::printf("gl_ms_p95 %.3f (target < 16)\n", gl_p95);
    else std::printf("gl_ms_p95 not measured: no display (run under tools/run-in-xvfb.sh --size 1920x1080)\n");
}

BENCHMARK(BM_ArrangementFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

// Selects four clips a track, 48 from tracks 0 to 11 and two from track 12, then presses, drags
// and releases through simulated pointer input.
void BM_ArrangementDragFrame(benchmark::State& bench) {
    Arrangement a = make_arrangement();
    ui::UiShared shared;
    shared.fonts.rebuild_if_needed();
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    double drag_ms = 0, per_clip = 0;
    for (auto _ : bench) {
        ui::WindowContext context(shared);
        ImGui::SetCurrentContext(context.imgui());
        ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;  // as the renderers do
        unsigned char* px;
        int w, h;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        view_state::ArrangementViewState state;
        state.pixels_per_beat = 12;
        Frame f{context, state, a, tx};
        // 50 clips across the first tracks, the first of them under the press.
        for (std::size_t t = 0; t < a.tracks.size() && state.selected_clips.size() < 50; ++t)
            for (std::size_t c = 0; c < 4 && state.selected_clips.size() < 50; ++c) state.selected_clips.push_back({t, c});
        auto& io = ImGui::GetIO();
        // The pointer is set before the build because ImGui works out presses and movement as the
        // frame begins.
        auto step = [&](ImVec2 p, bool down) {
            io.MousePos = p;
            io.MouseDown[0] = down;
            return f.build(0);
        };
        // Track 0's first clip starts at beat 0: its body lies right of the header column.
        const float y = 78 + 30, x0 = 180 + 12 * 3;
        step(ImVec2(x0, y), false);
        state.waveform_cache->wait_until_idle();
        // Another frame with the button up, now with the peaks ready, so that the next one sees a
        // fresh press over the clip.
        step(ImVec2(x0, y), false);
        step(ImVec2(x0, y), true);
        while (rx.try_recv()) {}
        std::size_t commands = 0, frames = 0;
        drag_ms = 0;
        // Moves 3 points, a quarter of a beat, per frame: 360 points or 30 beats in all.
        for (int i = 1; i <= 120; ++i) {
            const auto t0 = Clock::now();
            step(ImVec2(x0 + static_cast<float>(i) * 3, y), true);
            const double ms = std::chrono::duration<double, std::milli>(Clock::now() - t0).count();
            // The frame that recognises the drag does the drag's first frame too.
            if (i > 3) drag_ms = std::max(drag_ms, ms), ++frames;
            // The queue is emptied after the early frames too, so their commands are not counted
            // with a later frame.
            std::size_t n = 0;
            while (rx.try_recv()) ++n;
            if (i > 3) commands += n;
        }
        step(ImVec2(x0 + 360, y), false);
        while (rx.try_recv()) {}
        // With 117 counted frames, 5,850 commands give exactly 1 per clip and frame.
        per_clip = frames ? static_cast<double>(commands) / (static_cast<double>(frames) * 50.0) : 0;
    }
    bench.counters["drag_ms"] = drag_ms;
    bench.counters["drag_commands_per_clip"] = per_clip;
    std::printf("drag_ms %.3f (target < 6)\ndrag_commands_per_clip %.3f (target <= 1)\n", drag_ms, per_clip);
}

BENCHMARK(BM_ArrangementDragFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

// The same arrangement with every track's automation shown: four expanded lanes of 2,000 points
// each under all 32 tracks, the frame built headless while the pointer rests on a lane. Target:
// lanes_ms_p95 under 4.
void BM_ArrangementLanesFrame(benchmark::State& bench) {
    Arrangement a = make_arrangement();
    for (std::size_t t = 0; t < a.tracks.size(); ++t) {
        for (int l = 0; l < 4; ++l) {
            model::AutomationLane lane;
            lane.visible = true;
            lane.height = 40;
            lane.target = l == 0 ? model::AutomTarget{model::autom_target::TrackVolume{}}
                                 : model::AutomTarget{model::autom_target::SynthParam{static_cast<std::uint32_t>(l)}};
            model::AutomSegment seg;
            // Ids are unique over the whole arrangement: track 0 has 1 to 4, and the last lane of
            // track 31 has 128.
            seg.id = t * 4 + static_cast<std::size_t>(l) + 1;
            // The 2,000 points lie 0.1 beats apart, so the last, at 199.9, is still inside the
            // segment.
            seg.length_beats = 200;
            for (int i = 0; i < 2000; ++i)
                seg.points.push_back({i * 0.1, 0.5f + 0.4f * std::sin(0.05f * static_cast<float>(i + l)), 0.0f,
                                      static_cast<model::CurveKind>(i % 4)});
            lane.segments.push_back(std::move(seg));
            a.tracks[t].data.automation.lanes.push_back(std::move(lane));
        }
    }
    ui::UiShared shared;
    shared.fonts.rebuild_if_needed();
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    double lanes_p95 = 0;
    for (auto _ : bench) {
        ui::WindowContext context(shared);
        ImGui::SetCurrentContext(context.imgui());
        ImGui::GetIO().BackendFlags |= ImGuiBackendFlags_RendererHasVtxOffset;  // as the renderers do
        unsigned char* px;
        int w, h;
        ImGui::GetIO().Fonts->GetTexDataAsRGBA32(&px, &w, &h);
        view_state::ArrangementViewState state;
        state.pixels_per_beat = 12;
        // Showing a lane takes the view's flag for its track as well as the lane's own visible
        // flag set above.
        for (const auto& track : a.tracks) state.automation_shown.of(track.id) = true;
        state.selected_segments = {{0, 0, 1}};
        Frame f{context, state, a, tx};
        ImGui::GetIO().MousePos = ImVec2(600, 78 + 60 + 22 + 20);
        f.build(0);
        state.waveform_cache->wait_until_idle();
        std::vector<double> ms;
        for (int i = 0; i < plix::bench::sized(300, 10); ++i) {
            const auto t0 = Clock::now();
            f.build(i * 0.05);
            ms.push_back(std::chrono::duration<double, std::milli>(Clock::now() - t0).count());
            // Emptied after the time is taken, so the draining is not part of the frame's cost.
            while (rx.try_recv()) {}
        }
        lanes_p95 = p95(ms);
    }
    bench.counters["lanes_ms_p95"] = lanes_p95;
    std::printf("lanes_ms_p95 %.3f (target < 4)\n", lanes_p95);
}

BENCHMARK(BM_ArrangementLanesFrame)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
