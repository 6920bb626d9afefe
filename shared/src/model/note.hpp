#pragma once
// One MIDI note of a clip, with its per-note play variation and expression values.

#include "json/fwd.hpp"
#include <array>
#include <cmath>
#include <cstdint>
#include <string_view>
#include <vector>

namespace plix::model {

// A note is named by its key and start, so the window and the engine must agree on when two
// starts are one: closer than this many beats. The margin keeps a start exactly the tolerance
// away a different note on both sides, whatever rounding each side's arithmetic did.
inline constexpr double note_match_tolerance = 0.001;
inline bool same_note_start(double a, double b) noexcept {
    return std::fabs(a - b) < note_match_tolerance - 1e-9;
}

// Play condition of a note: the variant index and, for Iteration only, its two numbers.
struct NoteCondition {
    enum class Kind : std::uint8_t { Always, Iteration, PreviousNotePlayed, PreviousNoteSilenced };
    Kind kind = Kind::Always;
    std::uint8_t expected = 0;
    std::uint8_t cycle = 0;

    static NoteCondition make_default() { return {}; }
    static NoteCondition iteration(std::uint8_t expected, std::uint8_t cycle) {
        return {Kind::Iteration, expected, cycle};
    }

    // Whether the note plays on loop pass `pass` of its clip (0 for the first pass), given whether
    // the previous note played. An Iteration with cycle 0 selects no pass pattern: it always plays.
    bool plays(std::uint64_t pass, bool previous_played) const noexcept {
        switch (kind) {
            case Kind::Always: return true;
            case Kind::Iteration: return cycle == 0 || pass % cycle + 1 == expected;
            case Kind::PreviousNotePlayed: return previous_played;
            case Kind::PreviousNoteSilenced: return !previous_played;
        }
        return true;
    }
    bool operator==(const NoteCondition&) const = default;
};
inline constexpr std::array<std::string_view, 4> kNoteConditionNames = {
    "Always", "Iteration", "PreviousNotePlayed", "PreviousNoteSilenced"};

struct Note {
    double start = 0.0;
    double duration = 0.0;
    std::uint8_t key = 0;
    std::uint8_t velocity = 0;
    double probability = 1.0;
    std::int8_t velocity_deviation = 0;
    NoteCondition condition;
    float pan = 0.0f;
    std::int8_t pitch_offset = 0;
    std::uint8_t release_velocity = 64;
    double timing_offset = 0.0;
    float pressure = 0.0f;
    float volume = 1.0f;
    // The piano roll's selection: travels with the note through edits and undo, never written to
    // a file and ignored by playback.
    bool selected = false;

    static Note make_default() { return {}; }
    bool operator==(const Note&) const = default;
};

}  // namespace plix::model

// File form (descriptions for the JSON record framework; defined in note.cpp).
namespace plix::model {
const json::Record<Note>& json_record(json::Tag<Note>);
// Writes the member `key` (`notes` of a session clip, `midi_notes` of an arrangement clip).
void write_notes(json::Writer& w, std::string_view key, const std::vector<Note>& notes);
}  // namespace plix::model

namespace plix::json {
// "Always", "PreviousNotePlayed", "PreviousNoteSilenced" or {"Iteration": {"expected": e, "cycle": c}}.
template <>
struct Codec<model::NoteCondition, void> {
    static bool read(Reader& r, model::NoteCondition& out);
    static void write(Writer& w, const model::NoteCondition& v);
};
}  // namespace plix::json
