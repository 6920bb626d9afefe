// The sandboxed node against the real plix_plugin_host running the CLAP test plug-in: it sounds
// as the in-process node does, answers from what its request thread learned, and survives a
// child that crashes, is killed or stops.
#include "base/log.hpp"
#include "plugin_hosting/clap_node.hpp"
#include "plugin_hosting/sandbox_node.hpp"

#include <gtest/gtest.h>

#include <signal.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>

using namespace plix;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

const std::string clap_file = PLIX_TEST_CLAP_PATH;
std::string synth() { return clap_file + "::plix.test.synth"; }

struct Environment : ::testing::Environment {
    void SetUp() override {
        setenv("PLIX_PLUGIN_HOST", PLIX_PLUGIN_HOST_BINARY, 1);
        const auto dir = std::filesystem::temp_directory_path() / ("plix_sandbox_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    }
};
const auto* env = ::testing::AddGlobalTestEnvironment(new Environment);

// One block with an optional note on at `note_at`.
std::vector<float> render(nodes::InstrumentNode& node, size_t frames, int note_at = -1, uint8_t velocity = 100) {
    std::vector<float> buffer(2 * frames, 0.0f);
    std::vector<core::BlockEvent> events;
    if (note_at >= 0) events.push_back({69, velocity, 0, static_cast<uint32_t>(note_at), 0});
    nodes::ProcessArgs a;
    a.buffer = buffer;
    a.events = events;
    a.sample_rate = 48000.0f;
    node.process(a);
    return buffer;
}

float peak(const std::vector<float>& b) {
    float p = 0;
    for (float v : b) p = std::max(p, std::fabs(v));
    return p;
}

// Waits on what the node does, up to a bound generous enough for a loaded machine: the bound is
// never what a test checks, and a condition that holds ends the wait at once.
template <class F>
bool eventually(F condition, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return condition();
}

// The child has ended, as the kernel tells it: a zombie until the watchdog reaps it, or gone. Its
// first thread turns zombie as soon as it dies, while the others may still be tearing down (a
// sanitizer build's large mappings take a loaded machine a while): the child has ended, and its
// parent is told, only once no other thread is left.
bool ended(int pid) {
    const std::string proc = "/proc/" + std::to_string(pid);
    std::ifstream stat(proc + "/stat");
    std::string line;
    if (!std::getline(stat, line)) return true;
    const auto close = line.rfind(')');
    const bool zombie =
        close != std::string::npos && close + 2 < line.size() && (line[close + 2] == 'Z' || line[close + 2] == 'X');
    if (!zombie) return false;
    std::error_code gone;
    std::size_t threads = 0;
    for (auto it = std::filesystem::directory_iterator(proc + "/task", gone);
         !gone && it != std::filesystem::directory_iterator(); it.increment(gone))
        ++threads;
    return gone || threads <= 1;
}

std::vector<uint8_t> state_of(double gain, double cutoff) {
    std::vector<uint8_t> bytes(16);
    std::memcpy(bytes.data(), &gain, 8);
    std::memcpy(bytes.data() + 8, &cutoff, 8);
    return bytes;
}

// Generous waits where a test compares samples, so that a busy machine cannot drop a block.
constexpr sandbox::SandboxOptions patient{200.0};

size_t lines_with(const std::vector<log::CapturedLine>& lines, std::string_view part) {
    return static_cast<size_t>(std::count_if(lines.begin(), lines.end(), [&](const auto& l) {
        return l.message.find(part) != std::string::npos;
    }));
}

std::unique_ptr<sandbox::PluginNode> make(const std::string& path, sandbox::SandboxOptions o = patient) {
    auto node = sandbox::PluginNode::create(path, 48000.0, o);
    EXPECT_TRUE(node.ok()) << node.error();
    return node.ok() ? std::move(node).value() : nullptr;
}

}  // namespace

TEST(PluginNode, SoundsLikeTheInProcessNodeSampleForSample) {
    auto sandboxed = make(synth());
    ASSERT_TRUE(sandboxed);
    auto in_process = plugin_hosting::instantiate_in_process(synth(), 48000.0);
    ASSERT_TRUE(in_process.ok()) << in_process.error();
    // Includes a buffer longer than the block holds, which goes over in chunks.
    const size_t sizes[] = {128, 512, 64, 8000, 256};
    for (size_t k = 0; k < std::size(sizes); ++k) {
        const int note = k == 1 ? 17 : k == 3 ? 7000 : -1;
        const auto a = render(*sandboxed, sizes[k], note);
        const auto b = render(*in_process.value(), sizes[k], note);
        ASSERT_EQ(a.size(), b.size());
        for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-7) << "buffer " << k << " sample " << i;
        if (k >= 1) {
            EXPECT_GT(peak(a), 0.1f) << k;
        }
    }
    EXPECT_EQ(sandboxed->latency_samples(), 64u);
}

