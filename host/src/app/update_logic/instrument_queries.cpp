// Step 10 of the frame: what only the engine knows of the tracks' instruments (the selected
// track's parameter list, the tracks' automatable parameters, the auxiliary outputs), asked with
// reply channels and collected in later frames, never waited for.

#include "app/plix_app.hpp"
#include "base/log.hpp"
#include "app/update_logic/steps.hpp"
#include "commands/areas/duplication.hpp"
#include "commands/areas/queries.hpp"

#include <algorithm>
#include <chrono>

namespace plix::app::update_logic {

namespace {

namespace cmd = commands::cmd;

// A plug-in rather than a built-in instrument; a text too short to hold the prefix counts as one.
bool is_external(const std::string& path) { return !path.empty() && path.rfind("builtin://", 0) != 0; }

template <class C>
void send(app::PlixApp& app, C&& c) { (void)app.engine_link.command_tx.try_send(std::forward<C>(c)); }

void ask_param_list(app::PlixApp& app, std::uint64_t track) {
    auto [tx, rx] = rt::unbounded<nodes::ParameterTableRef>();
    send(app, cmd::GetInstrumentParams{std::move(tx), track});
    app.windows.frame_logic.param_list_reply = FrameState::ParamListReply{track, std::move(rx)};
    app.windows.frame_logic.answers_awaited_until = app.windows.frame_logic.now() + std::chrono::seconds(5);
}

void ask_descriptors(app::PlixApp& app, std::uint64_t track) {
    auto [tx, rx] = rt::unbounded<commands::ParamAnswer>();
    send(app, cmd::GetTrackParams{std::move(tx), track, commands::prepare_param_answer()});
    app.engine_link.track_mirrors.of(app.document.state.tracks[track].id).params.param_descriptors_rx = std::move(rx);
    app.windows.frame_logic.answers_awaited_until = app.windows.frame_logic.now() + std::chrono::seconds(5);
}

// 1. A new instrument's parameters are not the old one's; the first sight of a path is no change.
void follow_instrument_changes(app::PlixApp& app) {
    for (auto& t : app.document.state.tracks) {
        auto& seen = app.view.track_views.of(t.id);
        if (t.data.plugin_path == seen.param_seen_path) continue;
        const bool had_one = !seen.param_seen_path.empty();
        seen.param_seen_path = t.data.plugin_path;
        if (!had_one) continue;
        t.data.parameters.clear();
        seen.recent_params.clear();
    }
}

// 2. The selected track's list, asked again whenever the track or its instrument changed.
void ask_for_selection(app::PlixApp& app) {
    auto& f = app.windows.frame_logic;
    const std::uint64_t t = app.document.state.selected_track;
    const bool exists = t < app.document.state.tracks.size();
    const std::string path = exists ? app.document.state.tracks[t].data.plugin_path : std::string();
    auto& asked_track = f.param_list_track;
    if (path == f.param_list_path && t == asked_track) return;
    if (t != asked_track) f.bottom_panel_tab = 0;
    asked_track = t;
    f.param_list_path = path;
    f.shared.param_list.clear();
    // A plug-in may name its parameters only once it has run for a while.
    f.param_refresh_at.reset();
    if (is_external(path)) f.param_refresh_at = f.now() + std::chrono::seconds(6);
    ask_param_list(app, t);
    if (exists && !app.engine_link.track_mirrors.get(app.document.state.tracks[t].id).params.param_descriptors_rx)
        ask_descriptors(app, t);
}

// 3.
void take_param_list(app::PlixApp& app) {
    auto& f = app.windows.frame_logic;
    if (!f.param_list_reply) return;
    rt::RecvError why = rt::RecvError::empty;
    auto answer = f.param_list_reply->reply.try_recv(&why);
    if (!answer) {
        if (why == rt::RecvError::disconnected) f.param_list_reply.reset();
        return;
    }
    // The engine answers with its shared table; the frame keeps a copy of its own.
    std::optional<std::vector<nodes::InstrumentParameter>> got;
    got.emplace(*answer ? (*answer)->parameters : std::vector<nodes::InstrumentParameter>{});
    const std::uint64_t track = f.param_list_reply->track;
    log::debug("[App] Received Params for Track {}: {} params", track, got->size());
    if (track == app.document.state.selected_track && track < app.document.state.tracks.size() && got->empty() &&
        is_external(app.document.state.tracks[track].data.plugin_path)) {
        log::debug("[App] Empty params for external plugin on track {} \u2014 scheduling retry", track);
        f.param_list_path.clear();  // the next frame asks again
        f.param_list_reply.reset();
        return;
    }
    // The engine's list describes the parameters; their values are not written into the track,
    // whose map holds only the values the user changed: filled, it would save every parameter
    // as changed.
    f.shared.param_list = std::move(*got);
    f.param_list_reply.reset();
}

// 4.
void refresh_when_due(app::PlixApp& app) {
    auto& f = app.windows.frame_logic;
    const auto now = f.now();
    if (!f.param_refresh_at || !(*f.param_refresh_at < now)) return;
    f.param_refresh_at.reset();
    if (f.param_list_reply) return;
    if (f.param_last_refresh && now - *f.param_last_refresh < std::chrono::milliseconds(300)) return;
    f.param_last_refresh = now;
    ask_param_list(app, app.document.state.selected_track);
}

void take_descriptors(engine_link::ChainMirror& mirror) {
    auto& rx = mirror.param_descriptors_rx;
    if (!rx) return;
    rt::RecvError why = rt::RecvError::empty;
    auto got = rx->try_recv(&why);
    if (got) {
        mirror.param_descriptors = commands::automatable_params(*got);
        rx.reset();
    } else if (why == rt::RecvError::disconnected) {
        rx.reset();
    }
}

// 6. One answer per instrument path is final, except a plug-in's 0: the plug-in may not have told
// its outputs yet, so it is asked again on the next frame.
void poll_aux_count(const project::TrackState& t, engine_link::TrackMirror& m) {
    rt::RecvError why = rt::RecvError::empty;
    auto got = m.aux_count_rx->try_recv(&why);
    if (!got) {
        if (why == rt::RecvError::disconnected) m.aux_count_rx.reset();
        return;
    }
    m.aux_output_count = *got;
    const auto& path = t.data.plugin_path;
    if (*got != 0 || !is_external(path)) m.aux_count_path = path;
    m.aux_count_rx.reset();
}

void query_aux_counts(app::PlixApp& app) {
    for (std::size_t i = 0; i < app.document.state.tracks.size(); ++i) {
        const auto& t = app.document.state.tracks[i];
        auto& m = app.engine_link.track_mirrors.of(t.id);
        if (!m.aux_count_rx) {
            if (t.data.plugin_path == m.aux_count_path) continue;
            auto [tx, rx] = rt::reply_channel<std::uint64_t>();
            send(app, cmd::GetAuxOutputCount{std::move(tx), i});
            m.aux_count_rx = std::move(rx);
        }
        poll_aux_count(t, m);
    }
}

}  // namespace

void run_instrument_queries(app::PlixApp& app) {
    app.engine_link.keep_param_list_asks();
    follow_instrument_changes(app);
    ask_for_selection(app);
    take_param_list(app);
    refresh_when_due(app);
    auto& link = app.engine_link;
    for (const auto& t : app.document.state.tracks) take_descriptors(link.track_mirrors.of(t.id).params);
    for (const auto& b : app.document.state.return_buses) take_descriptors(link.return_mirrors.of(b.id));
    take_descriptors(link.master_mirror);
    query_aux_counts(app);
}

bool instrument_answers_pending(const app::PlixApp& app) {
    const auto& f = app.windows.frame_logic;
    if (!f.answers_awaited_until || !(f.now() < *f.answers_awaited_until)) return false;
    return f.param_list_reply || std::any_of(app.document.state.tracks.begin(), app.document.state.tracks.end(), [&](const project::TrackState& t) {
               return app.engine_link.track_mirrors.get(t.id).params.param_descriptors_rx.has_value();
           });
}

void ask_new_engine_for_params(app::PlixApp& app) {
    auto& f = app.windows.frame_logic;
    // The list is asked once per selection and instrument, and a built-in's editor is drawn only
    // with it: one the old engine never answered would leave the editor away for good, so the
    // selection counts as new again. A list the old engine gave stays: the new one builds the
    // same instruments.
    if (f.param_list_reply || f.shared.param_list.empty()) f.param_list_path.clear();
}

void run_query_steps(app::PlixApp& app, ui::AppMemory&) {
    run_instrument_queries(app);  // 10
}

}  // namespace plix::app::update_logic
