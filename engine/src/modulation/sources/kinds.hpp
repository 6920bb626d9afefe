#pragma once
// Per-kind construction, parameter setting and read-back, overloaded on the state record; the
// source union dispatches to these.

#include "nodes/modulator_source.hpp"

#include <cstdint>

namespace plix::modulation::kinds {

using namespace plix::nodes;

#define PLIX_MODULATION_KIND(State)                 \
    void init(State& s);                            \
    void set(State& s, std::uint32_t i, float v);   \
    float get(const State& s, std::uint32_t i);

PLIX_MODULATION_KIND(LfoState)
PLIX_MODULATION_KIND(MacroState)
PLIX_MODULATION_KIND(AdsrState)
PLIX_MODULATION_KIND(RandomState)
PLIX_MODULATION_KIND(StepSeqState)
PLIX_MODULATION_KIND(MarblesState)
PLIX_MODULATION_KIND(MarkovState)
PLIX_MODULATION_KIND(CellularState)
PLIX_MODULATION_KIND(GranularState)
PLIX_MODULATION_KIND(TidalState)
PLIX_MODULATION_KIND(LorenzState)
PLIX_MODULATION_KIND(OrbitalState)
PLIX_MODULATION_KIND(ChladniState)
PLIX_MODULATION_KIND(SidechainState)

#undef PLIX_MODULATION_KIND

// The macro and random kinds have no one-frame step of their own: their blocks are rendered inline.
void render(MacroState& s, float* out, std::size_t n, float sample_rate);
void render(RandomState& s, float* out, std::size_t n, float sample_rate, double tempo_bpm);

}  // namespace plix::modulation::kinds
