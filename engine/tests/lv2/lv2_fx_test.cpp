/*
 * Exercises the LV2 insert effect from outside: its audio against what lv2apply renders, its
 * bypass, and its state saved to and restored from a list of floats. Saves and loads finish later
 * on another thread, so state_when repeats get_state until the blob fits, and after_blocks runs a
 * short block per try to let a restored value in. The project's own bundle keeps one record for
 * the whole process, which is why the bypass case clears it first and the failed-save case puts
 * its flag back.
 */
#include "plugin_hosting/lv2_fx.hpp"

#include "base/log.hpp"
#include "lv2_fixture.hpp"
#include "plugin_hosting/insert_factory.hpp"
#include "plugin_hosting/lv2_state.hpp"

#include <gtest/gtest.h>
#include <sndfile.h>

#include <algorithm>
#include <cstring>
#include <functional>

using namespace plix;
using namespace plix::plugin_hosting;

namespace {

// sf_readf_float counts frames while the buffer is sized in samples, so the result has one float
// per frame only for a mono file. A file that does not open gives an empty vector, which the
// caller's size checks catch.
std::vector<float> read_mono(const std::string& path) {
    SF_INFO info{};
    SNDFILE* f = sf_open(path.c_str(), SFM_READ, &info);
    EXPECT_NE(f, nullptr) << path;
    if (!f) return {};
    std::vector<float> out(static_cast<size_t>(info.frames * info.channels));
    sf_readf_float(f, out.data(), info.frames);
    sf_close(f);
    return out;
}

// ASSERT_* cannot be used in a function that returns a value, so a failed load is reported here
// and comes back as null; callers assert on the pointer before using it.
std::unique_ptr<Lv2Fx> load(const std::string& path) {
    auto r = Lv2Fx::load(path, 48000.0);
    EXPECT_TRUE(r.ok()) << path << ": " << (r.ok() ? "" : r.error());
    return r.ok() ? std::move(r.value()) : nullptr;
}

// The blob bytes of a values list (after the path).
std::vector<uint8_t> blob_of(const nodes::EffectState& state) {
    std::vector<uint8_t> out;
    if (state.values.empty()) return out;
    // values[0] is the length of the path and one float per path byte follows, so the blob starts
    // at 1 + length. For {3, 47, 97, 98} that is index 4, the end of the list, and the blob is
    // empty.
    for (size_t i = 1 + static_cast<size_t>(state.values[0]); i < state.values.size(); ++i)
        out.push_back(static_cast<uint8_t>(state.values[i]));
    return out;
}

// Saves are made on "shared-gui": the first state whose blob `fits`, asking again until one does.
nodes::EffectState state_when(Lv2Fx& fx, const std::function<bool(const std::vector<uint8_t>&)>& fits) {
    // Each try overwrites the state, so the one returned is the one `fits` accepted; after a
    // timeout it is the last one seen, with the failure already recorded.
    nodes::EffectState state;
    EXPECT_TRUE(lv2_test::eventually([&] {
        state = fx.get_state();
        return fits(blob_of(state));
    }));
    return state;
}

bool has_text(const std::vector<uint8_t>& bytes, const std::string& text) {
    return std::search(bytes.begin(), bytes.end(), text.begin(), text.end()) != bytes.end();
}

// Loads run on "shared-gui" between two blocks: true once `done` holds, running a block per try.
bool after_blocks(Lv2Fx& fx, const std::function<bool()>& done) {
    return lv2_test::eventually([&] {
        // Eight silent stereo frames, made anew each time because process writes in place. The
        // condition is asked after the block so that it sees what that block took in.
        std::vector<float> buffer(16, 0.0f);
        fx.process(buffer, 8, 48000.0f);
        return done();
    });
}

}  // namespace

