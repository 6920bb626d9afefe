/*
 * Sorts raw bytes into message types by the status byte's high nibble; engine words are unpacked
 * into bytes first, so both sources share the same rules.
 */
#include "app/update_logic/midi_message.hpp"

#include <algorithm>

namespace plix::app::update_logic {

std::optional<MidiInputMessage> decode_midi_bytes(std::span<const std::uint8_t> b) {
    const std::size_t n = b.size();
    if (n < 2) return std::nullopt;
    const std::uint8_t s = b[0];
    const std::uint8_t d1 = b[1];
    const std::uint8_t d2 = n >= 3 ? b[2] : 0;
    switch (s & 0xF0) {
        case 0x80: return midi_msg::NoteOff{d1, d2};
        case 0x90:
            // A note-on with velocity 0 means release: 90 3C 00 becomes NoteOff{60, 0}.
            if (d2 > 0) return midi_msg::NoteOn{d1, d2};
            return midi_msg::NoteOff{d1, 0};
        case 0xB0:
            // A control change without its value byte is kept as Other, not read as value 0.
            if (n >= 3) return midi_msg::ControlChange{static_cast<std::uint8_t>(s & 0x0F), d1, d2};
            break;
        default: break;
    }
    midi_msg::Other o;
    o.size = static_cast<std::uint8_t>(std::min<std::size_t>(n, o.bytes.size()));
    std::copy_n(b.begin(), o.size, o.bytes.begin());
    return o;
}

std::optional<MidiInputMessage> decode_engine_word(std::uint32_t w) {
    // Clamped to the three bytes a word can hold; 0x03643C90 unpacks to 90 3C 64, NoteOn{60, 100}.
    const std::size_t n = std::min<std::size_t>(w >> 24, 3);
    if (n < 2) return std::nullopt;
    const std::array<std::uint8_t, 3> bytes = {static_cast<std::uint8_t>(w), static_cast<std::uint8_t>(w >> 8),
                                               static_cast<std::uint8_t>(w >> 16)};
    return decode_midi_bytes(std::span<const std::uint8_t>(bytes.data(), n));
}

}  // namespace plix::app::update_logic
