#include "plugin_hosting/lv2_node.hpp"

#include "engine_base/block_events.hpp"
#include "lv2_fixture.hpp"
#include "nodes/instrument_factory.hpp"
#include "plugin_hosting/lv2_urid.hpp"

#include <lv2/atom/atom.h>
#include <lv2/midi/midi.h>
#include <lv2/time/time.h>

#include <gtest/gtest.h>

using namespace plix;
using namespace plix::plugin_hosting;

namespace {

core::BlockEvent note(uint8_t key, uint8_t velocity, uint32_t offset, uint8_t channel = 0) {
    return {key, velocity, channel, offset, 0};
}

std::unique_ptr<Lv2Node> load(const std::string& path, double rate = 48000.0) {
    auto n = lv2::instantiate_node(path, rate);
    EXPECT_TRUE(n.ok()) << path << ": " << (n.ok() ? "" : n.error());
    return n.ok() ? std::move(n.value()) : nullptr;
}

void render(nodes::InstrumentNode& node, std::vector<float>& buffer, std::span<const core::BlockEvent> events = {},
            std::span<const core::CcEvent> ccs = {}, std::span<const core::ParamChange> params = {}) {
    nodes::ProcessArgs a;
    a.buffer = buffer;
    a.events = events;
    a.controllers = ccs;
    a.param_changes = params;
    node.process(a);
}

std::vector<plix_lv2_event> midi_events() {
    std::vector<plix_lv2_event> out;
    const uint32_t midi = UridTable::global().map(LV2_MIDI__MidiEvent);
    for (int i = 0; i < lv2_test::record().events_n; ++i)
        if (lv2_test::record().events[i].type == midi) out.push_back(lv2_test::record().events[i]);
    return out;
}

int position_events() {
    const uint32_t object = UridTable::global().map(LV2_ATOM__Object);
    int n = 0;
    for (int i = 0; i < lv2_test::record().events_n; ++i) n += lv2_test::record().events[i].type == object;
    return n;
}

}  // namespace

TEST(Lv2Node, TheFactorySlotMakesLv2Nodes) {
    auto node = nodes::create_plugin_node(lv2_test::test_bundle, nodes::PluginHostMode::InProcess, 48000.0);
    ASSERT_TRUE(node.ok()) << node.error();
    EXPECT_EQ(node.value()->name(), "LV2");
    EXPECT_EQ(node.value()->latency_samples(), 0u);  // the plug-in reports it when it runs
    std::vector<float> buffer(64, 0.0f);
    render(*node.value(), buffer);
    EXPECT_EQ(node.value()->latency_samples(), 64u);
}

TEST(Lv2Node, EventsReachThePluginInTheirChunkAtChunkTime) {
    auto node = load(lv2_test::test_bundle);
    ASSERT_TRUE(node);
    lv2_test::hooks().clear();
    std::vector<float> buffer(2 * 9000, 0.0f);
    const core::BlockEvent events[] = {note(60, 100, 10), note(61, 0, 8191), note(62, 90, 8500, 3)};
    render(*node, buffer, events);
    ASSERT_EQ(lv2_test::record().runs, 2);
    EXPECT_EQ(lv2_test::record().run_frames[0], 8192u);
    EXPECT_EQ(lv2_test::record().run_frames[1], 808u);
    const auto got = midi_events();
    ASSERT_EQ(got.size(), 3u);
    struct Expect {
        int run;
        int64_t frames;
        uint8_t b0, b1, b2;
    } expect[] = {{0, 10, 0x90, 60, 100}, {0, 8191, 0x80, 61, 64}, {1, 308, 0x93, 62, 90}};
    for (size_t i = 0; i < 3; ++i) {
        EXPECT_EQ(got[i].run, expect[i].run) << i;
        EXPECT_EQ(got[i].frames, expect[i].frames) << i;
        EXPECT_EQ(got[i].bytes[0], expect[i].b0) << i;
        EXPECT_EQ(got[i].bytes[1], expect[i].b1) << i;
        EXPECT_EQ(got[i].bytes[2], expect[i].b2) << i;
    }
    // The transport went once, at frame 0 of the first chunk.
    EXPECT_EQ(position_events(), 1);
}

