// Play/stop, the editor choice of the selected clip and the launch of clips and scenes, shared by
// the keyboard shortcuts and the learned controllers.

#include "app/plix_app.hpp"
#include "app/update_logic/frame_logic.hpp"
#include "commands/areas/clip_launch.hpp"
#include "commands/areas/clip_pattern.hpp"
#include "commands/areas/transport.hpp"

namespace plix::app {

void PlixApp::toggle_play() {
    const bool was_playing = playing;
    playing = !playing;
    if (!was_playing) {
        // The scene-chain follower starts counting loops afresh with the transport.
        scene_chain_loop_counter = UINT64_MAX;
        (void)engine_link.command_tx.try_send(commands::cmd::Play{});
        return;
    }
    (void)engine_link.command_tx.try_send(commands::cmd::Stop{});
    // The engine rewinds its chains on stop; the interface's copies follow so that the views
    // show the first step again.
    for (auto& t : document.state.tracks) {
        t.data.clip_chain.restart();
        t.data.queued_stop = false;
    }
    document.state.scene_chain.restart();
    update_logic::reset_automated_params(document.state.tracks);
}

void PlixApp::set_sequencer_mode(model::SequencerMode mode) {
    view.bottom_panel_open = true;
    view.bottom_view = BottomView::ClipEditor;
    if (document.state.selected_track >= document.state.tracks.size()) return;
    auto& t = document.state.tracks[document.state.selected_track];
    if (document.state.selected_clip >= t.slots.size()) return;
    auto& clip = t.slots[document.state.selected_clip].clip;
    if (clip.sequencer_mode == mode) return;
    clip.sequencer_mode = mode;
    clip.use_sequencer = mode != model::SequencerMode::PianoRoll;
    if (mode == model::SequencerMode::StepSequencer) frame_logic.shared.step_seq_mode_chosen = 1;
    auto patterns = std::make_unique<commands::ClipPatternData>(
        commands::ClipPatternData{clip.step_sequencer, clip.euclidean_sequencer, clip.drum_rack, clip.pattern_banks});
    (void)engine_link.command_tx.try_send(
        commands::cmd::SetClipPatternData{std::move(patterns), document.state.selected_track, document.state.selected_clip, mode});
}

void PlixApp::launch_clip(std::size_t track, std::size_t slot) {
    if (track >= document.state.tracks.size() || slot >= document.state.tracks[track].slots.size()) return;
    auto& t = document.state.tracks[track].data;
    const bool next_loop = document.state.clip_launch_mode == model::ClipLaunchMode::NextLoop;
    if (!next_loop) {
        (void)engine_link.command_tx.try_send(commands::cmd::LaunchClipNow{track, slot});
        t.active_clip_index = slot;
        t.queued_clip_index.reset();
    } else if (playing) {
        if (t.active_clip_index == slot) return;
        // Queued in the engine until the next loop boundary.
        (void)engine_link.command_tx.try_send(commands::cmd::LaunchClip{track, slot});
        t.queued_clip_index = slot;
    } else {
        (void)engine_link.command_tx.try_send(commands::cmd::LaunchClipNow{track, slot});
        t.active_clip_index = slot;
    }
}

void PlixApp::launch_scene(std::size_t scene) {
    for (std::size_t t = 0; t < document.state.tracks.size(); ++t)
        if (scene < document.state.tracks[t].slots.size()) launch_clip(t, scene);
    frame_logic.active_scene = scene;
}

}  // namespace plix::app
