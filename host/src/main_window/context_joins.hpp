#pragma once
// The timeline's and the clip editor's contexts joined with what another area provides: the
// session's reads of sample files on jobs and the arrangement's pattern-to-notes conversion. The
// composition root is the one place that may join two areas.

#include "app/arrangement_context.hpp"
#include "app/clip_editor_context.hpp"

namespace plix::main_window {

// The context with dropped files read on the program's jobs.
app::ArrangementContext with_pool_reads(app::ArrangementContext context, app::PlixApp& app);
// The context with the pattern-to-notes conversion of the arrangement's generators.
app::ClipEditorContext with_note_generators(app::ClipEditorContext context);
// The context with drum pad and lane files read into the engine's pool on the program's jobs.
app::ClipEditorContext with_pool_reads(app::ClipEditorContext context, app::PlixApp& app);

}  // namespace plix::main_window