TEST(Lv2Node, ANoteGoesBeforeAControllerAtTheSameTime) {
    auto node = load(lv2_test::test_bundle);
    ASSERT_TRUE(node);
    lv2_test::hooks().clear();
    std::vector<float> buffer(2 * 64, 0.0f);
    const core::BlockEvent events[] = {note(60, 100, 5), note(64, 100, 20)};
    const core::CcEvent ccs[] = {{7, 99, 5}, {1, 10, 4}, {200, 200, 30}};
    render(*node, buffer, events, ccs);
    const auto got = midi_events();
    ASSERT_EQ(got.size(), 5u);
    const uint8_t status[] = {0x90, 0xB0, 0xB0, 0x90, 0xB0};
    // Each list keeps its own order; a controller goes first only when strictly earlier.
    EXPECT_EQ(got[0].bytes[0], status[0]);
    EXPECT_EQ(got[1].bytes[1], 7);
    EXPECT_EQ(got[2].bytes[1], 1);
    EXPECT_EQ(got[3].bytes[1], 64);
    EXPECT_EQ(got[4].bytes[1], 200 & 0x7F);
    EXPECT_EQ(got[4].bytes[2], 200 & 0x7F);
}

TEST(Lv2Node, ParameterChangesSetControlInputsOnly) {
    auto node = load(lv2_test::test_bundle);
    ASSERT_TRUE(node);
    const core::ParamChange changes[] = {
        {PLIX_LV2_GAIN, 0.5, uint64_t(1) << 32},  // normalized: half of [0, 2]
        {PLIX_LV2_RATE, 100.0, 0},
        {PLIX_LV2_LEVEL, 7.0, 0},  // a control output
        {999, 1.0, 0},
    };
    std::vector<float> buffer(2 * 16, 0.0f);
    render(*node, buffer, {}, {}, changes);
    EXPECT_FLOAT_EQ(node->get_param(PLIX_LV2_GAIN), 1.0f);
    EXPECT_FLOAT_EQ(node->get_param(PLIX_LV2_RATE), 100.0f);
    EXPECT_FLOAT_EQ(node->get_param(PLIX_LV2_LEVEL), 0.0f);
    EXPECT_FLOAT_EQ(node->get_param(999), 0.0f);
    node->set_param(PLIX_LV2_LATENCY, 5.0f);
    EXPECT_FLOAT_EQ(node->get_param(PLIX_LV2_LATENCY), 64.0f);
    const auto params = node->parameters();
    ASSERT_EQ(params.size(), 5u);
    EXPECT_EQ(params[0].index, uint32_t(PLIX_LV2_GAIN));
    EXPECT_EQ(params[0].name, "Gain");
    EXPECT_DOUBLE_EQ(params[2].max, 0.5 * 48000.0);  // the sample-rate port
    EXPECT_DOUBLE_EQ(params[3].max, 4.0);            // min = max gets max = min + 1
}

TEST(Lv2Node, MonoPluginHearsTheAverageAndFillsBothSides) {
    auto node = load(lv2_test::test_bundle);
    ASSERT_TRUE(node);
    std::vector<float> buffer = {1.0f, 0.0f, 0.5f, 0.5f, -1.0f, 0.0f};
    render(*node, buffer);
    const std::vector<float> expected = {0.5f, 0.5f, 0.5f, 0.5f, -0.5f, -0.5f};
    EXPECT_EQ(buffer, expected);
}

