// Play/stop, the editor choice of the selected clip and the launch of clips and scenes, shared by
// the keyboard shortcuts and the learned controllers.

#include "app/plix_app.hpp"
#include "app/update_logic/frame_logic.hpp"

namespace plix::app {

void PlixApp::toggle_play() {
    const bool was_playing = playing;
    playing = !playing;
    if (!was_playing) {
        // The scene-chain follower starts counting loops afresh with the transport.
        scene_chain_loop_counter = UINT64_MAX;
        (void)command_tx.try_send(commands::EngineCommand(commands::cmd::Play{}));
        return;
    }
    (void)command_tx.try_send(commands::EngineCommand(commands::cmd::Stop{}));
    // The engine rewinds its chains on stop; the interface's copies follow so that the views
    // show the first step again.
    for (auto& t : tracks) {
        t.data.clip_chain.restart();
        t.data.queued_stop = false;
    }
    project_state.scene_chain.restart();
    update_logic::reset_automated_params(tracks);
}

void PlixApp::set_sequencer_mode(model::SequencerMode mode) {
    bottom_panel_open = true;
    bottom_view = BottomView::ClipEditor;
    if (selected_track >= tracks.size()) return;
    auto& t = tracks[selected_track];
    if (selected_clip >= t.slots.size()) return;
    auto& clip = t.slots[selected_clip].clip;
    if (clip.sequencer_mode == mode) return;
    clip.sequencer_mode = mode;
    clip.use_sequencer = mode != model::SequencerMode::PianoRoll;
    if (mode == model::SequencerMode::StepSequencer) frame_logic.step_seq_mode_chosen = 1;
    auto patterns = std::make_unique<commands::ClipPatternData>(
        commands::ClipPatternData{clip.step_sequencer, clip.euclidean_sequencer, clip.drum_rack});
    (void)command_tx.try_send(commands::EngineCommand(
        commands::cmd::SetClipPatternData{std::move(patterns), selected_track, selected_clip, mode}));
}

void PlixApp::launch_clip(std::size_t track, std::size_t slot) {
    if (track >= tracks.size() || slot >= tracks[track].slots.size()) return;
    auto& t = tracks[track].data;
    const bool next_loop = project_state.clip_launch_mode == model::ClipLaunchMode::NextLoop;
    if (!next_loop) {
        (void)command_tx.try_send(commands::EngineCommand(commands::cmd::LaunchClipNow{track, slot}));
        t.active_clip_index = slot;
        t.queued_clip_index.reset();
    } else if (playing) {
        if (t.active_clip_index == slot) return;
        // Queued in the engine until the next loop boundary.
        (void)command_tx.try_send(commands::EngineCommand(commands::cmd::LaunchClip{track, slot}));
        t.queued_clip_index = slot;
    } else {
        (void)command_tx.try_send(commands::EngineCommand(commands::cmd::LaunchClipNow{track, slot}));
        t.active_clip_index = slot;
    }
}

void PlixApp::launch_scene(std::size_t scene) {
    for (std::size_t t = 0; t < tracks.size(); ++t)
        if (scene < tracks[t].slots.size()) launch_clip(t, scene);
    frame_logic.active_scene = scene;
}

}  // namespace plix::app
