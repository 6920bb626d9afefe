#pragma once
// Stored effect names to the built-in effect kinds the engine's effect factory creates: the one
// table of names that the factory, the offline renderers and the device panels all read, so
// that a slot the engine plays never shows as unknown in the panel.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <string_view>

namespace plix::model {

// The insert effect kinds by number, as the effect factory and the engine's effect states number
// them. The plug-in and script kinds (15 to 18) have no stored name: a slot names its file or
// plug-in identifier instead.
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
    Clap = 15,
    Vst3 = 16,
    Lv2 = 17,
    Script = 18,
    SequencedFx = 19,
};
inline constexpr std::size_t kFxKindCount = 20;

// One spelling of a kind. `factory_name`: the engine's factory builds an effect from this
// name alone (the short forms and a few display forms); the others are known to the stored
// slots, the parameter tables and the panels only.
struct FxKindName {
    std::string_view name;
    FxKind kind;
    bool factory_name;
};

// Every spelling of every named kind (exact, case-sensitive).
std::span<const FxKindName> fx_kind_names();

// The kind of any spelling in the table; none for a name it does not hold.
std::optional<FxKind> fx_kind_named(std::string_view name);

// The effect kind for a stored effect-slot name (exact, case-sensitive). Unknown names, the
// empty one included, give the equaliser.
FxKind fx_kind_from_name(std::string_view name);

}  // namespace plix::model
