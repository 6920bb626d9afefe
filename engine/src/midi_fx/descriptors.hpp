#pragma once
// The static parameter descriptions of each MIDI-effect kind: what the editor shows and what the
// modulation routing may target.

#include "model/midi_fx_slots.hpp"

#include <span>
#include <string_view>

namespace plix::midi_fx {

struct MidiFxParamDesc {
    std::string_view name;
    std::size_t index;
    float min;
    float max;
    float default_value;
    bool modulatable;
};

// The descriptors of a kind in index order; none for the script kind, whose parameters come from
// its script.
std::span<const MidiFxParamDesc> param_descriptors(model::MidiFxKind kind);

}  // namespace plix::midi_fx
