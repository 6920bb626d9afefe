#pragma once
// The modulator kinds a user can create, in menu order, with their icons: shared by the "Add
// Modulation" submenu and the modulator drawers' add menus.

#include <array>
#include <cstdint>
#include <string_view>

namespace plix::devices {

struct ModulatorKind {
    char32_t glyph;
    std::string_view name;
    std::uint8_t kind;  // the source kind code
};

inline constexpr std::array<ModulatorKind, 14> MODULATOR_KINDS = {{
    {0xEA9A, "LFO", 0},
    {0xE432, "Macro", 1},
    {0xE000, "ADSR", 2},
    {0xE422, "Random", 3},
    {0xE1EE, "Random Steps", 5},  // named by what it does, not after the hardware module it echoes
    {0xE2F6, "Step Seq", 4},
    {0xE408, "Markov", 6},
    {0xEC8C, "Cellular", 7},
    {0xEC68, "Granular", 8},
    {0xE6DE, "Tidal Drift", 9},
    {0xE9FA, "Lorenz Chaos", 10},
    {0xE652, "Orbital Physics", 11},
    {0xE4D8, "Chladni Field", 12},
    {0xE628, "Sidechain Analyzer", 13},
}};

inline constexpr std::uint8_t script_modulator_kind = 14;
inline constexpr char32_t script_modulator_glyph = 0xE6A2;  // sparkle

// The icon shown before a modulator of this kind.
constexpr char32_t modulator_glyph(std::uint8_t kind) {
    for (const auto& k : MODULATOR_KINDS)
        if (k.kind == kind) return k.glyph;
    return script_modulator_glyph;
}

}  // namespace plix::devices
