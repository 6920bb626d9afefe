#pragma once
// What the flow tests share: the tools a flow needs, a fresh folder for its run with a
// configuration that names the JACK server, and the run itself: the real workstation on a virtual
// display with a window manager, driven by tools/ui_flow.py from a steps file.

#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>
#include <system_error>
#include <utility>
#include <vector>

namespace plix::flows {

namespace fs = std::filesystem;

inline std::string read_file(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

inline bool have(const char* program) {
    return std::system((std::string("command -v ") + program + " >/dev/null 2>&1").c_str()) == 0;
}

// The first tool a flow needs that this machine lacks; empty when all are there.
inline std::string missing_flow_tool() {
    for (const char* tool : {"Xvfb", "openbox", "xdotool", "xwininfo", "wmctrl", "jackd", "python3"})
        if (!have(tool)) return tool;
    return {};
}

// A run's folder holds whole-display screenshots (eight megabytes each), recordings and saved
// songs: a hundred megabytes or more for a long flow, two gigabytes for all of them. It is kept
// when the program's tests failed, to look at, and removed when they passed, so that a whole test
// run does not fill the disk.
class PassedRunFolders : public ::testing::Environment {
public:
    void TearDown() override {
        if (!::testing::UnitTest::GetInstance()->Passed()) return;
        for (const fs::path& folder : folders) {
            std::error_code ignored;
            fs::remove_all(folder, ignored);
        }
    }
    std::vector<fs::path> folders;
};

// Registered before main, as the test framework asks of its environments; it owns it.
inline PassedRunFolders* const passed_run_folders =
    static_cast<PassedRunFolders*>(::testing::AddGlobalTestEnvironment(new PassedRunFolders));

// A fresh folder for one run beside the workstation's binary, its configuration already naming
// the JACK host (the test's own server, which JACK_DEFAULT_SERVER names).
inline fs::path fresh_run_folder(const std::string& name) {
    const fs::path out = fs::path(PLIX_HOST_BINARY).parent_path() / "test-runs" / (name + "-" + std::to_string(getpid()));
    fs::remove_all(out);
    passed_run_folders->folders.push_back(out);
    fs::create_directories(out / "config" / "plix");
    std::ofstream(out / "config" / "plix" / "audio_settings.json") << R"({"host_id": "jack", "jack_auto_connect": false})";
    return out;
}

struct FlowRun {
    int status = -1;       // the flow's exit status; 0 when every step passed
    std::string log;       // the steps done, the failing one last, and what the program printed
};

// What one flow needs beyond the others: more words of its steps to fill in ("@KEY@" and its
// text), and `env` arguments for the program ("-u NAME" first, then NAME=VALUE).
struct FlowExtras {
    std::vector<std::pair<std::string, std::string>> words;
    std::string environment;
};

// Runs the steps file of this test folder, with every "@OUT@" replaced by `out`, within
// `seconds`; the screenshots and logs go to out/run.
inline FlowRun run_flow(const fs::path& out, const std::string& steps_name, int seconds, const FlowExtras& extras = {}) {
    std::string steps = read_file(fs::path(PLIX_TEST_DATA_DIR) / steps_name);
    auto fill = [&](const std::string& word, const std::string& text) {
        for (std::size_t at = 0; (at = steps.find(word, at)) != std::string::npos; at += text.size())
            steps.replace(at, word.size(), text);
    };
    fill("@OUT@", out.string());
    for (const auto& [word, text] : extras.words) fill(word, text);
    std::ofstream(out / "steps.txt") << steps;
    const std::string command = "env -u WAYLAND_DISPLAY " + extras.environment + " XDG_CONFIG_HOME='" + (out / "config").string() + "' HOME='" +
                                out.string() + "' ASAN_OPTIONS=detect_leaks=0 PLIX_RENDERER=opengl timeout -k 5 " +
                                std::to_string(seconds) + " " + PLIX_TOOLS_DIR + "/run-in-xvfb.sh -- python3 " +
                                PLIX_TOOLS_DIR + "/ui_flow.py --out '" + (out / "run").string() + "' '" +
                                (out / "steps.txt").string() + "' -- " + PLIX_HOST_BINARY;
    const int status = std::system(command.c_str());
    FlowRun run;
    run.status = WIFEXITED(status) ? WEXITSTATUS(status) : -1;
    const std::string steps_done = read_file(out / "run" / "flow.log");
    // A long log is cut in the middle where CI shows it: the failing step comes first too.
    std::string failure;
    if (const auto at = steps_done.find("\nFAILED"); at != std::string::npos) {
        // From the start of the failing step's line to the end of the failure's own.
        const auto step = steps_done.rfind('\n', at == 0 ? 0 : at - 1);
        const auto from = step == std::string::npos ? 0 : step + 1;
        const auto end = steps_done.find('\n', at + 1);
        failure = steps_done.substr(from, end == std::string::npos ? std::string::npos : end + 1 - from);
    }
    run.log = failure + steps_done + read_file(out / "run" / "stdout.txt");
    return run;
}

}  // namespace plix::flows
