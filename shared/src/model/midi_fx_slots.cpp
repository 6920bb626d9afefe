#include "model/midi_fx_slots.hpp"

#include <array>

namespace plix::model {

namespace {

constexpr std::array<std::string_view, kMidiFxKindCount> kNames{
    "Arpeggiator", "Chord",    "Velocity",  "ScaleQuantize", "NoteLength", "Random", "NoteDelay",
    "Marbles",     "Markov",   "LSystem",   "Cellular",      "ThueMorse",  "Recaman", "Sequence",
    "Shepard",     "Walks",    "Ornaments", "Tuplets",       "Script",
};

}  // namespace

std::optional<MidiFxKind> MidiFxType::from_variant_name(std::string_view name) {
    for (std::size_t i = 0; i < kNames.size(); ++i) {
        if (kNames[i] == name) return static_cast<MidiFxKind>(i);
    }
    return std::nullopt;
}

std::string_view MidiFxType::variant_name(MidiFxKind kind) {
    auto i = static_cast<std::size_t>(kind);
    return i < kNames.size() ? kNames[i] : std::string_view{};
}

}  // namespace plix::model
