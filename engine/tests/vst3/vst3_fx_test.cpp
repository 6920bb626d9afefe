// The VST3 insert effect on the test bundle's gain effect: levels, automated changes reaching the
// plug-in, bypass, failed processing, the values list of its state, and the insert factory.
#include "plugin_hosting/insert_factory.hpp"
#include "plugin_hosting/vst3_fx.hpp"
#include "vst3_fixture.hpp"

#include <cmath>
#include <cstring>

using namespace plix;
using namespace plix::vst3;
namespace vt = vst3_test;

namespace {

struct Vst3NodeFx : ::testing::Test {
    void SetUp() override { vt::reset_record(); }
    void TearDown() override { vt::reset_record(); }
};

std::unique_ptr<Vst3Fx> load(double rate = 48000.0) {
    auto fx = load_fx(vt::gain(), rate);
    EXPECT_TRUE(fx.ok()) << fx.error();
    return fx.ok() ? std::move(fx.value()) : nullptr;
}

std::vector<float> sine(size_t frames, size_t start = 0) {
    std::vector<float> b(2 * frames);
    for (size_t i = 0; i < frames; ++i) b[2 * i] = b[2 * i + 1] = 0.5f * std::sin(2 * M_PI * 1000.0 * double(start + i) / 48000.0);
    return b;
}

double db(double ratio) { return 20.0 * std::log10(ratio); }

}  // namespace

TEST_F(Vst3NodeFx, GainOneHalfMeasuresMinusSixDecibelsFromTheBlockAfterTheChange) {
    auto fx = load();
    ASSERT_TRUE(fx);
    ASSERT_EQ(fx->plugin_param_count(), 1u);
    EXPECT_EQ(fx->plugin_param_name(0), "Gain");
    EXPECT_EQ(fx->plugin_param_range(0), (std::pair{0.0f, 2.0f}));
    EXPECT_EQ(fx->plugin_param_default(0), 1.0f);

    auto unity = sine(4800);
    const double in_rms = vt::rms(unity, 0);
    fx->process(unity, 4800, 48000.0f);
    EXPECT_NEAR(db(vt::rms(unity, 0) / in_rms), 0.0, 0.01);

    fx->set_param(0, 0.5f);  // automation before the block
    EXPECT_EQ(fx->get_param(0), 0.5f);
    auto half = sine(4800, 4800);
    fx->process(half, 4800, 48000.0f);
    EXPECT_NEAR(db(vt::rms(half, 0) / in_rms), -6.02, 0.01);
    ASSERT_EQ(vt::record().queue_n, 1);
    EXPECT_EQ(vt::record().queue_ids[0], 10u);
    EXPECT_EQ(vt::record().queue_last[0], 0.25) << "normalized by the controller";

    auto later = sine(4800, 9600);
    fx->process(later, 4800, 48000.0f);
    EXPECT_EQ(vt::record().queue_n, 0) << "a change is sent once";
    EXPECT_NEAR(db(vt::rms(later, 0) / in_rms), -6.02, 0.01) << "and the plug-in keeps it";
    EXPECT_EQ(fx->get_param(0), 0.5f) << "the plug-in's own report agrees";
}

TEST_F(Vst3NodeFx, ABypassedInsertAndAFailingPluginLeaveTheBufferAsItCame) {
    auto fx = load();
    ASSERT_TRUE(fx);
    fx->set_param(0, 0.5f);
    fx->set_bypassed(true);
    auto b = sine(256);
    const auto original = b;
    fx->process(b, 256, 48000.0f);
    EXPECT_EQ(b, original);
    fx->set_bypassed(false);
    vt::record().process_fails = 1;
    fx->process(b, 256, 48000.0f);
    EXPECT_EQ(b, original) << "an effect whose process fails passes its input through";
    vt::record().process_fails = 0;
    fx->process(b, 300, 48000.0f);
    EXPECT_EQ(b, original) << "more frames than the buffer holds: nothing happens";

    const int calls = vt::record().call_n;
    fx->reset();
    EXPECT_EQ(vt::record().calls[calls], PV_SET_PROCESSING_OFF);
    EXPECT_EQ(vt::record().calls[calls + 1], PV_SET_PROCESSING_ON);
    EXPECT_EQ(fx->plugin_param_range(1), (std::pair{0.0f, 1.0f}));
    EXPECT_EQ(fx->get_param(1), 0.0f);
    EXPECT_EQ(fx->latency_samples(), 32u);
}

// A reset leaves the plug-in processing: the block after it does not start the processing again,
// also when the plug-in refused to start at load.
TEST_F(Vst3NodeFx, AResetBeforeTheFirstBlockLeavesThePluginProcessing) {
    vt::record().set_processing_fails = 1;  // the load's start
    auto fx = load();
    ASSERT_TRUE(fx);
    const int before = vt::record().call_n;
    fx->reset();
    auto b = sine(256);
    fx->process(b, 256, 48000.0f);
    fx->process(b, 256, 48000.0f);
    int on = 0, off = 0;
    for (int i = before; i < vt::record().call_n; ++i) {
        on += vt::record().calls[i] == PV_SET_PROCESSING_ON;
        off += vt::record().calls[i] == PV_SET_PROCESSING_OFF;
    }
    EXPECT_EQ(off, 1);
    EXPECT_EQ(on, 1) << "the reset's own start is the only one";
}

