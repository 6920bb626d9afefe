#include "document/undo_history.hpp"

#include "base/log.hpp"
#include "commands/areas/arrangement.hpp"
#include "commands/areas/clip_slot.hpp"
#include "commands/areas/effect_chain.hpp"
#include "commands/areas/mixer.hpp"
#include "commands/areas/project.hpp"
#include "commands/areas/track_level.hpp"
#include "commands/areas/track_setup.hpp"
#include "commands/effect_chain_commands.hpp"
#include "model/effect_names.hpp"
#include "engine_base/transport.hpp"
#include "nodes/gain_node.hpp"
#include "project/clip_commands.hpp"
#include "project/snapshot.hpp"
#include "project_convert/project_commands.hpp"
#include "view_state/arrangement_state.hpp"
#include "view_state/timeline_steps.hpp"

#include <algorithm>
#include <optional>
#include <utility>

namespace plix::undo {

namespace {

std::optional<std::size_t> find_track(const std::vector<project::TrackState>& tracks, const Uuid& id) {
    return project::track_index(tracks, id);
}

template <class C>
void send(commands::CommandSender& tx, C c) {
    // A command that cannot be sent is dropped; the user interface keeps the change.
    (void)tx.try_send(std::move(c));
}

struct Applier {
    std::deque<UndoAction>& opposite;
    EditTarget& t;

