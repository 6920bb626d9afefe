#include "session/session_drops.hpp"

#include "app/file_picks.hpp"
#include "app/session_context.hpp"
#include "engine_base/engine_shared.hpp"
#include "base/file_read.hpp"
#include "base/log.hpp"
#include "commands/areas/mixer.hpp"
#include "commands/areas/track_setup.hpp"
#include "engine_base/transport.hpp"
#include "midi_file/midi_file.hpp"
#include "plugin_hosting/vst3_dnd.hpp"
#include "session/sample_loading.hpp"

#include <algorithm>
#include <cctype>
#include <cmath>
#include <deque>
#include <filesystem>
#include <mutex>

namespace plix::session {

namespace {

template <class C>
void send(app::SessionContext& app, C c) {
    // A command that cannot be sent is dropped; the interface keeps the change.
    (void)app.command_tx.try_send(std::move(c));
}

double largest_end(const std::vector<model::Note>& notes) {
    double m = 0.0;
    for (const auto& n : notes) {
        const double e = n.start + n.duration;
        if (!std::isnan(e)) m = std::max(m, e);
    }
    return m;
}

// What a slot holds before a drop fills it: a slot past the track's list holds an empty clip.
project::ClipState slot_before(const app::SessionContext& app, std::size_t track, std::size_t slot) {
    const auto& t = app.tracks[track];
    return slot < t.slots.size() ? t.slots[slot] : project::ClipState{model::Clip::make_default(), nullptr};
}

// The edit that puts `clip` into the slot, from what the slot holds now. The document grows the
// list to a slot past its end, and the engine's list with it.
document::action::RecordChange slot_edit(const app::SessionContext& app, std::size_t track, std::size_t slot, model::Clip clip) {
    const project::ClipState was = slot_before(app, track, slot);
    return {app.tracks[track].id, {.clips = {{slot, was.clip, was.audio_cache}}}, {.clips = {{slot, std::move(clip), was.audio_cache}}}};
}

// The edit that puts the dropped notes into the slot's clip: an empty clip takes them and the
// length as they are, one that holds notes gets them after its last. The clip keeps everything
// else it has. None when the track is gone or the slot lies past the engine's last (a clip there
// would never play).
std::optional<document::action::RecordChange> notes_into_slot(const app::SessionContext& app, std::size_t track,
                                                              std::size_t slot, std::vector<model::Note> notes,
                                                              double length_beats) {
    if (track >= app.tracks.size() || slot >= core::max_command_slots) return std::nullopt;
    model::Clip c = slot_before(app, track, slot).clip;
    if (c.notes.empty()) {
        c.notes = std::move(notes);
        c.length = length_beats;
    } else {
        const double offset = largest_end(c.notes);
        for (auto& n : notes) {
            n.start += offset;
            c.notes.push_back(n);
        }
        c.length = std::max(c.length, largest_end(c.notes));
    }
    return slot_edit(app, track, slot, std::move(c));
}

std::string lower_extension(const std::string& path) {
    std::string ext = std::filesystem::path(path).extension().string();
    if (!ext.empty() && ext[0] == '.') ext.erase(0, 1);
    for (char& c : ext) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return ext;
}

bool is_audio_extension(const std::string& ext) {
    return ext == "wav" || ext == "mp3" || ext == "ogg" || ext == "aif" || ext == "flac" || ext == "aiff";
}

void instrument_load(app::SessionContext& app, std::size_t track, const std::string& path, const std::string& name,
                     bool immediate) {
    if (app.load_instrument_plugin(track, path, name, immediate)) return;
    log::warn("[UI] Cannot load instrument '{}' onto track {}: plug-in loading is not available", name, track);
}

void effect_load(app::SessionContext& app, std::size_t track, const std::string& path, const std::string& name) {
    if (app.load_fx_plugin(track, path, name)) return;
    log::warn("[UI] Cannot load effect '{}' onto track {}: plug-in loading is not available", name, track);
}

struct DropRunner {
    app::SessionContext& app;
    bool has(std::size_t track) const { return track < app.tracks.size(); }