TEST(PluginNode, AnswersParametersNoteNamesAndStateWithoutWaiting) {
    auto node = make(synth());
    ASSERT_TRUE(node);
    const auto params = node->parameters();
    ASSERT_EQ(params.size(), 2u);
    EXPECT_EQ(params[0].name, "Gain");
    EXPECT_EQ(params[1].max, 20000.0);
    const auto names = node->note_names();
    EXPECT_EQ(names.id, "plix.test.synth");
    ASSERT_EQ(names.notes.size(), 2u);
    EXPECT_EQ(names.notes[1].key, 38);
    EXPECT_EQ(names.notes[1].name, "Snare");
    auto saved = node->save_state();
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(saved.value(), state_of(1.0, 1000.0));

    // A loaded state is the node's state at once, and the plug-in's after the request thread.
    ASSERT_TRUE(node->load_state(state_of(0.5, 300.0)).ok());
    EXPECT_TRUE(eventually([&] { return !node->state_pending(); }, 20s)) << "the request thread sends it on";
    EXPECT_TRUE(eventually([&] { return node->save_state().value_or({}) == state_of(0.5, 300.0); }, 20s));
    const auto before = node->requests_answered();
    EXPECT_TRUE(eventually([&] { return node->requests_answered() > before; }, 20s)) << "a fresh GetState";
    EXPECT_TRUE(eventually([&] { return node->save_state().value_or({}) == state_of(0.5, 300.0); }, 20s));
    (void)render(*node, 256, 0);
    EXPECT_NEAR(peak(render(*node, 512)), 0.5f * 100.0f / 127.0f, 0.01f);

    EXPECT_EQ(node->get_param(7), 0.0f);
    node->set_param(7, 0.25f);
    EXPECT_EQ(node->get_param(7), 0.25f);
}

// The audio thread reads the view it was given while the request thread replaces the table under
// it (each restart asks the new child for its list): the table it holds is not freed until the
// next call, and that call sees the new one.
TEST(PluginNode, AParameterViewOutlivesTheListsLearnedAfterIt) {
    auto node = make(synth());
    ASSERT_TRUE(node);
    const auto held = node->parameters();
    ASSERT_EQ(held.size(), 2u);
    for (uint32_t restart = 1; restart <= 2; ++restart) {
        const auto answered = node->requests_answered();
        log::Capture capture;
        node->simulate_crash();
        ASSERT_TRUE(eventually([&] { return node->restarts() == restart && !node->dead(); }, 60s)) << restart;
        const auto lines = capture.lines();
        EXPECT_EQ(std::count_if(lines.begin(), lines.end(),
                                [](const auto& l) {
                                    return l.message == "[PluginWatchdog] Resurrection triggered \u2014 crashed=false requested=true";
                                }),
                  1);
        ASSERT_TRUE(eventually([&] { return node->requests_answered() > answered + 1; }, 20s)) << "the new list";
        EXPECT_EQ(held[0].name, "Gain") << restart;
        EXPECT_EQ(held[1].max, 20000.0) << restart;
    }
    const auto fresh = node->parameters();
    ASSERT_EQ(fresh.size(), 2u);
    EXPECT_NE(fresh.data(), held.data()) << "the list learned last";
    EXPECT_EQ(fresh[0].name, "Gain");
}

TEST(PluginNode, CreationFailsWithTheHostsLoadError) {
    struct Case {
        std::string path;
        const char* part;
    };
    const Case cases[] = {
        {clap_file + "::plix.test.nope", "plix.test.nope"},
        {clap_file + "::plix.test.init-fails", "plugin.init failed"},
        {"/nowhere/missing.clap", "missing.clap"},
    };
    for (const auto& c : cases) {
        auto node = sandbox::PluginNode::create(c.path, 48000.0);
        ASSERT_FALSE(node.ok()) << c.path;
        EXPECT_NE(node.error().find(c.part), std::string::npos) << node.error();
    }
}

