// Counts allocations and frees made while the PolySynth renders: sixteen voices with unison,
// macro models, every filter kind and the whole effect chain, with parameters automated every
// block and a saved state swapped in halfway. This test program replaces the global allocation functions; counting is per thread.
#include "synths/polysynth/polysynth.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "../support/alloc_counter.hpp"

namespace plix::synths::polysynth {
namespace {

TEST(PolySynthAlloc, SixteenVoicesWithAutomationAllocateNothing) {
    counting = true;  // the counter itself sees this thread's allocations
    int* volatile probe = new int(1);
    delete probe;
    counting = false;
    ASSERT_EQ(allocations.exchange(0), 1);
    ASSERT_EQ(frees.exchange(0), 1);

    PolySynth synth(48000.0f);
    for (auto [id, v] : {std::pair{48u, 8.0f}, {68u, 0.5f}, {106u, 2.0f}, {112u, 0.4f}, {115u, 0.4f}, {14u, 0.2f},
                         {10u, 1.0f}, {52u, 0.5f}, {40u, 63.0f}, {37u, 0.5f}, {104u, 1.0f}})
        synth.set_param(id, v);
    PolySynthSettings loaded = synth.settings();
    loaded.filter_mode = 6;
    loaded.unison_voices = 5;
    loaded.reverb_mix = 0.5f;
    auto prepared = PolySynth::prepare(encode_state(loaded));  // off the audio thread
    ASSERT_TRUE(prepared.ok());
    nodes::PreparedStatePtr state = std::move(prepared.value());

    std::vector<float> buffer(2 * 512);
    std::vector<core::BlockEvent> notes;
    for (uint8_t k = 0; k < 16; ++k) notes.push_back({static_cast<uint8_t>(40 + 2 * k), 100, 0, k * 16u, 0});
    std::vector<core::ParamChange> changes(6);
    std::vector<core::NoteExpressionEvent> expressions = {{0, 44, 1, 0.5f}, {0, 46, 2, 0.3f}};

    counting = true;
    for (int block = 0; block < 120; ++block) {
        const float t = static_cast<float>(block) / 120.0f;
        changes[0] = {16, 200.0 + 10000.0 * t, 0};  // cutoff sweep
        changes[1] = {15, static_cast<double>(block % 10), 0};  // every filter mode
        changes[2] = {120, static_cast<double>(block % 31), 0};  // every oscillator model
        changes[3] = {114, t, 0};  // reverb decay: only the tank's damping moves
        changes[4] = {110, 0.1 + 0.5 * t, 0};  // delay time: the delay re-derives its length
        changes[5] = {70, t - 0.5, 0};  // pitch bend
        nodes::ProcessArgs a;
        a.buffer = buffer;
        if (block == 0) a.events = notes;
        a.expressions = expressions;
        a.param_changes = changes;
        a.sample_rate = 48000.0f;
        synth.process(a);
        if (block == 60) {
            ASSERT_TRUE(synth.adopt_state(state));
            EXPECT_EQ(synth.settings().unison_voices, 5);
        }
    }
    counting = false;
    int active = 0;
    for (const auto& v : synth.voices()) active += v.active;
    EXPECT_EQ(active, 16);
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
}

}  // namespace
}  // namespace plix::synths::polysynth
