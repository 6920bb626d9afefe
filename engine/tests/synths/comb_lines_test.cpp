// The polysynth's and the bass synth's comb lines (two per voice, hundreds of kB a synth) are held
// by the system only once the comb filter writes them: a song's tracks whose patches never pick
// the comb hold none of them, when made or where play starts; a restart empties the lines the
// comb did write, so the next play rings as a new synth does.
#include "synths/bass_synth/bass_synth.hpp"
#include "synths/polysynth/polysynth.hpp"

#include <gtest/gtest.h>

#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <span>
#include <string>
#include <vector>

namespace plix::synths {
namespace {

constexpr float kRate = 48000.0f;
constexpr std::uint32_t kFilterMode = 15;  // both synths' filter mode parameter
constexpr float kCombMode = 9.0f;

struct Synth {
    std::unique_ptr<nodes::InstrumentNode> node;
    std::function<std::vector<std::span<const float>>()> lines;
};

Synth make_polysynth() {
    auto s = std::make_unique<polysynth::PolySynth>(kRate);
    auto* p = s.get();
    return {std::move(s), [p] {
                std::vector<std::span<const float>> out;
                for (const auto& v : p->voices())
                    for (const auto& f : v.filter) out.emplace_back(f.comb);
                return out;
            }};
}

Synth make_bass_synth() {
    auto s = std::make_unique<bass_synth::BassSynth>(kRate);
    auto* p = s.get();
    return {std::move(s), [p] {
                std::vector<std::span<const float>> out;
                for (const auto& v : p->voices())
                    for (const auto& c : v.channel) out.emplace_back(c.filter.comb);
                return out;
            }};
}

// Pages of the lines' span of memory the system holds (mincore reads the page tables only).
std::size_t held_pages(const std::vector<std::span<const float>>& lines) {
    const auto page = static_cast<std::uintptr_t>(::sysconf(_SC_PAGESIZE));
    std::uintptr_t from = UINTPTR_MAX, to = 0;
    for (const auto& l : lines) {
        if (l.empty()) continue;
        from = std::min(from, reinterpret_cast<std::uintptr_t>(l.data()));
        to = std::max(to, reinterpret_cast<std::uintptr_t>(l.data() + l.size()));
    }
    if (to <= from) return 0;
    from = from / page * page;
    std::vector<unsigned char> held((to - from + page - 1) / page);
    if (::mincore(reinterpret_cast<void*>(from), to - from, held.data()) != 0) return SIZE_MAX;
    return static_cast<std::size_t>(std::count_if(held.begin(), held.end(), [](unsigned char c) { return c & 1; }));
}

// Three chords' worth of notes, each held for a few blocks, then the release.
std::vector<float> play(nodes::InstrumentNode& s) {
    std::vector<float> out, block(2 * 512);
    for (int b = 0; b < 48; ++b) {
        std::vector<core::BlockEvent> events;
        const auto key = static_cast<std::uint8_t>(48 + (b / 16) * 5);
        if (b % 16 == 0)
            for (std::uint8_t k : {key, static_cast<std::uint8_t>(key + 4), static_cast<std::uint8_t>(key + 7)})
                events.push_back({k, 100, 0, 0, 0});
        if (b % 16 == 12)
            for (std::uint8_t k : {key, static_cast<std::uint8_t>(key + 4), static_cast<std::uint8_t>(key + 7)})
                events.push_back({k, 0, 0, 0, 0});
        std::fill(block.begin(), block.end(), 0.0f);
        nodes::ProcessArgs a;
        a.buffer = block;
        a.events = events;
        a.sample_rate = kRate;
        s.process(a);
        out.insert(out.end(), block.begin(), block.end());
    }
    return out;
}

struct Case {
    const char* name;
    Synth (*make)();
};
constexpr Case kSynths[] = {{"polysynth", make_polysynth}, {"bass synth", make_bass_synth}};

TEST(CombLines, AreHeldOnlyOnceTheCombFilterWritesThem) {
    for (const auto& c : kSynths) {
        SCOPED_TRACE(c.name);
        Synth s = c.make();
        for (const auto& l : s.lines()) ASSERT_EQ(l.size(), static_cast<std::size_t>(kernels::comb_length));
        EXPECT_EQ(held_pages(s.lines()), 0u) << "made";
        (void)play(*s.node);
        EXPECT_EQ(held_pages(s.lines()), 0u) << "played with its own filter";
        s.node->restart();
        (void)play(*s.node);
        EXPECT_EQ(held_pages(s.lines()), 0u) << "restarted where play starts, and played again";
    }
}

TEST(CombLines, ARestartEmptiesWhatTheCombWroteSoTheNextPlayRingsAsANewSynth) {
    for (const auto& c : kSynths) {
        SCOPED_TRACE(c.name);
        Synth fresh = c.make();
        fresh.node->set_param(kFilterMode, kCombMode);
        const std::vector<float> first = play(*fresh.node);
        ASSERT_GT(held_pages(fresh.lines()), 0u) << "the comb rang";
        ASSERT_GT(*std::max_element(first.begin(), first.end()), 0.01f);

        fresh.node->restart();
        EXPECT_EQ(play(*fresh.node), first);
    }
}

}  // namespace
}  // namespace plix::synths