TEST(PluginNode, AKilledChildIsNoticedAndComesBackWithItsStateAndParameters) {
    auto node = make(synth());
    ASSERT_TRUE(node);
    ASSERT_TRUE(node->load_state(state_of(0.5, 300.0)).ok());
    ASSERT_TRUE(eventually([&] { return node->save_state().value_or({}) == state_of(0.5, 300.0); }, 20s));
    // Set after the last state the node learned: only its replay brings it to the next child.
    node->set_param(1, 5000.0f);
    std::this_thread::sleep_for(100ms);  // the SetState has reached the child

    const int old_pid = node->child_pid();
    ASSERT_GT(old_pid, 0);
    for (int i = 0; i < 4; ++i) (void)render(*node, 128);
    const uint32_t request_before = node->last_request();
    const auto round_before = node->watchdog_rounds();
    log::Capture capture;
    ASSERT_EQ(kill(old_pid, SIGKILL), 0);
    // Counted in the watchdog's own rounds from when the child had ended (a busy machine may take
    // a while to tear a killed process down, and may deschedule the watchdog): the end of the
    // child wakes it, so the crash is seen in the round the end falls in or the next.
    ASSERT_TRUE(eventually([&] { return ended(old_pid); }, 60s));
    const auto round_ended = node->watchdog_rounds();
    ASSERT_TRUE(eventually([&] { return node->dead() || node->restarts() > 0; }, 60s));
    EXPECT_GT(node->crash_seen_in_round(), round_before);
    EXPECT_LE(node->crash_seen_in_round(), round_ended + 2) << "noticed within a watchdog round or two of its end";
    EXPECT_EQ(peak(render(*node, 128, 0)), 0.0f) << "silent while dead";
    ASSERT_TRUE(eventually([&] { return node->restarts() == 1 && !node->dead(); }, 60s));
    EXPECT_NE(node->child_pid(), old_pid);
    // What the watchdog saw and why it restarted, in the log's order.
    std::vector<std::string> said;
    for (const auto& l : capture.lines())
        if (l.message.starts_with("[PluginWatchdog]"))
            // A question to the child that failed with it may have asked for the restart as well.
            said.push_back(l.message.substr(0, l.message.find(" requested=")));
    EXPECT_EQ(said, (std::vector<std::string>{
                        fmt::format("[PluginWatchdog] child exited unexpectedly: signal 9 ({})", strsignal(SIGKILL)),
                        "[PluginWatchdog] Resurrection triggered \u2014 crashed=true",
                        "[PluginWatchdog] Resurrection COMPLETE."}));

    (void)render(*node, 256, 0);
    // A number the new child may already have met (the old one's last, still in the block when it
    // maps it) would be taken as served and left unanswered.
    EXPECT_GT(node->last_request(), request_before) << "block numbers run on across the restart";
    EXPECT_NEAR(peak(render(*node, 512)), 0.5f * 100.0f / 127.0f, 0.01f) << "the state came back";
    EXPECT_TRUE(eventually(
        [&] {
            (void)node->save_state();
            return node->save_state().value_or({}) == state_of(0.5, 5000.0);
        },
        20s))
        << "the state, then the parameter set since";
    const auto crashes = sandbox::sandbox_crashes();
    EXPECT_TRUE(std::any_of(crashes.begin(), crashes.end(), [&](const auto& c) {
        return c.path == synth() && c.reason.find("signal 9") != std::string::npos;
    }));
}

