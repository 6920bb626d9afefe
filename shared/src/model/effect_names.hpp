#pragma once
// Stored effect names to the built-in effect kinds the engine's effect factory creates.

#include <cstdint>
#include <string_view>

namespace plix::model {

// The built-in effect kinds by number, as the effect factory numbers them. 15 to 18 are kinds
// without a stored name.
enum class FxKind : std::uint8_t {
    Eq = 0,
    Compressor = 1,
    Delay = 2,
    Filter = 3,
    Reverb = 4,
    Chorus = 5,
    Limiter = 6,
    Saturator = 7,
    Phaser = 8,
    MultibandDynamics = 9,
    ModalResonator = 10,
    GranularClouds = 11,
    Gate = 12,
    TransientShaper = 13,
    ConvolutionReverb = 14,
    SequencedFx = 19,
};

// The effect kind for a stored effect-slot name (exact, case-sensitive). Unknown names, the
// empty one included, give the equaliser.
FxKind fx_kind_from_name(std::string_view name);

}  // namespace plix::model
