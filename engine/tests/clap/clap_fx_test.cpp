// The CLAP insert effect on the test gain plug-in: levels, parameter changes as events, the
// values layout of its state, and long buffers.
#include "base/log.hpp"
#include "clap_fixture.hpp"
#include "plugin_hosting/clap_fx.hpp"
#include "plugin_hosting/insert_factory.hpp"

#include <cstring>

using namespace plix;
using namespace plix::plugin_hosting;
namespace ct = clap_test;

namespace {

nodes::EffectNodePtr load_gain(double rate = 48000.0) {
    auto fx = create_plugin_fx(ct::plugin_path("plix.test.gain"), rate);
    EXPECT_TRUE(fx.ok()) << fx.error();
    return fx.ok() ? std::move(fx.value()) : nullptr;
}

std::vector<float> sine(size_t frames) {
    std::vector<float> b(2 * frames);
    for (size_t i = 0; i < frames; ++i) b[2 * i] = b[2 * i + 1] = float(0.5 * std::sin(2 * M_PI * 1000.0 * i / 48000.0));
    return b;
}

}  // namespace

TEST(ClapFx, SetParamArrivesAsAValueEventOfTheNextBlockAndLeavesTheStoredPathAlone) {
    auto& rec = ct::record();
    auto fx = load_gain();
    ASSERT_EQ(fx->plugin_param_count(), 2u);
    EXPECT_EQ(fx->plugin_param_name(0), "Gain");
    EXPECT_EQ(fx->plugin_param_range(1), (std::pair{20.0f, 20000.0f}));
    EXPECT_EQ(fx->plugin_param_value(0), 1.0f);
    const auto path = ct::plugin_path("plix.test.gain");
    fx->set_param(0, 0.5f);
    EXPECT_EQ(fx->get_param(0), 0.5f);
    rec.event_n = 0;
    auto dry = sine(4800);
    auto wet = dry;
    fx->process(wet, 4800, 48000.0f);
    ASSERT_EQ(rec.event_n, 1);
    EXPECT_EQ(rec.events[0].type, clap::EVENT_PARAM_VALUE);
    EXPECT_EQ(rec.events[0].time, 0u);
    EXPECT_EQ(rec.events[0].value, 0.5);
    EXPECT_NEAR(20.0 * std::log10(ct::rms(wet, 0) / ct::rms(dry, 0)), -6.02, 0.01);
    rec.event_n = 0;
    fx->process(wet, 64, 48000.0f);
    EXPECT_EQ(rec.event_n, 0) << "a change is delivered once";

    const auto state = fx->get_state();
    ASSERT_GE(state.values.size(), 1 + path.size());
    EXPECT_EQ(state.values[0], float(path.size()));
    for (size_t i = 0; i < path.size(); ++i) ASSERT_EQ(state.values[1 + i], float(uint8_t(path[i]))) << i;
    EXPECT_EQ(state.fx_type.tag, model::FxKind::Clap);
    EXPECT_EQ(state.fx_type.path, path);
}

TEST(ClapFx, TheLoadNamesTheLibraryThenThePluginThenReady) {
    log::Capture capture;
    auto fx = ClapFx::load(ct::plugin_path("plix.test.gain"), 48000.0);
    ASSERT_TRUE(fx.ok()) << fx.error();
    std::vector<log::CapturedLine> said;
    for (const auto& l : capture.lines())
        if (l.message.rfind("[CLAP-FX]", 0) == 0) said.push_back(l);
    ASSERT_EQ(said.size(), 3u);
    EXPECT_EQ(said[0].message, "[CLAP-FX] Loading FX plugin from '" + ct::library + "'");
    EXPECT_EQ(said[0].level, log::Level::debug);
    EXPECT_EQ(said[1].message.rfind("[CLAP-FX] Plugin: ", 0), 0u) << said[1].message;
    EXPECT_TRUE(said[1].message.ends_with(" (plix.test.gain)")) << said[1].message;
    EXPECT_EQ(said[1].level, log::Level::debug);
    EXPECT_EQ(said[2].message.rfind("[CLAP-FX] \u2713 Ready: ", 0), 0u) << said[2].message;
    EXPECT_EQ(said[2].level, log::Level::info);
}

