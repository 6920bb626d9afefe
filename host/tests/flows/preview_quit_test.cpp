// A sample previewed in the real program, the JACK server's period changed under it with
// jack_bufsize as a user does from a terminal, the sample previewed again, and Ctrl+Q: the second
// preview sounds on JACK, the program ends, and none of its clients stays on the server.

#include "../../../engine/tests/backend/jack_server.hpp"
#include "flow_run.hpp"
#include "wav_file.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <fstream>
#include <numbers>
#include <sstream>
#include <string>
#include <thread>
#include <vector>

namespace plix::flows {
namespace {

using backend::test::capture_output;
using backend::test::wait_until;

constexpr std::uint32_t kRate = 44100;

double peak(const std::optional<Wav>& w) {
    double p = 0;
    if (w)
        for (float v : w->samples) p = std::max(p, double(std::fabs(v)));
    return p;
}

// The clients of the program the server lists.
std::vector<std::string> program_clients() {
    std::vector<std::string> clients;
    std::istringstream ports(capture_output("jack_lsp"));
    for (std::string line; std::getline(ports, line);) {
        const std::string client = line.substr(0, line.find(':'));
        if (client.rfind("Plix", 0) == 0 && std::find(clients.begin(), clients.end(), client) == clients.end())
            clients.push_back(client);
    }
    return clients;
}

TEST(PreviewQuitFlow, APreviewAfterANewServerPeriodSoundsAndCtrlQEndsTheProgramAndItsClients) {
    if (const std::string tool = missing_flow_tool(); !tool.empty())
        GTEST_SKIP() << tool << " missing (tools/install-deps.sh)";
    backend::test::JackServer jack("previewquit");
    ASSERT_TRUE(jack.ready());
    const fs::path out = fresh_run_folder("preview-quit");
    const fs::path loops = out / "Loops";
    fs::create_directories(loops);
    std::vector<float> tone(2 * 4 * kRate);
    for (std::size_t i = 0; i < tone.size() / 2; ++i)
        tone[2 * i] = tone[2 * i + 1] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 440.0 * i / kRate));
    ASSERT_TRUE(write_float_wav(loops / "tone.wav", tone, kRate));
    std::ofstream(out / "config" / "plix" / "browser_settings.json")
        << R"({"sample_shortcuts": [{"label": "MyLoops", "path": ")" << loops.string() << R"("}]})";

    // The terminal beside the window: the new period once the first preview is pictured, then
    // what the preview's ports carry once the second one is.
    bool changed = false;
    std::thread terminal([&] {
        if (!wait_until([&] { return fs::exists(out / "run" / "previewing.xwd"); }, std::chrono::minutes(6))) return;
        changed = std::system("jack_bufsize 1024 >/dev/null 2>&1") == 0;
        std::ofstream(out / "period_changed") << "1\n";
        if (!wait_until([&] { return fs::exists(out / "run" / "previewing_again.xwd"); }, std::chrono::minutes(2))) return;
        (void)capture_output("jack_rec -f '" + (out / "run" / "preview_again.wav").string() +
                                 "' -d 1 -b 32 'Plix preview:outport 0' 'Plix preview:outport 1'",
                             20);
    });
    const FlowRun run = run_flow(out, "preview_quit_steps.txt", 420);
    terminal.join();
    EXPECT_TRUE(changed) << "jack_bufsize";
    EXPECT_EQ(run.status, 0) << run.log;
    EXPECT_GT(peak(read_wav(out / "run" / "preview_again.wav")), 0.05) << "the second preview sounds on JACK";
    // The program has ended (the flow's last step waited for it), and its clients went with it.
    EXPECT_TRUE(wait_until([] { return program_clients().empty(); }, std::chrono::seconds(30)))
        << "left on the server: " << program_clients().front();
}

}  // namespace
}  // namespace plix::flows
