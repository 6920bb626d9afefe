// The convolution reverb: the partitioned convolver against a brute-force convolution, the dry
// path aligned with the wet one and the latency reported, smoothing, the baker's queue and
// limits, reset, responses of other channel counts and rates, and the two named threads that
// end with the effect.
#include "builtin_fx/convolution_ir.hpp"
#include "builtin_fx/convolution_reverb.hpp"
#include "builtin_fx/factory.hpp"

#include "rig.hpp"

#include <gtest/gtest.h>

#include <dirent.h>

#include <fstream>
#include <string>

namespace plix::builtin_fx {
namespace {

using namespace testing;
constexpr std::size_t kLag = ConvolutionReverb::kLatency;

std::vector<float> brute_force(const std::vector<float>& x, const std::vector<float>& h, std::size_t lag) {
    std::vector<float> y(x.size(), 0.0f);
    for (std::size_t n = lag; n < x.size(); ++n) {
        double acc = 0.0;
        for (std::size_t k = 0; k < h.size() && k <= n - lag; ++k) acc += double(h[k]) * x[n - lag - k];
        y[n] = static_cast<float>(acc);
    }
    return y;
}

std::shared_ptr<const std::vector<float>> interleave(const std::vector<float>& l, const std::vector<float>& r) {
    // The shorter side is padded with silence.
    const std::size_t frames = std::max(l.size(), r.size());
    auto out = std::make_shared<std::vector<float>>(2 * frames, 0.0f);
    for (std::size_t f = 0; f < frames; ++f) {
        (*out)[2 * f] = f < l.size() ? l[f] : 0.0f;
        (*out)[2 * f + 1] = f < r.size() ? r[f] : 0.0f;
    }
    return out;
}

// Blocks of nothing until the baked response is taken.
bool take(ConvolutionReverb& fx, const std::string& name) {
    std::vector<float> none;
    return eventually([&] {
        fx.process(none, 0, 48000.0f);
        return fx.ir_name() == name;
    });
}

// Settles the smoothing at the loaded values (a rate change jumps there).
void settle(ConvolutionReverb& fx, float wet, float pre_gain) {
    fx.load_state({FxKind{model::FxKind::ConvolutionReverb}, {wet, pre_gain}, false});
    std::vector<float> none;
    fx.process(none, 0, 44100.0f);
    fx.process(none, 0, 48000.0f);
}

TEST(ConvolutionReverb, EqualsABruteForceConvolutionOnePartitionLate) {
    const auto hl = noise(1300, 1, 0.3f), hr = noise(700, 2, 0.3f);
    ConvolutionReverb fx;
    settle(fx, 1.0f, 1.0f);
    fx.queue_impulse_response("short", interleave(hl, hr));
    ASSERT_TRUE(take(fx, "short"));
    EXPECT_EQ(fx.ir_frames(), 1300u);
    const auto input = noise(2 * 30000, 9);
    auto out = input;
    // Odd block sizes, and one longer than the scratch buffers.
    std::size_t pos = 0;
    for (std::size_t n : {100u, 333u, 10000u, 4096u, 1u, 15470u}) {
        fx.process(std::span<float>(out.data() + 2 * pos, 2 * n), n, 48000.0f);
        pos += n;
    }
    ASSERT_EQ(pos, 30000u);
    for (std::size_t c = 0; c < 2; ++c) {
        const auto expected = brute_force(channel(input, c), c == 0 ? hl : hr, kLag);
        const auto got = channel(out, c);
        for (std::size_t n = 0; n < expected.size(); ++n) ASSERT_NEAR(got[n], expected[n], 2e-5f) << c << " " << n;
    }
}

TEST(ConvolutionReverb, TheDryPathIsAlignedWithTheReportedLatency) {
    auto fx = create(FxKind{model::FxKind::ConvolutionReverb}, 48000.0f);
    EXPECT_EQ(fx->name(), "Convolution Reverb");
    EXPECT_EQ(fx->latency_samples(), kLag);
    EXPECT_TRUE(fx->parameters().empty());
    const auto input = noise(2 * 3000, 4);
    auto out = input;
    render(*fx, out, 48000.0f, 700);  // no response yet: the dry signal, one partition late
    for (std::size_t i = 0; i < 2 * kLag; ++i) ASSERT_EQ(out[i], 0.0f);
    for (std::size_t i = 2 * kLag; i < out.size(); ++i) ASSERT_EQ(out[i], input[i - 2 * kLag]);

    auto* reverb = static_cast<ConvolutionReverb*>(fx.get());
    settle(*reverb, 0.0f, 1.0f);
    reverb->queue_impulse_response("one", interleave({0.0f, 1.0f}, {1.0f, 0.0f}));
    ASSERT_TRUE(take(*reverb, "one"));
    reverb->reset();
    out = input;
    render(*fx, out, 48000.0f, 64);  // wet 0: still the delayed dry signal
    for (std::size_t i = 2 * kLag; i < out.size(); ++i) ASSERT_EQ(out[i], input[i - 2 * kLag]);
}

TEST(ConvolutionReverb, SmoothingAndParameters) {
    ConvolutionReverb fx;
    fx.set_param(1, 7.0f);
    EXPECT_EQ(fx.get_param(1), 4.0f);
    EXPECT_EQ(fx.get_param(2), 0.0f);
    fx.set_param(0, std::nanf(""));
    EXPECT_EQ(fx.get_param(0), 0.0f);
    fx.load_state({FxKind{model::FxKind::ConvolutionReverb}, {0.5f}, true});
    EXPECT_EQ(fx.get_state().values, (std::vector<float>{0.5f, 4.0f}));
    EXPECT_TRUE(fx.is_bypassed());
    const std::vector<float> input(64, 0.3f);
    auto buf = input;
    fx.process(buf, 32, 48000.0f);
    EXPECT_EQ(buf, input);  // bypassed: untouched

    // The wet share glides with a 10 ms time constant: 63 % of the way after 480 frames.
    ConvolutionReverb glide;
    settle(glide, 0.1f, 0.0f);  // pre-gain 0: the wet signal is silence
    glide.queue_impulse_response("ir", interleave({1.0f}, {1.0f}));
    ASSERT_TRUE(take(glide, "ir"));
    glide.set_param(0, 1.0f);
    std::vector<float> ones(2 * 2000, 1.0f);
    glide.process(ones, 2000, 48000.0f);
    const float dry_share = ones[2 * (kLag + 480)];  // (1 - wet) x dry
    EXPECT_NEAR(1.0f - dry_share, 0.1f + 0.9f * (1.0f - std::exp(-1.0f - 512.0f / 480.0f)), 0.01f);
}

TEST(ConvolutionReverb, TheBakerSplitsLimitsAndDropsRequests) {
    EXPECT_FALSE(ConvolutionReverb::bake({"x", std::make_shared<std::vector<float>>(1, 1.0f)}));
    EXPECT_FALSE(ConvolutionReverb::bake({"x", nullptr}));
    const auto big = ConvolutionReverb::bake({"big", std::make_shared<std::vector<float>>(2 * 400000, 0.0f)});
    ASSERT_TRUE(big);
    EXPECT_EQ(big->frames, 384000u);
    EXPECT_EQ(big->left->partitions(), 750u);

    // Ten long responses offered at once: four wait, one or two may already be on the baker, the
    // rest are dropped. Which late one slips in depends on when the baker takes its next request,
    // so only the first four are fixed. Each one taken is active for at least one block, in order.
    ConvolutionReverb fx;
    const auto samples = std::make_shared<std::vector<float>>(2 * 96000, 0.01f);
    for (int i = 0; i < 10; ++i) fx.queue_impulse_response("ir" + std::to_string(i), samples);
    std::vector<std::string> seen;
    std::vector<float> none;
    eventually([&] {
        fx.process(none, 0, 48000.0f);
        if (!fx.ir_name().empty() && (seen.empty() || seen.back() != fx.ir_name())) seen.push_back(fx.ir_name());
        return seen.size() >= 4 && seen[3] == "ir3";
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    for (int i = 0; i < 200; ++i) {
        fx.process(none, 0, 48000.0f);
        if (seen.back() != fx.ir_name()) seen.push_back(fx.ir_name());
    }
    ASSERT_GE(seen.size(), 4u);
    ASSERT_LE(seen.size(), 6u);
    for (std::size_t i = 0; i < 4; ++i) EXPECT_EQ(seen[i], "ir" + std::to_string(i));
    for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LT(std::stoi(seen[i - 1].substr(2)), std::stoi(seen[i].substr(2)));
}

TEST(ConvolutionReverb, ResetKeepsTheResponseAndStartsFromSilence) {
    const auto h = noise(2000, 5, 0.2f);
    const auto input = noise(2 * 4096, 6);
    ConvolutionReverb fx;
    settle(fx, 1.0f, 1.0f);
    fx.queue_impulse_response("ir", interleave(h, h));
    ASSERT_TRUE(take(fx, "ir"));
    auto first = input;
    render(fx, first, 48000.0f, 256);
    fx.reset();
    auto again = input;
    render(fx, again, 48000.0f, 256);
    EXPECT_EQ(again, first);
    EXPECT_GT(energy(again, kLag, 4096), 1.0);
}

TEST(ConvolutionReverb, ResponsesOfOtherLayoutsAndRates) {
    // Mono: the one channel on both sides; four channels: the first two.
    const std::vector<float> mono{1.0f, 0.5f, 0.25f};
    auto m = impulse_response_for_engine(mono, 1, 48000, 48000);
    ASSERT_TRUE(m);
    EXPECT_EQ(*m, (std::vector<float>{1.0f, 1.0f, 0.5f, 0.5f, 0.25f, 0.25f}));
    const std::vector<float> quad{1, 2, 3, 4, 5, 6, 7, 8};
    auto q = impulse_response_for_engine(quad, 4, 48000, 48000);
    ASSERT_TRUE(q);
    EXPECT_EQ(*q, (std::vector<float>{1, 2, 5, 6}));
    EXPECT_FALSE(impulse_response_for_engine(quad, 0, 48000, 48000));

    // 44.1 kHz at a 48 kHz engine: 1 s stays 1 s, and a click 10 ms in stays 10 ms in.
    std::vector<float> click(44100, 0.0f);
    click[441] = 1.0f;
    auto r = impulse_response_for_engine(click, 1, 44100, 48000);
    ASSERT_TRUE(r);
    EXPECT_EQ(r->size(), 2u * 48000u);
    const auto left = channel(*r, 0);
    const auto peak = std::max_element(left.begin(), left.end()) - left.begin();
    EXPECT_NEAR(static_cast<double>(peak), 480.0, 1.0);
    EXPECT_EQ(channel(*r, 1), left);
}

// Only the part of a response that gives the reverb's longest one is converted, so a long file
// at another rate costs what the kept seconds cost; a header claiming a rate no sound file has
// (1 Hz, each frame a second) is refused before anything is converted.
TEST(ConvolutionReverb, AResponseIsConvertedOnlyAsFarAsTheReverbKeepsAndOneHertzIsRefused) {
    constexpr std::size_t kept = ConvolutionReverb::kMaxFrames;
    std::vector<float> long_mono(8000 * 25, 0.25f);  // 25 s at 8 kHz
    auto slow = impulse_response_for_engine(long_mono, 1, 8000, 48000, kept);
    ASSERT_TRUE(slow) << slow.error();
    EXPECT_EQ(slow->size(), 2 * kept) << "more than the reverb keeps was converted";
    EXPECT_NEAR((*slow)[2 * 1000], 0.25f, 1e-3f);
    std::vector<float> stereo(2 * 400, 0.5f);
    auto refused = impulse_response_for_engine(stereo, 2, 1, 48000);
    ASSERT_FALSE(refused);
    EXPECT_EQ(refused.error(),
              "impulse response: a sample rate of 1 Hz cannot be brought to 48000 Hz (at most 256 times as many frames)");
}

std::size_t threads_named(const std::string& name) {
    std::size_t n = 0;
    DIR* dir = opendir("/proc/self/task");
    if (!dir) return 0;
    while (dirent* e = readdir(dir)) {
        if (e->d_name[0] == '.') continue;
        std::ifstream comm(std::string("/proc/self/task/") + e->d_name + "/comm");
        std::string s;
        std::getline(comm, s);
        if (s == name) ++n;
    }
    closedir(dir);
    return n;
}

TEST(ConvolutionReverb, OwnsTwoNamedThreadsThatEndWithIt) {
    const std::size_t bakers = threads_named("conv-reverb-bak"), collectors = threads_named("conv-reverb-gc");
    {
        auto fx = create(FxKind{model::FxKind::ConvolutionReverb}, 48000.0f);
        EXPECT_TRUE(eventually([&] { return threads_named("conv-reverb-bak") == bakers + 1; }));
        EXPECT_TRUE(eventually([&] { return threads_named("conv-reverb-gc") == collectors + 1; }));
        // Dropped while baking and with results waiting: the threads still end.
        auto* reverb = fx->as<ImpulseResponseTarget>();
        ASSERT_NE(reverb, nullptr);
        for (int i = 0; i < 4; ++i)
            reverb->set_impulse_response("ir", std::make_shared<std::vector<float>>(2 * 48000, 0.01f));
    }
    EXPECT_TRUE(eventually([&] { return threads_named("conv-reverb-bak") == bakers; }));
    EXPECT_TRUE(eventually([&] { return threads_named("conv-reverb-gc") == collectors; }));
}

}  // namespace
}  // namespace plix::builtin_fx