TEST(ClapFx, TheValuesListCarriesPathThenStateBytes) {
    EXPECT_EQ(clap_fx_values("abc", {9, 255}), (std::vector<float>{3, 97, 98, 99, 9, 255}));
    const struct {
        std::vector<float> values;
        std::vector<uint8_t> bytes;
    } cases[] = {
        {{3, 1, 2, 3, 300, -5, 7.9f}, {255, 0, 7}},
        {{3, 1, 2, 3}, {}},
        {{3}, {}},
        {{-1, 4, 5}, {4, 5}},
        {{NAN, 4, NAN}, {4, 0}},
        {{1e30f, 4, 5}, {}},
    };
    for (const auto& c : cases) EXPECT_EQ(clap_fx_state_bytes(c.values), c.bytes);
}

TEST(ClapFx, LoadStateHandsTheBytesToThePlugin) {
    auto& rec = ct::record();
    auto fx = load_gain();
    const int loads = rec.state_load_calls;
    fx->load_state({builtin_fx::FxKind{model::FxKind::Clap, "x"}, {3, 1, 2, 3}, true});
    EXPECT_TRUE(fx->is_bypassed());
    EXPECT_FALSE(fx->state_pending()) << "nothing was handed over";
    fx->load_state({builtin_fx::FxKind{model::FxKind::Clap, "x"}, {3, 1, 2, 3, 300, -5, 7.9f}, false});
    ASSERT_TRUE(ct::eventually([&] { return !fx->state_pending(); }));
    EXPECT_EQ(ct::seen(rec.state_load_calls), loads + 1) << "no longer pending: the plug-in has the state";
    ASSERT_TRUE(ct::eventually([&] { return ct::seen(rec.state_load_calls) > loads; }));
    EXPECT_EQ(rec.state_load_calls, loads + 1) << "a list without state bytes loads nothing";
    ASSERT_EQ(rec.loaded_state_n, 3);
    EXPECT_EQ(rec.loaded_state[0], 255);
    EXPECT_EQ(rec.loaded_state[1], 0);
    EXPECT_EQ(rec.loaded_state[2], 7);
    EXPECT_FALSE(fx->is_bypassed());
}

TEST(ClapFx, ALongBufferGoesInChunksAndEqualsTwoShorterOnes) {
    auto& rec = ct::record();
    auto a = load_gain();
    a->set_param(0, 0.5f);
    auto whole = sine(9000);
    rec.frame_count_n = 0;
    a->process(whole, 9000, 48000.0f);
    ASSERT_EQ(rec.frame_count_n, 2);
    EXPECT_LE(rec.max_frames_seen, rec.activate_max_frames);

    auto b = load_gain();
    b->set_param(0, 0.5f);
    auto halves = sine(9000);
    b->process(std::span<float>(halves).first(9000), 4500, 48000.0f);
    b->process(std::span<float>(halves).subspan(9000), 4500, 48000.0f);
    EXPECT_EQ(whole, halves);
}

TEST(ClapFx, ResetCallsThePluginsOwnReset) {
    auto& rec = ct::record();
    auto fx = load_gain();
    const int deactivations = rec.deactivate_calls, resets = rec.reset_calls;
    fx->reset();
    EXPECT_EQ(rec.reset_calls, resets + 1);
    EXPECT_EQ(rec.deactivate_calls, deactivations) << "no main-thread call on the audio thread";
}

