#include "model/effect_names.hpp"

#include <gtest/gtest.h>

#include <string>

namespace plix::model {
namespace {

TEST(EffectNames, NamesMapToKinds) {
    struct Case {
        const char* name;
        int kind;
    };
    const Case cases[] = {
        {"EQ", 0}, {"Compressor", 1}, {"Delay", 2}, {"Filter", 3}, {"Reverb", 4}, {"Chorus", 5},
        {"Limiter", 6}, {"Saturator", 7}, {"Phaser", 8}, {"MultibandDynamics", 9},
        {"ModalResonator", 10}, {"Modal Resonator", 10}, {"GranularClouds", 11},
        {"Granular Clouds", 11}, {"ConvolutionReverb", 14}, {"Convolution Reverb", 14},
        {"SequencedFx", 19}, {"Sequenced FX", 19},
        // A saved gate or transient shaper must come back as itself, not as an equaliser.
        {"Gate", 12}, {"Noise Gate", 12}, {"TransientShaper", 13}, {"Transient Shaper", 13},
        // Exact and case-sensitive; everything else is the equaliser.
        {"Sequenced Fx", 0}, {"SequencedFX", 0}, {"eq", 0}, {"", 0}, {"Reverb ", 0},
        {"noise gate", 0},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(static_cast<int>(fx_kind_from_name(c.name)), c.kind) << c.name;
    }
}

TEST(EffectNames, NameMustBeWholeText) {
    std::string with_nul("EQ\0x", 4);
    EXPECT_EQ(fx_kind_from_name(with_nul), FxKind::Eq);
    std::string gate_nul("Gate\0", 5);
    EXPECT_EQ(fx_kind_from_name(gate_nul), FxKind::Eq);
}

}  // namespace
}  // namespace plix::model
