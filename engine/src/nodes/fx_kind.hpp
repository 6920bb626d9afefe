#pragma once
// What kind of insert effect a slot holds: a number, and for plug-in and script kinds the file
// path or plug-in identifier the effect was made from.

#include "model/effect_names.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace plix::builtin_fx {

struct FxKind {
    // Not a second enumeration: the one of the project model, under the name the freeze
    // renderer still spells it by.
    using Tag = model::FxKind;

    model::FxKind tag = model::FxKind::Eq;
    std::string path;  // only for Clap, Vst3, Lv2 and Script

    FxKind() = default;
    FxKind(model::FxKind t, std::string p = {}) : tag(t), path(carries_path(t) ? std::move(p) : std::string{}) {}

    static constexpr bool carries_path(model::FxKind t) {
        using K = model::FxKind;
        return t == K::Clap || t == K::Vst3 || t == K::Lv2 || t == K::Script;
    }
    std::uint64_t number() const { return static_cast<std::uint64_t>(tag); }

    bool operator==(const FxKind&) const = default;
};

// The display name of a built-in kind ("EQ", "Noise Gate", ...); for plug-in kinds the file or
// identifier's last path part, since the plug-in's own name is only known once it is loaded.
std::string_view display_name(const FxKind& kind);

}  // namespace plix::builtin_fx
