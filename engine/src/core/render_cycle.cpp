#include "core/render_cycle.hpp"

#include "commands/command_processor.hpp"
#include "commands/engine_command.hpp"
#include "commands/recording_commands.hpp"
#include "assets/audio_pool.hpp"
#include "mixbus/mix_math.hpp"
#include "mixbus/signal.hpp"
#include "mixbus/song_time.hpp"
#include "core/audio_callback.hpp"
#include "core/callback_state.hpp"
#include "engine_base/stage_clock.hpp"
#include "rt/denormals.hpp"
#include "rt/garbage.hpp"
#include "sampler/sample_source.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <memory>

namespace plix::core {

namespace {

constexpr uint32_t stop_countdown_buffers = 6;
constexpr size_t mute_solo_tracks = max_command_tracks;
// How long an instrument played from outside its clips is still fed after its last note: long
// enough for the release of a pad.
constexpr double played_ring_seconds = 10.0;

template <class T>
void extend(std::vector<T>& v, size_t n, const T& value = T{}) {
    if (v.size() < n) v.resize(n, value);
}

void extend_note_lists(std::vector<std::vector<ActiveNote>>& lists, size_t n) {
    while (lists.size() < n) {
        lists.emplace_back();
        lists.back().reserve(held_note_room);
    }
}

double beats_per_bar(uint32_t numerator, uint32_t denominator) {
    if (numerator == 0 || denominator == 0) return 4.0;  // a map entry that cannot form a bar
    return static_cast<double>(numerator) * 4.0 / static_cast<double>(denominator);
}

}  // namespace

double beat_at_seconds(const model::TempoMap& map, double bpm, double seconds) {
    return mixbus::beats_at_seconds(seconds, bpm, map);
}

double tempo_at_beat(const model::TempoMap& map, double bpm, double beat) { return mixbus::tempo_at_beat(beat, bpm, map); }

BarPosition bar_at_beat(const model::Project& project, double beat) {
    BarPosition out;
    const auto& map = project.time_sig_map.points;
    uint32_t num = project.time_signature.numerator;
    uint32_t den = project.time_signature.denominator;
    double bar_start = 0.0;
    double bar = 0.0;
    if (map.empty()) {
        double bpb = beats_per_bar(num, den);
        bar = std::floor(beat / bpb);
        bar_start = bar * bpb;
    } else {
        // Walk the signature changes: each entry starts its signature at its bar.
        double cur_beat = 0.0;
        double cur_bar = 0.0;
        for (const auto& e : map) {
            double bpb = beats_per_bar(num, den);
            double bars = static_cast<double>(e.bar) - cur_bar;
            if (bars > 0.0) {
                if (beat < cur_beat + bars * bpb) break;
                cur_beat += bars * bpb;
                cur_bar = static_cast<double>(e.bar);
            }
            num = e.numerator;
            den = e.denominator;
        }
        double bpb = beats_per_bar(num, den);
        double whole = std::floor((beat - cur_beat) / bpb);
        bar = cur_bar + whole;
        bar_start = cur_beat + whole * bpb;
        // The signature in force is the last entry at or before that bar (bar 0 or below counts as 0).
        double at = bar < 0.0 ? 0.0 : bar;
        auto it = std::upper_bound(map.begin(), map.end(), at,
                                   [](double b, const model::TimeSigPoint& p) { return b < static_cast<double>(p.bar); });
        if (it != map.begin()) {
            num = (it - 1)->numerator;
            den = (it - 1)->denominator;
        } else {
            num = project.time_signature.numerator;
            den = project.time_signature.denominator;
        }
    }
    double limited = std::clamp(bar, static_cast<double>(std::numeric_limits<int32_t>::min()),
                                static_cast<double>(std::numeric_limits<int32_t>::max()));
    out.bar = static_cast<int32_t>(limited);
    out.bar_start_beat = bar_start;
    out.numerator = static_cast<uint8_t>(num);
    out.denominator = static_cast<uint8_t>(den);
    return out;
}

namespace {

// The stop's note ends: each track's held notes and then every key, written into the track's own
// block list (reserved when the track was made, with its whole room open to note ends) instead of
// the shared queue, which could not hold 128 ends for every track without growing.
void end_notes_at_stop(AudioCallbackState& s, size_t track_count) {
    auto& events = s.mixer_buffers.events;
    for (size_t t = 0; t < track_count && t < events.size(); ++t) {
        if (t < s.active_notes.size()) {
            for (const auto& n : s.active_notes[t]) (void)add_block_event(events[t], BlockEvent{n.key, 0, 0, 0, 0}, t);
            s.active_notes[t].clear();
        }
        for (unsigned k = 0; k < 128; ++k)
            (void)add_block_event(events[t], BlockEvent{static_cast<uint8_t>(k), 0, 0, 0, 0}, t);
    }
}

// The notes are ended by `prepare_buffers`, once the block's lists are cleared.
void stop_edge(AudioCallbackState& s) {
    for (auto& v : s.sampler_voices) v.deactivate_all();
    if (s.sequencing) s.sequencing->reset_playback();
    for (auto& l : s.arrangement_active_notes) l.clear();

    for (size_t t = 0; t < s.project.tracks.size(); ++t) {
        for (const auto& lane : s.project.tracks[t].automation.lanes) {
            bool has_points = !lane.points.empty() ||
                              std::any_of(lane.segments.begin(), lane.segments.end(),
                                          [](const model::AutomSegment& seg) { return !seg.points.empty(); });
            if (!has_points) continue;
            const float v = lane.default_value;
            std::visit(
                [&](const auto& target) {
                    using T = std::decay_t<decltype(target)>;
                    if constexpr (std::is_same_v<T, model::autom_target::SynthParam>) {
                        if (t < s.track_node_index.size())
                            if (auto* node = s.rt_pool->node(s.track_node_index[t])) node->set_param(target.id, v);
                    } else if constexpr (std::is_same_v<T, model::autom_target::FxParam>) {
                        if (s.mix_bus) s.mix_bus->set_track_fx_param(t, target.slot_index, target.param_index, v);
                    } else if constexpr (std::is_same_v<T, model::autom_target::MasterFxParam>) {
                        if (s.mix_bus) s.mix_bus->set_master_fx_param(target.slot_index, target.param_index, v);
                    } else if constexpr (std::is_same_v<T, model::autom_target::ReturnFxParam>) {
                        if (s.mix_bus)
                            s.mix_bus->set_return_fx_param(target.return_index, target.slot_index, target.param_index, v);
                    }
                },
                lane.target);
        }
    }
    auto& ring = s.mixer_buffers.midi_out;
    if (ring) ring.try_push(MidiOutRecord::marker());
    s.stop_countdown = stop_countdown_buffers;
}

void mute_and_solo(AudioCallbackState& s, size_t track_count) {
    const auto& tracks = s.project.tracks;
    const size_t n = std::min({track_count, mute_solo_tracks, tracks.size()});
    bool solo_active = std::any_of(tracks.begin(), tracks.end(), [](const model::Track& t) { return t.solo; });
    for (size_t i = 0; i < n; ++i) {
        bool mute = tracks[i].mute;
        bool solo = tracks[i].solo;
        const model::Track* cur = &tracks[i];
        for (int level = 0; level < 8 && cur->group_target; ++level) {
            const model::Track* parent = nullptr;
            for (const auto& t : tracks)
                if (t.id == *cur->group_target) {
                    parent = &t;
                    break;
                }
            if (!parent || parent == cur) break;
            mute = mute || parent->mute;
            solo = solo || parent->solo;
            cur = parent;
        }
        s.effective_mute[i] = mute;
        s.effective_solo[i] = solo;
        bool silent = mute || (solo_active && !solo);
        s.mixer_buffers.gain[i] = silent ? 0.0f : tracks[i].volume;
        s.mixer_buffers.pan[i] = tracks[i].pan;
    }
}

void release_due_notes(AudioCallbackState& s, size_t track_count, size_t frames) {
    auto& events = s.mixer_buffers.events;
    for (size_t t = 0; t < track_count && t < s.active_notes.size(); ++t) {
        auto& list = s.active_notes[t];
        size_t keep = 0;
        for (size_t i = 0; i < list.size(); ++i) {
            ActiveNote n = list[i];
            if (n.frames_remaining < frames) {
                if (t < events.size())
                    (void)add_block_event(events[t], BlockEvent{n.key, 0, 0, static_cast<uint32_t>(n.frames_remaining), 0}, t);
            } else {
                n.frames_remaining -= frames;
                list[keep++] = n;
            }
        }
        list.resize(keep);
    }
}

void arrangement_fade_step(AudioCallbackState& s, size_t track_count) {
    float target = s.project.arrangement_mode ? 1.0f : 0.0f;
    float fade = s.arrangement_fade;
    if (!(std::fabs(fade - target) <= 0.001f)) {
        float stepped = fade < target ? std::min(fade + 0.1f, target) : std::max(fade - 0.1f, target);
        if (std::isnan(fade)) stepped = target;
        s.arrangement_fade = stepped;
    }
    extend(s.arrangement_gain, track_count, 0.0f);
    extend(s.arrangement_audible, track_count, uint8_t{0});
    extend(s.session_audible, track_count, uint8_t{0});
    for (size_t i = 0; i < track_count; ++i) {
        float gain = s.arrangement_fade;
        if (i < s.project.tracks.size()) {
            switch (s.project.tracks[i].playback_source) {
                case model::PlaybackSource::Session: gain = 0.0f; break;
                case model::PlaybackSource::Arrangement: gain = 1.0f; break;
                case model::PlaybackSource::Auto: break;
            }
        }
        s.arrangement_gain[i] = gain;
        s.arrangement_audible[i] = gain > 0.001f;
        s.session_audible[i] = gain < 0.999f;
    }
}

void midi_output(AudioCallbackState& s, size_t track_count, bool playing, uint64_t block_start) {
    auto& ring = s.mixer_buffers.midi_out;
    // All notes off only when the transport moved backwards (loop wrap or seek) since the last block.
    if (playing && ring && s.last_block && block_start < *s.last_block) ring.try_push(MidiOutRecord::marker());
    auto& events = s.mixer_buffers.events;
    for (size_t t = 0; t < track_count && t < s.project.tracks.size() && t < events.size(); ++t) {
        const auto& out = s.project.tracks[t].midi_output;
        if (!out || !out->enabled || out->port_name.empty()) continue;
        for (const auto& e : events[t]) {
            if (e.kind == block_event_not_a_note) continue;
            uint8_t status = static_cast<uint8_t>((e.velocity ? 0x90 : 0x80) | (out->channel & 0x0F));
            if (ring) ring.try_push(MidiOutRecord::make(static_cast<uint16_t>(t), status, e.key, e.velocity));
        }
        if (out->silence_internal) events[t].clear();
    }
}

// `stopping`: the stop edge's buffer, whose note-offs every instrument must hear. An arrangement
// track's instrument is otherwise fed only while a clip of its plays, and one that missed them
// would hold its notes through the stop and sound them again at the next start.
// A track with notes held from outside its clips (a controller, a preview, notes the launcher
// started) is fed while they sound and for the ring time after, stopped or playing, on the
// timeline as in the launcher: a musician plays before pressing Play.
bool played_from_outside(AudioCallbackState& s, size_t i, size_t frames) {
    auto& left = s.played_ring_frames[i];
    if (i < s.active_notes.size() && !s.active_notes[i].empty())
        left = static_cast<uint64_t>(played_ring_seconds * static_cast<double>(s.sample_rate));
    const bool ringing = left > 0;
    left = left > frames ? left - frames : 0;
    return ringing;
}

void feed_flags(AudioCallbackState& s, size_t track_count, size_t frames, bool stopping, bool& arrangement_any) {
    extend(s.instrument_feed, track_count, uint8_t{0});
    extend(s.step_gate, track_count, uint8_t{0});
    extend(s.played_ring_frames, track_count, uint64_t{0});
    arrangement_any = false;
    auto& mb = s.mixer_buffers;
    for (size_t i = 0; i < track_count; ++i) {
        s.instrument_feed[i] = 0;
        const model::Track* t = i < s.project.tracks.size() ? &s.project.tracks[i] : nullptr;
        bool drum = t && t->drum_mode;
        const bool played = played_from_outside(s, i, frames);
        if (t && (t->frozen || t->drum_mode)) s.instrument_feed[i] = 0;
        else s.instrument_feed[i] = s.session_audible[i] || stopping || played ? 1 : s.step_gate[i];
        if (!drum && s.arrangement_audible[i]) arrangement_any = true;
        if (t && i < mb.midi_record.size()) {
            switch (t->record_mode) {
                case model::RecordMode::Midi: mb.midi_record[i] = 1; break;
                case model::RecordMode::Bounce: mb.midi_record[i] = 0; break;
                case model::RecordMode::Auto: {
                    mb.midi_record[i] = (sampler::is_drum_synth(*t) || sampler::has_sample(*t)) ? 0 : 1;
                    break;
                }
            }
        }
    }
}

void output_gates(AudioCallbackState& s, std::span<float> output, bool playing, bool note_on_pending, bool capturing) {
    if (s.stop_countdown != 0) {
        std::fill(output.begin(), output.end(), 0.0f);
        if (--s.stop_countdown == 0) {
            if (s.mix_bus) s.mix_bus->reset_effects();
            s.stop_gate = 0.0f;
        }
    } else if (playing || note_on_pending) {
        s.stop_gate = 1.0f;
    } else if (s.stop_gate < 1e-8f) {
        std::fill(output.begin(), output.end(), 0.0f);
    } else if (s.stop_gate < 1.0f) {
        for (auto& v : output) {
            v *= s.stop_gate;
            s.stop_gate *= 0.9995f;
            if (s.stop_gate < 1e-8f) {
                std::fill(output.begin(), output.end(), 0.0f);
                s.stop_gate = 0.0f;
                break;
            }
        }
    }
    if (capturing) std::fill(output.begin(), output.end(), 0.0f);
}

// Ends the recording with the stored requester's reply: the recorder answers it with the takes.
void send_pending_stop(AudioCallbackState& s) {
    auto& cells = *s.cells;
    cells.record_pending.store(false, std::memory_order_relaxed);
    auto reply = std::move(*s.links.pending_record_stop);
    s.links.pending_record_stop.reset();
    commands::command_processor::send_stop(s.links.recorder_tx, std::move(reply), s.project.tracks,
                                           cells.record_start_position.load(std::memory_order_relaxed),
                                           s.transport.bpm, s.links.session_read);
}

void frozen_tracks(AudioCallbackState& s, size_t track_count, uint64_t position, size_t frames) {
    auto& reader = s.links.audio_pool_reader;
    if (!reader.valid()) return;
    const size_t n = std::min({track_count, s.project.tracks.size(), s.mixer_buffers.buffer_a.size()});
    bool any = false;
    for (size_t i = 0; i < n && !any; ++i) any = s.project.tracks[i].frozen && s.project.tracks[i].freeze_asset_id;
    if (!any) return;
    auto pool = reader.read();
    for (size_t i = 0; i < n; ++i) {
        const auto& t = s.project.tracks[i];
        if (!t.frozen || !t.freeze_asset_id) continue;
        const auto* asset = pool->find(*t.freeze_asset_id);
        if (!asset || !asset->samples) continue;
        auto& out = s.mixer_buffers.buffer_a[i];
        const size_t room = std::min(frames, out.size() / 2);
        const uint64_t frames_held = std::min<uint64_t>(asset->frames, asset->samples->size() / 2);
        mixbus::render_frozen(asset->samples->data(), frames_held, t.freeze_loop_frames.value_or(0), position,
                              out.data(), room);
    }
}

// 1. Commands, then the instruments the pool retired.
void run_commands(AudioCallbackState& s) {
    {
        auto ctx = commands::EngineContext::of(s);
        commands::process_commands(ctx);
    }
    s.rt_pool->reap();
}

// Every effect lane's value at the grid step play starts in, set before the effects are reset
// (a reset takes an effect's gliding values to its parameters): an effect starts there instead of
// gliding from the value the last stop left, and the export starts the same way.
void effect_lanes_at_start(AudioCallbackState& s) {
    if (!s.mix_bus) return;
    const double rate = s.sample_rate > 0 ? static_cast<double>(s.sample_rate) : 1.0;
    const uint64_t step = core::automation_step_at(s.cells->sample_position.load(std::memory_order_relaxed));
    const double beats = beat_at_seconds(s.project.tempo_map, s.transport.bpm, static_cast<double>(step) / rate);
    // The lanes the mix follows while playing, each on the chain it moves there.
    for (size_t t = 0; t < s.project.tracks.size(); ++t)
        for (const auto& lane : s.project.tracks[t].automation.lanes) {
            if (lane.clip_scope || !mixbus::lane_has_points(lane)) continue;
            if (const auto* fx = std::get_if<model::autom_target::FxParam>(&lane.target))
                s.mix_bus->set_track_fx_param(t, fx->slot_index, fx->param_index, mixbus::lane_parameter(lane, beats));
        }
    for (const auto& lane : s.project.master_automation.lanes) {
        if (!mixbus::lane_has_points(lane)) continue;
        if (const auto* fx = std::get_if<model::autom_target::MasterFxParam>(&lane.target))
            s.mix_bus->set_master_fx_param(fx->slot_index, fx->param_index, mixbus::lane_parameter(lane, beats));
        else if (const auto* own = std::get_if<model::autom_target::FxParam>(&lane.target))
            s.mix_bus->set_master_fx_param(own->slot_index, own->param_index, mixbus::lane_parameter(lane, beats));
    }
    for (size_t b = 0; b < s.project.return_buses.size(); ++b)
        for (const auto& lane : s.project.return_buses[b].automation.lanes) {
            if (!mixbus::lane_has_points(lane)) continue;
            if (const auto* fx = std::get_if<model::autom_target::ReturnFxParam>(&lane.target))
                s.mix_bus->set_return_fx_param(fx->return_index, fx->slot_index, fx->param_index,
                                               mixbus::lane_parameter(lane, beats));
            else if (const auto* own = std::get_if<model::autom_target::FxParam>(&lane.target))
                s.mix_bus->set_return_fx_param(b, own->slot_index, own->param_index, mixbus::lane_parameter(lane, beats));
        }
}

// 2. Transport edges. True when the buffer is done: stopped, no tracks and nothing fading out.
bool transport_edges(AudioCallbackState& s, std::span<float> output, bool playing, size_t track_count) {
    if (playing && !s.was_playing) {
        // A switch between the clip launcher and the timeline made while stopped has nothing
        // sounding to cross-fade: the transport starts in the view chosen, so that a clip left
        // launched in the launcher does not play its first notes into the timeline's song.
        s.arrangement_fade = s.project.arrangement_mode ? 1.0f : 0.0f;
        for (auto& v : s.sampler_voices) v.deactivate_all();
        if (s.sequencing) s.sequencing->reset_playback();
        effect_lanes_at_start(s);
        if (s.mix_bus) s.mix_bus->reset_effects();
        // The instruments start where the export's start, whatever the last play left in them.
        for (size_t t = 0; t < s.project.tracks.size() && t < s.track_node_index.size(); ++t) {
            const uint32_t index = s.track_node_index[t];
            if (!s.rt_pool || s.rt_pool->node_busy(index)) continue;
            if (auto* node = s.rt_pool->node(index)) node->restart();
        }
        s.stop_gate = 1.0f;
        s.stop_countdown = 0;
    } else if (!playing && s.was_playing) {
        stop_edge(s);
    } else if (!playing && s.stop_countdown == 0) {
        if (track_count == 0 && (s.stop_gate < 1e-6f || s.stop_gate >= 1.0f)) {
            if (s.links.pending_record_stop) send_pending_stop(s);
            std::fill(output.begin(), output.end(), 0.0f);
            s.was_playing = false;
            return true;
        }
    }
    return false;
}

// 3.-6. Buffer preparation: the mixer buffers, the logged parameter changes and the pending
// note events, and at a stop the notes' ends. True when a pending event starts a note.
bool prepare_buffers(AudioCallbackState& s, size_t frames, size_t track_count, bool stopping) {
    auto& mb = s.mixer_buffers;
    mixer::process(mb, frames, track_count, s.buffer_length);
    while (s.param_change_log.size() < track_count) {
        s.param_change_log.emplace_back();
        s.param_change_log.back().reserve(param_change_room);
    }
    for (size_t i = 0; i < track_count; ++i) {
        auto& log = s.param_change_log[i];
        mb.params[i].insert(mb.params[i].end(), log.begin(), log.end());
        log.clear();
    }
    // The block's events are ordered note-off first at one offset, so that a key struck again
    // sounds on. A key pressed and let go before this buffer (both queued, both at one offset)
    // would then be ended before it starts and hang: its note-off, and whatever follows it for
    // that key, waits for the next buffer, where it ends the note at the buffer's start.
    bool note_on_pending = false;
    bool marked = false;
    size_t waiting = 0;
    for (size_t i = 0; i < mb.pending.size(); ++i) {
        PendingNoteEvent p = mb.pending[i];
        const bool note = p.event.kind != block_event_not_a_note;
        const bool known = note && p.track < mb.pending_started.size();
        const size_t word = p.event.key >> 6;
        const uint64_t bit = uint64_t{1} << (p.event.key & 63);
        if (known) {
            auto& started = mb.pending_started[p.track][word];
            auto& waits = mb.pending_waiting[p.track][word];
            if ((waits & bit) || (p.event.velocity == 0 && (started & bit))) {
                waits |= bit;
                marked = true;
                p.event.offset = 0;
                mb.pending[waiting++] = p;
                continue;
            }
            if (p.event.velocity != 0) {
                started |= bit;
                marked = true;
            }
        }
        if (p.event.velocity != 0) note_on_pending = true;
        if (p.track < mb.events.size() && p.track < track_count)
            (void)add_block_event(mb.events[p.track], p.event, static_cast<size_t>(p.track));
    }
    mb.pending.resize(waiting);
    if (marked) {
        for (auto& m : mb.pending_started) m = {};
        for (auto& m : mb.pending_waiting) m = {};
    }
    if (stopping) end_notes_at_stop(s, track_count);
    extend_note_lists(s.active_notes, track_count);
    extend_note_lists(s.arrangement_active_notes, track_count);
    return note_on_pending;
}

// 11. While playing: modulation ahead of the samplers, the arrangement and the built-in samplers.
void playing_step(AudioCallbackState& s, SequencingBlock& block, std::span<float> output, size_t frames,
                  size_t channels, size_t track_count, float rate, double beat, double tempo) {
    auto& cells = *s.cells;
    MixContext mctx{s, output, frames, channels, track_count, rate, static_cast<float>(tempo), beat, true, false};
    stage_clock::lap(stage_clock::Stage::automation);
    if (s.mix_bus) s.mix_bus->update_modulation(mctx);
    stage_clock::Scope sequencing(stage_clock::Stage::sequencing, stage_clock::Stage::mirror);
    bool any_arrangement =
        std::any_of(s.arrangement_audible.begin(), s.arrangement_audible.begin() + track_count, [](uint8_t v) { return v; });
    if (any_arrangement && s.sequencing) s.sequencing->render_arrangement(block);
    if (s.sequencing) s.sequencing->render_samplers(block);
    double quarters = std::clamp(beat * 4.0, 0.0, 4294967295.0);
    cells.beat_position_quarters.store(static_cast<uint32_t>(quarters), std::memory_order_relaxed);
}

// The track takes a copy of its active clip's sampler settings (swapped in when one was prepared)
// and its instrument hears of them.
void take_active_clip_sampler(AudioCallbackState& s, size_t i, std::optional<uint64_t> previous) {
    auto& t = s.project.tracks[i];
    auto* list = i < s.prepared_samplers.size() ? &s.prepared_samplers[i] : nullptr;
    core::take_clip_sampler(t, *t.active_clip_index, previous, list, s.links.gc_tx);
    if (i < s.track_node_index.size())
        if (auto* node = s.rt_pool->node(s.track_node_index[i])) node->sampler_changed(*t.sampler);
}

// 12. Session: launches and clips, then each track whose active clip changed takes the clip's
// sampler and tells the recorder.
void session_step(AudioCallbackState& s, SequencingBlock& block, size_t track_count, uint64_t position) {
    auto& cells = *s.cells;
    extend(s.previous_active_clip, track_count);
    for (size_t i = 0; i < track_count; ++i)
        s.previous_active_clip[i] = i < s.project.tracks.size() ? s.project.tracks[i].active_clip_index : std::nullopt;
    if (s.sequencing) {
        s.sequencing->launch_session(block);
        s.sequencing->render_session(block);
    }
    for (size_t i = 0; i < std::min(track_count, s.project.tracks.size()); ++i) {
        auto& t = s.project.tracks[i];
        if (t.active_clip_index == s.previous_active_clip[i]) continue;
        if (t.active_clip_index && *t.active_clip_index < t.clips.size() &&
            sampler::has_sample(t.clips[*t.active_clip_index].sampler))
            take_active_clip_sampler(s, i, s.previous_active_clip[i]);
        if (cells.record_pending.load(std::memory_order_relaxed) && s.links.recorder_tx) {
            std::optional<std::size_t> slot;
            if (t.active_clip_index) slot = static_cast<std::size_t>(*t.active_clip_index);
            (void)s.links.recorder_tx.try_send(RecorderMessage(recorder::Marker{slot, i, position}));
        }
    }
}

// 13. Deferred recording stop at the next quantum boundary. With the transport stopped, or no
// track left to the session, that boundary never comes: the stop is made at once rather than
// leaving the recording running with its requester waiting.
void deferred_record_stop(AudioCallbackState& s, bool playing, bool any_session, uint64_t position, size_t frames,
                          float rate, double beat) {
    if (!s.links.pending_record_stop) return;
    bool due = !playing || !any_session;
    if (!due) {
        const double end_seconds = static_cast<double>(position + frames) / (rate > 0.0f ? rate : 1.0f);
        const double end_beat = beat_at_seconds(s.project.tempo_map, s.transport.bpm, end_seconds);
        double quantum = 0.0;
        for (const auto& t : s.project.tracks)
            if (t.active_clip_index && *t.active_clip_index < t.clips.size())
                quantum = std::max(quantum, t.clips[*t.active_clip_index].length);
        if (!(quantum > 0.0)) quantum = 4.0;
        due = end_beat - beat >= quantum || std::fmod(end_beat, quantum) < std::fmod(beat, quantum);
    }
    if (due) send_pending_stop(s);
}

// 14. Built-in drum synthesizer pattern playback.
void drum_patterns(AudioCallbackState& s, size_t track_count, double beat) {
    for (size_t i = 0; i < std::min(track_count, s.project.tracks.size()); ++i) {
        const auto& t = s.project.tracks[i];
        if (!sampler::is_drum_synth(t)) continue;
        auto* node = s.rt_pool->node(s.track_node_index[i]);
        // Not one a late worker still runs: its job is skipped this buffer, and the next buffer
        // hands it the pattern again.
        if (!node || s.rt_pool->node_busy(s.track_node_index[i])) continue;
        // Its stretch hands it the same, on the thread that renders it.
        if (s.mix_bus && s.mix_bus->renders_ahead(i)) continue;
        bool arrangement = i < s.arrangement_audible.size() && s.arrangement_audible[i];
        std::optional<uint64_t> slot = arrangement ? std::nullopt : t.active_clip_index;
        commands::EngineCommand c{commands::cmd::PlayDrumSynthSlotPattern{slot.has_value(), slot.value_or(0), i, beat}};
        node->handle_command(std::move(c));
        // A pattern the clip's replaced may be the last reference to it: it leaves with the
        // spent messages rather than being freed here.
        if (s.links.spent && c.get_if<commands::cmd::PlayDrumSynthSlotPattern>()->replaced)
            s.links.spent->retire(std::move(c));
    }
}

// 15. Bars and the transport snapshot.
void publish_transport(AudioCallbackState& s, bool playing, double beat, double tempo) {
    const double snap_beat = playing ? beat : 0.0;
    const double snap_tempo = playing ? tempo : s.transport.bpm;
    BarPosition bar = bar_at_beat(s.project, snap_beat);
    auto& snap = s.own_transport ? *s.own_transport : transport_snapshot();
    snap.playing.store(playing ? 1 : 0, std::memory_order_relaxed);
    snap.tempo.store(snap_tempo, std::memory_order_relaxed);
    snap.beat_position.store(snap_beat, std::memory_order_relaxed);
    snap.bar_index.store(bar.bar, std::memory_order_relaxed);
    snap.bar_start_beat.store(bar.bar_start_beat, std::memory_order_relaxed);
    snap.time_signature.store((static_cast<uint32_t>(bar.numerator) << 16) | bar.denominator, std::memory_order_relaxed);
}

// 21. Capture ends. True while a capture still runs.
bool capture_ends(AudioCallbackState& s) {
    auto& cells = *s.cells;
    const uint64_t after = cells.sample_position.load(std::memory_order_relaxed);
    // The master output trails the timeline by the capture's latency: its window ends that late.
    if (s.capture_a.active && after >= mixbus::saturating_add(s.capture_a.end, s.capture_a.latency)) {
        s.capture_buffer_a.reset();
        s.capture_a = CaptureRequestA{};
        cells.capture_done.store(true, std::memory_order_relaxed);
    }
    bool capture_b_running = false;
    if (s.capture_b.buffer) {
        if (after >= s.capture_b.end) s.capture_b.buffer.reset();
        else capture_b_running = true;
    }
    return static_cast<bool>(s.capture_buffer_a) || capture_b_running;
}

// 23. Launch state of every track for the user interface.
void publish_launch_state(AudioCallbackState& s) {
    auto& cells = *s.cells;
    for (size_t i = 0; i < cells.launch_state.playing_slot.size() && i < s.project.tracks.size(); ++i) {
        const auto& t = s.project.tracks[i];
        cells.launch_state.playing_slot[i].store(t.active_clip_index ? static_cast<int32_t>(*t.active_clip_index) : -1,
                                                 std::memory_order_relaxed);
        cells.launch_state.queued_stop[i].store(t.queued_stop ? 1 : 0, std::memory_order_relaxed);
    }
}

// Nothing has come in on either inbound channel since each was last found empty.
bool inbound_quiet(const AudioCallbackState& s) {
    return s.links.command_rx.quiet() && s.links.asset_result_rx.quiet();
}

// No recording stop, spent message or retired instrument waits on a later buffer, and nothing has
// come in.
bool nothing_waits(const AudioCallbackState& s) {
    return !s.links.pending_record_stop && (!s.links.spent || s.links.spent->waiting() == 0) &&
           s.rt_pool->held_back_count() == 0 && inbound_quiet(s);
}

}  // namespace

void process_block(AudioCallbackState& s, std::span<float> output) {
    auto& cells = *s.cells;
    // What this block runs (its instruments and inserts, here or on the workers it hands them
    // to) reads the transport of this engine.
    TransportScope engine_transport(s.own_transport);
    // An idle engine's buffer costs what the memory it touches costs, cold after the sleep
    // between callbacks: this looks at a few words and writes the silence.
    if (s.settled_idle) {
        if ((s.settled_mix || s.track_node_index.empty()) && !cells.playing.load(std::memory_order_relaxed) &&
            inbound_quiet(s)) {
            std::fill(output.begin(), output.end(), 0.0f);
            return;
        }
        s.settled_idle = false;
        s.settled_mix = false;
    }
    const size_t channels = s.channels ? s.channels : 1;
    const size_t frames = output.size() / channels;
    const float rate = static_cast<float>(s.sample_rate);

    if (s.pooled_render && cells.playing.load(std::memory_order_relaxed)) {
        stage_clock::lap(stage_clock::Stage::instruments);
        s.rt_pool->heads_up();
    }
    stage_clock::lap(stage_clock::Stage::commands);
    run_commands(s);
    stage_clock::lap(stage_clock::Stage::mirror);
    const bool playing = cells.playing.load(std::memory_order_relaxed);
    const size_t track_count = s.track_node_index.size();
    const bool stopping = !playing && s.was_playing;
    if (transport_edges(s, output, playing, track_count)) {
        s.settled_idle = nothing_waits(s);
        stage_clock::close();
        return;
    }

    const bool note_on_pending = prepare_buffers(s, frames, track_count, stopping);
    // 7.-8.
    mute_and_solo(s, track_count);
    release_due_notes(s, track_count, frames);

    // The one beat position of the buffer, walked through the tempo map from the timeline sample:
    // every renderer reads this beat and converts samples and beats through the same map.
    const uint64_t position = cells.sample_position.load(std::memory_order_relaxed);
    const double seconds = static_cast<double>(position) / (rate > 0.0f ? rate : 1.0f);
    const double song_beat = beat_at_seconds(s.project.tempo_map, s.transport.bpm, seconds);
    const double song_tempo = tempo_at_beat(s.project.tempo_map, s.transport.bpm, song_beat);
    const double beat = playing ? song_beat : 0.0;
    const double tempo = playing ? song_tempo : s.transport.bpm;
    SequencingBlock block{s,        frames,   track_count, rate, static_cast<float>(song_tempo),
                          position, song_beat, playing,   s.project_edits};
    stage_clock::lap(stage_clock::Stage::sequencing);
    if (s.sequencing) s.sequencing->begin_block(block);

    // 9.-10.
    if (s.sequencing) s.sequencing->release_held_samples(block);
    stage_clock::lap(stage_clock::Stage::mirror);
    arrangement_fade_step(s, track_count);

    if (playing) playing_step(s, block, output, frames, channels, track_count, rate, beat, tempo);

    const bool any_session =
        std::any_of(s.session_audible.begin(), s.session_audible.begin() + track_count, [](uint8_t v) { return v; });
    if (playing && any_session) {
        stage_clock::Scope sequencing(stage_clock::Stage::sequencing, stage_clock::Stage::mirror);
        session_step(s, block, track_count, position);
    }
    deferred_record_stop(s, playing, any_session, position, frames, rate, beat);
    if (playing) drum_patterns(s, track_count, beat);
    publish_transport(s, playing, beat, tempo);

    // 16.-18.
    midi_output(s, track_count, playing, position);
    if (s.sequencing) s.sequencing->mark_midi_tracks(block);
    bool arrangement_any = false;
    feed_flags(s, track_count, frames, stopping, arrangement_any);

    // 19. Frozen tracks play their rendered asset instead of their instrument.
    if (playing) frozen_tracks(s, track_count, position, frames);

    // 20. The mix.
    {
        MixContext mctx{s, output, frames, channels, track_count, rate, static_cast<float>(tempo), beat, playing, arrangement_any};
        stage_clock::Scope mixing(stage_clock::Stage::mixing, stage_clock::Stage::mirror);
        if (s.mix_bus) s.mix_bus->process(mctx);
        else std::fill(output.begin(), output.end(), 0.0f);
    }

    const bool capturing = capture_ends(s);
    // 22. Output gates.
    output_gates(s, output, playing, note_on_pending, capturing);
    publish_launch_state(s);

    // 24. Carried values.
    if (playing) s.last_block = position + frames;
    s.was_playing = playing;
    s.settled_mix = !playing && !capturing && !note_on_pending && s.stop_countdown == 0 && s.mix_bus &&
                    s.mix_bus->at_rest() && nothing_waits(s);
    s.settled_idle = s.settled_mix;
    stage_clock::close();
}

void audio_callback(AudioCallbackState& state, std::span<const float> /*input*/, std::span<float> output) {
    rt::enable_flush_denormals();
    process_block(state, output);
}

namespace {
template <class V>
void release(V& v) {
    V().swap(v);
}
}  // namespace

AudioCallbackState::~AudioCallbackState() {
    // A recorder still reading the lent track list finishes first; later reads are refused.
    if (links.session_read) links.session_read->revoke();
    rt_pool.reset();
    project = model::Project{};
    release(track_node_index);
    release(active_notes);
    release(arrangement_active_notes);
    mixer_buffers = MixerBuffers{};
    mix_bus.reset();
    sequencing.reset();
    links.command_rx = commands::CommandReceiver{};
    links.audio_pool_reader = {};  // its slot is given back while the pool it reads still lives
    {
        // Released here, in this order, without a fresh set in their place: new links would make
        // a command intake and a spent-command ring (6 MB) only to drop them a moment later, the
        // peak of an export whose engines end side by side.
        commands::CommandLinks gone = std::move(links);
    }
    release(sampler_voices);
    release(warp_slots);
    release(param_change_log);
    cells.reset();
    capture_buffer_a.reset();
    capture_b.buffer.reset();
}

AudioCallback::AudioCallback() = default;
AudioCallback::AudioCallback(std::unique_ptr<AudioCallbackState> state) : state_(std::move(state)) {}
AudioCallback::AudioCallback(AudioCallback&&) noexcept = default;
AudioCallback& AudioCallback::operator=(AudioCallback&&) noexcept = default;
AudioCallback::~AudioCallback() = default;

void AudioCallback::operator()(std::span<float> output, size_t channels, std::span<const float> input) {
    if (!state_) {
        std::fill(output.begin(), output.end(), 0.0f);
        return;
    }
    state_->channels = channels ? channels : 1;
    audio_callback(*state_, input, output);
}

void AudioCallback::run_once(AudioCallback&& callback, std::span<float> output, size_t channels,
                             std::span<const float> input) {
    AudioCallback owned(std::move(callback));
    owned(output, channels, input);
}

}  // namespace plix::core
