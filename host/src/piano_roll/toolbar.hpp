#pragma once
// The piano roll's toolbar row: tool, chop settings, snap, follow, audition, MIDI record, the CC
// lanes toggle, chord drawing and the chord read-out, and the buttons of the key and file tools.

#include "view_state/note_ops.hpp"

#include <cstdint>
#include <string>
#include <string_view>

namespace plix::app {
class FileDialogs;
class FilePicks;
}

namespace plix::piano_roll {

struct ToolbarInputs {
    view_state::NoteContext& notes;
    std::string_view track_name;
    std::uint8_t ts_numerator = 4, ts_denominator = 4;
    bool playing = false;
    app::FileDialogs* dialogs = nullptr;  // the MIDI file buttons do nothing without them
    app::FilePicks* file_picks = nullptr;  // nor without the window's chooser
};

void toolbar(const ToolbarInputs& in);

// The chord display: "{icon} C major (I)" for the selected notes' chord, the same with " ?" after
// it for the largest stack of notes sounding together when nothing is selected, "{icon} Chord: —"
// when the notes form no chord; its colour and its hover text.
struct ChordDisplay {
    std::string text;
    std::uint32_t colour = 0;
    std::string hover;
};
ChordDisplay chord_display(const std::vector<model::Note>& notes, view_state::ClipEditorState& s);
std::string chord_readout(const std::vector<model::Note>& notes, view_state::ClipEditorState& s);

// The chop entry of the canvas menu: the button and the divisions field.
void chop_menu_entry(bool enabled, view_state::NoteContext& c, bool& close_menu);

// Whether a key counts as minor for the chord tools.
bool minor_key(std::uint8_t scale);

}  // namespace plix::piano_roll
