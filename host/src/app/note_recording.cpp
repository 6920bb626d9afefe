/*
 * Pairs key presses with releases to make notes while the transport records. The recorder keeps
 * only each held key's start within the loop; the application functions below supply the target
 * clip and a fresh transport reading at each event. A finished note goes into the undo history,
 * the clip and the engine, in that order.
 */
#include "app/note_recording.hpp"

#include "app/note_steps.hpp"
#include "app/plix_app.hpp"
#include "audio_engine/audio_engine.hpp"
#include "base/log.hpp"
#include "commands/areas/note_clip.hpp"
#include "engine_base/block_events.hpp"

#include <algorithm>
#include <cmath>

namespace plix::app {

std::optional<double> loop_position(double beats, double clip_length) {
    // No length, no position: the modulo by it would not be a number.
    if (!std::isfinite(clip_length) || clip_length <= 0 || !std::isfinite(beats)) return std::nullopt;
    // With a length of 4, beat 9 gives 1, and beat -1 gives -1, which the next step lifts to 3.
    double p = std::fmod(beats, clip_length);
    // fmod keeps the sign: a note before the loop's start would land before the clip itself.
    if (p < 0) p += clip_length;
    return p;
}

void NoteRecorder::set_recording(bool on) {
    if (!on) pending_.clear();
}

void NoteRecorder::note_on(std::uint8_t key, double beat_position, std::optional<double> clip_length,
                           const Transport& t) {
    if (!t.recording || !t.playing || !clip_length) return;
    // A second press of a key still held replaces its earlier start.
    if (auto start = loop_position(beat_position, *clip_length)) pending_[key] = *start;
}

std::optional<model::Note> NoteRecorder::note_off(std::uint8_t key, std::optional<double> clip_length,
                                                  const Transport& t) {
    if (!t.recording) return std::nullopt;
    const auto it = pending_.find(key);
    if (it == pending_.end()) return std::nullopt;
    const double s = it->second;
    // Forgotten before the playing check, so a key released after the transport stopped leaves no
    // stale start behind.
    pending_.erase(it);
    if (!t.playing || !clip_length) return std::nullopt;
    const double rate = t.sample_rate ? static_cast<double>(t.sample_rate) : 48000.0;
    // At 120 bpm and 48000 Hz, 96000 samples are 2 seconds, so 4 beats.
    const double beats = (static_cast<double>(t.bpm) / 60.0) * (static_cast<double>(t.samples) / rate);
    const auto e = loop_position(beats, *clip_length);
    if (!e) return std::nullopt;
    // An end at or before the start means the loop wrapped: start 3.5 and end 0.5 in a length of 4
    // give 0.5 + 0.5 = 1 beat. Equal positions count as one whole loop.
    double d = s < *e ? *e - s : (*clip_length - s) + *e;
    d = std::max(d, shortest_recorded_note);

    model::Note n = model::Note::make_default();
    n.start = s;
    n.duration = d;
    n.key = key;
    n.velocity = 100;
    n.probability = 1.0;
    n.release_velocity = 64;
    n.volume = 1.0f;
    log::debug("[REC] Note {} start={:.3} dur={:.3}", key, s, d);
    return n;
}

}  // namespace plix::app

// ---- The application's side: the target clip, the transport and the engine ----------------

namespace plix::app {

namespace {

// Null when the selected track or slot is out of range. The pointer leads into the slot list, so
// it is looked up anew for each event.
project::ClipState* target_clip(PlixApp& app) {
    if (app.document.state.selected_track >= app.document.state.tracks.size()) return nullptr;
    auto& slots = app.document.state.tracks[app.document.state.selected_track].slots;
    return app.document.state.selected_clip < slots.size() ? &slots[app.document.state.selected_clip] : nullptr;
}

NoteRecorder::Transport transport_of(const PlixApp& app) {
    NoteRecorder::Transport t;
    t.recording = app.transport.note_recording;
    t.playing = app.transport.playing;
    t.bpm = app.document.state.bpm;
    t.samples = app.transport.transport_samples;
    t.sample_rate = app.engine_link.engine && app.engine_link.engine->sample_rate ? app.engine_link.engine->sample_rate : 48000;
    return t;
}

std::optional<double> clip_length(const project::ClipState* clip) {
    if (!clip) return std::nullopt;
    return clip->clip.length;
}

}  // namespace

// The recorder is told as well as the flag, since a start kept past switching off could pair with
// a release in a later take.
void set_note_recording(PlixApp& app, bool on) {
    app.transport.note_recording = on;
    app.transport.pending_note_ons.set_recording(on);
}

void record_note_on(PlixApp& app, std::uint8_t key) {
    const double beat = core::transport_snapshot().beat_position.load(std::memory_order_relaxed);
    app.transport.pending_note_ons.note_on(key, beat, clip_length(target_clip(app)), transport_of(app));
}

// By MIDI convention a note-on with velocity 0 is a release.
void record_note_event(PlixApp& app, bool note_on, std::uint8_t key, std::uint8_t velocity) {
    if (note_on && velocity > 0) record_note_on(app, key);
    else record_note_off(app, key);
}

void record_note_off(PlixApp& app, std::uint8_t key) {
    project::ClipState* clip = target_clip(app);
    // Called even without a clip, so that the held key is still forgotten.
    auto note = app.transport.pending_note_ons.note_off(key, clip_length(clip), transport_of(app));
    if (!note || !clip) return;
    // One step per recorded note, in the same history as the editor's own edits.
    if (auto step = app::undo_steps::clip_notes_step(app.document.state.tracks, app.document.state.selected_track, app.document.state.selected_clip, clip->clip.notes))
        app.document.history.push(std::move(*step), {});
    // Appended after the undo step took its copy of the notes, which must not contain this one.
    clip->clip.notes.push_back(*note);
    (void)app.engine_link.command_tx.try_send(commands::cmd::AddNote{app.document.state.selected_track, app.document.state.selected_clip, *note});
    // The history push was given no marking callback, so the project is marked here.
    app.document.mark_dirty();
}

}  // namespace plix::app