TEST(Lv2Fx, RendersWhatLv2applyRendersForTheSameControls) {
    if (std::system("command -v sox >/dev/null && command -v lv2apply >/dev/null") != 0)
        GTEST_SKIP() << "sox or lv2apply missing";
    struct Case {
        const char* bundle;
        const char* uri;
        const char* symbol;
        float value;
    } cases[] = {
        {"eg-amp.lv2", "http://lv2plug.in/plugins/eg-amp", "gain", 6.0f},
        {"amp-swh.lv2", "http://plugin.org.uk/swh-plugins/amp", "gain", -9.5f},
    };
    const std::string dir = ::testing::TempDir();
    const std::string in = dir + "/lv2fx-in.wav";
    // A float file keeps the samples free of integer rounding, which the 1e-6 limit below would
    // otherwise have to allow for. 0.4 s at 48000 Hz is 19200 frames: 37 blocks of 512 and a last
    // one of 256.
    ASSERT_EQ(std::system(("sox -n -r 48000 -c 1 -b 32 -e floating-point '" + in +
                           "' synth 0.4 sine 300 sine 2000 remix 1 gain -8 2>/dev/null").c_str()),
              0);
    const auto input = read_mono(in);
    ASSERT_FALSE(input.empty());
    for (const auto& c : cases) {
        const std::string dirpath = lv2_test::packaged(c.bundle);
        if (dirpath.empty()) GTEST_SKIP() << "LV2 bundle " << c.bundle << " is not installed (package missing)";
        // Both cases use the symbol "gain", so the value keeps their files apart: int(-9.5f) is
        // -9, giving "gain-9" beside "gain6".
        const std::string out = dir + "/lv2fx-out-" + c.symbol + std::to_string(int(c.value)) + ".wav";
        const std::string cmd = "lv2apply -i '" + in + "' -o '" + out + "' -c " + c.symbol + " " +
                                std::to_string(c.value) + " " + c.uri + " >/dev/null 2>&1";
        ASSERT_EQ(std::system(cmd.c_str()), 0) << cmd;
        const auto expected = read_mono(out);
        ASSERT_EQ(expected.size(), input.size());

        auto fx = load(dirpath);
        ASSERT_TRUE(fx);
        // Starts at the count, an index no parameter has, so a symbol that is not found fails the
        // ASSERT_LT. control_inputs turns a parameter's index into the index of its port.
        size_t param = fx->plugin_param_count();
        for (size_t i = 0; i < fx->plugin_param_count(); ++i)
            if (fx->instance().ports[fx->instance().control_inputs[i]].symbol == c.symbol) param = i;
        ASSERT_LT(param, fx->plugin_param_count());
        // Set before the first block, so the gain has to hold from frame 0 on.
        fx->set_param(param, c.value);
        // Blocks of the engine's sizes, the mono input on both sides.
        size_t worst_at = 0;
        double worst = 0.0;
        for (size_t start = 0; start < input.size(); start += 512) {
            const size_t n = std::min<size_t>(512, input.size() - start);
            std::vector<float> buffer(2 * n);
            for (size_t i = 0; i < n; ++i) buffer[2 * i] = buffer[2 * i + 1] = input[start + i];
            fx->process(buffer, n, 48000.0f);
            for (size_t i = 0; i < n; ++i) {
                EXPECT_EQ(buffer[2 * i], buffer[2 * i + 1]);
                const double d = std::fabs(double(buffer[2 * i]) - expected[start + i]);
                if (d > worst) worst = d, worst_at = start + i;
            }
        }
        EXPECT_LE(worst, 1e-6) << c.uri << " at frame " << worst_at;
    }
}

TEST(Lv2Fx, TheInsertFactoryMakesLv2Inserts) {
    auto fx = create_plugin_fx(lv2_test::test_bundle, 48000.0);
    ASSERT_TRUE(fx.ok()) << fx.error();
    EXPECT_EQ(fx.value()->name(), "Plix LV2 Test Plugin With A Long Name");
    EXPECT_TRUE(fx.value()->has_editor());
    EXPECT_EQ(fx.value()->plugin_param_count(), 5u);
    // Five parameters have the indices 0 to 4; 5 is the first one past the end and gets an empty
    // name and the range 0 to 1.
    EXPECT_EQ(fx.value()->plugin_param_name(5), "");
    EXPECT_EQ(fx.value()->plugin_param_range(5), (std::pair{0.0f, 1.0f}));
}

