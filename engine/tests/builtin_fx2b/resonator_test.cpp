// The modal resonator: mode frequencies of the models, the ringing at the first mode, the
// amplitude laws, parameter clamping and state.
#include "builtin_fx/factory.hpp"
#include "builtin_fx/resonator.hpp"

#include "rig.hpp"

#include <gtest/gtest.h>

namespace plix::builtin_fx {
namespace {

using namespace testing;

constexpr double kC2 = 65.40639132514966;  // note 36

void settle(ModalResonator& fx, float rate = 48000.0f) {
    fx.reset();  // ends the glide at the targets
    std::vector<float> none;
    fx.process(none, 0, rate);
}

TEST(Resonator, ModeFrequenciesOfTheModels) {
    struct Case {
        float model, structure;
        std::size_t mode;
        double hz;
    };
    const Case cases[] = {
        {0, 0.5f, 0, kC2 * std::sqrt(1.00375)},
        {0, 0.5f, 23, std::min(24 * kC2 * std::sqrt(1.0 + 0.00375 * 576), 0.49 * 48000)},
        {1, 0.3f, 7, 2 * 1.25 * kC2},     // row 3, second octave, second note
        {2, 1.0f, 3, std::pow(4.0, 1.45) * kC2},
        {3, 0.0f, 5, 20.0},                // q = 2 on an odd mode: 0.1 x f0 is raised to 20 Hz
        {3, 0.0f, 4, 2.0 * kC2},
        {4, 0.0f, 6, std::exp2(34.0 / 12.0) * kC2},  // 7 is 33.69 semitones: moved to 34
        {5, 1.0f, 1, (2 + 0.003 * std::sin(2.3999)) * kC2},
    };
    for (const auto& c : cases) {
        ModalResonator fx;
        fx.set_param(6, c.model);
        fx.set_param(1, c.structure);
        settle(fx);
        EXPECT_NEAR(fx.mode_frequencies(48000.0f)[c.mode], c.hz, 1e-3 * c.hz) << c.model << " mode " << c.mode;
    }
}

TEST(Resonator, RingsAtItsFirstModeWhenTheUpperModesAreDark) {
    ModalResonator fx;
    fx.set_param(2, 0.0f);  // brightness 0: mode 2 at 0.089, the rest far below
    fx.set_param(3, 0.6f);
    fx.set_param(5, 1.0f);
    fx.set_param(4, 0.3f);
    settle(fx);
    std::vector<float> buf(2 * 32768, 0.0f);
    buf[0] = buf[1] = 1.0f;
    render(fx, buf, 48000.0f);
    const auto m = magnitudes(channel(buf, 0));
    const auto peak = std::max_element(m.begin() + 1, m.end()) - m.begin();
    const double hz = static_cast<double>(peak) * 48000.0 / 32768.0;
    EXPECT_NEAR(hz, kC2 * std::sqrt(1.0 + 0.015 * 0.25), 48000.0 / 32768.0);
}

TEST(Resonator, AmplitudeLawsAndMix) {
    auto input = noise(2 * 2048, 5);
    for (std::size_t f = 0; f < 2048; ++f) input[2 * f + 1] = input[2 * f];
    auto run = [&](std::size_t index, float value, float spread) {
        ModalResonator fx;
        fx.set_param(index, value);
        fx.set_param(7, spread);
        settle(fx);
        auto buf = input;
        render(fx, buf, 48000.0f);
        return buf;
    };
    EXPECT_EQ(run(5, 0.0f, 0.5f), input);  // mix 0: dry exactly
    const auto silent = run(4, 0.0f, 0.5f);  // position 0: every mode silent, only the dry share
    for (std::size_t i = 0; i < input.size(); ++i) ASSERT_NEAR(silent[i], 0.2f * input[i], 1e-6f);
    const auto centre = run(0, 40.0f, 0.0f);
    for (std::size_t f = 0; f < 2048; ++f) ASSERT_FLOAT_EQ(centre[2 * f], centre[2 * f + 1]);

    ModalResonator fx;
    fx.set_param(7, 1.0f);
    settle(fx);
    const auto& modes = fx.modes();
    EXPECT_FLOAT_EQ(modes[0].gain_right, 0.5f * modes[0].gain_left);
    EXPECT_FLOAT_EQ(modes[1].gain_left, 0.5f * modes[1].gain_right);
    fx.set_param(7, 0.0f);  // a new spread is heard without another change
    std::vector<float> none;
    fx.process(none, 0, 48000.0f);
    EXPECT_FLOAT_EQ(fx.modes()[0].gain_right, fx.modes()[0].gain_left);
}

// A knob turn glides the bank over a few milliseconds at every period: the same samples in calls
// of 23 frames, of 64 and of 2048 as in one call, and the glide done well within 50 ms.
TEST(Resonator, AGlideSoundsAlikeHoweverTheCallsCutTheBlock) {
    struct Move {
        std::size_t param;
        float value;
    };
    const Move moves[] = {{0, 48.0f}, {3, 0.9f}, {5, 0.2f}};
    const auto input = noise(2 * 4800, 7);
    for (const auto& m : moves) {
        SCOPED_TRACE(::testing::Message() << "parameter " << m.param << " to " << m.value);
        auto rendered = [&](std::size_t call) {
            ModalResonator fx;
            settle(fx);
            fx.set_param(m.param, m.value);
            auto buf = input;
            render(fx, buf, 48000.0f, call);
            return buf;
        };
        const auto whole = rendered(4800);
        for (std::size_t call : {23u, 64u, 2048u}) {
            const auto cut = rendered(call);
            float diff = 0.0f;
            for (std::size_t i = 0; i < whole.size(); ++i) diff = std::max(diff, std::fabs(whole[i] - cut[i]));
            EXPECT_EQ(diff, 0.0f) << "calls of " << call << " frames part by " << 20.0 * std::log10(diff) << " dB";
        }
        // From 50 ms on the bank plays as one set to the target.
        ModalResonator there;
        there.set_param(m.param, m.value);
        settle(there);
        auto late = input;
        render(there, late, 48000.0f, 4800);
        ModalResonator moved;
        settle(moved);
        moved.set_param(m.param, m.value);
        auto glided = input;
        render(moved, glided, 48000.0f, 4800);
        double a = 0.0, b = 0.0;
        for (std::size_t f = 2400; f < 4800; ++f) {
            a += late[2 * f] * late[2 * f];
            b += glided[2 * f] * glided[2 * f];
        }
        EXPECT_NEAR(10.0 * std::log10(b / a), 0.0, 0.5) << "the glide has not reached its target by 50 ms";
    }
}

TEST(Resonator, ClampingAndState) {
    auto fx = create(FxKind{model::FxKind::ModalResonator}, 48000.0f);
    EXPECT_EQ(fx->name(), "Modal Resonator");
    EXPECT_EQ(param_table_for_name("Modal Resonator").size(), 8u);
    struct Case {
        std::size_t index;
        float value, stored;
    };
    const Case cases[] = {{6, 2.5f, 3.0f}, {6, -1.0f, 0.0f}, {6, 9.0f, 5.0f}, {6, 1.4f, 1.0f},
                          {0, 80.0f, 72.0f}, {3, -0.5f, 0.0f}, {7, 2.0f, 1.0f}, {8, 1.0f, 0.0f}};
    for (const auto& c : cases) {
        fx->set_param(c.index, c.value);
        EXPECT_EQ(fx->get_param(c.index), c.stored) << c.index << " " << c.value;
    }
    const std::vector<float> before = fx->get_state().values;
    fx->load_state({FxKind{model::FxKind::ModalResonator}, {1, 0, 0, 0, 0}, true});  // five: only the flag
    EXPECT_EQ(fx->get_state().values, before);
    fx->load_state({FxKind{model::FxKind::ModalResonator}, {50, 0.1f, 0.2f, 0.3f, 0.4f, 2.0f}, false});
    const auto six = fx->get_state().values;
    EXPECT_EQ(six, (std::vector<float>{50, 0.1f, 0.2f, 0.3f, 0.4f, 1.0f, before[6], before[7]}));
    fx->load_state({FxKind{model::FxKind::ModalResonator}, {50, 0.1f, 0.2f, 0.3f, 0.4f, 1.0f, 4.6f, 0.25f}, false});
    EXPECT_EQ(fx->get_param(6), 5.0f);
    EXPECT_EQ(fx->get_param(7), 0.25f);
}

}  // namespace
}  // namespace plix::builtin_fx
