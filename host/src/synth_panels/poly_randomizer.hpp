#pragma once
// The PolySynth's random patch generator: twelve styles, each a fixed recipe of values, ranges and
// picks drawn in a fixed order from one wyrand state, so one seed always gives one sound.

#include "synth_panels/random_patch.hpp"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace plix::poly_randomizer {

enum class PolyStyle : std::uint8_t {
    JunoPad, StringPad, AnalogLead, DxKeys, AmbientPad, GlassKeys,
    TranceLead, SynthBrass, PluckedString, HardSyncLead, ChillPad, VocalPad,
};
inline constexpr std::size_t style_count = 12;

struct StyleInfo {
    std::string_view name;
    std::string_view genres;
};
const std::array<StyleInfo, style_count>& styles();

synths::RandomPatch generate_patch(PolyStyle style, WyRand& state);

// The oscillator-1 step: with the chance, a model of the main list with drawn timbre and colour;
// otherwise a model of the alternative list alone.
void pick_osc1_model(synths::RandomPatch& patch, synths::PatchDraws& draws, std::initializer_list<float> main_list,
                     std::initializer_list<float> alternative, float chance, float timbre_lo, float timbre_hi,
                     float colour_lo, float colour_hi);

// Seeds a fresh state with one word of the user-interface thread's generator and applies the patch.
void apply_random_patch(widgets::InstrumentParamContext& ctx, PolyStyle style);

}  // namespace plix::poly_randomizer