    void operator()(action::RecordChange& a) {
        std::optional<std::size_t> i;
        if (!a.track.is_nil()) {
            i = find_track(t.tracks, a.track);
            if (!i) return;
        }
        auto back = put_back(a.before, a.after, i, t);
        if (!back) return;
        opposite.emplace_back(action::RecordChange{a.track, std::move(back->was), std::move(back->now)});
    }
    void operator()(action::RemoveTrack& a) {
        auto i = find_track(t.tracks, a.track);
        if (!i) return;
        auto removed = std::make_unique<project::TrackState>(std::move(t.tracks[*i]));
        t.tracks.erase(t.tracks.begin() + static_cast<std::ptrdiff_t>(*i));
        if (!t.tracks.empty() && t.selected_track >= t.tracks.size()) t.selected_track = t.tracks.size() - 1;
        opposite.emplace_back(action::RestoreTrack{std::move(removed), *i});
        send(t.command_tx, commands::prepare_remove_track(*i));
    }
    void operator()(action::RestoreTrack& a) {
        if (!a.track) return;
        // The window never counts a track the engine does not have.
        if (t.tracks.size() >= core::max_tracks) {
            log::warn("[Undo] Cannot restore track '{}': a project holds at most {} tracks", a.track->data.name,
                      core::max_tracks);
            return;
        }
        const std::size_t index = std::min(a.index, t.tracks.size());
        const std::size_t engine_count = t.tracks.size();  // the engine appends the track here
        project::TrackState& track = *t.tracks.insert(t.tracks.begin() + static_cast<std::ptrdiff_t>(index),
                                                     std::move(*a.track));
        opposite.emplace_back(action::RemoveTrack{track.id});
        send_whole_track(track, index, engine_count);
    }
    // The engine gets the track as a load gives it each track, so that it plays as it did before it
    // went. A built-in instrument comes with the record, with its saved state and values; a
    // plug-in comes from its loader, off this thread, into the placeholder the record holds
    // meanwhile; a stand-in stays one.
    void send_whole_track(project::TrackState& track, std::size_t index, std::size_t engine_count) {
        const std::string& path = track.data.plugin_path;
        nodes::InstrumentNodePtr instrument;
        bool from_loader = false;
        if (!path.empty() && !track.instrument_stand_in) {
            if (path.starts_with("builtin://") && t.make_instrument) {
                auto made = t.make_instrument(path);
                if (made) {
                    instrument = std::move(made).value();
                } else {
                    // The record keeps what the track had, and a save writes its state.
                    log::error("[Undo] Could not bring back the instrument of track '{}': {}", track.data.name,
                               made.error());
                    track.instrument_stand_in = true;
                }
            } else {
                from_loader = true;
            }
        }
        model::Track record = project::snapshot_track(track, instrument ? track.kept_plugin_state : std::nullopt);
        record.freeze_loop_frames = track.data.freeze_loop_frames;  // a frozen track plays its loop as before
        if (!instrument) instrument = std::make_unique<nodes::GainNode>(1.0f);
        project_convert::ConvertOptions options;
        options.sample_rate = t.sample_rate;
        options.audio_dir = t.audio_dir;
        options.track_rooms = t.track_rooms.get();
        auto steps = project_convert::added_track_steps(std::move(record), std::move(instrument), index, engine_count,
                                                        options, t.random_seed);
        for (auto& step : steps) {
            if (auto* s = std::get_if<project_convert::step::Send>(&step)) {
                send(t.command_tx, std::move(s->command));
            } else if (auto* fx = std::get_if<project_convert::step::PluginEffect>(&step)) {
                if (t.place_plugin_effect) t.place_plugin_effect(*fx);
            } else if (auto* begins = std::get_if<project_convert::step::TrackBegins>(&step)) {
                // The engine's rack holds the fresh ids the conversion gave it.
                track.modulators = std::move(begins->rack);
            }
        }
        if (from_loader && t.restore_instrument)
            t.restore_instrument(index, path, track.data.name, track.kept_plugin_state, track.data.parameters);
    }
    void operator()(action::TimelineEdit& a) {
        const float rate = t.timeline ? t.timeline->frame_sample_rate : t.sample_rate;
        const float bpm = t.timeline ? t.timeline->frame_bpm : t.bpm;
        arrangement::apply_timeline_entry(a.entry, a.forward, t.tracks, t.command_tx, rate, bpm);
        opposite.emplace_back(action::TimelineEdit{std::move(a.entry), !a.forward});
    }
};

// The piano roll's steps: a clip's notes without the sequencer a bake changes with them.
bool is_note_step(const UndoAction& a) {
    const auto* c = std::get_if<action::RecordChange>(&a);
    return c && !c->before.notes.empty() && c->before.modes.empty();
}

}  // namespace

std::optional<action::RecordChange> parameter_step(const widgets::ParamGesture& gesture,
                                                   const std::vector<project::TrackState>& tracks) {
    if (gesture.at.track >= tracks.size()) return std::nullopt;
    const ValueAt at{gesture.at.owner, gesture.at.slot, gesture.at.modulator, gesture.at.param};
    return action::RecordChange{tracks[gesture.at.track].id, {.values = {{at, gesture.before}}},
                                {.values = {{at, gesture.after}}}};
}

void apply_action(UndoAction action, std::deque<UndoAction>& opposite, EditTarget& target) {
    std::visit(Applier{opposite, target}, action);
}

void UndoHistory::record(UndoAction action) {
    const bool note_step = is_note_step(action);
    undo_.push_back(std::move(action));
    redo_.clear();
    while (undo_.size() > history_limit) undo_.pop_front();
    if (note_step && static_cast<std::size_t>(std::count_if(undo_.begin(), undo_.end(), is_note_step)) > note_step_limit)
        undo_.erase(std::find_if(undo_.begin(), undo_.end(), is_note_step));
}

void UndoHistory::push(UndoAction action, const std::function<void()>& mark_dirty) {
    if (mark_dirty) mark_dirty();
    record(std::move(action));
}

void UndoHistory::drain(std::vector<UndoAction>& pending, const std::function<void()>& mark_dirty) {
    if (pending.empty()) return;
    if (mark_dirty) mark_dirty();
    for (auto& a : pending) record(std::move(a));
    pending.clear();
}

bool UndoHistory::undo(EditTarget& target) {
    if (undo_.empty()) return false;
    if (target.mark_dirty) target.mark_dirty();
    UndoAction a = std::move(undo_.back());
    undo_.pop_back();
    apply_action(std::move(a), redo_, target);
    return true;
}

bool UndoHistory::redo(EditTarget& target) {
    if (redo_.empty()) return false;
    if (target.mark_dirty) target.mark_dirty();
    UndoAction a = std::move(redo_.back());
    redo_.pop_back();
    apply_action(std::move(a), undo_, target);
    return true;
}

void UndoHistory::clear() {
    undo_.clear();
    redo_.clear();
}

}  // namespace plix::undo
