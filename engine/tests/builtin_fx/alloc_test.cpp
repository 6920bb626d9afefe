// Every effect renders steadily on an audio-like thread, with automation moving its parameters
// every block, without one allocation or free.
#include "builtin_fx/factory.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdlib>
#include <new>
#include <thread>
#include <vector>

#include "../support/alloc_counter.hpp"

namespace plix::builtin_fx {
namespace {

using Tag = model::FxKind;

// Runs each effect at costly settings on a thread of its own while a global counter watches for
// allocations and frees. Effect, state and buffers are made before counting starts, and the
// counters are read after the thread has been joined. Each block moves one parameter between lo
// and hi, sets the transport and renders, with a sidechain where the effect uses one.
struct Heavy {
    Tag tag;
    std::vector<float> values;  // the most expensive settings
    std::size_t automated;      // the parameter moved every block
    float lo, hi;
};

TEST(FxAllocations, SteadyRenderOfEveryEffectAllocatesNothing) {
    const Heavy setups[] = {
        {Tag::Eq, {8, 9000, 6, 1, 0, 10000, -6, 2, 0, 11000, 3, 1, 2, 12000, 4, 1, 0, 13000, -3, 1, 0,
                   14000, 5, 1, 2, 15000, 2, 3, 0, 16000, -4, 1, 0},
         2, 3.0f, 9.0f},
        {Tag::Compressor, {-30, 8, 1, 200, 6, 3, 0.7f, 1, 0.5f, 1, 1}, 0, -40.0f, -10.0f},
        {Tag::Filter, {2000, 0.7f, 2, 2, 12, 0.6f, 3, 5, 2, 0.5f, 7}, 0, 300.0f, 5000.0f},
        {Tag::Limiter, {-3, 50, 6}, 1, 10.0f, 500.0f},
        {Tag::Gate, {-30, 6, 1, 20, 50, -60, 4, 6, 1, 0.5f, 200, 8000, 1, 1, 10, 0.7f}, 0, -50.0f, -10.0f},
    };
    for (const auto& s : setups) {
        auto fx = create(FxKind{s.tag}, 48000.0f);
        fx->load_state({FxKind{s.tag}, s.values, false});
        std::vector<float> buf(2 * 256), key(2 * 256);
        std::thread audio([&] {
            // Switched on inside the thread, because starting a thread may itself allocate.
            counting = true;
            for (int block = 0; block < 400; ++block) {
                for (std::size_t i = 0; i < buf.size(); ++i) {
                    // A block holds 512 samples, so the phase runs on smoothly from one block to
                    // the next.
                    buf[i] = 0.8f * std::sin(0.02f * static_cast<float>(i + block * 512));
                    // The key is silent for 20 blocks and then loud for 20, so keyed effects keep
                    // moving between their two states.
                    key[i] = (block / 20) % 2 ? buf[i] : 0.0f;
                }
                const float t = 0.5f + 0.5f * std::sin(0.1f * static_cast<float>(block));
                if (!fx->is_bypassed()) {
                    // The product with zero adds nothing but brings get_param into the counted
                    // stretch. At block 0, t is 0.5, so the compressor's threshold starts at -25,
                    // midway between -40 and -10.
                    fx->set_param(s.automated, fx->get_param(s.automated) * 0.0f + s.lo + (s.hi - s.lo) * t);
                    fx->set_transport(true, block * 0.1, 120.0);
                    if (fx->uses_sidechain())
                        fx->process_with_sidechain(buf, key, 256, 48000.0f);
                    else
                        fx->process(buf, 256, 48000.0f);
                }
                (void)fx->latency_samples();
            }
            counting = false;
        });
        audio.join();
        // The loop does not zero the counters between effects, so after one failure the later
        // kinds fail too; the first one reported is the one to look at.
        EXPECT_EQ(allocations.load(), 0) << "kind " << fx->get_state().fx_type.number();
        EXPECT_EQ(frees.load(), 0) << "kind " << static_cast<int>(s.tag);
        for (float v : buf) ASSERT_TRUE(std::isfinite(v));
    }
}

}  // namespace
}  // namespace plix::builtin_fx
