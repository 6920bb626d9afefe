// Recording around the engine's recorder: the armed tracks' sound is kept when recording starts,
// a stop is answered at once or at the next loop boundary, and the takes that come back are
// given that sound, their controller lanes and a place in their tracks' arrangement before they
// go back to the engine.

#include "app/recording.hpp"

#include "app/plix_app.hpp"
#include "audio_engine/audio_engine.hpp"
#include "base/log.hpp"
#include "commands/engine_command.hpp"
#include "recording_helpers/cc_lanes.hpp"

#include <chrono>

namespace plix::app {

namespace {

void send(PlixApp& app, commands::EngineCommand c) { (void)app.engine_link.command_tx.try_send(std::move(c)); }

bool deferred(const PlixApp& app) {
    return app.document.state.clip_launch_mode == model::ClipLaunchMode::NextLoop && app.transport.playing;
}

// Replaces a MIDI take's lanes by those of the clip-launcher clip it was played from.
void take_lanes_from_slot(const project::TrackState& track, std::optional<std::uint64_t> slot, model::ArrangementClip& clip) {
    if (!slot || *slot >= track.slots.size()) return;
    const auto& source = track.slots[*slot].clip;
    if (source.cc_lanes.empty()) return;
    clip.cc_lanes = source.cc_lanes;
    const double beats = source.length_beats();
    for (auto& lane : clip.cc_lanes) lane.loop_beats = beats;
}

std::uint64_t segments_to_make(const core::RecordedTakes& takes) {
    std::uint64_t n = 0;
    for (const auto& [track, clip] : takes) {
        if (clip.source_id != 0) continue;
        for (const auto& lane : clip.cc_lanes)
            if (!lane.points.empty()) ++n;
    }
    return n;
}

}  // namespace

void attach_take_snapshots(PlixApp& app, core::RecordedTakes& takes) {
    if (app.transport.record_snapshots.empty()) return;
    for (auto& [track, clip] : takes) {
        auto it = app.transport.record_snapshots.find(track);
        if (it != app.transport.record_snapshots.end()) clip.param_snapshot = it->second;
    }
    app.transport.record_snapshots.clear();
}

void file_recorded_takes(PlixApp& app, core::RecordedTakes takes, TakeSource source) {
    app.transport.recording = false;
    attach_take_snapshots(app, takes);
    if (!takes.empty()) {
        for (auto& [index, clip] : takes) {
            if (index >= app.document.state.tracks.size() || clip.source_id != 0) continue;
            const auto& track = app.document.state.tracks[index];
            std::optional<std::uint64_t> slot = clip.source_clip_index;
            if (!slot && source == TakeSource::ImmediateStop) slot = track.data.active_clip_index;
            take_lanes_from_slot(track, slot, clip);
        }
        for (const auto& [index, clip] : takes)
            if (index < app.document.state.tracks.size()) app.document.state.tracks[index].data.arrangement.clips.push_back(clip);

        // Segment ids come from the one process-wide counter; the conversion numbers its new
        // segments from a block taken here.
        const std::uint64_t needed = segments_to_make(takes);
        std::uint64_t next_id = needed ? project::next_segment_id() : 0;
        for (std::uint64_t i = 1; i < needed; ++i) (void)project::next_segment_id();
        recording_helpers::CcLaneTarget target;
        target.track_at = [&app](std::uint64_t i) -> model::Track* {
            return i < app.document.state.tracks.size() ? &app.document.state.tracks[i].data : nullptr;
        };
        std::map<std::size_t, bool> expanded;
        target.automation_expanded = &expanded;
        target.next_segment_id = &next_id;
        if (app.engine_link.engine) target.engine_rate = app.engine_link.engine->sample_rate;
        target.bpm = app.document.state.bpm;
        target.send = [&app](commands::EngineCommand c) { send(app, std::move(c)); };
        recording_helpers::record_midi_to_cc_lanes(target, takes);
        for (const auto& [i, on] : expanded)
            if (on && i < app.document.state.tracks.size()) app.view.track_views.of(app.document.state.tracks[i].id).automation_expanded = true;
    }
    // One clip command per take, where the interface put it: the engine has no command that
    // files a whole recording at once.
    for (auto& [index, clip] : takes)
        send(app, commands::EngineCommand(
                      commands::cmd::AddArrangementClip{std::make_unique<model::ArrangementClip>(std::move(clip)), index}));
    app.document.state.arrangement_mode = true;
    send(app, commands::EngineCommand(commands::cmd::SetArrangementMode{true}));
    app.document.mark_dirty();
}

void start_recording(PlixApp& app, std::chrono::nanoseconds state_wait) {
    app.transport.recording = true;
    app.transport.record_snapshots.clear();
    for (std::uint64_t i = 0; i < app.document.state.tracks.size(); ++i) {
        const auto& t = app.document.state.tracks[i].data;
        if (!t.record_armed) continue;
        model::ClipParamSnapshot snap;
        auto [reply, answer] = rt::reply_channel<std::optional<std::vector<std::uint8_t>>>();
        send(app, commands::EngineCommand(commands::cmd::GetInstrumentState{std::move(reply), i}));
        // An instrument that does not answer in time gives the state it last reported, so its
        // take still carries the sound it was played with.
        if (auto state = answer.recv_timeout(state_wait)) {
            snap.plugin_state = std::move(*state);
            app.document.state.tracks[i].kept_plugin_state = snap.plugin_state;
        } else {
            snap.plugin_state = app.document.state.tracks[i].kept_plugin_state;
        }
        snap.fx_slots = t.fx_slots;
        snap.midi_fx = t.midi_fx;
        snap.volume = t.volume;
        snap.pan = t.pan;
        snap.trim = t.trim;
        app.transport.record_snapshots[i] = std::move(snap);
    }
    if (deferred(app)) send(app, commands::EngineCommand(commands::cmd::StartRecordingAtCycle{}));
    else send(app, commands::EngineCommand(commands::cmd::StartRecording{}));
}

void stop_recording(PlixApp& app, std::chrono::nanoseconds answer_wait) {
    auto [reply, answer] = rt::reply_channel<core::RecordedTakes>();
    if (deferred(app)) {
        send(app, commands::EngineCommand(commands::cmd::StopRecordingAtBoundary{std::move(reply)}));
        app.transport.pending_record_stop = std::move(answer);
        return;
    }
    send(app, commands::EngineCommand(commands::cmd::StopRecording{std::move(reply)}));
    rt::RecvError why{};
    if (auto takes = answer.recv_timeout(answer_wait, &why)) {
        file_recorded_takes(app, std::move(*takes), TakeSource::ImmediateStop);
        return;
    }
    if (why == rt::RecvError::disconnected) {
        // The engine is gone: the recording ends without takes.
        app.transport.recording = false;
        app.transport.record_snapshots.clear();
        return;
    }
    // Not answered in time: rather than hold the window longer, a later frame picks the takes
    // up, as at a loop boundary.
    log::warn("[UI] Recording stop not answered yet; its takes will be filed when they arrive");
    app.transport.pending_record_stop = std::move(answer);
}

bool poll_pending_record_stop(PlixApp& app) {
    if (!app.transport.pending_record_stop) return false;
    rt::RecvError why{};
    auto takes = app.transport.pending_record_stop->try_recv(&why);
    if (!takes) {
        if (why == rt::RecvError::disconnected) {
            // The engine that was to answer is gone (a restart): nothing would ever end this
            // recording, so it ends here, without takes.
            app.transport.pending_record_stop.reset();
            app.transport.recording = false;
        }
        return false;
    }
    app.transport.pending_record_stop.reset();
    file_recorded_takes(app, std::move(*takes), TakeSource::LoopBoundary);
    log::info("[UI] Recording stopped at loop boundary");
    return true;
}

}  // namespace plix::app

namespace plix::app::update_logic {

void FrameSteps::start_recording(app::PlixApp& app) {
    if (app.transport.recording || app.transport.pending_record_stop) return;
    app::start_recording(app);
}

void FrameSteps::stop_recording(app::PlixApp& app) {
    if (!app.transport.recording && !app.transport.pending_record_stop) return;
    app::stop_recording(app);
}

void FrameSteps::recording_stopped_at_loop(app::PlixApp& app) { (void)app::poll_pending_record_stop(app); }

}  // namespace plix::app::update_logic