TEST_F(Vst3NodeFx, TheStateValuesCarryPathThenStateAndLoadOnlyWhatTheyHold) {
    std::vector<uint8_t> state(100, 7);
    const auto values = fx_state_values("0123456789", state);
    ASSERT_EQ(values.size(), 111u);
    EXPECT_EQ(values[0], 10.0f);
    EXPECT_EQ(values[1], float('0'));
    EXPECT_EQ(values[110], 7.0f);
    const std::pair<std::vector<float>, std::vector<uint8_t>> cases[] = {
        {{3, 47, 47, 47}, {}},
        {{1, 47, 300.0f, -5.0f, 12.7f}, {255, 0, 12}},
        {{50, 1, 2}, {}},  // damaged: the path is longer than the list
        {{5}, {}},
        {{NAN, 9}, {9}},
    };
    for (const auto& [in, out] : cases) EXPECT_EQ(fx_state_bytes(in), out);

    auto fx = load();
    ASSERT_TRUE(fx);
    fx->set_param(0, 0.5f);
    auto b = sine(64);
    fx->process(b, 64, 48000.0f);
    // The save that set_param asked for is made on the editor thread's next turn.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    nodes::EffectState saved;
    ASSERT_TRUE(vt::eventually([&] {
        saved = fx->get_state();
        return saved.values.size() == 1 + vt::gain().size() + 48;
    }));
    EXPECT_EQ(saved.fx_type.tag, model::FxKind::Vst3);
    EXPECT_EQ(saved.fx_type.path, vt::gain());

    auto other = load();
    ASSERT_TRUE(other);
    nodes::EffectState path_only{saved.fx_type, {3, 47, 47, 47}, true};
    other->load_state(path_only);
    EXPECT_TRUE(other->is_bypassed());
    const int loads = vt::record().state_load_calls;
    other->set_bypassed(false);
    other->load_state(saved);
    ASSERT_TRUE(vt::eventually([&] { return !other->state_pending(); }));
    EXPECT_GT(vt::seen(vt::record().state_load_calls), loads) << "no longer pending: the plug-in has the state";
    ASSERT_TRUE(vt::eventually([&] { return vt::seen(vt::record().state_load_calls) > loads; }));
    auto c = sine(4800);
    const double in_rms = vt::rms(c, 0);
    ASSERT_TRUE(vt::eventually([&] {
        auto d = sine(4800);
        other->process(d, 4800, 48000.0f);
        return std::fabs(db(vt::rms(d, 0) / in_rms) + 6.02) < 0.01;
    })) << "the restored gain plays";
}

// A save whose question comes in the same turn as a knob's change, before the block that would
// bring it: the copies ready then are from before the change and must not answer it. Nor may the
// question wait for that block, which a bypassed insert never renders (nor a parked one, or a
// chain at rest): the answer comes without it and holds the turn, and so does the sound.
TEST_F(Vst3NodeFx, AStateAskedForBeforeTheBlockOfAChangeHoldsTheChange) {
    // The state's first value, normalized (the gain's plain range is 0 to 2).
    auto gain_of = [](const std::vector<uint8_t>& bytes) {
        double v = -1.0;
        if (bytes.size() >= 16 + sizeof v) std::memcpy(&v, bytes.data() + 16, sizeof v);
        return v;
    };
    const struct {
        const char* what;
        bool bypassed;
    } cases[] = {{"the next block runs", false}, {"bypassed: no block renders", true}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        auto fx = load();
        ASSERT_TRUE(fx);
        std::vector<uint8_t> bytes;
        ASSERT_TRUE(vt::eventually([&] { return fx->take_saved_state(bytes); }));
        ASSERT_DOUBLE_EQ(gain_of(bytes), 0.5);  // more copies of it stay ready

        fx->set_bypassed(c.bypassed);
        fx->set_param(0, 0.5f);
        bytes.clear();
        if (fx->take_saved_state(bytes)) {
            EXPECT_DOUBLE_EQ(gain_of(bytes), 0.25) << "a copy from before the change";
        }
        auto b = sine(256);
        fx->process(b, 256, 48000.0f);  // returns at once while bypassed
        bytes.clear();
        ASSERT_TRUE(vt::eventually([&] { return fx->take_saved_state(bytes); }, std::chrono::seconds(20)))
            << "the question waits for a block";
        EXPECT_DOUBLE_EQ(gain_of(bytes), 0.25);

        fx->set_bypassed(false);
        auto half = sine(4800);
        const double in_rms = vt::rms(half, 0);
        fx->process(half, 4800, 48000.0f);
        EXPECT_NEAR(db(vt::rms(half, 0) / in_rms), -6.02, 0.01) << "the plug-in plays the turn";
    }
}

TEST_F(Vst3NodeFx, TheLoaderThreadsRequestLoadsItsPathAtItsRate) {
    auto fx = load_with_params(LoadRequest{vt::gain(), 96000.0});
    ASSERT_TRUE(fx.ok()) << fx.error();
    EXPECT_EQ(fx.value()->name(), "PlixTest Gain");
    EXPECT_EQ(vt::record().sample_rate, 96000.0);
    EXPECT_FALSE(load_with_params(LoadRequest{"/nowhere/Missing.vst3", 48000.0}).ok());
}

TEST_F(Vst3NodeFx, TheInsertFactoryLoadsAVst3PathAtTheEngineRate) {
    auto made = plugin_hosting::create_plugin_fx(vt::gain(), 44100.0);
    ASSERT_TRUE(made.ok()) << made.error();
    EXPECT_EQ(made.value()->name(), "PlixTest Gain");
    EXPECT_EQ(vt::record().sample_rate, 44100.0);
    EXPECT_TRUE(made.value()->has_editor());
}
