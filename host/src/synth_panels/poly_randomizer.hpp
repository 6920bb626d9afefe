#pragma once
// The PolySynth's random patch generator: twelve styles, each a fixed recipe of values, ranges and
// picks drawn in a fixed order from one wyrand state, so one seed always gives one sound.

#include "synth_panels/random_patch.hpp"

#include <cstdint>

namespace plix::synth_panels::poly_randomizer {

enum class PolyStyle : std::uint8_t {
    JunoPad, StringPad, AnalogLead, DxKeys, AmbientPad, GlassKeys,
    TranceLead, SynthBrass, PluckedString, HardSyncLead, ChillPad, VocalPad,
};
using synth_panels::style_count;
using synth_panels::StyleInfo;
const synth_panels::StyleTable& styles();

synth_panels::RandomPatch generate_patch(PolyStyle style, WyRand& state);

// Seeds a fresh state with one word of the user-interface thread's generator and applies the patch.
void apply_random_patch(devices::InstrumentParamContext& ctx, PolyStyle style);

}  // namespace plix::synth_panels::poly_randomizer
