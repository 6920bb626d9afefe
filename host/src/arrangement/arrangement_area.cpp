#include "arrangement/arrangement_area.hpp"

#include "app/arrangement_context.hpp"
#include "app/note_steps.hpp"
#include "view_state/timeline_step.hpp"
#include "arrangement/arrangement_drop.hpp"
#include "arrangement/arrangement_view.hpp"
#include "base/log.hpp"
#include "commands/areas/mixer.hpp"
#include "commands/areas/track_setup.hpp"
#include "arrangement/time_grid.hpp"
#include "assets/shared_audio_pool.hpp"
#include "engine_base/engine_shared.hpp"

#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace plix::arrangement {

void apply_tempo_change(view_state::ArrangementViewState& s, arrangement::Tracks tracks, float& project_bpm) {
    const auto change = s.pending_tempo_change;
    s.pending_tempo_change.reset();
    if (change) {
        const auto [old_bpm, new_bpm] = *change;
        const bool moves = old_bpm > 0 && std::fabs(old_bpm - new_bpm) >= std::numeric_limits<float>::epsilon() && !tracks.empty();
        if (moves) {
            // Within one edit every frame starts from the positions of the edit's first frame: each
            // frame rescaled from the last would let the rounding drift the clips along a drag.
            if (s.tempo_edit_base && s.tempo_edit_base->bpm > 0) project::rescale_for_tempo(tracks, *s.tempo_edit_base, new_bpm);
            else project::rescale_for_tempo(tracks, project::begin_tempo_edit(tracks, old_bpm), new_bpm);
        }
        project_bpm = new_bpm;
    }
    if (!s.tempo_edit_active) s.tempo_edit_base.reset();
}

void apply_finished_audio_jobs(view_state::ArrangementViewState& s, arrangement::Tracks tracks) {
    while (auto r = s.audio_job_rx.try_recv()) {
        // The job is over whether or not its clip still exists; a deleted clip's job would
        // otherwise stay in the table and be looked at every frame.
        s.running_audio_jobs.erase(r->asset);
        if (r->track >= tracks.size()) continue;
        auto& clips = tracks[r->track].data.arrangement.clips;
        if (r->clip >= clips.size()) continue;
        clips[r->clip].rendered_asset = r->asset;
    }
}

namespace {

std::size_t new_track(const app::ArrangementContext& app, std::string name, bool audio) {
    project::TrackState t = project::new_track_state();
    t.data.name = std::move(name);
    t.data.color = {100, 150, 200};
    if (audio) t.data.sampler = model::SamplerData::make_default();
    const std::size_t index = app.add_track(std::move(t));
    view_state::select_added_track(app.arrangement, app.tracks.selected_row(), app.selected_clip, index);
    app.edits.mark_dirty();
    return index;
}

struct DropRunner {
    const app::ArrangementContext& app;
    // A drop that makes a track is one edit: taking the track away takes what landed on it too,
    // so what loads onto it records nothing of its own.
    void push_track_step(std::size_t t) const {
        app.edits.push(document::added_track_step(app.tracks[t].id));
    }
    void operator()(std::monostate) {}
    void operator()(view_state::timeline_drop::AudioFileOnTrack& d) {
        if (d.track >= app.tracks.size()) return;
        // The clip lands last on its track, once the file is read; the step keeps it, so that redo
        // brings back this very clip without loading the file again.
        (void)drop_audio_file(app, d.track, d.source_clip, d.path, d.beat,
                              [edits = app.edits](document::action::RecordChange edit) {
                                  // One step, as every other clip edit of the timeline makes one.
                                  (void)edits.apply(document::action::RecordChanges{{std::move(edit)}});
                              });
    }
    void operator()(view_state::timeline_drop::AudioFileNewTrack& d) {
        const std::size_t t = new_track(app, d.name.empty() ? clip_name_for(d.path) : d.name, true);
        push_track_step(t);
        (void)drop_audio_file(app, t, 0, d.path, 0.0, {});
    }
    void operator()(view_state::timeline_drop::InstrumentNewTrack& d) {
        const std::size_t t = new_track(app, d.name, false);
        push_track_step(t);
        if (app.spawn_instrument_plugin_load) app.spawn_instrument_plugin_load(t, d.path, d.name, d.immediate);
        else log::warn("[UI] Cannot load instrument '{}' onto track {}: plug-in loading is not available", d.name, t);
    }
    void operator()(view_state::timeline_drop::EffectOnTrack& d) {
        if (d.track >= app.tracks.size()) return;
        if (app.spawn_fx_plugin_load) app.spawn_fx_plugin_load(d.track, d.path, d.name);
        else log::warn("[UI] Cannot load effect '{}' onto track {}: plug-in loading is not available", d.name, d.track);
    }
};

}  // namespace

void take_pending_drop(const app::ArrangementContext& app) {
    auto drop = std::exchange(app.arrangement.pending_drop, std::monostate{});
    std::visit(DropRunner{app}, drop);
}

