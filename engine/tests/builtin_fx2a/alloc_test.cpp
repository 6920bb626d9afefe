// The delay, saturator, chorus, phaser, transient shaper and multiband dynamics render steadily
// on an audio-like thread, each in its most expensive setting with one parameter automated every
// block and a reset now and then as on transport events, without one allocation or free.
#include "builtin_fx/factory.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <thread>
#include <vector>

#include "../support/alloc_counter.hpp"

namespace plix::builtin_fx {
namespace {

using Tag = model::FxKind;

struct Heavy {
    Tag tag;
    std::vector<float> values;  // empty: the new-effect values
    std::size_t automated;
    float lo, hi;
};

std::vector<float> multiband_rms_compressing() {
    auto v = create(FxKind{Tag::MultibandDynamics}, 48000.0f)->get_state().values;
    v[3] = 1;  // RMS
    for (std::size_t b = 0; b < 3; ++b) {
        v[6 + 11 * b + 4] = -50;  // lower threshold
        v[6 + 11 * b + 5] = 2;
        v[6 + 11 * b + 6] = -20;  // upper threshold
        v[6 + 11 * b + 7] = 4;
    }
    return v;
}

TEST(Fx2Allocations, SteadyAutomatedRenderAllocatesNothing) {
    counting = true;  // the counter itself sees this thread's allocations
    int* volatile probe = new int(1);
    delete probe;
    counting = false;
    ASSERT_EQ(allocations.exchange(0), 1);
    ASSERT_EQ(frees.exchange(0), 1);

    const Heavy setups[] = {
        // BBD with noise: the compander, saturation and noise per frame; its time automated.
        {Tag::Delay, {375, 0.8f, 0.5f, 1, 6000, 1, 0.01f, 500, 750, 1000, 0.8f, 0.6f, 0.4f, 0.25f, 300, 600, 100, 0, 0, 0.7f},
         0, 100.0f, 900.0f},
        {Tag::Delay, {375, 0.8f, 0.5f, 0, 6000, 2, 0.0f, 500, 750, 1000, 0.8f, 0.6f, 0.4f, 0.25f, 300, 600, 100, 0, 0, 0.7f},
         9, 200.0f, 1900.0f},
        {Tag::Saturator, {24, 4, 0.7f, -6}, 0, 0.0f, 36.0f},  // the oversampled fold
        {Tag::Saturator, {24, 0, 0.7f, -6}, 1, 0.0f, 3.9f},   // types switched by automation
        {Tag::Chorus, {5, 20, 0.5f, 0.9f}, 1, 0.0f, 20.0f},
        {Tag::Phaser, {5, 1, 0.9f, 12, 1, 20, 20000}, 0, 0.05f, 5.0f},
        {Tag::TransientShaper, {12, -12, 0.1f, 500, 80, 0.5f, 3, 0.8f}, 0, -24.0f, 24.0f},
        {Tag::MultibandDynamics, multiband_rms_compressing(), 4, -60.0f, 0.0f},
    };
    for (const auto& s : setups) {
        auto fx = create(FxKind{s.tag}, 48000.0f);
        fx->load_state({FxKind{s.tag}, s.values, false});
        std::vector<float> buf(2 * 256), key(2 * 256);
        std::thread audio([&] {
            counting = true;
            for (int block = 0; block < 400; ++block) {
                for (std::size_t i = 0; i < buf.size(); ++i) {
                    buf[i] = 0.8f * std::sin(0.02f * static_cast<float>(i + block * 512)) * ((block / 30) % 3 != 2);
                    key[i] = (block / 20) % 2 ? buf[i] : 0.0f;
                }
                const float t = 0.5f + 0.5f * std::sin(0.1f * static_cast<float>(block));
                if (block % 150 == 149) fx->reset();
                fx->set_param(s.automated, s.lo + (s.hi - s.lo) * t);
                fx->set_transport(true, block * 0.1, 120.0);
                if (fx->uses_sidechain())
                    fx->process_with_sidechain(buf, key, 256, 48000.0f);
                else
                    fx->process(buf, 256, 48000.0f);
                (void)fx->latency_samples();
                (void)fx->get_param(s.automated);
            }
            counting = false;
        });
        audio.join();
        EXPECT_EQ(allocations.exchange(0), 0) << "kind " << static_cast<int>(s.tag);
        EXPECT_EQ(frees.exchange(0), 0) << "kind " << static_cast<int>(s.tag);
        for (float v : buf) ASSERT_TRUE(std::isfinite(v)) << "kind " << static_cast<int>(s.tag);
    }
}

}  // namespace
}  // namespace plix::builtin_fx
