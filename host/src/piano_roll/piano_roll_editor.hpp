#pragma once
// The piano roll: the toolbar and scale bar rows, the ruler with the paste marker, the keyboard
// and the note grid with the clip-end marker and the playhead, zoom and scroll, and the editor's
// keys. The notes themselves are the note canvas's.

#include "base/uuid.hpp"
#include "piano_roll/note_canvas.hpp"
#include "frame_io/frame_input.hpp"

#include <cstdint>
#include <optional>
#include <string_view>
#include <vector>

namespace plix::app {
class FileDialogs;
class FilePicks;
}

namespace plix::piano_roll {

struct EditorInputs {
    model::Clip& clip;
    view_state::ClipEditorState& state;
    commands::CommandSender& tx;
    view_state::SlotRef ref;
    view_state::NoteHistory& history;
    float tempo = 120;
    float sample_rate = 44100;
    std::string_view track_name;
    const std::vector<std::uint16_t>* playable_keys = nullptr;
    std::optional<std::uint64_t> playback_position;  // present while the clip plays
    double transport_beat = 0;                       // the engine's transport position in beats
    std::uint8_t ts_numerator = 4, ts_denominator = 4;
    app::FileDialogs* dialogs = nullptr;
    app::FilePicks* file_picks = nullptr;
    // The track's identity, by which the bars above the roll keep their settings per clip.
    Uuid track_id{};
};

void piano_roll_editor(EditorInputs& in);

// The keys the editor takes from this frame's key presses: the shortcuts that the canvas carries
// out, and the tool, delete, transpose and nudge keys it applies itself. Each press it takes is
// marked handled in the frame's input record.
CanvasRequests editor_keys(view_state::NoteContext& c);
// Whether the editor takes this key press while it is shown: the frame steps that run before the
// panels (the global shortcut table) ask this; the views drawn after it read the handled marks
// (`FrameInput::key_handled`).
bool editor_takes_key(const frame_io::KeyPress& k);

}  // namespace plix::piano_roll
