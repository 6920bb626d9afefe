#pragma once
// Writing a clip's notes as a Standard MIDI File: format 0, one track, 960 ticks per quarter
// note, channel 1, note-ons and note-offs only. At one tick the note-offs come before the
// note-ons, so that two adjacent notes of one key read back as two notes; otherwise events keep
// the clip's order.

#include "base/result.hpp"
#include "model/note.hpp"

#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

namespace plix::midi_file {

inline constexpr std::uint16_t export_ticks_per_quarter = 960;
inline constexpr const char* save_error_text = "Failed to save MIDI file";

// The whole file. Fails for a note whose start or duration is not finite. Velocities are written
// within 1..127 (0 would be a note-off); keys by their low seven bits. Times go to the nearest
// tick, those before 0 to 0 and those past 2^32 - 1 ticks to that tick (a note's start to the
// tick before it); a note whose end falls on its start tick, or before it, is one tick long. A
// gap longer than a delta time can hold is bridged by empty text events.
Result<std::vector<std::uint8_t>> write_smf(std::span<const model::Note> notes);

// Writes the file beside `path` and renames it into place, so a failed export leaves nothing
// behind. The error is "Failed to save MIDI file"; the reason goes to `cause` when given.
Status export_midi_file(const std::filesystem::path& path, std::span<const model::Note> notes, std::string* cause = nullptr);

}  // namespace plix::midi_file
