#pragma once
// What kind of insert effect a slot holds: a number, and for plug-in and script kinds the file
// path or plug-in identifier the effect was made from.

#include "model/effect_names.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace plix::builtin_fx {

struct FxKind {
    enum class Tag : std::uint64_t {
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
    static constexpr std::uint64_t kTagCount = 20;

    Tag tag = Tag::Eq;
    std::string path;  // only for Clap, Vst3, Lv2 and Script

    FxKind() = default;
    FxKind(Tag t, std::string p = {}) : tag(t), path(carries_path(t) ? std::move(p) : std::string{}) {}
    // The stored kinds of the project model number their kinds the same way.
    static FxKind from_model(model::FxKind kind) { return FxKind{static_cast<Tag>(kind)}; }

    static constexpr bool carries_path(Tag t) { return t == Tag::Clap || t == Tag::Vst3 || t == Tag::Lv2 || t == Tag::Script; }
    std::uint64_t number() const { return static_cast<std::uint64_t>(tag); }

    bool operator==(const FxKind&) const = default;
};

// The display name of a built-in kind ("EQ", "Noise Gate", ...); for plug-in kinds the file or
// identifier's last path part, since the plug-in's own name is only known once it is loaded.
std::string_view display_name(const FxKind& kind);

}  // namespace plix::builtin_fx
