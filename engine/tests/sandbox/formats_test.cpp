// VST3 and LV2 plug-ins in the plug-in host: the sandboxed node sounds as the in-process node of
// the same format does, and answers its parameters and state. Plug-ins of every format are taken
// back to their start where play starts, as in process.
#include "plugin_hosting/clap_node.hpp"
#include "plugin_hosting/lv2_node.hpp"
#include "plugin_hosting/sandbox_node.hpp"
#include "plugin_hosting/vst3_node.hpp"

#include <gtest/gtest.h>

#include <unistd.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <thread>

using namespace plix;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

namespace {

struct Environment : ::testing::Environment {
    void SetUp() override {
        setenv("PLIX_PLUGIN_HOST", PLIX_PLUGIN_HOST_BINARY, 1);
        const auto dir = std::filesystem::temp_directory_path() / ("plix_formats_" + std::to_string(getpid()));
        std::filesystem::create_directories(dir);
        setenv("XDG_CONFIG_HOME", dir.c_str(), 1);
    }
    void TearDown() override {
        std::filesystem::remove_all(std::filesystem::temp_directory_path() / ("plix_formats_" + std::to_string(getpid())));
    }
};
const auto* env = ::testing::AddGlobalTestEnvironment(new Environment);

const std::string vst3_synth = std::string(PLIX_TEST_VST3_BUNDLE) + "::506c785453796e746800000000000001";
const std::string mda_bundle = "/usr/lib/lv2/mda.lv2";

Result<nodes::InstrumentNodePtr> in_process_vst3(const std::string& path) {
    return vst3::instantiate_instrument(path, 48000.0);
}
Result<nodes::InstrumentNodePtr> in_process_lv2(const std::string& path) {
    auto node = plugin_hosting::lv2::instantiate_node(path, 48000.0);
    if (!node.ok()) return fail(node.error());
    return nodes::InstrumentNodePtr(std::move(node).value());
}

struct Format {
    const char* label;
    std::string path;
    std::function<Result<nodes::InstrumentNodePtr>(const std::string&)> in_process;
    uint8_t key;
};

std::vector<Format> formats() {
    std::vector<Format> out = {{"VST3 test synth", vst3_synth, in_process_vst3, 69}};
    if (std::filesystem::exists(mda_bundle)) {
        out.push_back({"mda DX10", mda_bundle + "::http://drobilla.net/plugins/mda/DX10", in_process_lv2, 60});
        out.push_back({"mda ePiano", mda_bundle + "::http://drobilla.net/plugins/mda/EPiano", in_process_lv2, 64});
    }
    return out;
}

std::vector<float> render(nodes::InstrumentNode& node, size_t frames, std::vector<core::BlockEvent> events) {
    std::vector<float> buffer(2 * frames, 0.0f);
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

template <class F>
bool eventually(F condition, std::chrono::milliseconds limit) {
    const auto end = Clock::now() + limit;
    while (Clock::now() < end) {
        if (condition()) return true;
        std::this_thread::sleep_for(5ms);
    }
    return condition();
}

// Generous waits where a test compares samples, so that a busy machine cannot drop a block.
constexpr sandbox::SandboxOptions patient{200.0};

}  // namespace

TEST(Sandbox, Vst3AndLv2SynthsSoundAsTheyDoInProcess) {
    for (const auto& f : formats()) {
        SCOPED_TRACE(f.label);
        auto sandboxed = sandbox::PluginNode::create(f.path, 48000.0, patient);
        ASSERT_TRUE(sandboxed.ok()) << sandboxed.error();
        auto in_process = f.in_process(f.path);
        ASSERT_TRUE(in_process.ok()) << in_process.error();
        // A note on, a note off, and a buffer longer than the block holds, which goes in chunks.
        struct Step {
            size_t frames;
            std::vector<core::BlockEvent> events;
        };
        const Step steps[] = {
            {128, {}},
            {512, {{f.key, 100, 0, 17, 0}}},
            {64, {}},
            {8000, {{f.key, 0, 0, 3000, 0}, {static_cast<uint8_t>(f.key + 7), 90, 0, 7000, 0}}},
            {256, {}},
        };
        float loudest = 0.0f;
        for (size_t k = 0; k < std::size(steps); ++k) {
            const auto a = render(*sandboxed.value(), steps[k].frames, steps[k].events);
            const auto b = render(*in_process.value(), steps[k].frames, steps[k].events);
            ASSERT_EQ(a.size(), b.size());
            for (size_t i = 0; i < a.size(); ++i) ASSERT_NEAR(a[i], b[i], 1e-7) << "buffer " << k << " sample " << i;
            loudest = std::max(loudest, peak(a));
        }
        EXPECT_GT(loudest, 0.01f) << "the comparison heard sound";
    }
}

TEST(Sandbox, Vst3AndLv2PlugInsAnswerParametersAndState) {
    for (const auto& f : formats()) {
        SCOPED_TRACE(f.label);
        auto node = sandbox::PluginNode::create(f.path, 48000.0, patient);
        ASSERT_TRUE(node.ok()) << node.error();
        auto in_process = f.in_process(f.path);
        ASSERT_TRUE(in_process.ok());
        const auto expected = in_process.value()->parameters();
        ASSERT_FALSE(expected.empty());
        const auto params = node.value()->parameters();
        ASSERT_EQ(params.size(), expected.size());
        for (size_t i = 0; i < params.size(); ++i) {
            EXPECT_EQ(params[i].name, expected[i].name) << i;
            EXPECT_EQ(params[i].index, expected[i].index) << i;
            EXPECT_EQ(params[i].min, expected[i].min) << i;
            EXPECT_EQ(params[i].max, expected[i].max) << i;
        }
        EXPECT_TRUE(node.value()->note_names().notes.empty());

        auto saved = node.value()->save_state();
        ASSERT_TRUE(saved.ok()) << saved.error();
        ASSERT_FALSE(saved.value().empty());
        // A state the in-process plug-in saved after a change comes back from the sandboxed one.
        Result<std::vector<uint8_t>> first = fail("none"), theirs = fail("none");
        ASSERT_TRUE(eventually([&] { return (first = in_process.value()->save_state()).ok(); }, 20s));
        std::vector<float> buffer(128);
        const std::vector<core::ParamChange> change{{expected.back().index, 0.25, uint64_t{1} << 32}};
        nodes::ProcessArgs a;
        a.buffer = buffer;
        a.param_changes = change;
        in_process.value()->process(a);
        ASSERT_TRUE(eventually([&] {
            theirs = in_process.value()->save_state();
            return theirs.ok() && theirs.value() != first.value();
        }, 20s));
        ASSERT_TRUE(node.value()->load_state(theirs.value()).ok());
        EXPECT_TRUE(eventually([&] { return node.value()->save_state().value_or({}) == theirs.value(); }, 20s));
        const auto before = node.value()->requests_answered();
        ASSERT_TRUE(eventually([&] { return node.value()->requests_answered() > before; }, 20s)) << "a fresh GetState";
        EXPECT_TRUE(eventually([&] { return node.value()->save_state().value_or({}) == theirs.value(); }, 20s))
            << "the plug-in's own save, after the load";
    }
}

// Where play starts the node is restarted: a note the last play left held falls silent, and the
// next note starts as it does in a newly loaded instance (the export's), whatever phase the
// oscillator was at. The LV2 case is a MIDI gate on a steady input (its activate closes the gate):
// the mda synths keep their voices through an activate in process too.
TEST(Sandbox, ARestartTakesEveryFormatBackToWhereANewInstanceStarts) {
    struct Case {
        const char* label;
        std::string path;
        std::function<Result<nodes::InstrumentNodePtr>(const std::string&)> in_process;
        uint8_t key;
        float input;  // every sample of the buffer handed in
    };
    std::vector<Case> cases = {
        {"CLAP test synth", std::string(PLIX_TEST_CLAP_PATH) + "::plix.test.synth",
         [](const std::string& p) { return plugin_hosting::instantiate_in_process(p, 48000.0); }, 69, 0.0f},
        {"VST3 test synth", vst3_synth, in_process_vst3, 69, 0.0f},
    };
    const std::string gate = "/usr/lib/lv2/eg-midigate.lv2";
    if (std::filesystem::exists(gate))
        cases.push_back({"LV2 MIDI gate", gate + "::http://lv2plug.in/plugins/eg-midigate", in_process_lv2, 60, 0.5f});
    for (const auto& c : cases) {
        SCOPED_TRACE(c.label);
        auto played = sandbox::PluginNode::create(c.path, 48000.0, patient);
        ASSERT_TRUE(played.ok()) << played.error();
        auto fresh = c.in_process(c.path);
        ASSERT_TRUE(fresh.ok()) << fresh.error();
        auto run = [&](nodes::InstrumentNode& node, size_t frames, std::vector<core::BlockEvent> events) {
            std::vector<float> buffer(2 * frames, c.input);
            nodes::ProcessArgs a;
            a.buffer = buffer;
            a.events = events;
            a.sample_rate = 48000.0f;
            node.process(a);
            return buffer;
        };
        ASSERT_GT(peak(run(*played.value(), 1037, {{c.key, 110, 0, 0, 0}})), 0.01f) << "the note sounds";
        played.value()->restart();
        EXPECT_EQ(run(*played.value(), 256, {}), std::vector<float>(512, 0.0f)) << "the held note is let go";
        const std::vector<core::BlockEvent> next{{static_cast<uint8_t>(c.key - 5), 100, 0, 17, 0}};
        const auto again = run(*played.value(), 2048, next);
        (void)run(*fresh.value(), 256, {});
        const auto expected = run(*fresh.value(), 2048, next);
        EXPECT_GT(peak(again), 0.01f);
        ASSERT_EQ(again.size(), expected.size());
        for (size_t i = 0; i < again.size(); ++i) ASSERT_NEAR(again[i], expected[i], 1e-7) << "sample " << i;
        // Only the block after a restart restarts: the note now held keeps sounding.
        EXPECT_GT(peak(run(*played.value(), 256, {})), 0.01f);
    }
}
