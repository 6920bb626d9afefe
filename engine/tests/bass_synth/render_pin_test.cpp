// The bass synth's rendered output, pinned bit for bit across a table of patches that between
// them reach every filter mode, oscillator, modulation source, drive, distortion and master stage,
// played by one fixed script of notes, parameter moves and pressure in blocks of uneven sizes. A
// change that makes the voice cheaper must leave every one of these hashes as it is.
#include "synths/bass_synth/bass_synth.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <string>
#include <utility>
#include <vector>

namespace plix::synths::bass_synth {
namespace {

// Renders each patch in a table through the same script and compares one 64-bit hash of the output
// with a pinned value. pin_cases builds the table and attaches the hashes by position; render_hash
// then plays a case on a new synth, feeding it notes, one pressure event and one set of parameter
// moves block by block. Because the hash covers the exact bits of the samples, changing the
// script, the block sizes or the order of the cases breaks the pins just as a change in the sound
// does.
constexpr float sr = 48000.0f;
// One and a half seconds at 48 kHz.
constexpr size_t script_frames = 72000;

// The frame counts from the start of the script; render_hash turns it into an offset within the
// block.
struct Edge {
    size_t at;
    uint8_t key, velocity;  // velocity 0: note off
};

// Mono lines, overlaps and re-triggers, a chord of ten (more than the voices) and tails.
std::vector<Edge> script_notes() {
    std::vector<Edge> e = {{0, 40, 100},     {3000, 47, 90},   {9000, 40, 0},     {12000, 52, 60},
                           {15000, 47, 0},   {20000, 52, 0},   {24000, 36, 127},  {24000, 43, 80},
                           {24010, 55, 110}, {36000, 36, 0},   {40000, 43, 0},    {44000, 55, 0},
                           {50000, 60, 100}, {56000, 60, 0}};
    // The chord's notes start 7 frames apart, from 60000 to 60063, and are released 11 frames
    // apart from 66000 to 66099. That leaves about 5900 frames of tail before the script ends.
    for (uint8_t k = 0; k < 10; ++k) e.push_back({60000u + 7u * k, static_cast<uint8_t>(30 + k), 100});
    for (uint8_t k = 0; k < 10; ++k) e.push_back({66000u + 11u * k, static_cast<uint8_t>(30 + k), 0});
    // render_hash walks the list once with an index that only moves forward, so an edge out of
    // order would be sent late with a wrapped offset. Stable sorting keeps edges of the same frame
    // as written, such as keys 36 and 43 at 24000.
    std::stable_sort(e.begin(), e.end(), [](const Edge& a, const Edge& b) { return a.at < b.at; });
    return e;
}

// FNV-1a over the bits of every sample.
using Settings = std::vector<std::pair<uint32_t, float>>;

// `late` arrives with the cutoff move, as parameter changes of one block.
uint64_t render_hash(const Settings& patch, const Settings& late) {
    // A new synth for each case, so no voice, smoother or random state carries over from the case
    // before.
    BassSynth synth(sr);
    for (auto [id, value] : patch) synth.set_param(id, value);
    const auto notes = script_notes();
    // One round of these sizes is 1385 frames, so notes and moves fall at changing places within a
    // block.
    constexpr size_t block_sizes[] = {512, 100, 256, 37, 480};
    std::vector<float> out;
    std::vector<core::BlockEvent> events;
    std::vector<core::ParamChange> changes;
    std::vector<core::NoteExpressionEvent> expressions;
    uint64_t hash = 0xcbf29ce484222325ull;
    size_t e = 0;
    bool moved = false, pressed = false;
    for (size_t at = 0, b = 0; at < script_frames; ++b) {
        // The last block is cut to what is left: after 51 full rounds and four more blocks, 460
        // frames remain where 480 would be next.
        const size_t frames = std::min(block_sizes[b % std::size(block_sizes)], script_frames - at);
        // The lists are reused from block to block; without clearing them, old notes and moves
        // would be sent again.
        events.clear();
        changes.clear();
        expressions.clear();
        // Takes the edges before the end of this block; one exactly at the end belongs to the
        // next. The note at 3000 falls in the block that starts at 2770, so its offset is 230.
        for (; e < notes.size() && notes[e].at < at + frames; ++e)
            events.push_back({notes[e].key, notes[e].velocity, 0, static_cast<uint32_t>(notes[e].at - at), 0});
        // Happens once, in the first block that starts at or after 30000, which is the one at
        // 30470. Keys 36, 43 and 55 are held then, so the moves act on sounding notes.
        if (!moved && at >= 30000) {
            moved = true;
            changes.push_back({16, 3000.0, 0});
            changes.push_back({17, 0.6, 0});
            changes.push_back({54, 0.5, 0});
            for (auto [id, value] : late) changes.push_back({id, value, 0});
        }
        // Also sent once, in the block at 26315, so the pressure is in place before the parameters
        // move.
        if (!pressed && at >= 26000) {
            pressed = true;
            expressions.push_back({0, 255, 6, 0.5f});
        }
        // Two samples per frame, set to silence before each block so that nothing from the
        // previous block is left in the buffer.
        out.assign(2 * frames, 0.0f);
        nodes::ProcessArgs a;
        a.buffer = out;
        a.events = events;
        a.param_changes = changes;
        a.expressions = expressions;
        a.sample_rate = sr;
        synth.process(a);
        for (float x : out) {
            // Takes the sample's bits, not its value, so even 0.0 and -0.0 give different hashes.
            // Each sample goes in as one 32-bit word, and the hash runs on across blocks.
            hash ^= std::bit_cast<uint32_t>(x);
            hash *= 0x100000001b3ull;
        }
        at += frames;
    }
    return hash;
}

// The hash is 0 in the table and is filled in by pin_cases. Most cases leave late out and get just
// the common moves.
struct PinCase {
    const char* name;
    Settings patch;
    uint64_t hash;
    Settings late = {};
};

std::vector<PinCase> pin_cases() {
    // Each setting is a parameter id and its raw value, applied in the order written before the
    // first block.
    std::vector<PinCase> cases = {
        {"default", {}, 0},
        {"lfo_sine_triangle_wheel", {{37, 0.5f}, {40, 3}, {43, 0.3f}, {41, 1}, {46, 32}, {71, 0.4f}}, 0},
        {"lfo_random_synced", {{35, 4}, {37, 0.4f}, {40, 1}, {41, 5}, {43, 0.6f}, {46, 8}, {38, 1}, {39, 0.25f}}, 0},
        {"lfo_saw_square", {{35, 2}, {37, 0.3f}, {40, 18}, {41, 3}, {43, 0.2f}, {46, 65}, {48, 0}}, 0},
        {"mod_env", {{73, 0.7f}, {72, 85}, {14, 0.2f}, {99, 0.3f}}, 0},
        {"mod_env_negative_poly", {{73, -0.5f}, {72, 255}, {48, 0}}, 0},
        {"glide_legato_low", {{47, 80}, {62, 1}, {63, 1}}, 0},
        {"glide_high", {{47, 30}, {63, 2}}, 0},
        {"osc_variety",
         {{0, 4}, {4, 2}, {9, 0.5f}, {8, 1}, {57, 0.3f}, {13, 0.8f}, {11, 1}, {12, 1}, {105, 0.5f}, {104, 1}},
         0},
        {"supersaw_two", {{4, 4}, {9, 0.7f}, {49, 5}, {50, 40}, {51, 0.9f}, {48, 0}}, 0},
        {"fm_filter_fm", {{59, 1}, {9, 0.6f}, {4, 3}, {108, 0.5f}}, 0},
        {"ring_pulse", {{59, 2}, {4, 5}, {58, 0.2f}, {9, 0.5f}, {0, 3}}, 0},
        {"macro_oscillators", {{0, 8}, {4, 12}, {9, 0.5f}}, 0},
        {"fold_tube_post", {{96, 1}, {18, 0.5f}, {60, 0.5f}, {52, 0.7f}, {53, 5}}, 0},
        {"asym_rect_ladder", {{96, 2}, {18, 0.6f}, {52, 0.5f}, {53, 7}, {15, 5}}, 0},
        {"chorus_three_bass_mono", {{68, 0.5f}, {106, 2}, {74, 1}, {75, 200}, {55, 1.5f}, {56, -0.4f}}, 0},
        {"chorus_two_poly", {{68, 0.7f}, {106, 1}, {48, 0}, {49, 3}}, 0},
        {"diode_accent", {{15, 6}, {109, 0.7f}, {17, 0.8f}, {18, 0.4f}}, 0},
        {"key_track_velocity", {{19, 0.8f}, {61, 0.6f}, {107, 1}, {20, -0.6f}}, 0},
        {"bend_tuning", {{70, 0.5f}, {69, 7}, {1, -1}, {3, 30}, {6, 7}, {107, 2}}, 0},
        {"envelope_curves",
         {{25, 2}, {26, 3}, {27, -4.5f}, {21, 50}, {22, 500}, {23, 0.3f}, {24, 300}, {32, 1.5f}, {30, 0.4f}},
         0},
        {"poly_steal_long_release", {{48, 0}, {24, 2000}, {31, 2000}, {107, 3}}, 0},
        {"noise_sub_square", {{14, 0.6f}, {11, 1}, {13, 1}, {10, 1}}, 0},
        {"sub_off_width", {{10, 0}, {55, 0.2f}, {56, 0.7f}}, 0},
    };
    // Every filter mode with eight voices, alternating unison and filter drive.
    for (int mode = 0; mode < 10; ++mode) {
        // Odd modes get eight unison voices and modes 0, 3, 6 and 9 get drive, so all four
        // combinations occur: mode 1 has unison alone, 6 drive alone, 3 both and 2 neither.
        cases.push_back({"poly_mode", {{48, 0}, {15, static_cast<float>(mode)}, {49, mode % 2 ? 8.0f : 1.0f},
                                       {18, mode % 3 == 0 ? 0.6f : 0.0f}}, 0});
    }
    // Every distortion curve.
    for (int type = 0; type < 10; ++type) cases.push_back({"dist", {{52, 0.8f}, {53, static_cast<float>(type)}}, 0});
    // Sources and stages that start to be heard in the middle of notes.
    cases.push_back({"mod_env_from_zero", {{48, 0}}, 0, {{73, 0.6f}, {72, 5}}});
    // The patch leaves these depths at zero and the late settings raise them while notes are held,
    // so a voice that skips a silent source must still pick it up correctly in mid-note.
    cases.push_back({"lfos_from_zero", {}, 0, {{37, 0.5f}, {43, 0.4f}, {46, 2}}});
    cases.push_back({"osc_mix_from_zero", {{4, 2}}, 0, {{9, 0.5f}}});
    cases.push_back({"mode_and_fm_late", {{48, 0}}, 0, {{15, 5}, {108, 0.4f}}});
    cases.push_back({"ladder_drive", {{15, 5}, {18, 0.5f}, {17, 0.7f}}, 0});
    // Taken from the voice before it was made cheaper.
    const uint64_t pinned[] = {
        0x734448200f58437bull, 0xad68daf292b877d0ull, 0x7a5f1f70de7d4e93ull, 0xf013a064f59c0a97ull,
        0xf726821b1a5858a1ull, 0xa6930617ade06aa4ull, 0x4fa7a40134f07dffull, 0x18b26f6ab0051f09ull,
        0x39210fd425a461a2ull, 0x515b1032de07aa3bull, 0xcef2601146b435bbull, 0x7d83d847149d717ull,
        0x8173a999f80fbd0bull, 0x9334d9d0b12adb83ull, 0x3b9d2e5151aab5b5ull, 0x583c89859f605b45ull,
        0xff1cf88ea0306c4aull, 0x5620f1052c439163ull, 0x1e7755804ef09aa9ull, 0xd0dbc5a628bda60bull,
        0x76357b03985a2161ull, 0x8ad65e093c4ffd81ull, 0xdb4424a319d8a559ull, 0xeeebeee3c016a3bfull,
        0x6f56c7950ddbc941ull, 0x7bcd1f09936168c4ull, 0x88b3a42720e38ec7ull, 0xa4e49a0830133865ull,
        0x7faec13d10dcc53bull, 0xafa283150b134f96ull, 0xdc6678d3f0949b87ull, 0x317401328ab9088eull,
        0xfa6974c701b56b09ull, 0x773dee98b3e3b6faull, 0x3c15649f82499931ull, 0x13b3daca588243cbull,
        0x8584cfafd5c08271ull, 0x4eb095bca3336b4bull, 0xef8af02a915fa369ull, 0xe7b0944e1bec2a55ull,
        0x1749d5f7e8d2594bull, 0x914e8f4745c32b27ull, 0x64fa43a7bfcf25ull, 0x6c5df398ff6cd399ull,
        0xaa8744f644d6b151ull, 0xc4dfaa5e2f1d346full, 0xe9727fe1f5ed89dbull, 0x6e1b9a9b82e8222full,
        0xc3688081d6b09affull,
    };
    // Cases and hashes are matched by position only. A case added in the middle would shift every
    // hash after it, so add new ones at the end of both lists.
    EXPECT_EQ(cases.size(), std::size(pinned));
    // The size check above does not stop the test, so the loop is bounded by both lists.
    for (size_t i = 0; i < cases.size() && i < std::size(pinned); ++i) cases[i].hash = pinned[i];
    return cases;
}

TEST(BassRenderPin, EveryPatchRendersBitForBitAsPinned) {
    const auto cases = pin_cases();
    for (size_t i = 0; i < cases.size(); ++i) {
        const uint64_t hash = render_hash(cases[i].patch, cases[i].late);
        // The index is needed because names repeat: the filter modes are cases 24 to 33 and the
        // distortion curves 34 to 43. The hash is printed as a literal in the form the pinned list
        // uses.
        EXPECT_EQ(hash, cases[i].hash) << "case " << i << " (" << cases[i].name << "): 0x" << std::hex << hash << "ull";
    }
}

}  // namespace
}  // namespace plix::synths::bass_synth
