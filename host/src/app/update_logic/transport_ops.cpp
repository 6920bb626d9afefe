// Play/stop, the editor choice of the selected clip and the launch of clips and scenes, shared by
// the keyboard shortcuts and the learned controllers.

#include "app/plix_app.hpp"
#include "app/update_logic/frame_logic.hpp"
#include "commands/areas/clip_launch.hpp"
#include "commands/areas/clip_pattern.hpp"
#include "commands/areas/transport.hpp"

namespace plix::app {

void toggle_play(PlixApp& app) {
    const bool was_playing = app.transport.playing;
    app.transport.playing = !app.transport.playing;
    if (!was_playing) {
        // The scene-chain follower starts counting loops afresh with the transport.
        app.transport.scene_chain_loop_counter = UINT64_MAX;
        (void)app.engine_link.command_tx.try_send(commands::cmd::Play{});
        return;
    }
    (void)app.engine_link.command_tx.try_send(commands::cmd::Stop{});
    // The engine rewinds its chains on stop; the interface's copies follow so that the views
    // show the first step again.
    for (auto& t : app.document.state.tracks) {
        t.data.clip_chain.restart();
        t.data.queued_stop = false;
    }
    app.document.state.scene_chain.restart();
    app::update_logic::reset_automated_params(app.document.state.tracks);
}

void set_sequencer_mode(PlixApp& app, model::SequencerMode mode) {
    app.view.panels.bottom_panel_open = true;
    app.view.panels.bottom_view = view_state::BottomView::ClipEditor;
    if (app.document.state.selected_track >= app.document.state.tracks.size()) return;
    auto& t = app.document.state.tracks[app.document.state.selected_track];
    if (app.document.state.selected_clip >= t.slots.size()) return;
    auto& clip = t.slots[app.document.state.selected_clip].clip;
    if (clip.sequencer_mode == mode) return;
    clip.sequencer_mode = mode;
    clip.use_sequencer = mode != model::SequencerMode::PianoRoll;
    if (mode == model::SequencerMode::StepSequencer) app.windows.frame_logic.shared.step_seq_mode_chosen = 1;
    auto patterns = std::make_unique<commands::ClipPatternData>(
        commands::ClipPatternData{clip.step_sequencer, clip.euclidean_sequencer, clip.drum_rack, clip.pattern_banks});
    (void)app.engine_link.command_tx.try_send(
        commands::cmd::SetClipPatternData{std::move(patterns), app.document.state.selected_track, app.document.state.selected_clip, mode});
}

void launch_clip(PlixApp& app, std::size_t track, std::size_t slot) {
    if (track >= app.document.state.tracks.size() || slot >= app.document.state.tracks[track].slots.size()) return;
    auto& t = app.document.state.tracks[track].data;
    const bool next_loop = app.document.state.clip_launch_mode == model::ClipLaunchMode::NextLoop;
    if (!next_loop) {
        (void)app.engine_link.command_tx.try_send(commands::cmd::LaunchClipNow{track, slot});
        t.active_clip_index = slot;
        t.queued_clip_index.reset();
    } else if (app.transport.playing) {
        if (t.active_clip_index == slot) return;
        // Queued in the engine until the next loop boundary.
        (void)app.engine_link.command_tx.try_send(commands::cmd::LaunchClip{track, slot});
        t.queued_clip_index = slot;
    } else {
        (void)app.engine_link.command_tx.try_send(commands::cmd::LaunchClipNow{track, slot});
        t.active_clip_index = slot;
    }
}

void launch_scene(PlixApp& app, std::size_t scene) {
    for (std::size_t t = 0; t < app.document.state.tracks.size(); ++t)
        if (scene < app.document.state.tracks[t].slots.size()) launch_clip(app, t, scene);
    app.windows.frame_logic.active_scene = scene;
}

}  // namespace plix::app
