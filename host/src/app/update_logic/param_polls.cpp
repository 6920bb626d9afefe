// Steps 1 and 27 of the frame: the last-touched parameter of the selected track's instrument,
// for parameter learn and for a plug-in track's recent parameters.

#include "app/plix_app.hpp"
#include "base/log.hpp"
#include "app/update_logic/steps.hpp"
#include "commands/areas/instrument_state.hpp"
#include "devices/param_interactions.hpp"

#include <algorithm>
#include <cmath>
#include <utility>

namespace plix::app::update_logic {

namespace {

using Reply = FrameState::TouchedReply;

bool is_plugin(const std::string& path) { return !path.empty() && path.rfind("builtin://", 0) != 0; }

// Sends a query for `track` when none is outstanding and tries its answer once: none while it
// is on its way; the answer once it came (an empty one when the channel closed).
std::optional<Reply> ask(app::PlixApp& app, std::optional<FrameState::ParamQuery>& q, std::uint64_t track) {
    if (!q) {
        auto [tx, rx] = rt::reply_channel<Reply>();
        (void)app.engine_link.command_tx.try_send(commands::cmd::GetLastTouchedParam{std::move(tx), track});
        q = FrameState::ParamQuery{track, std::move(rx)};
    }
    rt::RecvError why = rt::RecvError::empty;
    auto got = q->reply.try_recv(&why);
    if (!got && why == rt::RecvError::empty) return std::nullopt;
    q.reset();
    return got ? *got : Reply{};
}

// The modulator whose Listen button is lit waits for the next parameter touched on its track's
// instrument; the touch is offered to it through the track's recent list.
void poll_mod_assign(app::PlixApp& app) {
    auto& f = app.windows.frame_logic;
    const auto pending = devices::PendingModAssign::peek();
    if (!pending) {
        f.mod_assign_query.reset();
        f.mod_assign_listener.reset();
        return;
    }
    const std::array<std::uint64_t, 3> listener{pending->words[0], pending->words[1], pending->words[2]};
    if (f.mod_assign_listener != listener) {
        f.mod_assign_listener = listener;
        f.mod_assign_baseline.reset();
        f.mod_assign_query.reset();
    }
    auto answer = ask(app, f.mod_assign_query, pending->track());
    if (!answer) return;
    if (!f.mod_assign_baseline) {
        f.mod_assign_baseline = *answer;
        return;
    }
    if (!*answer || *f.mod_assign_baseline == *answer) return;
    f.mod_assign_baseline = *answer;
    const auto& tracks = app.document.state.tracks;
    if (pending->track() < tracks.size())
        devices::remember_recent_mod_param(pending->track(), tracks[pending->track()].id, (*answer)->first);
}

// Asks once when nothing is outstanding and tries the answer once. An answer for a track other
// than `track` is dropped: the selection moved while it was on its way.
std::optional<std::pair<std::uint32_t, float>> poll(app::PlixApp& app, std::optional<FrameState::ParamQuery>& q,
                                                    std::uint64_t track) {
    if (q && q->track != track) q.reset();
    auto got = ask(app, q, track);
    if (!got || !*got) return std::nullopt;
    auto& last = app.windows.frame_logic.last_touched;
    auto it = last.find(track);
    if (it != last.end() && it->second == **got) return std::nullopt;  // no new touch
    last[track] = **got;
    return **got;
}

}  // namespace

void steps_parameter_frame_start(app::PlixApp& app) { app.windows.frame_logic.shared.learned_param.reset(); }

void poll_touched_params(app::PlixApp& app) {
    auto& f = app.windows.frame_logic;
    const std::uint64_t track = app.document.state.selected_track;
    const bool has_track = track < app.document.state.tracks.size();
    // Parameter learn: a built-in device's parameter touched in the interface is learned at once.
    if (!f.shared.param_learn_active) {
        f.shared.last_touched_param.reset();
        f.learn_param_query.reset();
    } else if (f.shared.last_touched_param) {
        f.shared.learned_param = std::exchange(f.shared.last_touched_param, std::nullopt);
    } else if (has_track) {
        if (auto touched = poll(app, f.learn_param_query, track)) {
            f.shared.learned_param = touched->first;
            // The engine answers with the parameter and its value, no generation: a new touch is
            // told by an answer that differs from the last one.
            log::debug("[App] Learned Param: ID={}", touched->first);
        }
    }
    poll_mod_assign(app);
    // The recent parameters of a plug-in track.
    if (!has_track || !is_plugin(app.document.state.tracks[track].data.plugin_path)) {
        f.plugin_param_query.reset();
        return;
    }
    auto touched = poll(app, f.plugin_param_query, track);
    if (!touched) return;
    auto& t = app.document.state.tracks[track];
    if (std::isfinite(touched->second)) t.data.parameters[touched->first] = touched->second;
    auto& recent = app.view.track_views.of(t.id).recent_params;
    std::erase(recent, touched->first);
    recent.insert(recent.begin(), touched->first);
    if (recent.size() > 16) recent.resize(16);
}

}  // namespace plix::app::update_logic
