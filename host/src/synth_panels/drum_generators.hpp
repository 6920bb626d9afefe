#pragma once
// The drum editor's pattern tools: they rewrite one channel of the editor's copy of the pattern
// in place, drawing from the generator they are given (the main thread's in the editor, a seeded
// one in tests). The caller marks the pattern changed and the page sends it whole.

#include "base/random.hpp"
#include "model/drum_pattern.hpp"

#include <cstdint>

namespace plix::synth_panels::drum_tools {

inline constexpr std::uint64_t kArchetypeCount = 8;
// How many typical parts each archetype has, Kick first.
inline constexpr std::uint32_t kVariantCounts[kArchetypeCount] = {8, 6, 6, 4, 4, 4, 3, 3};

// A typical part for the channel's sound (0 Kick .. 7 FX, larger values count as FX) with a
// random variant, an occasional shift or flipped step, ghost notes and a minimum number of hits;
// `raw_archetype` is the unclamped value the minimum follows. Every step is reset first.
void generate_smart_pattern(zirkan::ChannelPattern& channel, std::uint64_t archetype, std::uint64_t raw_archetype,
                            WyRand& rng);
// The archetype's typical part `variant` (wrapping) written over the played steps: the stage of
// the generator before its variation, ghost notes and minimum hits.
void write_archetype_part(zirkan::ChannelPattern& channel, std::uint64_t archetype, std::uint32_t variant, WyRand& rng);
// The whole generator with the variant chosen by the caller; `variant` wraps.
void generate_smart_pattern_variant(zirkan::ChannelPattern& channel, std::uint64_t archetype,
                                    std::uint64_t raw_archetype, std::uint32_t variant, WyRand& rng);

// Each played step becomes a fresh hit (sometimes accented) with chance 0.4, else is silenced
// with its other fields kept.
void randomize_triggers(zirkan::ChannelPattern& channel, WyRand& rng);
// New volume, pitch, pan and sometimes gate, ratchets and probability for the triggered steps,
// within the archetype's ranges; silent steps are left alone.
void randomize_step_params(zirkan::ChannelPattern& channel, std::uint64_t archetype, WyRand& rng);
// New values for one parameter lane (0 volume .. 8 slide) over that lane's own length.
void randomize_pattern_lane(zirkan::ChannelPattern& channel, std::uint64_t lane, WyRand& rng);

// The channel's steps back to fresh ones over the whole list; lengths, swing and rate stay.
void clear_channel(zirkan::ChannelPattern& channel);

}  // namespace plix::synth_panels::drum_tools
