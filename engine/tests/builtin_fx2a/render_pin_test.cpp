// What the modulated and band effects play, pinned to the bit: a fixed stereo signal (two sines,
// noise, a loud burst and a silent tail) in blocks of uneven sizes, through a new effect and
// through one with every saved value moved, plus the state it reports afterwards. Sharing code
// between these effects must leave every hash as it stands.
#include "builtin_fx/chorus.hpp"
#include "builtin_fx/eq.hpp"
#include "builtin_fx/multiband.hpp"
#include "builtin_fx/phaser.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <cstdint>
#include <functional>
#include <ios>
#include <memory>
#include <vector>

namespace plix::builtin_fx {
namespace {

constexpr uint64_t fnv_start = 1469598103934665603ULL;

uint64_t fnv(uint64_t h, float v) {
    const auto word = std::bit_cast<uint32_t>(v);
    for (int b = 0; b < 4; ++b) {
        h ^= (word >> (8 * b)) & 0xffu;
        h *= 1099511628211ULL;
    }
    return h;
}

constexpr float rate = 48000.0f;
constexpr std::size_t frames = 7000;

std::vector<float> input() {
    std::vector<float> x(2 * frames, 0.0f);
    uint32_t u = 12345u;
    for (std::size_t i = 0; i < 6000; ++i) {
        u = u * 1664525u + 1013904223u;
        const float noise = static_cast<float>(u >> 8) * 0x1p-24f - 0.5f;
        const auto t = static_cast<float>(i) / rate;
        const float burst = i >= 2000 && i < 2400 ? 0.9f : 0.0f;
        x[2 * i] = 0.5f * std::sin(6.2831855f * 220.0f * t) + 0.2f * noise + burst;
        x[2 * i + 1] = 0.4f * std::sin(6.2831855f * 3300.0f * t) - 0.1f * noise + burst;
    }
    return x;  // the last 1000 frames stay silent
}

// Every saved value moved off its default, each to its own point of its range.
void move_every_value(nodes::EffectNode& fx) {
    const auto rows = fx.value_descriptors();
    for (std::size_t k = 0; k < rows.size(); ++k) {
        const auto& d = rows[k];
        const float at = 0.15f + 0.07f * static_cast<float>((k * 7) % 10);
        fx.set_value(d.index, d.min + (d.max - d.min) * at);
    }
}

nodes::EffectState eq_state(std::vector<float> values) { return {FxKind{model::FxKind::Eq}, std::move(values), false}; }

struct Pin {
    const char* name;
    std::function<std::unique_ptr<nodes::EffectNode>()> make;
    std::span<const nodes::ParamDescriptor> (*table)();         // what `parameters` lists
    std::span<const nodes::ParamDescriptor> (*saved_values)();  // what `value_descriptors` lists
    uint64_t sound;  // FNV-1a over the output samples' bits
    uint64_t state;  // FNV-1a over get_state's values
};

template <class Fx>
std::unique_ptr<nodes::EffectNode> fresh() {
    return std::make_unique<Fx>();
}

template <class Fx>
std::unique_ptr<nodes::EffectNode> moved() {
    auto fx = std::make_unique<Fx>();
    move_every_value(*fx);
    return fx;
}

std::vector<Pin> pins() {
    return {
        {"chorus", fresh<ChorusEffect>, ChorusEffect::table, ChorusEffect::value_table,
         0x31ecf713c9dc1026ULL, 0xd8b19187e79b9963ULL},
        {"chorus moved", moved<ChorusEffect>, ChorusEffect::table, ChorusEffect::value_table,
         0x69cf480ab8d2426aULL, 0x2e9ea175b1416913ULL},
        {"phaser", fresh<PhaserEffect>, PhaserEffect::table, PhaserEffect::value_table,
         0xc6b25a01cd65a267ULL, 0x6969d82b181e85c8ULL},
        {"phaser moved", moved<PhaserEffect>, PhaserEffect::table, PhaserEffect::value_table,
         0xa22f7efe0755bf59ULL, 0x40c270bc5bbfca9fULL},
        {"multiband", fresh<MultibandEffect>, MultibandEffect::table, MultibandEffect::value_table,
         0x75396e01533711b3ULL, 0xea8754b74db696beULL},
        {"multiband moved", moved<MultibandEffect>, MultibandEffect::table, MultibandEffect::value_table,
         0x7ed6f82c68b664edULL, 0x5d6fb3dba7fe69a1ULL},
        {"eq new",
         [] {
             auto fx = std::make_unique<EqEffect>();
             fx->load_state(eq_state({EqEffect::kNewValues.begin(), EqEffect::kNewValues.end()}));
             return std::unique_ptr<nodes::EffectNode>(std::move(fx));
         },
         EqEffect::table, EqEffect::value_table, 0x27a55a0504dd10abULL, 0xed5514b9a47bd8b8ULL},
        // A shelf, a peak, a high peak (run at twice the rate) and a high-pass, standing at their
        // curves from the first frame.
        {"eq bands",
         [] {
             auto fx = std::make_unique<EqEffect>();
             fx->load_state(eq_state({4, 120, 6, 0.9f, 1, 900, -8, 2.5f, 0, 9000, 5, 0.7f, 0, 60, 0, 0.8f, 4}));
             return std::unique_ptr<nodes::EffectNode>(std::move(fx));
         },
         EqEffect::table, EqEffect::value_table, 0x3e18e971c330476bULL, 0xe78ae733244aec45ULL},
    };
}

// The input through `fx`, in blocks of uneven sizes; with a sidechain block of noise when asked.
std::vector<float> play(nodes::EffectNode& fx, bool sidechain) {
    constexpr std::size_t blocks[] = {256, 77, 512, 1, 300};
    auto buf = input();
    std::vector<float> key(2 * 512, 0.0f);
    for (std::size_t i = 0; i < key.size(); ++i) key[i] = (i * 7919 % 13) * 0.07f - 0.4f;
    std::size_t start = 0;
    for (std::size_t k = 0; start < frames; ++k) {
        const std::size_t n = std::min(blocks[k % std::size(blocks)], frames - start);
        const std::span<float> block(buf.data() + 2 * start, 2 * n);
        if (sidechain) fx.process_with_sidechain(block, std::span<const float>(key).first(2 * n), n, rate);
        else fx.process(block, n, rate);
        start += n;
    }
    return buf;
}

TEST(FxRenderPin, EachEffectPlaysAndReportsWhatItDidBefore) {
    for (const Pin& p : pins()) {
        SCOPED_TRACE(p.name);
        auto fx = p.make();
        const auto buf = play(*fx, false);
        uint64_t sound = fnv_start;
        float peak = 0.0f;
        for (float v : buf) {
            sound = fnv(sound, v);
            peak = std::max(peak, std::fabs(v));
        }
        EXPECT_GT(peak, 0.01f);  // a silent render would pin nothing
        uint64_t state = fnv_start;
        for (float v : fx->get_state().values) state = fnv(state, v);
        EXPECT_EQ(sound, p.sound) << std::hex << "sound 0x" << sound;
        EXPECT_EQ(state, p.state) << std::hex << "state 0x" << state;
    }
}

}  // namespace
}  // namespace plix::builtin_fx

