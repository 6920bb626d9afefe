#pragma once
// The Bass Synth's random patch generator: twelve styles of fixed values, ranges, weighted picks,
// gates and a few couplings, drawn in a fixed order from one wyrand state.

#include "synth_panels/random_patch.hpp"

#include <array>
#include <cstdint>
#include <initializer_list>
#include <string_view>

namespace plix::bass_randomizer {

enum class BassStyle : std::uint8_t {
    SubBass, ReeseBass, Acid303, WobbleBass, FunkBass, DxFmBass,
    Trap808, LofiJazz, HouseBass, Neurofunk, PsyBass, DarkBass,
};
inline constexpr std::size_t style_count = 12;

struct StyleInfo {
    std::string_view name;
    std::string_view genres;
};
const std::array<StyleInfo, style_count>& styles();

synths::RandomPatch generate_patch(BassStyle style, WyRand& state);

// The Osc1 model step: with probability p a model of the alternative list with drawn timbre and
// colour and the Blend mix mode; otherwise a model of the main list alone.
void pick_osc1_model(synths::RandomPatch& patch, synths::PatchDraws& draws, std::initializer_list<float> alternative,
                     std::initializer_list<float> main_list, float p, float timbre_lo, float timbre_hi,
                     float colour_lo, float colour_hi);

// The neutral LFO settings.
void reset_lfos(synths::RandomPatch& patch);

// One click: a fresh state seeded by a word of the user-interface thread's generator. With
// `any_style` the style is drawn from that state first and returned; the patch follows from it.
BassStyle apply_random_patch(widgets::InstrumentParamContext& ctx, BassStyle style, bool any_style);

}  // namespace plix::bass_randomizer