void take_view_requests(const app::ArrangementContext& app) {
    auto& s = app.arrangement;
    if (s.pending_duplicate_track) app.track_requests.pending_duplicate_track = std::exchange(s.pending_duplicate_track, std::nullopt);
    if (s.pending_delete_track) app.track_requests.pending_delete_track = std::exchange(s.pending_delete_track, std::nullopt);
    if (s.pending_freeze_track) app.track_requests.pending_freeze_track = std::exchange(s.pending_freeze_track, std::nullopt);
    // The clip was picked by row in the rows just drawn: the request names its track by identity.
    if (auto c = std::exchange(s.pending_bounce_clip, std::nullopt)) {
        if (c->track < app.tracks.size()) app.track_requests.pending_live_bounce = std::make_pair(app.tracks[c->track].id, c->clip);
        else log::warn("[LiveBounce] Invalid track index {}", c->track);
    }
    // A track moved in the header menu: what names tracks by index follows it.
    if (auto moved = std::exchange(s.moved_track, std::nullopt)) {
        const auto [from, to] = *moved;
        auto follow = [from = from, to = to](std::uint64_t& i) {
            if (i == from) i = to;
            else if (from < to && i > from && i <= to) --i;
            else if (to < from && i >= to && i < from) ++i;
        };
        follow(app.tracks.selected_row());
        if (auto& live = app.frame_logic.midi_target_track) follow(*live);
    }
    if (auto c = std::exchange(s.source_clip_request, std::nullopt); c && c->track < app.tracks.size()) {
        app.tracks.selected_row() = c->track;
        app.selected_clip = c->clip;
    }
    if (auto o = std::exchange(s.open_source_clip_request, std::nullopt);
        o && o->first < app.tracks.size() && o->second < app.tracks[o->first].slots.size()) {
        app.tracks.selected_row() = o->first;
        app.selected_clip = o->second;
        app.panels.open_clip_editor_request = true;
    }
    if (!s.selected_clips.empty() && s.selected_clips.front().track < app.tracks.size() &&
        s.selected_clips.front().track != app.tracks.selected_row())
        app.tracks.selected_row() = s.selected_clips.front().track;
    if (!s.selected_tracks.empty() && s.selected_tracks.front() < app.tracks.size() &&
        s.selected_tracks.front() != app.tracks.selected_row())
        app.tracks.selected_row() = s.selected_tracks.front();
}

void arrangement_area(const app::ArrangementContext& app) {
    auto& s = app.arrangement;
    const float rate = app.engine.timeline_sample_rate();
    std::shared_ptr<const assets::AudioPool> pool;
    if (const auto shared = app.engine.audio_pool()) pool = shared->load();
    arrangement::ViewInputs in{app.tracks.all(),
                               app.command_tx,
                               std::move(pool),
                               app.markers,
                               app.time_signature.numerator,
                               app.bpm,
                               rate,
                               app.playing,
                               app.frame_logic.playhead_beat,
                               app.scenes,
                               app.tempo_map,
                               app.time_sig_map,
                               app.time_signature.numerator,
                               app.time_signature.denominator,
                               app.tracks.selected_row(),
                               app.selected_clip,
                               app.engine,
                               app.move_track,
                               &app.edits,
                               &app.loop_region};
    // The view's Ctrl+Z waits for the end of the view: the tracks it draws may not outlive it.
    app::undo_steps::TimelineSteps steps = app.timeline_steps();
    s.history = &steps;
    s.edits = &app.edits;
    s.track_views = &app.track_views;
    arrangement::follow_rows(s, app.tracks.all());
    // A region of its own, so that the wheel zooms and scrolls the timeline rather than the panel.
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    ImGui::PushStyleVar(ImGuiStyleVar_WindowPadding, ImVec2(0, 0));
    if (ImGui::BeginChild("arrangement_view", ImVec2(std::max(avail.x, 1.0f), std::max(avail.y, 1.0f)), false,
                          ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse))
        arrangement::arrangement_view(s, in);
    ImGui::EndChild();
    ImGui::PopStyleVar();
    // The rows as the view left them, its own moves included: what comes after it (an undo the
    // view asked for, a drop's new track) is followed next frame like any change from outside.
    arrangement::remember_rows(s, app.tracks.all());
    s.history = nullptr;
    s.edits = nullptr;
    const float bpm_before = app.bpm;
    // The tempo the toolbar's edit began at, while one is under way.
    const std::optional<float> tempo_start = s.tempo_edit_base ? std::optional<float>(s.tempo_edit_base->bpm) : std::nullopt;
    apply_tempo_change(s, app.tracks.all(), app.bpm);
    if (app.bpm != bpm_before) app.edits.mark_dirty();
    // The edit's end (a drag's release, a value typed in) is one step back to the tempo it began
    // at; the engine, which rescaled its own clips at each value, takes the places shown.
    if (tempo_start && !s.tempo_edit_base && *tempo_start != app.bpm)
        app.edits.finish_live(document::action::RecordChange{{}, {.bpm = *tempo_start}, {.bpm = app.bpm}});
    apply_finished_audio_jobs(s, app.tracks.all());
    take_view_requests(app);
    take_pending_drop(app);
    steps.settle();
}

}  // namespace plix::arrangement
