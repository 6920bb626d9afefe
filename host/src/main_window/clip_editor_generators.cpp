// The clip editor reaches the arrangement's pattern-to-notes conversion through its context: the
// composition root is the one place that may join the two areas.

#include "app/clip_editor_context.hpp"
#include "app/update_logic/note_generators.hpp"

namespace plix::app {

ClipEditorContext with_note_generators(ClipEditorContext context) {
    context.euclidean_notes = [](const model::EuclideanSequencerData& data, double length) {
        return note_generators::euclidean_to_notes(data, length);
    };
    return context;
}

}  // namespace plix::app
