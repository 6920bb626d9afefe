// The browser's computer tab on a very large folder: 100,000 empty files against a folder of 10,
// each drawn headless in a 300-point panel as tall as a 1080-line display once its listing has
// arrived. `large_folder_ms_p95` and `small_folder_ms_p95` are the 95th percentile of one frame
// (the toolkit's frame and the tab, up to the finished draw lists); `large_to_small_ratio` is
// their ratio, which should stay below 2. What is left between them is the rows in view: ten
// against a screenful. `screenful_folder_ms_p95` is a folder of 1,000, which fills the panel as
// the large one does; `large_to_screenful_ratio` near 1 says a folder's size beyond what shows is
// not the frame's business.
// `large_folder_listing_ms` is how long the worker took to hand over the big listing, while the
// window kept drawing.

#include "../host/tests/ui/headless_ui.hpp"

#include "app/browser_context.hpp"
#include "browser/browser_panel.hpp"
#include "quick.hpp"

#include <benchmark/benchmark.h>
#include <fmt/format.h>

#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

namespace {

using namespace plix;
namespace fs = std::filesystem;

const ImVec2 kPanel(300, 1080);

class TempDir {
public:
    TempDir() {
        std::string tmpl = (fs::temp_directory_path() / "plix-computer-bench-XXXXXX").string();
        if (mkdtemp(tmpl.data())) dir_ = tmpl;
    }
    ~TempDir() {
        std::error_code ec;
        if (!dir_.empty()) fs::remove_all(dir_, ec);
    }
    const std::string& dir() const { return dir_; }

private:
    std::string dir_;
};

bool fill(const std::string& folder, int files) {
    for (int i = 0; i < files; ++i) {
        const int fd = ::open(fmt::format("{}/take {:06}.wav", folder, i).c_str(), O_CREAT | O_WRONLY | O_CLOEXEC, 0644);
        if (fd < 0) return false;
        ::close(fd);
    }
    return true;
}

double p95(std::vector<double> v) {
    if (v.empty()) return 0.0;
    std::sort(v.begin(), v.end());
    return v[std::min(v.size() - 1, v.size() * 95 / 100)];
}

struct Measured {
    double frame_ms_p95 = 0;
    double listing_ms = 0;
    bool listed = false;
};

// Opens the tab on the folder, draws until its listing is in, then times `frames` frames with the
// pointer crossing the rows as a user's does.
Measured measure(const std::string& folder, int frames) {
    settings::BrowserSettings settings;
    app::PendingClipLoad pending;
    browser::BrowserState s = browser::make_browser_state();
    s.current_tab = browser::BrowserTab::Computer;
    s.computer_path = folder;
    ui::test::HeadlessUi ui(kPanel);
    ui.keep_triangles = false;
    const auto draw = [&] {
        app::BrowserContext c{settings, pending, 0, 1, {}, {}, {}};
        c.save_settings = [](const settings::BrowserSettings&) {};
        ImGui::SetNextWindowPos(ImVec2(0, 0));
        ImGui::SetNextWindowSize(kPanel);
        ImGui::Begin("##computer_bench", nullptr, ImGuiWindowFlags_NoDecoration);
        browser::show_browser(c, s);
        ImGui::End();
    };
    Measured m;
    const auto asked = std::chrono::steady_clock::now();
    ui.frame(draw);
    while (s.computer_reading && std::chrono::steady_clock::now() - asked < std::chrono::seconds(120)) {
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
        ui.frame(draw);
    }
    m.listing_ms = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - asked).count();
    m.listed = !s.computer_reading;
    std::vector<double> ms;
    for (int frame = 0; frame < frames; ++frame) {
        ui.move_pointer(ImVec2(150, 100.0f + static_cast<float>(frame % 60) * 15.0f));
        const auto t0 = std::chrono::steady_clock::now();
        ui.frame(draw);
        const double t = std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - t0).count();
        if (frame >= 10) ms.push_back(t);  // the first frames size the list and the fonts
    }
    m.frame_ms_p95 = p95(ms);
    return m;
}

void BM_ComputerTabLargeFolder(benchmark::State& state) {
    TempDir large, screenful, small;
    if (!fill(large.dir(), plix::bench::sized(100'000, 2'000)) || !fill(screenful.dir(), 1'000) || !fill(small.dir(), 10)) {
        state.SkipWithError("cannot create the folders' files");
        return;
    }
    Measured big, full, few;
    for (auto _ : state) {
        big = measure(large.dir(), plix::bench::sized(300, 20));
        full = measure(screenful.dir(), plix::bench::sized(300, 20));
        few = measure(small.dir(), plix::bench::sized(300, 20));
    }
    if (!big.listed || !full.listed || !few.listed) {
        state.SkipWithError("a listing never arrived");
        return;
    }
    state.counters["large_folder_ms_p95"] = big.frame_ms_p95;
    state.counters["screenful_folder_ms_p95"] = full.frame_ms_p95;
    state.counters["small_folder_ms_p95"] = few.frame_ms_p95;
    state.counters["large_to_small_ratio"] = few.frame_ms_p95 > 0 ? big.frame_ms_p95 / few.frame_ms_p95 : 0.0;
    state.counters["large_to_screenful_ratio"] = full.frame_ms_p95 > 0 ? big.frame_ms_p95 / full.frame_ms_p95 : 0.0;
    state.counters["large_folder_listing_ms"] = big.listing_ms;
}
BENCHMARK(BM_ComputerTabLargeFolder)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
