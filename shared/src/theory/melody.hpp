#pragma once
// The melody generator: twelve styles, five built by a phrase builder from a style profile and
// seven by pattern generators of their own, all drawing pitches from the key's scale within a
// register. A melody is a pure function of its parameters and the generator it is given, so a
// fixed seed gives the same notes.

#include "base/random.hpp"
#include "theory/scales.hpp"

#include <array>
#include <cstdint>
#include <string_view>
#include <vector>

namespace plix::theory {

inline constexpr std::size_t kMelodyStyleCount = 12;

struct MelodyStyleInfo {
    std::string_view name;
    std::string_view group;
    std::string_view genres;
};
const std::array<MelodyStyleInfo, kMelodyStyleCount>& melody_styles();

inline constexpr std::array<std::string_view, 4> kMelodyRegisters = {"Low", "Mid", "High", "Full"};
inline constexpr std::array<std::string_view, 5> kMelodyDensities = {"Sparse", "Light", "Medium", "Dense", "V.Dense"};

struct MelodyParams {
    std::uint32_t bars = 4;
    double beats_per_bar = 4;  // numerator x 4 / denominator
    std::uint8_t root = 0;     // pitch class
    Scale scale = Scale::Major;
    std::uint8_t density = 2;   // 0..4
    std::uint8_t register_ = 1;  // 0 low 36..60, 1 mid 48..72, 2 high 60..84, 3 full 36..84
};

struct MelodyNote {
    double start = 0;
    double duration = 0;
    std::uint8_t key = 0;
    std::uint8_t velocity = 0;
    bool operator==(const MelodyNote&) const = default;
};

// The lowest and highest key of a register.
std::pair<std::uint8_t, std::uint8_t> register_range(std::uint8_t register_) noexcept;

// The notes of the style over bars x beats_per_bar beats; a style outside 0..11 gives none.
std::vector<MelodyNote> generate_melody(std::size_t style, const MelodyParams& params, WyRand& rng);

}  // namespace plix::theory