namespace plix::builtin_fx {
namespace {

// What these effects answer alike: they ignore a sidechain, rest in silence, keep the bypass flag
// through their state and list their tables.
TEST(FxRenderPin, TheSharedAnswersOfEachEffect) {
    for (const Pin& p : pins()) {
        SCOPED_TRACE(p.name);
        auto plain = p.make();
        auto keyed = p.make();
        EXPECT_EQ(play(*plain, false), play(*keyed, true));
        EXPECT_TRUE(plain->rests_in_silence());
        EXPECT_FALSE(plain->uses_sidechain());
        EXPECT_FALSE(plain->is_bypassed());
        plain->set_bypassed(true);
        EXPECT_TRUE(plain->is_bypassed());
        const auto st = plain->get_state();
        EXPECT_TRUE(st.bypassed);
        keyed->load_state(st);
        EXPECT_TRUE(keyed->is_bypassed());
        EXPECT_EQ(keyed->get_state(), st);
        EXPECT_EQ(plain->parameters().data(), p.table().data());
        EXPECT_EQ(plain->parameters().size(), p.table().size());
        EXPECT_EQ(plain->value_descriptors().data(), p.saved_values().data());
        EXPECT_EQ(plain->value_descriptors().size(), p.saved_values().size());
    }
}

}  // namespace
}  // namespace plix::builtin_fx
