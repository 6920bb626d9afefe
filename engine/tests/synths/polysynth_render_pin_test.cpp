// What the PolySynth renders, pinned to the bit for a spread of patches: notes that start inside
// a block, overlap, end in their release and are stolen, over every oscillator, modulation and
// filter path. Reworking the voice for speed must leave each hash as it stands.
#include "synths/polysynth/polysynth.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <utility>
#include <vector>

namespace plix::synths::polysynth {
namespace {

// One pinned sound. Each patch gets a synth of its own, so the order of patches has no effect on
// the hashes.
struct Patch {
    const char* name;
    // Id and value pairs, set in this order on a new synth; ids that are not listed keep their
    // defaults.
    std::vector<std::pair<uint32_t, float>> params;
    uint64_t hash;
};

// Velocity 0 makes the event a note-off for its key, which is how the schedule below ends notes.
// The offset is a frame within the block.
core::BlockEvent note(uint8_t key, uint8_t velocity, uint32_t offset) {
    core::BlockEvent e;
    e.key = key;
    e.velocity = velocity;
    e.offset = offset;
    return e;
}

struct Rendered {
    uint64_t hash = 1469598103934665603ULL;  // FNV-1a over the samples' bits: one ulp anywhere shows
    float peak = 0.0f;                       // a silent patch would pin nothing
};

Rendered render(const Patch& patch) {
    PolySynth s(48000.0f);
    for (auto [id, value] : patch.params) s.set_param(id, value);
    constexpr size_t frames = 200;  // not a multiple of the voice's chunk
    std::vector<float> block(2 * frames);
    Rendered r;
    for (size_t b = 0; b < 400; ++b) {
        std::vector<core::BlockEvent> events;
        // Starts at the first frame and at two frames inside the block, so voices begin partway
        // through a chunk.
        if (b == 0) events = {note(48, 100, 0), note(55, 90, 17), note(60, 70, 130)};
        if (b == 30) events = {note(48, 0, 33), note(64, 120, 60)};
        // Key 48 was released at frame 6033 and returns at 12199, about 128 ms later, well inside
        // the default half-second release. Offset 199 is the block's last frame.
        if (b == 60) events = {note(67, 110, 0), note(48, 80, 199)};  // 48 again while still releasing
        if (b == 90)
            for (uint8_t k : {55, 60, 64, 67, 48}) events.push_back(note(k, 0, 5));
        // Seventeen notes at once: the oldest voice is stolen.
        if (b == 200)
            for (uint8_t k = 0; k < 17; ++k) events.push_back(note(static_cast<uint8_t>(40 + 2 * k), 100, 3 * k));
        // Offs for all seventeen keys, including the one whose voice may have been stolen. The 140
        // blocks left, 28000 frames, outlast the default release of 24000, so the end of a voice
        // is hashed too.
        if (b == 260)
            for (uint8_t k = 0; k < 17; ++k) events.push_back(note(static_cast<uint8_t>(40 + 2 * k), 0, 0));
        nodes::ProcessArgs a;
        a.buffer = block;
        a.events = events;
        a.sample_rate = 48000.0f;
        s.process(a);
        for (float v : block) {
            r.peak = std::max(r.peak, std::fabs(v));
            // Hashing bits instead of values tells -0.0 from 0.0 and catches a change in the last
            // place, such as one caused by adding the same terms in another order.
            const auto bits = std::bit_cast<uint32_t>(v);
            // Bytes are taken by shifting, lowest first, so the hash does not depend on the host's
            // byte order.
            for (int i = 0; i < 4; ++i) {
                r.hash ^= (bits >> (8 * i)) & 0xffu;
                r.hash *= 1099511628211ULL;
            }
        }
    }
    return r;
}

TEST(PolySynthRender, EveryPatchRendersBitForBitAsPinned) {
    // The hashes are recorded output, not derived values: a mismatch says that the sound changed,
    // not which result is right.
    const std::vector<Patch> patches = {
        {"default", {}, 0xe9d8944a3b387553ULL},
        {"eight unison saws", {{48, 8}, {49, 30}, {50, 1}}, 0x50bd34bf5a04b7f2ULL},
        {"unison squares with pulse width", {{0, 5}, {48, 5}, {57, 0.3f}, {4, 3}}, 0x01bb6531e4ada6dbULL},
        {"supersaws", {{0, 4}, {4, 4}, {49, 40}}, 0x5e1254fce6e458e2ULL},
        {"sine and triangle, fast envelopes",
         {{0, 0}, {4, 3}, {21, 1}, {22, 20}, {23, 0.2f}, {24, 30}, {26, 3}, {27, 0.5f}},
         0xc79caf1a1ee6f543ULL},
        {"random LFOs on every target, noise",
         {{35, 4}, {36, 7}, {37, 0.4f}, {40, 255}, {41, 5}, {42, 3}, {43, 0.3f}, {46, 255}, {14, 0.2f}},
         0x486f3bfcd3402fdcULL},
        {"sine and saw LFOs on cutoff and pitch", {{35, 0}, {36, 5}, {37, 0.2f}, {40, 3}, {41, 2}, {43, 0.5f}, {46, 1}},
         0xe4dfe20097eec883ULL},
        {"glide, FM, sync, sub, warmth, tube drive",
         {{47, 80}, {59, 1}, {8, 1}, {10, 1}, {11, 1}, {13, 0.6f}, {105, 0.5f}, {52, 0.4f}, {53, 5}, {60, 0.3f}},
         0x993eac50a194c59bULL},
        {"ring mix, filter FM, band-pass, random phase",
         {{59, 2}, {108, 0.5f}, {15, 3}, {104, 1}, {61, 0.5f}, {12, 1}, {10, 1}}, 0x05ed726d09dfc993ULL},
        {"four-pole low-pass with drive", {{15, 1}, {17, 0.8f}, {18, 0.5f}, {29, 60000}}, 0x54598839be4ae753ULL},
        {"high-pass and notch", {{15, 2}, {16, 400}, {54, 0.8f}, {55, 0.3f}, {56, -0.4f}}, 0xb990d196f900229dULL},
        {"peak", {{15, 4}, {16, 1200}, {17, 0.6f}}, 0xc09eea7529cd856bULL},
        {"ladder", {{15, 5}, {17, 0.7f}, {18, 0.3f}, {48, 3}}, 0x2feaad974e9d936dULL},
        {"303 with accent", {{15, 6}, {17, 0.8f}, {109, 0.7f}}, 0x0a3fc33c3fa0bd6bULL},
        {"two-pole low-pass", {{15, 7}, {17, 0.5f}, {18, 0.2f}}, 0x5ecdde634f580b2bULL},
        {"two-pole band-pass", {{15, 8}, {16, 800}}, 0x165d890dede47d47ULL},
        {"comb", {{15, 9}, {17, 0.9f}}, 0xe306c827bf1778cfULL},
        {"macro oscillators", {{0, 10}, {4, 17}}, 0x649c5dc58120b4bbULL},
        {"noise alone, saw oscillator 2", {{14, 0.3f}, {4, 1}}, 0x63d4c8e1001b3433ULL},
        {"FM without sync, pulse oscillator 2, triangle unison", {{59, 1}, {4, 5}, {58, 0.2f}, {0, 3}, {48, 3}},
         0x52012f22fae634f3ULL},
        {"square unison, sine oscillator 2, sub", {{0, 2}, {48, 4}, {4, 0}, {10, 1}, {13, 0.5f}},
         0x112a6a453ff9ba2aULL},
        {"pitch bend and tuning", {{70, 0.5f}, {1, -1}, {2, 3}, {3, 20}, {5, 1}, {7, -30}}, 0x39419cb9a82f3c7fULL},
    };
    for (const auto& p : patches) {
        const Rendered r = render(p);
        // Both checks are EXPECTs, so one run lists every patch that differs instead of stopping
        // at the first.
        EXPECT_GT(r.peak, 0.01f) << p.name;
        EXPECT_EQ(r.hash, p.hash) << p.name;
    }
}

}  // namespace
}  // namespace plix::synths::polysynth
