#pragma once
// What the MIDI effects share: their random generator, value conversions and the
// beat-to-offset arithmetic of the effects that schedule notes.

#include "nodes/midi_effect.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <span>

namespace plix::midi_fx {

using nodes::MidiEffect;
using nodes::MidiEvent;
using nodes::MidiEventList;
using nodes::TransportInfo;

// An effect's own generator, xorshift64*: seeded from the project when the effect is made and
// taken back to that state where the transport starts playing. Plain fields only, so the audio
// thread restarts it in place.
struct EffectRng {
    static constexpr std::uint64_t kUnseeded = 0x2545F4914F6CDD1DULL;
    std::uint64_t state = kUnseeded;
    std::uint64_t start = kUnseeded;

    // 0 would stay 0 for ever: it takes the unseeded state.
    void seed(std::uint64_t s) { state = start = s == 0 ? kUnseeded : s; }
    void restart() { state = start; }
    std::uint64_t next_u64() {
        state ^= state >> 12;
        state ^= state << 25;
        state ^= state >> 27;
        return state * 0x2545F4914F6CDD1DULL;
    }
    // Uniform in [lo, hi]; lo when hi < lo.
    std::int64_t uniform_int(std::int64_t lo, std::int64_t hi) {
        if (hi <= lo) return lo;
        const std::uint64_t span = static_cast<std::uint64_t>(hi - lo) + 1;
        return lo + static_cast<std::int64_t>(next_u64() % span);
    }
    // Uniform in [0, 1).
    float uniform_f32() { return static_cast<float>(next_u64() >> 40) / static_cast<float>(1u << 24); }
};

// The audio thread's shared generator: xorshift64* seeded lazily per thread. The modulators'
// construction draws from it; the MIDI effects each keep an EffectRng instead.
namespace thread_rng {
std::uint64_t next_u64();
// Uniform in [lo, hi]; lo when hi < lo.
std::int64_t uniform_int(std::int64_t lo, std::int64_t hi);
// Uniform in [0, 1).
float uniform_f32();
}  // namespace thread_rng

// Clamp to [0, 255] and truncate toward zero.
inline std::uint8_t to_byte(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 255.0f) return 255;
    return static_cast<std::uint8_t>(v);
}

// Clamp to [-128, 127], truncate, then limit to [-limit, limit].
inline std::int8_t to_signed(float v, int limit) {
    float c = std::isnan(v) ? 0.0f : std::clamp(v, -128.0f, 127.0f);
    int i = static_cast<int>(c);
    return static_cast<std::int8_t>(std::clamp(i, -limit, limit));
}

inline float clampf(float v, float lo, float hi) {
    if (std::isnan(v)) return lo;
    return std::clamp(v, lo, hi);
}

// Nearest whole number, halves away from zero.
inline double round_away(double v) { return std::round(v); }

inline bool has(std::span<const float> v, std::size_t i) { return i < v.size(); }

// Frame of beat `t` in a block starting at `start`: rounded, clamped below at 0, limited to the
// block's last frame.
inline std::uint32_t beat_offset(double t, double start, double samples_per_beat, std::uint32_t frames) {
    const double r = std::round((t - start) * samples_per_beat);
    const std::uint32_t last = frames == 0 ? 0 : frames - 1;
    if (!(r > 0.0)) return 0;
    if (r >= static_cast<double>(last)) return last;
    return static_cast<std::uint32_t>(r);
}

// Frame of beat `t` from the start of a block at beat `start`, rounded, unclamped: negative before
// the block, `frames` or more after it. Effects that carry notes across blocks decide a note's block
// on this frame, not on its beat, so a note on a block boundary lands on the same frame from
// either side of it.
inline double frame_from_start(double t, double start, double samples_per_beat) {
    return std::round((t - start) * samples_per_beat);
}

inline MidiEvent note_off(std::uint8_t note, std::uint8_t channel, std::uint32_t offset = 0) {
    return MidiEvent{note, 0, channel, offset, 0.0f};
}

// Stable sort by offset of out[from..]: the effects that schedule notes keep equal offsets in the
// order they were produced. Insertion sort: no memory, and the lists are short.
inline void sort_from(MidiEventList& out, std::size_t from) {
    for (std::size_t i = from + 1; i < out.size(); ++i) {
        const MidiEvent e = out[i];
        std::size_t j = i;
        while (j > from && out[j - 1].offset > e.offset) {
            out[j] = out[j - 1];
            --j;
        }
        out[j] = e;
    }
}

}  // namespace plix::midi_fx
