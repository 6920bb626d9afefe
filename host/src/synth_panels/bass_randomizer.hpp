#pragma once
// The Bass Synth's random patch generator: twelve styles of fixed values, ranges, weighted picks,
// gates and a few couplings, drawn in a fixed order from one wyrand state.

#include "synth_panels/random_patch.hpp"

#include <cstdint>

namespace plix::synth_panels::bass_randomizer {

enum class BassStyle : std::uint8_t {
    SubBass, ReeseBass, Acid303, WobbleBass, FunkBass, DxFmBass,
    Trap808, LofiJazz, HouseBass, Neurofunk, PsyBass, DarkBass,
};
using synth_panels::style_count;
using synth_panels::StyleInfo;
const synth_panels::StyleTable& styles();

synth_panels::RandomPatch generate_patch(BassStyle style, WyRand& state);

// The neutral LFO settings.
void reset_lfos(synth_panels::RandomPatch& patch);

// One click: a fresh state seeded by a word of the user-interface thread's generator. With
// `any_style` the style is drawn from that state first and returned; the patch follows from it.
BassStyle apply_random_patch(devices::InstrumentParamContext& ctx, BassStyle style, bool any_style);

}  // namespace plix::synth_panels::bass_randomizer
