// A sandboxed track on the engine's test back end, paced like a device at 128 frames: whatever
// its child does, the other tracks sound as if it were not there, and the audio thread waits for
// it no more than its allowance once per life of the child.
#include "../support/engine_doubles.hpp"
#include "plugin_hosting/sandbox_node.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cstdlib>
#include <thread>

using namespace plix;
using namespace std::chrono_literals;
namespace cmd = plix::commands::cmd;
using Clock = std::chrono::steady_clock;

namespace {

// A steady saw while any note is held.
class SteadyInstrument final : public nodes::InstrumentNode {
public:
    void process(const nodes::ProcessArgs& a) override {
        for (const auto& e : a.events) held_ += e.velocity ? 1 : (held_ > 0 ? -1 : 0);
        if (held_ <= 0) return;
        for (auto& v : a.buffer) {
            phase_ += 0.01f;
            if (phase_ > 1.0f) phase_ -= 2.0f;
            v += 0.1f * phase_;
        }
    }
    void set_param(uint32_t, float) override {}
    std::span<const nodes::InstrumentParameter> parameters() const override { return {}; }
    Result<std::vector<uint8_t>> save_state() override { return fail("no"); }
    Status load_state(std::vector<uint8_t>) override { return fail("no"); }

private:
    float phase_ = 0.0f;
    int held_ = 0;
};

struct Played {
    std::vector<float> audio;
    size_t buffers = 0;
    // Of the sandboxed track's node: the blocks whose allowance ran out, and the child's restarts.
    uint64_t waits_run_out = 0;
    uint32_t restarts = 0;
};

Played play(bool with_sandboxed_track) {
    setenv("PLIX_PLUGIN_HOST", PLIX_PLUGIN_HOST_BINARY, 1);
    test::TestEngine e(true, 128, 2);
    auto& s = e.state();
    auto add = [&](nodes::InstrumentNodePtr node) {
        auto track = model::Track::make_default();
        track.id = Uuid::new_v4();
        track.volume = 0.5f;
        s.project.tracks.push_back(std::move(track));
        s.track_node_index.push_back(s.rt_pool->add_node(std::move(node)));
    };
    add(std::make_unique<SteadyInstrument>());
    const sandbox::PluginNode* sandboxed = nullptr;
    if (with_sandboxed_track) {
        auto node = sandbox::create_sandboxed_instrument(std::string(PLIX_TEST_CLAP_PATH) + "::plix.test.crash", 48000.0);
        EXPECT_TRUE(node.ok()) << node.error();
        if (node.ok()) {
            sandboxed = dynamic_cast<const sandbox::PluginNode*>(node.value().get());
            EXPECT_NE(sandboxed, nullptr);
            add(std::move(node).value());
        }
    }
    e.send(cmd::Play{});
    e.send(cmd::LiveNoteOn{0, 60, 100});
    if (with_sandboxed_track) e.send(cmd::LiveNoteOn{1, 64, 100});
    Played p;
    const auto period = std::chrono::microseconds(128 * 1'000'000 / 48000);
    auto next = Clock::now();
    for (int i = 0; i < 600; ++i) {  // 1.6 s
        const auto out = e.backend.pump(128);
        ++p.buffers;
        p.audio.insert(p.audio.end(), out.begin(), out.end());
        next += period;
        std::this_thread::sleep_until(next);
    }
    if (sandboxed) {
        p.waits_run_out = sandboxed->waits_run_out();
        p.restarts = sandboxed->restarts();
    }
    // The crash is recorded once the watchdog sees the child gone, and a sanitizer build's child
    // writes its report of the fault before it ends: the engine and its node stay until then.
    if (with_sandboxed_track) {
        const auto limit = Clock::now() + 60s;
        while (sandbox::sandbox_crashes().empty() && Clock::now() < limit) std::this_thread::sleep_for(10ms);
    }
    return p;
}

}  // namespace

TEST(Sandbox, ABuiltInTrackSoundsTheSameBesideACrashingSandboxedTrack) {
    sandbox::clear_sandbox_crashes();
    const Played alone = play(false);
    const Played beside = play(true);
    ASSERT_EQ(alone.audio.size(), beside.audio.size());
    size_t differing = 0;
    for (size_t i = 0; i < alone.audio.size(); ++i) differing += alone.audio[i] != beside.audio[i];
    EXPECT_EQ(differing, 0u) << "sample for sample";
    float energy = 0;
    for (float v : beside.audio) energy += std::fabs(v);
    EXPECT_GT(energy, 1.0f);
    // The only time the sandboxed track can take from the audio thread is its allowance, waited
    // out when a block does not come back: once for each life of the child, which crashes under a
    // block, and never while it is dead or being restarted. How long the buffers took on this
    // machine is no part of it: a busy machine makes every buffer slow.
    EXPECT_LE(beside.waits_run_out, beside.restarts + 1u)
        << beside.restarts << " restarts in " << beside.buffers << " buffers";
    const auto crashes = sandbox::sandbox_crashes();
    ASSERT_EQ(crashes.size(), 1u);
    EXPECT_EQ(crashes[0].path, std::string(PLIX_TEST_CLAP_PATH) + "::plix.test.crash");
}