TEST(Lv2Node, MidigateAndAnMdaSynthSoundOnlyOnNotes) {
    LV2_BUNDLE_OR_SKIP(gate, "eg-midigate.lv2");
    LV2_BUNDLE_OR_SKIP(mda, "mda.lv2");
    {
        auto node = load(gate);
        ASSERT_TRUE(node);
        std::vector<float> buffer(2 * 256, 0.5f);
        render(*node, buffer);
        EXPECT_EQ(lv2_test::rms(buffer, 0), 0.0);
        const core::BlockEvent on[] = {note(60, 100, 128)};
        std::fill(buffer.begin(), buffer.end(), 0.5f);
        render(*node, buffer, on);
        // (eg-midigate counts a note before it writes the frames ahead of it, so the gate is
        // checked per buffer rather than per frame.)
        EXPECT_NEAR(lv2_test::rms(buffer, 0, 128), 0.5, 1e-6);
        const core::BlockEvent off[] = {note(60, 0, 0)};
        std::fill(buffer.begin(), buffer.end(), 0.5f);
        render(*node, buffer, off);
        std::fill(buffer.begin(), buffer.end(), 0.5f);
        render(*node, buffer);
        EXPECT_EQ(lv2_test::rms(buffer, 0), 0.0);
    }
    for (const char* synth : {"EPiano", "JX10"}) {
        auto node = load(mda + "::http://drobilla.net/plugins/mda/" + synth);
        ASSERT_TRUE(node);
        std::vector<float> buffer(2 * 512, 0.0f);
        render(*node, buffer);
        EXPECT_LT(lv2_test::rms(buffer, 0), 1e-6) << synth;
        const core::BlockEvent on[] = {note(60, 110, 0)};
        render(*node, buffer, on);
        double level = lv2_test::rms(buffer, 0) + lv2_test::rms(buffer, 1);
        for (int i = 0; i < 4; ++i) {
            render(*node, buffer);
            level += lv2_test::rms(buffer, 0);
        }
        EXPECT_GT(level, 1e-3) << synth;
    }
}

// Where play starts the node is restarted: the plug-in is deactivated and activated between two
// runs, so a note the last play left held no longer sounds (the gate closes) and its controls
// keep their values.
TEST(Lv2Node, ARestartActivatesThePluginAgainBetweenRuns) {
    {
        auto node = load(lv2_test::test_bundle);
        ASSERT_TRUE(node);
        node->set_param(PLIX_LV2_GAIN, 0.25f);
        std::vector<float> buffer(2 * 64, 0.5f);
        render(*node, buffer);
        lv2_test::hooks().clear();
        node->restart();
        EXPECT_EQ(lv2_test::record().deactivate_calls, 1);
        EXPECT_EQ(lv2_test::record().activate_calls, 1);
        EXPECT_EQ(lv2_test::record().runs_at_activate, 0);
        std::fill(buffer.begin(), buffer.end(), 0.5f);
        render(*node, buffer);
        EXPECT_EQ(lv2_test::record().runs, 1);
        EXPECT_FLOAT_EQ(buffer[0], 0.125f) << "the gain stays";
    }
    LV2_BUNDLE_OR_SKIP(gate, "eg-midigate.lv2");
    auto node = load(gate);
    ASSERT_TRUE(node);
    std::vector<float> buffer(2 * 256, 0.5f);
    const core::BlockEvent on[] = {note(60, 100, 0)};
    render(*node, buffer, on);
    ASSERT_NEAR(lv2_test::rms(buffer, 0, 128), 0.5, 1e-6) << "the note opens the gate";
    node->restart();
    std::fill(buffer.begin(), buffer.end(), 0.5f);
    render(*node, buffer);
    EXPECT_EQ(lv2_test::rms(buffer, 0), 0.0) << "the held note is let go";
}

