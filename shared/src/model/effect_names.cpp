#include "model/effect_names.hpp"
#include "model/effect_name_checks.hpp"
#include "model/fx_slots.hpp"

#include <array>

namespace plix::model {

namespace {

// The short form and the display form where the two differ. The gate and the transient shaper
// are listed so that a saved slot of either kind comes back as itself rather than as an
// equaliser.
constexpr std::array<FxKindName, 23> kNames{{
    {"Eq", FxKind::Eq, true},
    {"EQ", FxKind::Eq, false},
    {"Compressor", FxKind::Compressor, true},
    {"Delay", FxKind::Delay, true},
    {"Filter", FxKind::Filter, true},
    {"Reverb", FxKind::Reverb, true},
    {"Chorus", FxKind::Chorus, true},
    {"Limiter", FxKind::Limiter, true},
    {"Saturator", FxKind::Saturator, true},
    {"Phaser", FxKind::Phaser, true},
    {"MultibandDynamics", FxKind::MultibandDynamics, true},
    {"ModalResonator", FxKind::ModalResonator, true},
    {"Modal Resonator", FxKind::ModalResonator, false},
    {"GranularClouds", FxKind::GranularClouds, true},
    {"Granular Clouds", FxKind::GranularClouds, false},
    {"Gate", FxKind::Gate, true},
    {"Noise Gate", FxKind::Gate, true},
    {"TransientShaper", FxKind::TransientShaper, true},
    {"Transient Shaper", FxKind::TransientShaper, true},
    {"ConvolutionReverb", FxKind::ConvolutionReverb, false},
    {"Convolution Reverb", FxKind::ConvolutionReverb, false},
    {"SequencedFx", FxKind::SequencedFx, true},
    {"Sequenced FX", FxKind::SequencedFx, true},
}};

}  // namespace

std::span<const FxKindName> fx_kind_names() { return kNames; }

std::optional<FxKind> fx_kind_named(std::string_view name) {
    for (const auto& n : kNames)
        if (n.name == name) return n.kind;
    return std::nullopt;
}

bool is_convolution_reverb(std::string_view name) { return fx_kind_named(name) == FxKind::ConvolutionReverb; }

bool wants_impulse_file(const FxSlotData& slot) {
    return is_convolution_reverb(slot.fx_type) && slot.ir_path && !slot.ir_path->empty() &&
           slot.ir_path->rfind("elevenlabs:", 0) != 0;
}

FxKind fx_kind_from_name(std::string_view name) { return fx_kind_named(name).value_or(FxKind::Eq); }

}  // namespace plix::model
