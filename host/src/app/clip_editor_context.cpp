/*
 * Builds the clip editor's access to the project, view and transport as references, so that it
 * reads current values, with callbacks for note recording and undo steps.
 */
#include "app/clip_editor_context.hpp"

#include "app/plix_app.hpp"

namespace plix::app {

ClipEditorContext clip_editor_context(PlixApp& app) {
    auto& state = app.document.state;
    // Positional, in member order; the nulls leave the sample loader, loading query and Euclidean
    // bake unset.
    return {panel_handles(app),
            {state.tracks, state.selected_track},
            state.selected_clip,
            state.bpm,
            state.time_signature,
            app.view.clip_editor,
            app.view.panels.editor_mode,
            app.transport.transport_samples,
            app.transport.note_recording,
            app.files.file_dialogs,
            app.files.file_picks,
            [&app](bool on) { set_note_recording(app, on); },
            [&app] { return app::undo_steps::EditorNoteSteps(app.document.history, [&app] { return edit_target(app); }); },
            nullptr,
            nullptr,
            nullptr};
}

}  // namespace plix::app
