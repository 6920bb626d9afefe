#pragma once
// One incoming MIDI message as the interface uses it, and the two decoders that make it: from the
// bytes the MIDI library delivers and from the words of the engine's JACK MIDI-input ring. Note
// messages carry no channel: notes of all sixteen channels are merged.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <variant>

namespace plix::app::update_logic {

namespace midi_msg {
struct NoteOn {
    std::uint8_t note = 0;
    std::uint8_t velocity = 0;  // 1..127
    bool operator==(const NoteOn&) const = default;
};
struct NoteOff {
    std::uint8_t note = 0;
    std::uint8_t velocity = 0;
    bool operator==(const NoteOff&) const = default;
};
struct ControlChange {
    std::uint8_t channel = 0;  // 0..15
    std::uint8_t controller = 0;
    std::uint8_t value = 0;
    bool operator==(const ControlChange&) const = default;
};
// Anything else. Only the first three bytes are kept: nothing reads more, and a long system
// exclusive message must not make the channel from the MIDI thread hold unbounded memory.
struct Other {
    std::array<std::uint8_t, 3> bytes{};
    std::uint8_t size = 0;
    bool operator==(const Other&) const = default;
};
}  // namespace midi_msg

using MidiInputMessage = std::variant<midi_msg::NoteOn, midi_msg::NoteOff, midi_msg::ControlChange, midi_msg::Other>;

// A message of the MIDI library; none for fewer than two bytes (clock ticks, active sensing).
std::optional<MidiInputMessage> decode_midi_bytes(std::span<const std::uint8_t> bytes);
// A word of the engine's ring: status in bits 0-7, data bytes in 8-15 and 16-23, the count of
// valid bytes in 24-31. None for a count below 2.
std::optional<MidiInputMessage> decode_engine_word(std::uint32_t word);

}  // namespace plix::app::update_logic
