// The frame steps the session view provides: drops on the window and on plug-in editors, and
// the sample files read on jobs landing where their loads asked.

#include "app/plix_app.hpp"
#include "app/session_context.hpp"
#include "app/update_logic/frame_state.hpp"
#include "session/sample_loading.hpp"
#include "session/session_drops.hpp"
#include "synth_panels/scratch_deck_sample.hpp"

namespace plix::app::update_logic {

void FrameSteps::dropped_files(app::PlixApp& app, const std::vector<std::string>& paths) {
    auto ctx = app::session_context(app);
    session::files_dropped_on_window(ctx, paths);
}

void FrameSteps::plugin_midi_drops(app::PlixApp& app) {
    auto ctx = app::session_context(app);
    session::plugin_midi_drops(ctx);
}

bool FrameSteps::sample_loads(app::PlixApp& app) {
    auto session = app::session_context(app);
    session::sample_loading::finish_sample_loads(session);
    synth_panels::scratch_deck::finish_sample_loads(app.engine_link.command_tx, [&](const Uuid& id) -> std::optional<std::uint64_t> {
        return project::track_index(app.document.state.tracks, id);
    });
    // The files the decks took, these loads' and the panels' since the last frame, before the
    // scratch deck step saves them in the tracks.
    synth_panels::scratch_deck::hand_over_sample_paths(app.windows.frame_logic.shared.deck_sample_paths);
    return session::sample_loading::loads_pending(session) || synth_panels::scratch_deck::sample_loads_pending();
}

}  // namespace plix::app::update_logic
