// The algorithmic reverb effect: line lengths per rate, parameter thresholds and state, dry and
// mono settings, freeze, and damping or pre-delay automation that leaves the tail ringing.
#include "builtin_fx/factory.hpp"
#include "builtin_fx/reverb.hpp"

#include "rig.hpp"

#include <gtest/gtest.h>

namespace plix::builtin_fx {
namespace {

using namespace testing;

TEST(Reverb, TankLengthsFollowTheRateWithoutOutgrowingTheirStorage) {
    struct Case {
        float rate;
        std::array<uint32_t, 8> tank;
        uint32_t pre_delay;  // 20 ms
    };
    const Case cases[] = {
        {48000.0f, {1733, 1907, 2087, 2281, 2477, 2689, 2903, 3119}, 960},
        {44100.0f, {1592, 1752, 1917, 2095, 2275, 2470, 2667, 2865}, 882},
        {96000.0f, {3466, 3814, 4174, 4562, 4954, 5378, 5806, 6238}, 1920},
    };
    ReverbEffect fx;
    std::vector<float> none;
    for (const auto& c : cases) {
        fx.process(none, 0, c.rate);
        EXPECT_EQ(fx.processor().tank_delays(), c.tank) << c.rate;
        EXPECT_EQ(fx.processor().pre_delay_samples(), c.pre_delay) << c.rate;
    }
    fx.set_param(4, 250.0f);
    EXPECT_FLOAT_EQ(fx.get_param(4), 100.0f) << "the effect plays what its table offers";
    fx.process(none, 0, 48000.0f);
    EXPECT_EQ(fx.processor().pre_delay_samples(), 4800u);
    // The processor's own line holds more, and no more than it has.
    dsp::FdnReverb processor(ReverbEffect::kCapacityRate);
    processor.set_pre_delay_ms(250.0f);
    EXPECT_FLOAT_EQ(processor.pre_delay_ms(), 200.0f);
    processor.process(none, 0, 48000.0f);
    EXPECT_EQ(processor.pre_delay_samples(), 9599u);  // the line's length less one
}

TEST(Reverb, ParametersThresholdsAndState) {
    auto fx = create(FxKind{model::FxKind::Reverb}, 48000.0f);
    EXPECT_EQ(fx->name(), "Reverb");
    EXPECT_EQ(fx->parameters().size(), 5u);
    EXPECT_EQ(fx->parameters()[4].max, 100.0f);
    EXPECT_EQ(fx->get_state().values, (std::vector<float>{0.7f, 0.5f, 1.0f, 0.3f, 20.0f, 0.0f}));
    fx->set_param(1, 0.5008f);  // however close to the last value
    EXPECT_EQ(fx->get_param(1), 0.5008f);
    // A pre-delay is taken as it comes, however close to the last: the distance played follows
    // the value alone, not the values before it.
    fx->set_param(4, 20.05f);
    EXPECT_EQ(fx->get_param(4), 20.05f);
    fx->set_param(3, -2.0f);
    EXPECT_EQ(fx->get_param(3), 0.0f);
    fx->set_param(0, std::nanf(""));
    EXPECT_EQ(fx->get_param(0), 0.7f);
    fx->load_state({FxKind{model::FxKind::Reverb}, {0.1f, 0.2f, 0.3f, 0.4f, 5.0f}, true});
    EXPECT_TRUE(fx->is_bypassed());
    EXPECT_EQ(fx->get_param(0), 0.7f);  // five values: only the bypass flag
    fx->load_state({FxKind{model::FxKind::Reverb}, {0.1f, 0.2f, 0.3f, 0.4f, 5.0f, 0.6f, 9.0f}, false});
    EXPECT_EQ(fx->get_state().values, (std::vector<float>{0.1f, 0.2f, 0.3f, 0.4f, 5.0f, 1.0f}));
    EXPECT_EQ(fx->get_param(5), 0.0f);  // freeze has no parameter index
}

TEST(Reverb, MixZeroIsDryAndWidthZeroIsMono) {
    const auto input = noise(2 * 4096, 7);
    ReverbEffect dry;
    dry.set_param(3, 0.0f);
    auto buf = input;
    render(dry, buf, 48000.0f);
    EXPECT_EQ(buf, input);

    ReverbEffect mono;
    mono.set_param(3, 1.0f);
    mono.set_param(2, 0.0f);
    buf = input;
    render(mono, buf, 48000.0f);
    for (std::size_t f = 0; f < 4096; ++f) ASSERT_FLOAT_EQ(buf[2 * f], buf[2 * f + 1]);
}

// The tail's energy between 0.25 s and 0.5 s after a burst, while `automate` runs before every
// block.
template <class F>
double tail_energy(F&& automate) {
    ReverbEffect fx;
    fx.set_param(3, 1.0f);
    fx.set_param(0, 0.9f);
    std::vector<float> buf = noise(2 * 24000, 3);
    std::fill(buf.begin() + 2 * 2400, buf.end(), 0.0f);  // 50 ms of noise, then silence
    for (std::size_t b = 0; b < 24000 / 240; ++b) {
        automate(fx, b);
        fx.process(std::span<float>(buf.data() + 2 * 240 * b, 2 * 240), 240, 48000.0f);
    }
    return energy(buf, 12000, 24000);
}

TEST(Reverb, AutomatedDampingAndPreDelayKeepTheTailRinging) {
    const double still = tail_energy([](ReverbEffect&, std::size_t) {});
    const double damping = tail_energy([](ReverbEffect& fx, std::size_t b) { fx.set_param(1, 0.4f + 0.002f * (b % 20)); });
    const double pre_delay = tail_energy([](ReverbEffect& fx, std::size_t b) { fx.set_param(4, 10.0f + (b % 7)); });
    ASSERT_GT(still, 1e-3);
    // The moving setting changes the colour a little; it never cuts the tail.
    EXPECT_GT(damping, 0.5 * still);
    EXPECT_GT(pre_delay, 0.5 * still);
    // A rate change does start from silent lines (only the filter and feedback values carry on).
    const double rate_change = tail_energy([](ReverbEffect& fx, std::size_t b) {
        if (b == 40) {
            std::vector<float> none;
            fx.process(none, 0, 44100.0f);
        }
    });
    EXPECT_LT(rate_change, 0.01 * still) << still;
}

TEST(Reverb, FreezeHoldsTheTankOnSilentInput) {
    auto held = [](bool freeze) {
        ReverbEffect fx;
        fx.set_param(3, 1.0f);
        fx.set_param(0, 0.5f);
        std::vector<float> burst = noise(2 * 4800, 11);
        render(fx, burst, 48000.0f);
        fx.load_state({FxKind{model::FxKind::Reverb}, {0.5f, 0.5f, 1.0f, 1.0f, 20.0f, freeze ? 1.0f : 0.0f}, false});
        std::vector<float> quiet(2 * 96000, 0.0f);
        render(fx, quiet, 48000.0f);
        return energy(quiet, 86400, 96000) / energy(quiet, 4800, 14400);
    };
    EXPECT_GT(held(true), 0.3);   // 1.8 s later the tank still holds most of its energy
    EXPECT_LT(held(false), 1e-6);  // while an unfrozen tank has died away
}

}  // namespace
}  // namespace plix::builtin_fx
