// MIDI learn under load.
// - learn_cc_per_frame_us: the time of one frame's controller handling, 1,000 control changes
//   through 500 bindings (volumes, pans and plug-in parameters on four channels, half of them
//   echoing feedback), queues emptied as the frame does. Target: below 500 µs.
// - template_menu_ms_p95: the 95th percentile of the frame time while the mappings window's
//   "Load template" menu is open over 200 user templates, drawn headless (the toolkit's frame up
//   to the finished draw lists). The menu reads the folder when it opens and keeps the list while
//   it stays open; template_menu_reread_ms_p95 is the same frame when the folder is read anew on
//   every frame. Target: below 2 ms.

#include "../host/tests/ui/headless_ui.hpp"

#include "app/update_logic/midi_output.hpp"
#include "app/windows/midi_mappings_window.hpp"
#include "commands/engine_command.hpp"
#include "midi_learn/midi_learn_state.hpp"
#include "rt/channel.hpp"

#include <benchmark/benchmark.h>

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

namespace {

using namespace plix;
namespace ml = midi_learn;

void BM_ControllerFrame(benchmark::State& state) {
    ml::MidiLearnState learn;
    std::vector<std::pair<ml::LearnTarget, ml::StoredBinding>> list;
    for (std::uint64_t i = 0; i < 500; ++i) {
        ml::LearnTarget target = i % 3 == 0   ? ml::LearnTarget(ml::target::TrackVolume{i})
                                 : i % 3 == 1 ? ml::LearnTarget(ml::target::TrackPan{i})
                                              : ml::LearnTarget(ml::target::PluginParam{i % 16, static_cast<std::uint32_t>(i)});
        ml::MidiBinding source{static_cast<std::uint8_t>(i / 128), static_cast<std::uint8_t>(i % 128), std::nullopt};
        if (i % 10 == 0) source.mode = ml::CcMode::RelTwosComp;
        list.push_back({target, ml::StoredBinding{source, 0, 1, 0.5f, i % 2 == 0}});
    }
    learn.rebuild_indexes(list);
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    std::map<std::uint32_t, float> shown;
    ml::ApplyContext ctx{&tx, 0, &shown, {}};
    std::vector<std::uint64_t> per_frame_ns;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        for (int m = 0; m < 1000; ++m) {
            const int key = (m * 7) % 512;
            learn.handle_control_change(static_cast<std::uint8_t>(key / 128), static_cast<std::uint8_t>(key % 128),
                                        static_cast<std::uint8_t>((m * 13) % 128), ctx);
        }
        learn.feedback_queue.clear();
        learn.ui_updates.clear();
        learn.action_queue.clear();
        per_frame_ns.push_back(static_cast<std::uint64_t>(
            std::chrono::duration_cast<std::chrono::nanoseconds>(std::chrono::steady_clock::now() - start).count()));
        state.PauseTiming();
        while (rx.try_recv()) {
        }
        state.ResumeTiming();
    }
    std::sort(per_frame_ns.begin(), per_frame_ns.end());
    double sum = 0;
    for (auto ns : per_frame_ns) sum += static_cast<double>(ns);
    state.counters["learn_cc_per_frame_us"] = per_frame_ns.empty() ? 0.0 : sum / static_cast<double>(per_frame_ns.size()) / 1000.0;
}
BENCHMARK(BM_ControllerFrame)->Unit(benchmark::kMicrosecond);

// A configuration folder of 200 user templates of eight bindings each.
std::filesystem::path make_template_folder() {
    char tmpl[] = "/tmp/plix-template-bench-XXXXXX";
    const std::filesystem::path root = mkdtemp(tmpl);
    const auto folder = root / "plix" / "device_templates";
    std::filesystem::create_directories(folder);
    for (int i = 0; i < 200; ++i) {
        std::string text = R"({"schema_version": 1, "name": "Controller )" + std::to_string(i) +
                           R"(", "description": "Eight faders", "bindings": [)";
        for (int b = 0; b < 8; ++b)
            text += std::string(b ? "," : "") + R"({"target": {"TrackVolume": {"track_index": )" + std::to_string(b) +
                    R"(}}, "channel": 0, "cc": )" + std::to_string(41 + b) + R"(, "min": 0.0, "max": 1.0})";
        std::ofstream(folder / ("controller_" + std::to_string(i) + ".json")) << text << "]}";
    }
    ::setenv("XDG_CONFIG_HOME", root.c_str(), 1);
    return root;
}

void template_menu(benchmark::State& state, bool reread, const char* counter) {
    const auto root = make_template_folder();
    ui::test::HeadlessUi ui(ImVec2(1920, 1080));
    ui.keep_triangles = false;
    ml::MidiLearnUiContext ctx;
    app::update_logic::MidiFeedbackOutput out;
    auto body = [&] {
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(ImVec2(640, 440));
        ImGui::Begin("MIDI Mappings");
        if (reread) app::forget_template_menu();
        app::show_midi_mappings_window(app::cc_rows(ctx), app::note_rows(ctx), ctx.takeover_mode, ctx.awaiting_pickup, out, nullptr);
        ImGui::End();
    };
    if (!ui.click("Load template", body) || !ui.window().widgets.find("Controller 199")) {
        state.SkipWithError("the menu did not open over the 200 templates");
        return;
    }
    std::vector<double> ms;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        ImGui::SetCurrentContext(ui.window().imgui());
        ui::begin_frame(ui.window(), ImVec2(1920, 1080), 1.0f / 60.0f);
        body();
        benchmark::DoNotOptimize(ui::end_frame());
        ms.push_back(std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count());
        ui.window().input.begin_frame();
    }
    std::sort(ms.begin(), ms.end());
    state.counters[counter] = ms.empty() ? 0.0 : ms[std::min(ms.size() - 1, ms.size() * 95 / 100)];
    std::filesystem::remove_all(root);
}

void BM_TemplateMenuOpen(benchmark::State& state) { template_menu(state, false, "template_menu_ms_p95"); }
void BM_TemplateMenuRereadEveryFrame(benchmark::State& state) { template_menu(state, true, "template_menu_reread_ms_p95"); }
BENCHMARK(BM_TemplateMenuOpen)->Unit(benchmark::kMillisecond);
BENCHMARK(BM_TemplateMenuRereadEveryFrame)->Unit(benchmark::kMillisecond);

}  // namespace
