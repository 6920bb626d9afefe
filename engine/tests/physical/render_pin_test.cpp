// What the string and wind models render, pinned to the bit: notes that start inside a block,
// overlap and end in their release, with the defaults and with every tone parameter moved (one of
// them again mid-way), plus the state each saves afterwards. Sharing code between these
// instruments must leave every hash as it stands.
#include "render.hpp"

#include <gtest/gtest.h>

#include <bit>
#include <cstdint>
#include <ios>
#include <string_view>
#include <vector>

namespace plix::physical_test {
namespace {

struct Pin {
    std::string_view uri;
    const char* patch;
    std::vector<Timed> settings;  // parameter and controller changes, on top of the notes
    uint64_t sound;               // FNV-1a over the rendered samples' bits
    uint64_t saved;               // FNV-1a over the saved state's bytes
};

constexpr uint64_t fnv_start = 1469598103934665603ULL;

uint64_t fnv(uint64_t h, uint32_t word, int bytes) {
    for (int b = 0; b < bytes; ++b) {
        h ^= (word >> (8 * b)) & 0xffu;
        h *= 1099511628211ULL;
    }
    return h;
}

// Notes inside blocks (the block is 300 frames), overlapping, three released before the end.
std::vector<Timed> notes() {
    return {{0, Timed::Note, 48, 100},   {37, Timed::Note, 60, 80},   {1500, Timed::Note, 67, 127},
            {3000, Timed::Note, 48, 0},  {3301, Timed::Note, 55, 64}, {5000, Timed::Note, 60, 0},
            {6000, Timed::Note, 72, 90}, {7777, Timed::Note, 67, 0}};
}

std::vector<Timed> params(std::initializer_list<std::pair<uint32_t, double>> at_start, uint32_t late_id, double late) {
    std::vector<Timed> t;
    for (auto [id, v] : at_start) t.push_back({0, Timed::Param, id, v});
    t.push_back({4000, Timed::Param, late_id, late});
    return t;
}

// More notes than any of these has voices, in quick succession: ringing voices are taken again.
std::vector<Timed> crowd() {
    std::vector<Timed> t;
    for (uint32_t k = 0; k < 34; ++k) t.push_back({100 + 20 * k, Timed::Note, 30 + 2 * k, 70.0 + k});
    return t;
}

std::vector<Pin> pins() {
    auto with_cc = [](std::vector<Timed> t, std::initializer_list<std::pair<uint32_t, double>> ccs) {
        for (auto [cc, v] : ccs) t.push_back({0, Timed::Cc, cc, v});
        return t;
    };
    return {
        {"builtin://guitar-synth", "crowded", crowd(), 0x613fc0a98fcd7bafULL, 0x83baaba7db600050ULL},
        {"builtin://guitar-synth", "defaults", {}, 0x8962a5e517a5951fULL, 0x83baaba7db600050ULL},
        {"builtin://guitar-synth", "moved",
         params({{0, 0.3}, {1, 0.8}, {2, 0.2}, {10, 0.6}, {11, 0.5}, {12, 1.5}, {14, 0.7}, {20, 0.9}, {21, 0.1},
                 {22, 0.3}, {40, -3}, {41, 0.7}},
                13, 0.3),
         0xb8849cf3323d569fULL, 0x6147fd9465e3e77eULL},
        {"builtin://plucked-synth", "crowded", crowd(), 0x20498e367d535c07ULL, 0x5b507920938c6c9bULL},
        {"builtin://plucked-synth", "defaults", {}, 0x476249530e3b0f07ULL, 0x5b507920938c6c9bULL},
        {"builtin://plucked-synth", "moved",
         params({{0, 0.35}, {1, 0.9}, {2, 0.4}, {10, 0.5}, {11, 0.7}, {12, 2.5}, {13, 3}, {20, 0.8}, {21, 0.2},
                 {22, 0.6}, {40, 3}, {41, 0.8}},
                14, 0.2),
         0xe2ad3bfe672a40efULL, 0x7da866497ac2beecULL},
        {"builtin://harp-synth", "crowded", crowd(), 0xcf75cd88b725a30fULL, 0xceed26b4cb1c6f3dULL},
        {"builtin://harp-synth", "defaults", {}, 0x909290c1718d4057ULL, 0xceed26b4cb1c6f3dULL},
        {"builtin://harp-synth", "moved",
         params({{0, 0.3}, {1, 0.7}, {2, 0.3}, {3, 0.8}, {10, 0.4}, {11, 0.5}, {12, 6}, {13, 0.2}, {20, 0.1},
                 {21, 0.9}, {22, 0.65}, {40, -2}, {41, 1}},
                11, 0.9),
         0xcdfa79bcdd70f06fULL, 0x4a8f255e7f71f9ebULL},
        // The reed takes a note's release, and its controllers, on their own frames.
        {"builtin://reed-synth", "defaults", {}, 0x5d0d5e11ed31874fULL, 0xc361ede8ed6e302bULL},
        {"builtin://reed-synth", "moved",
         with_cc(params({{0, 0.8}, {1, 0.3}, {2, 0.3}, {3, 0.9}, {10, 0.6}, {11, 3}, {12, 0.2}, {14, 1}, {15, 0.1},
                         {17, 0.3}, {20, 0.8}, {21, 0.2}, {22, 0.6}, {30, 7}, {31, 40}, {32, 0.05}, {40, 4}, {41, 0.8}},
                        16, 1),
                 {{1, 64}, {2, 90}, {11, 100}}),
         0x2b01aba4a9ed4c05ULL, 0xf24454134a5ca6f4ULL},
        {"builtin://violin-synth", "defaults", {}, 0x9d9035146acdff85ULL, 0x78ec76ebbab7d4b0ULL},
        {"builtin://violin-synth", "moved",
         with_cc(params({{0, 0.8}, {1, 0.7}, {2, 0.3}, {3, 0.6}, {10, 0.4}, {11, 0.5}, {12, 3}, {13, 0.3}, {20, 7},
                         {21, 60}, {22, 0.02}, {30, 0.7}, {31, 0.8}, {32, 0.6}, {33, 0.9}, {40, 3}, {41, 0.8}},
                        11, 0.9),
                 {{1, 80}, {11, 100}}),
         0x5ca74762059483c4ULL, 0x159ac6accb855613ULL},
    };
}

TEST(PhysicalRenderPin, EachPatchRendersAndSavesWhatItDidBefore) {
    constexpr float rate = 48000.0f;
    constexpr size_t frames = 9000;
    for (const Pin& p : pins()) {
        SCOPED_TRACE(testing::Message() << p.uri << " " << p.patch);
        auto node = make(p.uri, rate);
        ASSERT_NE(node, nullptr);
        std::vector<Timed> timeline = notes();
        timeline.insert(timeline.end(), p.settings.begin(), p.settings.end());
        const auto out = render(*node, rate, frames, timeline, 300);
        uint64_t sound = fnv_start;
        for (float v : out) sound = fnv(sound, std::bit_cast<uint32_t>(v), 4);
        // A silent render would pin nothing.
        EXPECT_GT(peak_level(out), 0.01f);
        auto saved = node->save_state();
        ASSERT_TRUE(saved.ok());
        uint64_t bytes = fnv_start;
        for (uint8_t b : saved.value()) bytes = fnv(bytes, b, 1);
        EXPECT_EQ(sound, p.sound) << std::hex << "sound 0x" << sound;
        EXPECT_EQ(bytes, p.saved) << std::hex << "saved 0x" << bytes;
    }
}

}  // namespace
}  // namespace plix::physical_test
