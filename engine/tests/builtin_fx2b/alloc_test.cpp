// Every effect here renders steadily on an audio-like thread, with a parameter automated every
// block (and, for the sequenced effect, rows stepping through their cells), without one
// allocation or free.
#include "../support/alloc_counter.hpp"

#include "builtin_fx/convolution_reverb.hpp"
#include "builtin_fx/factory.hpp"
#include "builtin_fx/sequenced_fx.hpp"

#include "rig.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace plix::builtin_fx {
namespace {

using Tag = model::FxKind;

struct Heavy {
    Tag tag;
    std::vector<float> values;  // the most expensive settings
    std::size_t automated;      // the parameter moved every block
    float lo, hi;
};

// A sequenced effect with a reverb row and a resonator row whose cells switch on and off and
// carry values of their own.
void add_rows(nodes::EffectNode& fx) {
    auto* ed = fx.as<SequencedFxEditor>();
    const std::pair<Tag, std::vector<float>> rows[] = {{Tag::Reverb, {0.9f, 0.3f, 1, 0.5f, 30, 0}},
                                                       {Tag::ModalResonator, {48, 0.5f, 0.5f, 0.7f, 0.3f, 0.5f, 1, 0.5f}}};
    for (const auto& [tag, base] : rows) {
        model::SequencedFxRowData row;
        row.base_values = base;
        row.grid.resize(16);
        for (std::size_t s = 0; s < 16; ++s) {
            row.grid[s].active = s % 3 != 0;
            if (s % 2) {
                auto values = base;
                values[1] = 0.05f * static_cast<float>(s);
                row.grid[s].params = values;
            }
        }
        ed->grid().rows.push_back(std::move(row));
        auto effect = create(FxKind{tag}, 48000.0f);
        effect->load_state({FxKind{tag}, base, false});
        ed->row_effects().push_back(std::move(effect));
    }
}

TEST(Fx2Allocations, SteadyRenderOfEveryEffectAllocatesNothing) {
    const Heavy setups[] = {
        {Tag::Reverb, {1.0f, 0.5f, 1, 1, 50, 0}, 1, 0.2f, 0.8f},
        {Tag::Reverb, {1.0f, 0.5f, 1, 1, 50, 0}, 4, 0.0f, 100.0f},
        {Tag::ModalResonator, {30, 0.8f, 1, 0.9f, 0.4f, 1, 5, 1}, 0, 20.0f, 60.0f},
        {Tag::GranularClouds, {0.3f, 0.0f, 7, 1, 1, 1, 1, 0.5f, 1, 0}, 2, -12.0f, 12.0f},
        {Tag::ConvolutionReverb, {1.0f, 1.0f}, 0, 0.2f, 0.9f},
        {Tag::SequencedFx, {16, 0.25f}, 1, 0.125f, 0.5f},
    };
    for (const auto& s : setups) {
        auto fx = create(FxKind{s.tag}, 48000.0f);
        fx->load_state({FxKind{s.tag}, s.values, false});
        if (auto* conv = fx->as<ImpulseResponseTarget>()) {
            conv->set_impulse_response("8 s", std::make_shared<std::vector<float>>(testing::noise(2 * 384000, 1, 0.01f)));
            std::vector<float> none;
            ASSERT_TRUE(testing::eventually([&] {
                fx->process(none, 0, 48000.0f);
                return static_cast<ConvolutionReverb*>(fx.get())->has_impulse_response();
            }));
        }
        if (s.tag == Tag::SequencedFx) add_rows(*fx);
        std::vector<float> buf(2 * 256);
        auto block = [&](int b) {
            for (std::size_t i = 0; i < buf.size(); ++i)
                buf[i] = 0.5f * std::sin(0.02f * static_cast<float>(i + static_cast<std::size_t>(b) * 512));
            const float t = 0.5f + 0.5f * std::sin(0.1f * static_cast<float>(b));
            fx->set_param(s.automated, s.lo + (s.hi - s.lo) * t);
            fx->set_transport(true, b * 0.07, 120.0);
            fx->process(buf, 256, 48000.0f);
            (void)fx->latency_samples();
        };
        // One pass through every step before counting: the first visit of a step may size the
        // list that carries its values.
        for (int b = 0; b < 80; ++b) block(b);
        allocations = 0;
        frees = 0;
        std::thread audio([&] {
            counting = true;
            for (int b = 80; b < 480; ++b) block(b);
            counting = false;
        });
        audio.join();
        EXPECT_EQ(allocations.load(), 0) << "kind " << static_cast<int>(s.tag);
        EXPECT_EQ(frees.load(), 0) << "kind " << static_cast<int>(s.tag);
        for (float v : buf) ASSERT_TRUE(std::isfinite(v));
    }
}

}  // namespace
}  // namespace plix::builtin_fx
