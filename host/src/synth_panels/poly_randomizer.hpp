#pragma once
// The PolySynth's random patch generator: twelve styles, each a fixed recipe of values, ranges and
// picks drawn in a fixed order from one wyrand state, so one seed always gives one sound.

#include "synth_panels/random_patch.hpp"

#include <cstdint>

namespace plix::poly_randomizer {

enum class PolyStyle : std::uint8_t {
    JunoPad, StringPad, AnalogLead, DxKeys, AmbientPad, GlassKeys,
    TranceLead, SynthBrass, PluckedString, HardSyncLead, ChillPad, VocalPad,
};
using synths::style_count;
using synths::StyleInfo;
const synths::StyleTable& styles();

synths::RandomPatch generate_patch(PolyStyle style, WyRand& state);

// Seeds a fresh state with one word of the user-interface thread's generator and applies the patch.
void apply_random_patch(widgets::InstrumentParamContext& ctx, PolyStyle style);

}  // namespace plix::poly_randomizer