TEST(Lv2Fx, BypassLeavesTheBufferBitForBit) {
    auto fx = load(lv2_test::test_bundle);
    ASSERT_TRUE(fx);
    lv2_test::hooks().clear();
    fx->set_bypassed(true);
    // These values change easily: 1e-38f is subnormal and is lost when such numbers are flushed to
    // zero, and == would reject an equal NaN and accept 0.0f for -0.0f. Hence the memcmp below.
    std::vector<float> buffer = {0.1f, -0.2f, std::numeric_limits<float>::quiet_NaN(), 1e-38f, 3.0f, -0.0f};
    const auto before = buffer;
    fx->process(buffer, 3, 48000.0f);
    EXPECT_EQ(std::memcmp(buffer.data(), before.data(), buffer.size() * sizeof(float)), 0);
    EXPECT_EQ(lv2_test::record().runs, 0);
}

namespace {

// The gain control as a state blob carries it, or -1 where it carries none.
float gain_in_state(const std::vector<uint8_t>& blob) {
    auto decoded = lv2::decode_state(blob);
    if (!decoded.ok()) return -1.0f;
    for (const auto& p : decoded.value().properties) {
        if (p.key != lv2::control_values_key) continue;
        // Eight bytes come first, then records of eight: a port number and its float. Two records
        // make 24 bytes, read at 8 and 16; the bound keeps a cut-off last record from being read.
        // memcpy is used because the bytes need not be aligned.
        for (size_t at = 8; at + 8 <= p.value.size(); at += 8) {
            uint32_t port;
            float value;
            std::memcpy(&port, p.value.data() + at, 4);
            std::memcpy(&value, p.value.data() + at + 4, 4);
            if (port == PLIX_LV2_GAIN) return value;
        }
    }
    return -1.0f;
}

}  // namespace

TEST(Lv2Fx, StateRoundTripsThroughTheValuesList) {
    auto fx = load(lv2_test::test_bundle);
    ASSERT_TRUE(fx);
    // The effect counts control inputs, so the gain is parameter 0 here, while the blob names it
    // by its port, PLIX_LV2_GAIN.
    fx->set_param(0, 1.75f);  // gain
    fx->set_bypassed(true);
    const auto state = state_when(*fx, [](const std::vector<uint8_t>& blob) { return gain_in_state(blob) == 1.75f; });
    EXPECT_EQ(state.fx_type.tag, model::FxKind::Lv2);
    EXPECT_EQ(state.fx_type.path, lv2_test::test_bundle);
    // More than the length and the path: the blob must not be empty.
    ASSERT_GT(state.values.size(), 1 + lv2_test::test_bundle.size());
    EXPECT_EQ(state.values[0], float(lv2_test::test_bundle.size()));

    auto other = load(lv2_test::test_bundle);
    ASSERT_TRUE(other);
    other->load_state(state);
    EXPECT_TRUE(other->is_bypassed());
    // No block is processed during this wait, so the restore has to finish without audio running.
    // Bypass comes off only afterwards, since a bypassed effect does not run the plug-in.
    EXPECT_TRUE(lv2_test::eventually([&] { return !other->state_pending(); })) << "the restore runs unplayed";
    other->set_bypassed(false);
    EXPECT_TRUE(after_blocks(*other, [&] { return other->get_param(0) == 1.75f; }));
}

TEST(Lv2Fx, LoadStateReadsTheBlobAfterThePathAndClampsItsBytes) {
    LV2_BUNDLE_OR_SKIP(amp, "eg-amp.lv2");
    auto fx = load(amp);
    ASSERT_TRUE(fx);
    {
        // Path length 3 and its three bytes, no blob: nothing is restored, nothing logged.
        log::Capture capture;
        fx->load_state({builtin_fx::FxKind{model::FxKind::Lv2, "abc"}, {3, 47, 97, 98}, false});
        EXPECT_TRUE(capture.lines().empty());
    }
    // A blob for eg-amp whose gain bytes (the blob's last four, little-endian) were stored out of
    // range: 300 reads as 255 and -5 as 0.
    const auto bytes = lv2::save_state(fx->instance()).value();
    std::vector<float> values = {1, 120};
    for (uint8_t b : bytes) values.push_back(float(b));
    const size_t n = values.size();
    // The four bytes become 0, 0, 0 and 255, which read little-endian are 0xFF000000, or -2^127 as
    // a float. It is finite but far outside any gain, so the bits coming back whole also show that
    // the restore does not clamp to the port's range.
    values[n - 4] = 0.0f;
    values[n - 3] = 0.0f;
    values[n - 2] = -5.0f;
    values[n - 1] = 300.0f;
    fx->load_state({builtin_fx::FxKind{model::FxKind::Lv2, amp}, values, false});
    EXPECT_TRUE(after_blocks(*fx, [&] {
        uint32_t bits;
        const float got = fx->get_param(0);
        std::memcpy(&bits, &got, 4);
        return bits == 0xFF000000u;
    }));
}