TEST(PluginNode, AStoppedChildCostsSilenceNotTimeAndIsReplaced) {
    auto node = make(synth(), sandbox::SandboxOptions{});
    ASSERT_TRUE(node);
    (void)render(*node, 128, 0);
    // On time before the stop: a block that ran out on a busy machine would leave the node late,
    // and the first block after the stop would then find it late instead of waiting.
    ASSERT_TRUE(eventually([&] { return peak(render(*node, 128)) > 0.1f && !node->late(); }, 20s));
    const int pid = node->child_pid();
    ASSERT_EQ(kill(pid, SIGSTOP), 0);
    std::this_thread::sleep_for(50ms);  // the stop has taken effect
    // Paced like a device at 128 frames.
    const auto period = std::chrono::microseconds(128 * 1'000'000 / 48000);
    const auto waits_before = node->waits_run_out();
    bool was_dead = false;
    const auto start = Clock::now();
    auto next = start;
    while (Clock::now() - start < 20s) {
        const auto out = render(*node, 128);
        EXPECT_EQ(peak(out), 0.0f);
        if (node->dead()) {
            was_dead = true;
            EXPECT_GE(Clock::now() - start, 2s);
            break;
        }
        next += period;
        std::this_thread::sleep_until(next);
    }
    kill(pid, SIGCONT);
    EXPECT_TRUE(was_dead) << "declared dead after 2 s";
    // Only the first block after the stop waits out its allowance; every later call finds the
    // node late and returns silence at once, until the node gives the child up.
    EXPECT_EQ(node->waits_run_out() - waits_before, 1u);
    ASSERT_TRUE(eventually([&] { return node->restarts() == 1 && !node->dead(); }, 60s));
    EXPECT_NE(node->child_pid(), pid);
    (void)render(*node, 128, 0);
    EXPECT_TRUE(eventually([&] { return peak(render(*node, 128)) > 0.1f; }, 20s));
}

TEST(Sandbox, ACrashingPlugInIsReportedOnceAndRestartedWithPauses) {
    sandbox::clear_sandbox_crashes();
    log::Capture capture;
    const std::string crash = clap_file + "::plix.test.crash";
    auto node = make(crash, sandbox::SandboxOptions{});
    ASSERT_TRUE(node);
    // At least 1.5 s, and on until one restart is through: on a loaded machine starting a child
    // can take longer than that by itself.
    const auto start = Clock::now();
    while ((Clock::now() - start < 1500ms || node->restarts() == 0) && Clock::now() - start < 30s) {
        EXPECT_EQ(peak(render(*node, 128, 0)), 0.0f);
        std::this_thread::sleep_for(2ms);
    }
    const auto ran = Clock::now() - start;
    // A child that dies under a block costs that one wait; calls while it is dead wait for nothing.
    EXPECT_LE(node->waits_run_out(), node->restarts() + 1u);
    const auto crashes = sandbox::sandbox_crashes();
    ASSERT_EQ(crashes.size(), 1u);
    EXPECT_EQ(crashes[0].path, crash);
    // A segmentation fault, or the exit a sanitizer makes of it in the sanitizer builds.
    EXPECT_TRUE(crashes[0].reason.find("signal 11") != std::string::npos ||
                crashes[0].reason.find("exit status") != std::string::npos)
        << crashes[0].reason;
    // Pauses of 50, 100, 200, 400, 800 ms and on, doubling up to 5 s: a handful of restarts in the
    // time the loop ran (seven in 1.5 s), not one every block.
    uint32_t allowed = 1;
    auto pauses = Clock::duration::zero();
    for (auto pause = std::chrono::milliseconds(50); pauses + pause <= ran; pause = std::min(pause * 2, std::chrono::milliseconds(5000))) {
        pauses += pause;
        ++allowed;
    }
    EXPECT_GE(node->restarts(), 1u);
    EXPECT_LE(node->restarts(), allowed + 2) << "in " << std::chrono::duration_cast<std::chrono::milliseconds>(ran).count() << " ms";
    EXPECT_EQ(lines_with(capture.lines(), "child exited unexpectedly"), 1u) << "one line for the run of crashes";
}

// An export, a freeze and a play right after a project's load start once the load no longer
// pends: by then the plug-in in the child holds the state, however long it takes over it.
TEST(PluginNode, ALoadPendsUntilThePlugInInTheChildHoldsTheState) {
    std::unique_ptr<sandbox::PluginNode> node;
    {
        // The child takes the variable from the environment it is started with.
        setenv("PLIX_TEST_STATE_LOAD_DELAY_MS", "300", 1);
        node = make(synth());
        unsetenv("PLIX_TEST_STATE_LOAD_DELAY_MS");
    }
    ASSERT_TRUE(node);
    ASSERT_TRUE(node->load_state(state_of(0.25, 1000.0)).ok());
    ASSERT_TRUE(eventually([&] { return !node->state_pending(); }, 60s));
    (void)render(*node, 256, 0);
    EXPECT_NEAR(peak(render(*node, 512)), 0.25f * 100.0f / 127.0f, 0.01f) << "the first blocks play the state";
    auto saved = node->save_state();
    ASSERT_TRUE(saved.ok()) << saved.error();
    EXPECT_EQ(saved.value(), state_of(0.25, 1000.0));
}

