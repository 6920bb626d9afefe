#pragma once
// What is being dragged between the browser, the views and the track headers, kept in the memory
// every window shares, and the label that follows the pointer while it is in flight.

#include "model/note.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace plix::app {

namespace drag {
struct AudioFile {
    std::string path;
    std::string name;
};
struct Instrument {
    std::string path;  // a plug-in path or a "builtin://" address
    std::string name;
    bool builtin = false;
};
struct Effect {
    std::string path;
    std::string name;
};
struct Chords {
    double length_beats = 0;
    std::vector<model::Note> notes;
    std::string name;
};
}  // namespace drag

// The kind is the alternative's position: 0 audio file, 1 instrument, 2 effect, 3 chords.
using DragPayload = std::variant<drag::AudioFile, drag::Instrument, drag::Effect, drag::Chords>;

// A copy of the payload in flight; none while nothing is dragged.
std::optional<DragPayload> get_drag_payload();
void set_drag_payload(DragPayload payload);
// The payload in flight, taken: the slot is empty afterwards, so that exactly one target
// receives it.
std::optional<DragPayload> take_drag_payload();
// Ends the drag for every drop target.
void clear_drag_payload();

const std::string& payload_name(const DragPayload& payload);
// The icon-font glyph of the payload's kind.
const char* drag_icon(const DragPayload& payload);
// One row: the icon in 12-point green, a space, the name in 11-point text.
void drag_preview_contents(std::string_view icon, std::string_view name);

// While a payload is in flight and the pointer is over the window: the label beside the pointer,
// above every window.
void draw_drag_label();

}  // namespace plix::app
