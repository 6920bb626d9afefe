#pragma once
// The drum synthesizer's numbered parameters: id = channel x 1000 + field number, 9999 the morph.
// One row per writable field number says where the value goes, how it is converted and, for the
// published ones, the name and range the editor shows.

#include <cstddef>
#include <cstdint>
#include <span>

#include "synths/zirka/patch.hpp"

namespace plix::synths::zirka {

inline constexpr std::uint32_t kMorphParam = 9999;
inline constexpr std::uint32_t kMuteField = 398;
inline constexpr std::uint32_t kSoloField = 399;
inline constexpr std::size_t kDescriptorsPerChannel = 146;
inline constexpr std::size_t kValueListPerChannel = 138;

// F unchanged, U clamped to 0..1, E an enumeration of `count` variants, T a three-way choice,
// B a flag, C the cluster count, S an oscillator shape, M a modulation target.
enum class ParamKind : std::uint8_t { F, U, E, T, B, C, S, M };
enum class FieldType : std::uint8_t { F32, U8, Bool };

struct ParamRow {
    std::uint16_t k;
    const char* name;  // null: writable but not published
    double min, max;
    ParamKind kind;
    std::uint8_t count;
    FieldType type;
    std::size_t offset;  // within DrumPatch
};

// The row of field number k (0 to 999), or null when k writes nothing.
const ParamRow* param_row(std::uint32_t k) noexcept;
// Field numbers in the order of the parameter table and of the value list of one channel.
std::span<const std::uint16_t> descriptor_order() noexcept;
std::span<const std::uint16_t> value_list_order() noexcept;

// Converts the value by the row's kind and stores it in the patch.
void write_field(DrumPatch& patch, const ParamRow& row, float value) noexcept;
// The field as a number: enumerations as their index, flags as 1 or 0.
double read_field(const DrumPatch& patch, const ParamRow& row) noexcept;

}  // namespace plix::synths::zirka