TEST(PluginNode, TheStateAProjectSaveTakesFollowsWhatThePlugInPlayed) {
    auto node = make(synth());
    ASSERT_TRUE(node);
    // The plug-in's gain changes through a block's parameter change, not through the node.
    std::vector<float> buffer(2 * 128);
    std::vector<core::ParamChange> change{{0, 0.3, 0}};
    nodes::ProcessArgs a;
    a.buffer = buffer;
    a.param_changes = change;
    a.sample_rate = 48000.0f;
    node->process(a);
    const auto answered = node->requests_answered();
    // Nothing is asked meanwhile: the request thread refreshes the state on its own, within its
    // period once blocks have run.
    ASSERT_TRUE(eventually([&] { return node->requests_answered() > answered; }, 60s));
    auto saved = node->save_state();
    ASSERT_TRUE(saved.ok());
    EXPECT_EQ(saved.value(), state_of(0.3, 1000.0));
}


TEST(Sandbox, RestartsThatFailBackOffAndSayItOnceUntilTheProgramIsBack) {
    // Beside the original: a program finds the project's libraries relative to where it lies.
    const auto copy = std::filesystem::path(PLIX_PLUGIN_HOST_BINARY).parent_path() /
                      ("plix_host_copy_" + std::to_string(getpid()));
    std::filesystem::copy_file(PLIX_PLUGIN_HOST_BINARY, copy, std::filesystem::copy_options::overwrite_existing);
    setenv("PLIX_PLUGIN_HOST", copy.c_str(), 1);
    log::Capture capture;
    auto node = make(synth());
    ASSERT_TRUE(node);
    std::filesystem::remove(copy);
    ASSERT_EQ(kill(node->child_pid(), SIGKILL), 0);
    ASSERT_TRUE(eventually([&] { return lines_with(capture.lines(), "Resurrection FAILED") > 0; }, 60s));
    // Forty more rounds of the watchdog, each at least its 50 ms tick while no child runs: two
    // seconds, in which the pauses (doubling from 50 ms) let it try four times more at least.
    const auto rounds = node->watchdog_rounds();
    ASSERT_TRUE(eventually([&] { return node->watchdog_rounds() >= rounds + 40; }, 120s));
    EXPECT_TRUE(node->dead());
    EXPECT_EQ(node->restarts(), 0u);
    auto lines = capture.lines();
    EXPECT_EQ(lines_with(lines, "child exited unexpectedly"), 1u);
    EXPECT_EQ(lines_with(lines, "Resurrection FAILED"), 1u) << "once, not at every attempt";

    std::filesystem::copy_file(PLIX_PLUGIN_HOST_BINARY, copy);
    EXPECT_TRUE(eventually([&] { return node->restarts() == 1 && !node->dead(); }, 60s));
    setenv("PLIX_PLUGIN_HOST", PLIX_PLUGIN_HOST_BINARY, 1);
    node.reset();
    std::filesystem::remove(copy);
}

TEST(PluginNode, ASlowChildCostsSilenceButIsNotRestartedWhileItKeepsAnswering) {
    // The slow plug-in takes 150 ms per block: every posted block comes back late, and the node
    // posts again only once the late answer is in.
    auto node = make(clap_file + "::plix.test.slow", sandbox::SandboxOptions{});
    ASSERT_TRUE(node);
    const auto period = std::chrono::microseconds(128 * 1'000'000 / 48000);
    size_t late_blocks = 0, calls = 0;
    const auto start = Clock::now();
    auto next = start;
    while (Clock::now() - start < 2500ms) {
        EXPECT_EQ(peak(render(*node, 128, 0)), 0.0f);
        ++calls;
        late_blocks += node->late();
        next += period;
        std::this_thread::sleep_until(next);
    }
    const auto ran = Clock::now() - start;
    EXPECT_GT(late_blocks, calls / 2);
    // One wait per posted block at most, and a block is posted again only once the late answer
    // is in: the child takes 150 ms a block however busy the machine, so the waits are bounded by
    // the blocks that fit in the time the loop ran, whatever the count of calls.
    EXPECT_LE(node->waits_run_out(), static_cast<uint64_t>(ran / 150ms) + 1)
        << node->waits_run_out() << " waits in " << calls << " calls";
    EXPECT_FALSE(node->dead());
    EXPECT_EQ(node->restarts(), 0u) << "late for 150 ms at a time, never for 2 s";
}
