#pragma once
// The toolbar's MIDI file buttons: a clip's notes replaced by those of a Standard MIDI File, and
// written out as one. The click opens the window's chooser, which leaves the window drawing; the
// file is read or written in the frame its answer arrives. Failures go to the log and leave the
// clip as it was.

#include "view_state/note_ops.hpp"

#include <string>
#include <string_view>

namespace plix::app {
class FileDialogs;
class FilePicks;
}

namespace plix::piano_roll {

// Opens the chooser for a file to import into, or to export, the clip of `c`; its answer is
// taken by `take_midi_answers` for the same clip.
void ask_import_midi(const view_state::NoteContext& c, app::FilePicks& picks, app::FileDialogs* dialogs);
void ask_export_midi(const view_state::NoteContext& c, app::FilePicks& picks, app::FileDialogs* dialogs, std::string_view track_name);
// Called each frame the clip's toolbar is drawn: a chosen import or export path for this clip is
// acted on at once. True when the clip changed.
bool take_midi_answers(view_state::NoteContext& c, app::FilePicks& picks);

// What happens once a path is chosen: the clip's notes replaced (one undo step), the clip renamed
// "Imported Clip {slot + 1}" and the engine sent the whole clip. True when the clip changed.
bool import_midi_path(view_state::NoteContext& c, const std::string& path);
// The clip's notes written to the file. True when a file was written.
bool export_midi_path(const view_state::NoteContext& c, const std::string& path);

}  // namespace plix::piano_roll