TEST(Lv2Node, FifthsComeBackAsMidiOutput) {
    LV2_BUNDLE_OR_SKIP(fifths, "eg-fifths.lv2");
    auto node = load(fifths);
    ASSERT_TRUE(node);
    std::vector<float> buffer(2 * 128, 0.0f);
    const core::BlockEvent events[] = {note(60, 100, 3), note(60, 0, 90)};
    render(*node, buffer, events);
    std::vector<core::BlockEvent> out;
    out.reserve(16);
    node->take_midi_output(out);
    ASSERT_EQ(out.size(), 4u);
    EXPECT_EQ(out[0], note(60, 100, 3));
    EXPECT_EQ(out[1], note(67, 100, 3));
    EXPECT_EQ(out[2].key, 60);
    EXPECT_EQ(out[2].velocity, 0);
    EXPECT_EQ(out[3].key, 67);
    EXPECT_EQ(out[3].offset, 90u);
    std::vector<core::BlockEvent> none;  // no room: nothing is appended
    node->take_midi_output(none);
    EXPECT_TRUE(none.empty());
}

TEST(Lv2Node, TransportGoesOnlyWhenItChanges) {
    auto node = load(lv2_test::test_bundle);
    ASSERT_TRUE(node);
    auto& t = core::transport_snapshot();
    t.playing = 0;
    t.tempo = 120.0;
    t.beat_position = 0.0;
    std::vector<float> buffer(2 * 64, 0.0f);
    lv2_test::hooks().clear();
    render(*node, buffer);
    render(*node, buffer);
    EXPECT_EQ(position_events(), 1);
    t.playing = 1;
    render(*node, buffer);
    EXPECT_EQ(position_events(), 2);
    t.time_signature = 0;  // numerator and denominator 0 are seen as 1
    render(*node, buffer);
    render(*node, buffer);
    EXPECT_EQ(position_events(), 3);
    t.time_signature = 0x00040004;
    t.playing = 0;
}

TEST(Lv2Node, MetroHearsTheTransportOnlyAfterAChange) {
    LV2_BUNDLE_OR_SKIP(metro, "eg-metro.lv2");
    // Resident, so that its own leak is named (see the suppression at the end).
    ASSERT_NE(dlopen((metro + "/metro.so").c_str(), RTLD_NOW | RTLD_NODELETE), nullptr);
    auto node = load(metro);
    ASSERT_TRUE(node);
    auto& t = core::transport_snapshot();
    t.playing = 0;
    t.tempo = 120.0;
    t.beat_position = 0.0;
    std::vector<float> buffer(2 * 4800, 0.0f);
    render(*node, buffer);
    render(*node, buffer);
    EXPECT_LT(lv2_test::rms(buffer, 0), 1e-6);  // stopped: silent
    t.playing = 1;
    render(*node, buffer);  // the buffer after the change starts the click
    EXPECT_GT(lv2_test::rms(buffer, 0), 1e-3);
    t.playing = 0;
}

// Leaks of packaged peers, for the whole program: eg-metro allocates its click table when it is
// instantiated and its cleanup never frees it (the test keeps its library resident so that the
// leak can be named); the lsp UI library keeps an object of its toolkit after the UI's cleanup.
extern "C" const char* __lsan_default_suppressions() {
    return "leak:eg-metro.lv2/metro.so\nleak:lsp-plugins-lv2ui\n";
}

// ---- state through "shared-gui" ----

#include "base/log.hpp"
#include "plugin_hosting/lv2_state.hpp"

#include <cstring>

namespace {

// The value a blob's control record gives `port` (NaN when it names none).
float control_in(const std::vector<uint8_t>& bytes, uint32_t port) {
    auto blob = lv2::decode_state(bytes);
    if (!blob.ok()) return NAN;
    for (const auto& p : blob.value().properties) {
        if (p.key != lv2::control_values_key || p.value.size() < 8) continue;
        uint64_t count;
        std::memcpy(&count, p.value.data(), 8);
        for (uint64_t i = 0; i < count && 16 + 8 * i <= p.value.size(); ++i) {
            uint32_t at;
            float v;
            std::memcpy(&at, p.value.data() + 8 + 8 * i, 4);
            std::memcpy(&v, p.value.data() + 12 + 8 * i, 4);
            if (at == port) return v;
        }
    }
    return NAN;
}

}  // namespace

