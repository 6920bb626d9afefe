// Driving, bypassing, removing and replacing MIDI effects never allocates or frees on the thread
// that plays the audio thread, with a chain of every effect on 32 tracks. Only this test program
// replaces the global allocation functions; counting is switched on per thread.
#include "fx_fixture.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <new>

#include "../support/alloc_counter.hpp"

namespace plix::midi_fx {
namespace {

using namespace testing;

std::vector<model::MidiFxSlotData> every_effect() {
    std::vector<model::MidiFxSlotData> slots;
    for (std::size_t k = 0; k < model::kMidiFxKindCount; ++k) {
        const auto kind = static_cast<model::MidiFxKind>(k);
        if (kind == model::MidiFxKind::Script) continue;  // its own tests run it: it needs a file
        if (create(model::MidiFxType::of(kind))) slots.push_back({model::MidiFxType::of(kind), false, {}});
    }
    return slots;
}

TEST(MidiFxAllocations, ChainsOfEveryEffectOnThirtyTwoTracksAllocateNothing) {
    constexpr std::size_t kTracks = 32;
    constexpr std::uint32_t kFrames = 512;
    const auto slots = every_effect();
    ASSERT_EQ(slots.size(), model::kMidiFxKindCount - 1) << "every kind but the script effect";
    std::vector<MidiFxChain> chains(kTracks);
    for (auto& c : chains)
        for (auto& e : make_entries(slots)) add_entry(c, std::move(e));
    // Prepared off the audio thread: replacement chains, empty entries to receive removed ones,
    // and the lists commands append released notes to.
    std::vector<std::vector<MidiFxChainEntry>> replacements;
    for (std::size_t t = 0; t < kTracks; ++t) replacements.push_back(make_entries(slots));
    std::vector<MidiFxChainEntry> removed(kTracks);
    std::vector<MidiEventList> input(kTracks);
    for (auto& l : input) l.reserve(512);

    std::size_t produced = 0;
    auto run = [&](int blocks, int first) {
        for (int b = first; b < first + blocks; ++b) {
            TransportInfo tr = playing_at(b * kFrames / 24000.0);
            if (b % 97 == 50) tr.playing = false;               // a stop now and then
            if (b % 211 == 200) tr.beat = std::max(0.0, tr.beat - 2.0);  // and a jump back
            for (std::size_t t = 0; t < kTracks; ++t) {
                auto& chain = chains[t];
                auto& in = input[t];
                const auto note = static_cast<std::uint8_t>(48 + (b + t) % 24);
                if (b % 3 == 0) in.push_back(on(note, 100, (b * 37) % kFrames));
                if (b % 3 == 2) in.push_back(off(static_cast<std::uint8_t>(48 + (b - 2 + t) % 24), (b * 11) % kFrames));
                add_modulation(chain, 0, 0, 0.1f);
                add_modulation(chain, 1, 9, 2.0f);
                add_modulation(chain, static_cast<std::size_t>(b) % chain.entries.size(), 1, 1.0f);
                apply_modulation(chain);
                produced += process_chain(chain, in, tr, kFrames, 48000.0f).size();
                end_modulation(chain);
                in.clear();
                if (b % 50 == 25) set_bypass(chain, static_cast<std::size_t>(b / 50) % chain.entries.size(), true, in);
                if (b % 50 == 45) set_bypass(chain, static_cast<std::size_t>(b / 50) % chain.entries.size(), false, in);
            }
        }
    };
    run(400, 0);  // warm up: every list reaches its working size

    counting = true;
    allocations = 0;
    frees = 0;
    run(600, 400);
    for (std::size_t t = 0; t < kTracks; ++t) {
        remove_entry(chains[t], t % chains[t].entries.size(), input[t], removed[t]);
        replace_entries(chains[t], replacements[t], input[t]);
    }
    run(100, 1000);
    counting = false;
    EXPECT_EQ(allocations.load(), 0);
    EXPECT_EQ(frees.load(), 0);
    EXPECT_GT(produced, 10000u) << "the effects did play";
}

}  // namespace
}  // namespace plix::midi_fx