    // The loads give a track without a sampler its own; one that plays an instrument sends the
    // sample to a new track of its own instead.
    void operator()(view_state::launcher_drop::AudioFileOnTrack& d) {
        if (!has(d.track)) return;
        (void)session::sample_loading::start_browser_sample_load(app, d.track, d.path);
    }
    void operator()(view_state::launcher_drop::SampleOnSlot& d) {
        if (!has(d.track)) return;
        if (session::sample_loading::plays_instrument(app.tracks[d.track]))
            (void)session::sample_loading::start_browser_sample_load(app, d.track, d.path);
        else
            (void)session::sample_loading::start_clip_sampler_load(app, d.track, d.slot, d.path);
    }
    void operator()(view_state::launcher_drop::FileOnSlot& d) {
        if (!has(d.track)) return;
        if (is_audio_extension(lower_extension(d.path))) {
            view_state::launcher_drop::SampleOnSlot sample{d.path, d.track, d.slot};
            (*this)(sample);
            return;
        }
        // A MIDI file goes where a drop on the window puts it: the selected slot, now this one.
        app.tracks.selected_row() = d.track;
        app.selected_clip = d.slot;
        files_dropped_on_window(app, {d.path});
    }
    // A drop that makes a track is one edit: taking the track away takes what landed on it too,
    // so what loads onto it records nothing of its own.
    void push_track_step(std::size_t t) {
        app.edits.push(document::added_track_step(app.tracks[t].id));
    }
    void operator()(view_state::launcher_drop::AudioFileNewTrack& d) {
        const std::size_t t = add_new_track(app, d.track_name, NewTrackKind::Audio);
        push_track_step(t);
        (void)session::sample_loading::start_audio_clip_load_on_new_track(app, t, d.path);
    }
    void operator()(view_state::launcher_drop::InstrumentOnTrack& d) {
        if (!has(d.track)) return;
        instrument_load(app, d.track, d.path, d.name, d.immediate);
    }
    void operator()(view_state::launcher_drop::InstrumentNewTrack& d) {
        const std::size_t t = add_new_track(app, d.name, NewTrackKind::Midi);
        push_track_step(t);
        instrument_load(app, t, d.path, d.name, d.immediate);
    }
    void operator()(view_state::launcher_drop::EffectOnTrack& d) {
        if (!has(d.track)) return;
        effect_load(app, d.track, d.path, d.name);
    }
    void operator()(view_state::launcher_drop::MidiClipOnTrack& d) {
        if (!has(d.track)) return;
        new_clip_in_slot(app, d.track, first_slot_without_notes(app, d.track), std::move(d.notes), d.length_beats);
    }
    void operator()(view_state::launcher_drop::MidiClipOnSlot& d) {
        if (!has(d.track)) return;
        new_clip_in_slot(app, d.track, d.slot, std::move(d.notes), d.length_beats);
    }
    void operator()(view_state::launcher_drop::ChordProgressionNewTrack& d) {
        const std::size_t t = add_new_track(app, "Chords: " + d.name, NewTrackKind::Midi);
        push_track_step(t);
        // The chords land with the track, in its step: the document writes them and tells the
        // engine, and undo takes them away with the track.
        if (auto e = notes_into_slot(app, t, first_slot_without_notes(app, t), std::move(d.notes), d.length_beats))
            (void)app.edits.live(std::move(*e));
    }
};

struct PluginDropQueue {
    std::mutex lock;
    std::deque<std::vector<model::Note>> drops;
};
PluginDropQueue& plugin_drop_queue() {
    static PluginDropQueue q;
    return q;
}

}  // namespace

std::size_t add_new_track(app::SessionContext& app, std::string name, NewTrackKind kind) {
    project::TrackState t = project::new_track_state();  // a fresh identity and eight empty slots
    t.data.name = std::move(name);
    t.data.color = {100, 150, 200};
    if (kind == NewTrackKind::Audio) t.data.sampler = model::SamplerData::make_default();
    const std::size_t index = app.append_track(std::move(t));
    app.select_added_track(index);
    app.edits.mark_dirty();
    return index;
}

double whole_beats_for(const std::vector<model::Note>& notes) {
    return std::max(std::ceil(largest_end(notes)), 1.0);
}

std::size_t first_slot_without_notes(const app::SessionContext& app, std::size_t track) {
    if (track >= app.tracks.size()) return 0;
    const auto& slots = app.tracks[track].slots;
    for (std::size_t i = 0; i < slots.size(); ++i)
        if (slots[i].clip.notes.empty()) return i;
    return 0;
}

void new_clip_in_slot(app::SessionContext& app, std::size_t track, std::size_t slot, std::vector<model::Note> notes,
                      double length_beats) {
    if (auto e = notes_into_slot(app, track, slot, std::move(notes), length_beats)) (void)app.edits.apply(std::move(*e));
}

namespace {

std::string audio_pick_purpose(const Uuid& track) { return "audio clip " + track.to_string(); }

}  // namespace

void run_session_drop(app::SessionContext& app, view_state::SessionDropAction action) { std::visit(DropRunner{app}, action); }

void run_pending_requests(app::SessionContext& app) {
    if (auto track = std::exchange(app.track_requests.pending_audio_pick, std::nullopt)) {
        if (!app.pick_audio_file) log::warn("[UI] No file dialog is available to pick an audio file");
        else if (app.tracks.row_of(*track))
            app.pick_audio_file(audio_pick_purpose(*track)).open();
    }
    // The chooser answers in a later frame, for the track that asked wherever it is by then.
    if (app.pick_audio_file && app.file_picks.answered())
        for (std::size_t t = 0; t < app.tracks.size(); ++t)
            if (auto chosen = app.pick_audio_file(audio_pick_purpose(app.tracks[t].id)).taken()) {
                (void)session::sample_loading::start_audio_clip_load(app, t, *chosen);
                break;
            }
    if (auto load = std::exchange(app.session.pending_audio_load, std::nullopt))
        if (const auto row = app.tracks.row_of(load->first))
            (void)session::sample_loading::start_audio_clip_load(app, *row, load->second);
    if (auto drop = std::exchange(app.session.pending_session_drop, std::nullopt)) run_session_drop(app, std::move(*drop));
}

void files_dropped_on_window(app::SessionContext& app, const std::vector<std::string>& paths) {
    for (const std::string& path : paths) {
        const std::string ext = lower_extension(path);
        if (is_audio_extension(ext)) {
            std::string name = session::sample_loading::file_stem_text(path);
            if (name.empty()) name = "Audio";
            const std::size_t t = add_new_track(app, name, NewTrackKind::Audio);
            app.tracks.selected_row() = t;
            // The new track is the whole edit: taking it away takes its sample with it, and a
            // track the file could not fill goes the same way.
            app.edits.push(document::added_track_step(app.tracks[t].id));
            (void)session::sample_loading::start_audio_clip_load_on_new_track(app, t, path);
            continue;
        }
        if (ext != "mid" && ext != "midi") continue;
        auto bytes = read_regular_file(path, midi_file::max_file_bytes);
        if (!bytes) {
            log::error("[DnD] Failed to import MIDI file {}: {}", path, "Failed to read MIDI file");
            continue;
        }
        const auto text = bytes->text();
        auto notes = midi_file::parse_midi_file(
            std::span<const std::uint8_t>(reinterpret_cast<const std::uint8_t*>(text.data()), text.size()));
        if (!notes) {
            log::error("[DnD] Failed to import MIDI file {}: {}", path, notes.error());
            continue;
        }
        if (notes->empty()) {
            log::warn("[DnD] Dropped MIDI file has no notes: {}", path);
            continue;
        }
        const std::size_t track = app.tracks.selected_row();
        const std::size_t slot = app.selected_clip;
        // A slot past the engine's last would hold a clip that never plays.
        if (track >= app.tracks.size() || slot >= core::max_command_slots) continue;
        const double length = whole_beats_for(*notes);
        const std::size_t count = notes->size();
        model::Clip clip = model::Clip::make_default();
        clip.name = session::sample_loading::file_stem_text(path);
        if (clip.name.empty()) clip.name = "MIDI Drop";
        clip.notes = std::move(notes.value());
        clip.length = length;
        auto edit = slot_edit(app, track, slot, std::move(clip));
        edit.after.clips[0].audio_cache = nullptr;  // the file's clip replaces the slot's, audio and all
        (void)app.edits.apply(std::move(edit));
        log::info("[DnD] MIDI file \u2192 track {} clip {} ({} notes, {:.1f} beats)", track, slot, count, length);
    }
}

void push_plugin_midi_drop(std::vector<model::Note> notes) {
    auto& q = plugin_drop_queue();
    std::lock_guard g(q.lock);
    q.drops.push_back(std::move(notes));
}

std::optional<std::vector<model::Note>> try_take_plugin_midi_drop() {
    // MIDI files dropped on VST3 editor windows come first, from the editor thread's channel.
    if (auto dropped = vst3::take_dropped_notes()) return dropped;
    auto& q = plugin_drop_queue();
    std::unique_lock g(q.lock, std::try_to_lock);
    // Held by the editor thread: this frame finds nothing rather than waiting.
    if (!g.owns_lock() || q.drops.empty()) return std::nullopt;
    auto d = std::move(q.drops.front());
    q.drops.pop_front();
    return d;
}

void plugin_midi_drops(app::SessionContext& app) {
    const std::size_t track = app.tracks.selected_row();
    const std::size_t slot = app.selected_clip;
    while (auto notes = try_take_plugin_midi_drop()) {
        // A slot past the engine's last would hold a clip that never plays.
        if (track >= app.tracks.size() || slot >= core::max_command_slots) continue;
        const double length = notes->empty() ? 1.0 : whole_beats_for(*notes);
        const std::size_t count = notes->size();
        // The slot's clip takes the notes and the length and keeps the rest; the engine is given
        // that clip, as undo and redo give it, so that it plays what the song saves.
        model::Clip c = slot_before(app, track, slot).clip;
        c.notes = std::move(*notes);
        c.length = length;
        (void)app.edits.apply(slot_edit(app, track, slot, std::move(c)));
        log::info("[UI] Plugin MIDI drop \u2192 track {} clip {} ({} notes, {:.1f} beats)", track, slot, count, length);
    }
}

}  // namespace plix::session
