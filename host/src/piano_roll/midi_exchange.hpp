#pragma once
// The toolbar's MIDI file buttons: a clip's notes replaced by those of a Standard MIDI File, and
// written out as one. Both run inside the click, with the desktop's dialogs; failures go to the
// log and leave the clip as it was.

#include "view_state/note_ops.hpp"

#include <string>
#include <string_view>

namespace plix::app {
class FileDialogs;
}

namespace plix::piano_roll {

// Asks for a file and replaces the clip's notes (one undo step), renaming the clip "Imported Clip
// {slot + 1}" and sending the engine the whole clip. True when the clip changed.
bool import_midi(NoteContext& c, app::FileDialogs& dialogs);
// The same without the dialog: what happens once a path is chosen.
bool import_midi_path(NoteContext& c, const std::string& path);

// Asks for a file and writes the clip's notes to it. True when a file was written.
bool export_midi(const NoteContext& c, app::FileDialogs& dialogs, std::string_view track_name);
bool export_midi_path(const NoteContext& c, const std::string& path);

}  // namespace plix::piano_roll
