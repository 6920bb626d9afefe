// Launching and stopping from the grid, MIDI-learn clicks and the colour stand-in that the grid's
// menus share.

#include "app/session_context.hpp"
#include "app/update_logic/learn_requests.hpp"
#include "commands/areas/clip_launch.hpp"
#include "devices/param_interactions.hpp"
#include "session/session_grid.hpp"
#include "ui/context.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>

#include <string>

namespace plix::session {

namespace {
// Takes the command by value and moves it into the queue, so a caller can build it in place. The
// result of try_send is dropped, and the track record is changed without waiting for an answer.
template <class C>
void send(app::SessionContext& app, C c) {
    (void)app.command_tx.try_send(std::move(c));
}
// Both conditions count: with the transport stopped, a launch starts at once even in NextLoop
// mode.
bool next_loop_while_playing(const app::SessionContext& app) {
    return app.clip_launch_mode == model::ClipLaunchMode::NextLoop && app.playing;
}
}  // namespace

void launch_slot(app::SessionContext& app, std::size_t track, std::size_t slot) {
    if (track >= app.tracks.size()) return;
    auto& t = app.tracks[track].data;
    if (next_loop_while_playing(app)) {
        // The clip that is already active is not queued behind itself.
        if (t.active_clip_index == slot) return;
        t.queued_clip_index = slot;
        send(app, commands::cmd::LaunchClip{track, slot});  // waits for the track's loop boundary
        return;
    }
    t.active_clip_index = slot;
    // An earlier queued clip must be cleared, or the record would still show it as waiting after
    // this one has started.
    t.queued_clip_index.reset();
    send(app, commands::cmd::LaunchClipNow{track, slot});
}

void launch_scene_row(app::SessionContext& app, std::size_t row) {
    const bool queue = next_loop_while_playing(app);
    for (std::size_t i = 0; i < app.tracks.size(); ++i) {
        auto& t = app.tracks[i];
        // A track with fewer slots than this row still gets the command, but its record stays as
        // it was, so its indices never point past its slots here.
        const bool has_slot = row < t.slots.size();
        if (queue) {
            send(app, commands::cmd::LaunchClip{i, row});
            if (has_slot) t.data.queued_clip_index = row;
        } else {
            send(app, commands::cmd::LaunchClipNow{i, row});
            if (has_slot) {
                t.data.active_clip_index = row;
                t.data.queued_clip_index.reset();
            }
        }
    }
}

void stop_track(app::SessionContext& app, std::size_t track) {
    if (track >= app.tracks.size()) return;
    auto& t = app.tracks[track].data;
    t.active_clip_index.reset();
    t.queued_clip_index.reset();
    send(app, commands::cmd::StopTrack{track});
}

bool is_learn_mode(const app::SessionContext& app) { return app.frame_logic.midi_learn.learn_mode; }

// Builds a ui::Response by hand from a rectangle and two flags, so that things drawn with plain
// ImGui calls can go through the same learn hook as the ui widgets.
void learn_hook(ImVec2 min, ImVec2 max, bool hovered, bool clicked, const midi_learn::LearnTarget& target) {
    ui::Response r;
    r.min = min;
    r.max = max;
    r.visible = ImGui::IsRectVisible(min, max);
    r.hovered = hovered;
    r.clicked = clicked;
    devices::learnable::learn_hook(r, target, 0.0f, 1.0f);
}

// Call this directly after the item it is meant for: ImGui's last-item queries give the rectangle
// and the hover state.
void learn_hook_last_item(bool clicked, const midi_learn::LearnTarget& target) {
    learn_hook(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), ImGui::IsItemHovered(), clicked, target);
}

}  // namespace plix::session
