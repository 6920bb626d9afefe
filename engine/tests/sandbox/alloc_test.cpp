// The sandboxed node's audio-thread work allocates and frees nothing, in steady play and while
// its child is killed and replaced underneath.
#include "plugin_hosting/sandbox_node.hpp"

#include <gtest/gtest.h>

#include <signal.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <thread>

#include "../support/alloc_counter.hpp"

using namespace plix;
using namespace std::chrono_literals;

TEST(SandboxAllocation, SteadyPlayAndARestartAllocateNothingOnTheAudioThread) {
    setenv("PLIX_PLUGIN_HOST", PLIX_PLUGIN_HOST_BINARY, 1);
    auto made = sandbox::PluginNode::create(std::string(PLIX_TEST_CLAP_PATH) + "::plix.test.synth", 48000.0,
                                            sandbox::SandboxOptions{20.0});
    ASSERT_TRUE(made.ok()) << made.error();
    auto& node = *made.value();

    std::vector<float> buffer(2 * 256);
    std::vector<core::BlockEvent> events{{60, 100, 0, 3, 0}, {60, 0, 0, 200, 0}};
    std::vector<core::ParamChange> params{{0, 0.8, 10}};
    std::vector<core::CcEvent> ccs{{1, 64, 5}};
    nodes::ProcessArgs a;
    a.buffer = buffer;
    a.events = events;
    a.param_changes = params;
    a.controllers = ccs;
    a.sample_rate = 48000.0f;

    auto play = [&](int blocks) {
        counting = true;
        for (int i = 0; i < blocks; ++i) {
            if (i % 50 == 0) node.restart();  // as where play starts
            node.process(a);
            node.set_param(1, static_cast<float>(i));
            (void)node.get_param(1);
            (void)node.latency_samples();
            (void)node.last_touched_param();
            node.open_editor();
        }
        counting = false;
    };
    allocations = 0;
    frees = 0;
    play(200);
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);

    const int pid = node.child_pid();
    ASSERT_EQ(kill(pid, SIGKILL), 0);
    const auto end = std::chrono::steady_clock::now() + 60s;
    while (node.restarts() == 0 && std::chrono::steady_clock::now() < end) {
        play(1);
        std::this_thread::sleep_for(2ms);
    }
    ASSERT_EQ(node.restarts(), 1u);
    play(200);
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
}

// Saves asked for on the audio thread, several within one block and so more than the node keeps
// ready, and a load among them: each answer moves a copy made by the request thread or is a short
// fixed error, and a save after the load never hands out the state the load replaced.
TEST(SandboxAllocation, StateSavesAndLoadsOnTheAudioThreadAllocateNothing) {
    setenv("PLIX_PLUGIN_HOST", PLIX_PLUGIN_HOST_BINARY, 1);
    auto made = sandbox::PluginNode::create(std::string(PLIX_TEST_CLAP_PATH) + "::plix.test.synth", 48000.0,
                                            sandbox::SandboxOptions{20.0});
    ASSERT_TRUE(made.ok()) << made.error();
    auto& node = *made.value();
    auto before = node.save_state();
    ASSERT_TRUE(before.ok()) << before.error();

    std::vector<float> buffer(2 * 256);
    nodes::ProcessArgs a;
    a.buffer = buffer;
    a.sample_rate = 48000.0f;
    std::vector<Result<std::vector<uint8_t>>> saves;
    saves.reserve(2000);
    // Made before counting: the load hands its bytes over whole.
    // The test synthesizer's state: its gain and cutoff as two doubles.
    const double gain = 0.5, cutoff = 300.0;
    std::vector<uint8_t> loaded(16);
    std::memcpy(loaded.data(), &gain, 8);
    std::memcpy(loaded.data() + 8, &cutoff, 8);
    ASSERT_NE(loaded, before.value());
    size_t after_load = 0;
    allocations = 0;
    frees = 0;
    for (int i = 0; i < 200; ++i) {
        counting = true;
        node.process(a);
        for (int k = 0; k < 8; ++k) saves.push_back(node.save_state());
        if (i == 100) {
            (void)node.load_state(std::move(loaded));
            after_load = saves.size();
        }
        counting = false;
        std::this_thread::sleep_for(2ms);
    }
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    size_t answered = 0, failed = 0, replaced = 0;
    for (size_t i = 0; i < saves.size(); ++i) {
        if (!saves[i].ok()) {
            ++failed;
            continue;
        }
        ++answered;
        if (i >= after_load && saves[i].value() == before.value()) ++replaced;
    }
    EXPECT_EQ(replaced, 0u) << "saves after the load handed out the state it replaced";
    EXPECT_GT(answered, 100u);
    EXPECT_GT(failed, 0u) << "some saves found no copy ready";
}