// The insert's kept copies of its state were saved before a parameter change reached the
// plug-in: asked for its state after the block that brought the change, it answers only with a
// save that holds it, never with one of those copies (a project saved then would lose the change).
TEST(ClapFx, AStateAskedForAfterAChangeHoldsTheChange) {
    auto& rec = ct::record();
    auto fx = load_gain();
    ASSERT_TRUE(fx);
    auto gain_of = [](const std::vector<uint8_t>& bytes) {
        double v = -1.0;
        if (bytes.size() >= sizeof v) std::memcpy(&v, bytes.data(), sizeof v);
        return v;
    };
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ct::eventually([&] { return fx->take_saved_state(bytes); }));
    EXPECT_DOUBLE_EQ(gain_of(bytes), 1.0);
    // The copies taken are made again, all from before the change.
    const int saves = ct::seen(rec.state_save_calls);
    ASSERT_TRUE(ct::eventually([&] { return ct::seen(rec.state_save_calls) > saves; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    fx->set_param(0, 0.25f);
    auto buffer = sine(256);
    fx->process(buffer, 256, 48000.0f);
    bytes.clear();
    ASSERT_TRUE(ct::eventually([&] { return fx->take_saved_state(bytes); }, std::chrono::seconds(20)));
    EXPECT_DOUBLE_EQ(gain_of(bytes), 0.25) << "a copy from before the change answered";
}

// A save whose question comes in the same turn as a knob's change, before the block that would
// bring it: the copies ready then are from before the change and must not answer it. Nor may the
// question wait for that block, which a bypassed insert (as a parked one, or a chain at rest)
// never gets: the answer comes without it and holds the turn, and so does the sound once it runs.
TEST(ClapFx, AStateAskedForBeforeTheBlockOfAChangeHoldsTheChange) {
    auto gain_of = [](const std::vector<uint8_t>& bytes) {
        double v = -1.0;
        if (bytes.size() >= sizeof v) std::memcpy(&v, bytes.data(), sizeof v);
        return v;
    };
    const struct {
        const char* what;
        bool bypassed;
    } cases[] = {{"the next block runs", false}, {"bypassed: no block comes", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto fx = load_gain();
        ASSERT_TRUE(fx);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(ct::eventually([&] { return fx->take_saved_state(bytes); }));
        ASSERT_DOUBLE_EQ(gain_of(bytes), 1.0);  // more copies of it stay ready

        fx->set_bypassed(c.bypassed);
        fx->set_param(0, 0.75f);
        bytes.clear();
        if (fx->take_saved_state(bytes)) {
            EXPECT_DOUBLE_EQ(gain_of(bytes), 0.75) << "a copy from before the change";
        }
        if (!c.bypassed) {
            auto buffer = sine(256);
            fx->process(buffer, 256, 48000.0f);
        }
        bytes.clear();
        ASSERT_TRUE(ct::eventually([&] { return fx->take_saved_state(bytes); }, std::chrono::seconds(20)))
            << "the question waits for a block";
        EXPECT_DOUBLE_EQ(gain_of(bytes), 0.75);

        fx->set_bypassed(false);
        auto dry = sine(4800);
        auto wet = dry;
        fx->process(wet, 4800, 48000.0f);
        EXPECT_NEAR(20.0 * std::log10(ct::rms(wet, 0) / ct::rms(dry, 0)), 20.0 * std::log10(0.75), 0.01)
            << "the plug-in plays the turn";
    }
}

// The plug-in's own editor turned a knob: the insert hears of it from the block's output events,
// and a state asked for after that block holds the turn.
TEST(ClapFx, ATurnInThePlugInsOwnEditorIsSaved) {
    auto& rec = ct::record();
    auto fx = load_gain();
    ASSERT_TRUE(fx);
    auto gain_of = [](const std::vector<uint8_t>& bytes) {
        double v = -1.0;
        if (bytes.size() >= sizeof v) std::memcpy(&v, bytes.data(), sizeof v);
        return v;
    };
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(ct::eventually([&] { return fx->take_saved_state(bytes); }));
    ASSERT_DOUBLE_EQ(gain_of(bytes), 1.0);
    // Copies of the state from before the turn are ready when it comes.
    const int saves = ct::seen(rec.state_save_calls);
    ASSERT_TRUE(ct::eventually([&] { return ct::seen(rec.state_save_calls) > saves; }));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));

    rec.editor_turn_value = 0.5;
    __atomic_store_n(&rec.editor_turn_pending, 1, __ATOMIC_RELEASE);
    auto buffer = sine(256);
    fx->process(buffer, 256, 48000.0f);
    ASSERT_EQ(ct::seen(rec.editor_turn_pending), 0) << "the plug-in turned its knob";
    EXPECT_FLOAT_EQ(fx->get_param(0), 0.5f) << "the insert's value follows the editor";
    bytes.clear();
    ASSERT_TRUE(ct::eventually([&] { return fx->take_saved_state(bytes); }, std::chrono::seconds(20)));
    EXPECT_DOUBLE_EQ(gain_of(bytes), 0.5) << "a copy from before the turn answered";
}

// A plug-in without a state to save says so, so that a save or an export does not wait for one.
TEST(ClapFx, APlugInWithoutStateSaysItKeepsNone) {
    auto gain = load_gain();
    ASSERT_TRUE(gain);
    EXPECT_FALSE(gain->keeps_no_state());
    auto latency = create_plugin_fx(ct::plugin_path("plix.test.latency"), 48000.0);
    ASSERT_TRUE(latency.ok()) << latency.error();
    EXPECT_TRUE(latency.value()->keeps_no_state());
}
