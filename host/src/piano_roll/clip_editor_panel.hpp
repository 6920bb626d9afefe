#pragma once
// The clip editor of the bottom panel: its heading, its mode tabs and the editor of the mode.

#include "model/clip.hpp"

#include <cstdint>
#include <optional>

namespace plix::app {
struct ClipEditorContext;
}

namespace plix::piano_roll::clip_editor {

void clip_editor_panel(const app::ClipEditorContext& app);

// The row of the four mode tabs, the clip's own lit; the mode of a tab clicked in this frame.
std::optional<model::SequencerMode> mode_tabs(const model::Clip& clip);

// The editors of the other modes, reached from the tabs; they draw nothing yet.
void step_sequencer_view(const app::ClipEditorContext& app, model::Clip& clip);
void euclidean_view(const app::ClipEditorContext& app, model::Clip& clip);
void drum_machine_view(const app::ClipEditorContext& app, model::Clip& clip);

}  // namespace plix::piano_roll::clip_editor