// The node answers its saves from copies made on "shared-gui": a fresh one follows a request, a
// failing save keeps the last good one, and a load reaches the plug-in between two blocks (or is
// refused there with its reason, leaving everything as it was).
TEST(Lv2Node, StateIsSavedAndLoadedOnTheGuiThread) {
    log::Capture cap;
    auto a = load(lv2_test::test_bundle), b = load(lv2_test::test_bundle);
    ASSERT_TRUE(a && b);
    std::vector<float> buffer(2 * 64, 1.0f);
    a->set_param(PLIX_LV2_GAIN, 0.3f);
    lv2_test::hooks().set_mode(a->instance().handle, "urn:plix:test:mode-b");
    auto fresh = [&](float gain) {
        std::vector<uint8_t> out;
        const bool got = lv2_test::eventually([&] {
            render(*a, buffer);
            auto r = a->save_state();
            if (!r.ok() || control_in(r.value(), PLIX_LV2_GAIN) != gain) return false;
            out = std::move(r.value());
            return true;
        });
        return got ? out : std::vector<uint8_t>{};
    };
    const auto saved = fresh(0.3f);
    ASSERT_FALSE(saved.empty()) << "a save made after the change";

    __atomic_store_n(&lv2_test::record().state_save_fails, 1, __ATOMIC_RELEASE);
    a->set_param(PLIX_LV2_GAIN, 0.6f);
    (void)a->save_state();
    EXPECT_TRUE(lv2_test::eventually([&] {
        render(*a, buffer);
        return cap.contains("keeping the last good state");
    }));
    // The last good state answers once the turn that failed has handed it out again.
    std::optional<Result<std::vector<uint8_t>>> kept;
    ASSERT_TRUE(lv2_test::eventually([&] {
        kept.emplace(a->save_state());
        return kept->ok();
    }));
    EXPECT_EQ(control_in(kept->value(), PLIX_LV2_GAIN), 0.3f);
    __atomic_store_n(&lv2_test::record().state_save_fails, 0, __ATOMIC_RELEASE);

    ASSERT_TRUE(b->load_state(saved).ok());
    ASSERT_TRUE(lv2_test::eventually([&] { return !b->state_pending(); }));
    EXPECT_STREQ(lv2_test::record().mode_uri, "urn:plix:test:mode-b") << "no longer pending: the plug-in has the state";
    EXPECT_TRUE(lv2_test::eventually([&] {
        render(*b, buffer);
        return b->get_param(PLIX_LV2_GAIN) == 0.3f;
    }));
    EXPECT_STREQ(lv2_test::record().mode_uri, "urn:plix:test:mode-b");
    // The first save after the load is the loaded state, never the one before it.
    std::optional<Result<std::vector<uint8_t>>> after;
    ASSERT_TRUE(lv2_test::eventually([&] {
        render(*b, buffer);
        after.emplace(b->save_state());
        return after->ok();
    }));
    EXPECT_EQ(control_in(after->value(), PLIX_LV2_GAIN), 0.3f);

    auto foreign = lv2::decode_state(saved).value();
    foreign.plugin_uri = "urn:plix:test:other";
    b->set_param(PLIX_LV2_GAIN, 0.9f);
    ASSERT_TRUE(b->load_state(lv2::encode_state(foreign)).ok()) << "refused later, off the audio thread";
    EXPECT_TRUE(lv2_test::eventually([&] {
        render(*b, buffer);
        return cap.contains("state blob is for 'urn:plix:test:other', not '" PLIX_LV2_URI "'");
    }));
    render(*b, buffer);
    EXPECT_EQ(b->get_param(PLIX_LV2_GAIN), 0.9f);
}