TEST(Lv2Fx, AFailedRestoreIsLoggedAndTheEffectRuns) {
    LV2_BUNDLE_OR_SKIP(amp, "eg-amp.lv2");
    auto fx = load(amp);
    ASSERT_TRUE(fx);
    log::Capture capture;
    // A path length of 0 puts the blob at index 1, leaving the two bytes 1 and 2, which do not
    // decode as a state.
    fx->load_state({builtin_fx::FxKind{model::FxKind::Lv2, amp}, {0, 1, 2}, false});
    EXPECT_TRUE(lv2_test::eventually([&] { return capture.contains("[lv2-fx] state restore failed: "); }));
    std::vector<float> buffer(8, 0.5f);
    fx->process(buffer, 4, 48000.0f);
    EXPECT_FLOAT_EQ(buffer[0], 0.5f);  // gain 0 dB
}

TEST(Lv2Fx, AFailedSaveKeepsTheLastGoodStateAndWarns) {
    auto fx = load(lv2_test::test_bundle);
    ASSERT_TRUE(fx);
    // The mode is the plug-in's own property, not a control port, so finding it in the blob proves
    // that the plug-in's own save ran.
    lv2_test::hooks().set_mode(fx->instance().handle, PLIX_LV2_URI "#modeB");
    const auto good = state_when(*fx, [](const std::vector<uint8_t>& blob) { return has_text(blob, "#modeB"); });
    __atomic_store_n(&lv2_test::record().state_save_fails, 1, __ATOMIC_RELEASE);
    log::Capture capture;
    EXPECT_TRUE(lv2_test::eventually([&] {
        (void)fx->get_state();
        return capture.contains("[lv2-fx] state save failed");
    }));
    // Read while saves still fail, so no newer good save can take the place of the kept one.
    const auto after = fx->get_state();
    __atomic_store_n(&lv2_test::record().state_save_fails, 0, __ATOMIC_RELEASE);
    EXPECT_EQ(after.values, good.values);
    // The kept state still restores the plug-in's own property.
    auto other = load(lv2_test::test_bundle);
    ASSERT_TRUE(other);
    // Differs from the gain in the kept state, so leaving this value marks the restore's arrival.
    other->set_param(0, 0.123f);
    other->load_state(after);
    // The restored gain reaches the audio side after the plug-in's own restore.
    ASSERT_TRUE(after_blocks(*other, [&] { return other->get_param(0) != 0.123f; }));
    EXPECT_STREQ(lv2_test::record().mode_uri, PLIX_LV2_URI "#modeB");
}

// Copies of the state kept from before a control change never answer a question asked after
// it: the first answer holds the change (a project saved then keeps it).
TEST(Lv2Fx, AStateAskedForAfterAChangeHoldsTheChange) {
    auto fx = load(lv2_test::test_bundle);
    ASSERT_TRUE(fx);
    std::vector<uint8_t> bytes;
    ASSERT_TRUE(lv2_test::eventually([&] { return fx->take_saved_state(bytes); }));
    const float before = gain_in_state(bytes);
    ASSERT_NE(before, 1.75f);
    // The copies taken are made again, all from before the change.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    fx->set_param(0, 1.75f);
    bytes.clear();
    // Ends at the first answer, whatever it holds; waiting for a fitting one, as state_when does,
    // would hide a stale copy. No block is processed, so the change must reach the save without
    // audio.
    ASSERT_TRUE(lv2_test::eventually([&] { return fx->take_saved_state(bytes); }, std::chrono::seconds(20)));
    EXPECT_EQ(gain_in_state(bytes), 1.75f) << "a copy from before the change answered";
}
