#pragma once
// MIDI-effect kinds and the MIDI-effect slots of a track's chain.

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plix::model {

enum class MidiFxKind : std::uint8_t {
    Arpeggiator, Chord, Velocity, ScaleQuantize, NoteLength, Random, NoteDelay, Marbles, Markov,
    LSystem, Cellular, ThueMorse, Recaman, Sequence, Shepard, Walks, Ornaments, Tuplets, Script,
};

inline constexpr std::size_t kMidiFxKindCount = 19;

// The kind of a MIDI effect; a script effect also carries its script file.
struct MidiFxType {
    MidiFxKind kind = MidiFxKind::Arpeggiator;
    std::string script_path;  // only meaningful for Script

    static MidiFxType of(MidiFxKind kind) { return MidiFxType{kind, {}}; }
    static MidiFxType script(std::string path) { return MidiFxType{MidiFxKind::Script, std::move(path)}; }

    // The variant for one of the 19 variant names (exact, case-sensitive); none for any other.
    static std::optional<MidiFxKind> from_variant_name(std::string_view name);
    static std::string_view variant_name(MidiFxKind kind);

    bool operator==(const MidiFxType&) const = default;
};

struct MidiFxSlotData {
    MidiFxType fx_type;
    bool bypassed = false;
    std::vector<float> parameters;

    bool operator==(const MidiFxSlotData&) const = default;
};

}  // namespace plix::model
