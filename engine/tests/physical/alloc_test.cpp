// Counts allocations and frees while each of the eight physical models plays at full polyphony, with
// parameter changes every block, controllers, voice steals and a saved state swapped in. This
// test program replaces the global allocation functions; counting is per thread.
#include "synths/builtin_instruments.hpp"

#include "render.hpp"

#include <gtest/gtest.h>

#include "../support/alloc_counter.hpp"

namespace plix {
namespace {

struct Model {
    std::string_view uri;
    size_t voices;
    std::vector<uint32_t> ids;  // parameters to move every block
};

TEST(PhysicalFrameAlloc, EveryModelPlaysWithoutAllocating) {
    counting = true;  // the counter itself sees this thread's allocations
    int* volatile probe = new int(1);
    delete probe;
    counting = false;
    ASSERT_EQ(allocations.exchange(0), 1);
    ASSERT_EQ(frees.exchange(0), 1);

    const std::vector<Model> models = {
        {"builtin://piano-synth", 32, {0, 12, 20, 21, 22, 24, 25, 26, 40, 42}},
        {"builtin://plucked-synth", 16, {0, 2, 11, 13, 20, 22, 40}},
        {"builtin://guitar-synth", 16, {0, 2, 10, 12, 14, 20, 22, 40}},
        {"builtin://harp-synth", 32, {0, 2, 11, 13, 20, 21, 22, 40}},
        {"builtin://modal-synth", 24, {0, 3, 10, 11, 13, 20, 21, 40}},
        {"builtin://flute-synth", 12, {0, 1, 2, 10, 30, 31, 40}},
        {"builtin://violin-synth", 16, {0, 1, 2, 3, 10, 11, 21, 30, 31, 32, 33, 40}},
        {"builtin://reed-synth", 12, {0, 1, 3, 10, 13, 14, 20, 21, 22, 31, 40}},
    };
    for (const Model& m : models) {
        SCOPED_TRACE(m.uri);
        auto node = physical_test::make(m.uri, 48000.0f);
        ASSERT_NE(node, nullptr);
        auto saved = node->save_state();
        ASSERT_TRUE(saved.ok());
        auto prepared = synths::prepare_builtin_state(m.uri, saved.value());  // off the audio thread
        ASSERT_TRUE(prepared.ok());
        ASSERT_NE(prepared.value(), nullptr);
        nodes::PreparedStatePtr state = std::move(prepared.value());

        std::vector<float> buffer(2 * 512);
        std::vector<core::BlockEvent> notes;
        // One note more than the voices, so that a voice is stolen; later offsets past the block.
        for (size_t k = 0; k <= m.voices; ++k)
            notes.push_back({static_cast<uint8_t>(30 + k), 110, 0, static_cast<uint32_t>(k * 7), 0});
        notes.push_back({40, 0, 0, 900, 0});
        std::vector<core::ParamChange> changes(m.ids.size());
        const std::vector<core::CcEvent> pedals = {{64, 127, 0}, {66, 127, 10}, {67, 127, 20}};
        const std::vector<core::CcEvent> release = {{64, 0, 100}, {66, 0, 200}, {123, 0, 300}};

        counting = true;
        for (int block = 0; block < 60; ++block) {
            const double t = block / 60.0;
            for (size_t i = 0; i < m.ids.size(); ++i) changes[i] = {m.ids[i], 0.2 + 0.6 * t, 0};
            nodes::ProcessArgs a;
            a.buffer = buffer;
            if (block == 0 || block == 30) a.events = notes;
            a.param_changes = changes;
            if (block == 0) a.controllers = pedals;
            if (block == 50) a.controllers = release;
            a.sample_rate = 48000.0f;
            node->process(a);
            if (block == 20) EXPECT_TRUE(node->adopt_state(state));
        }
        counting = false;
        EXPECT_EQ(allocations.exchange(0), 0);
        EXPECT_EQ(frees.exchange(0), 0);
    }
}

}  // namespace
}  // namespace plix
