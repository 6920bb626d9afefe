#pragma once
// Standard MIDI Files: a bounds-checked reader of the container (header, track chunks, running
// status, the RIFF RMID wrapper) and the conversion of its note messages into clip notes counted
// in beats from the start of the file.

#include "base/result.hpp"
#include "model/note.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <vector>

namespace plix::midi_file {

// Files above this size are refused before they are read.
inline constexpr std::size_t max_file_bytes = 16u * 1024u * 1024u;

struct SmfEvent {
    enum class Kind : std::uint8_t { Channel, Meta, SysEx };
    std::uint32_t delta = 0;  // ticks since the previous event of the track
    Kind kind = Kind::Channel;
    std::uint8_t status = 0;  // channel messages: the status byte (kind in the high nibble)
    std::uint8_t data1 = 0;
    std::uint8_t data2 = 0;
    std::uint8_t meta_type = 0;
};

struct SmfFile {
    std::uint16_t format = 0;
    // Ticks per quarter note; 0 with `smpte` set for time-code timing.
    std::uint16_t ticks_per_quarter = 0;
    bool smpte = false;
    std::vector<std::vector<SmfEvent>> tracks;
};

// Decodes the container. Every length is checked against the bytes left; a division of 0 ticks
// per quarter note is refused, as every time in such a file would be undefined.
Result<SmfFile> read_smf(std::span<const std::uint8_t> bytes);

inline constexpr const char* parse_error_text = "Failed to parse MIDI data";
inline constexpr const char* timing_error_text = "Unsupported MIDI timing format (only metrical PPQ is supported)";

// The notes of every track, merged in time order, in the order their note-offs occur, with the
// velocity of their note-on and the release velocity of their note-off (64 when a note-on of
// velocity 0 ended them). On a reader failure the error is "Failed to parse MIDI data" and the reader's own
// message goes to `cause` when given.
Result<std::vector<model::Note>> parse_midi_file(std::span<const std::uint8_t> bytes, std::string* cause = nullptr);

}  // namespace plix::midi_file
