#include "model/effect_names.hpp"

#include <array>
#include <utility>

namespace plix::model {

namespace {

// Kind names as effect slots store them: the short form and the display form where the two
// differ. The gate and the transient shaper are listed so that a saved slot of either kind
// comes back as itself rather than as an equaliser.
constexpr std::array<std::pair<std::string_view, FxKind>, 22> kNames{{
    {"EQ", FxKind::Eq},
    {"Compressor", FxKind::Compressor},
    {"Delay", FxKind::Delay},
    {"Filter", FxKind::Filter},
    {"Reverb", FxKind::Reverb},
    {"Chorus", FxKind::Chorus},
    {"Limiter", FxKind::Limiter},
    {"Saturator", FxKind::Saturator},
    {"Phaser", FxKind::Phaser},
    {"MultibandDynamics", FxKind::MultibandDynamics},
    {"ModalResonator", FxKind::ModalResonator},
    {"Modal Resonator", FxKind::ModalResonator},
    {"GranularClouds", FxKind::GranularClouds},
    {"Granular Clouds", FxKind::GranularClouds},
    {"Gate", FxKind::Gate},
    {"Noise Gate", FxKind::Gate},
    {"TransientShaper", FxKind::TransientShaper},
    {"Transient Shaper", FxKind::TransientShaper},
    {"ConvolutionReverb", FxKind::ConvolutionReverb},
    {"Convolution Reverb", FxKind::ConvolutionReverb},
    {"SequencedFx", FxKind::SequencedFx},
    {"Sequenced FX", FxKind::SequencedFx},
}};

}  // namespace

FxKind fx_kind_from_name(std::string_view name) {
    for (const auto& [text, kind] : kNames) {
        if (text == name) return kind;
    }
    return FxKind::Eq;
}

}  // namespace plix::model
