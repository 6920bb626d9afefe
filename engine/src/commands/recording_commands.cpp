/*
 * Turns record and capture commands into shared transport flags, recorder messages and mix bus
 * settings. Starting a recording stores the pending flag and start position, then queues each
 * track's mode and loop ahead of the start message; stopping reads that stored position back and
 * sends it with the reply channel. When a session read gate exists, the track list is lent through
 * it so that drum patterns are decoded and the clip map is built away from the command handler;
 * without one, the same helpers run in place. Export and track capture bypass the recorder and
 * only set or clear buffers, ranges and bus fields.
 */
#include "commands/recording_commands.hpp"

#include "mixbus/mix_bus.hpp"
#include "model/step_sequencer.hpp"
#include "sampler/sample_source.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace plix::commands::command_processor {

namespace {

// Null covers both no active clip and an index past the clip list, so callers need one test. The
// pointer refers into the track's own list and is valid only while that list stays unchanged.
const model::Clip* active_clip(const model::Track& t) {
    if (!t.active_clip_index || *t.active_clip_index >= t.clips.size()) return nullptr;
    return &t.clips[static_cast<std::size_t>(*t.active_clip_index)];
}

// The longest channel of a drum pattern in beats (channels with at least one step).
double longest_channel_beats(const zirkan::Pattern& p) {
    double longest = 0.0;
    for (const auto& ch : p.channels) {
        if (ch.length == 0) continue;
        // Channels may run at different rates, so lengths are compared in beats: 12 steps at 4 per
        // beat give 3 beats, 32 steps at 8 per beat give 4, and 4 wins. A rate of zero or less is
        // skipped to keep the division valid.
        const double spb = zirkan::steps_per_beat(ch.step_rate);
        if (spb > 0.0) longest = std::max(longest, static_cast<double>(ch.length) / spb);
    }
    return longest;
}

// Missing bytes and bytes that fail to decode give the same empty result, so a caller falls back
// to the clip's plain length in both cases.
std::optional<zirkan::Pattern> decode_drum_pattern(const model::Clip& clip) {
    if (!clip.zirka_pattern_bytes) return std::nullopt;
    auto decoded = zirkan::decode_pattern_channels(*clip.zirka_pattern_bytes);
    if (!decoded) return std::nullopt;
    return std::move(decoded).value();
}

template <class Msg>
void send(RecorderSender& tx, Msg msg) {
    // A recorder that is gone simply does not hear it; the message is released here.
    (void)tx.try_send(core::RecorderMessage(std::move(msg)));
}

std::uint64_t saturate_to_u64(double v) {
    // Written as a negated comparison so that NaN also ends up as 0, along with zero and negative
    // values.
    if (!(v > 0.0)) return 0;
    // The literal rounds to 2^64 as a double, and converting a value that large to a 64-bit
    // integer is undefined, so it is clamped first.
    if (v >= 18446744073709551615.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}

}  // namespace

void arm_recorder(RecorderSender& tx, const std::vector<model::Track>& tracks, std::span<const double> session_positions,
                  std::uint64_t start_position, const std::shared_ptr<core::SessionReadGate>& gate) {
    auto drum_slot = [&](const model::Track& t) -> std::optional<std::size_t> {
        const auto* clip = active_clip(t);
        // Once the clip is known to exist, the active index is set and in range, which makes the
        // dereference below valid.
        if (!clip || !sampler::is_drum_synth(t) || !clip->zirka_pattern_bytes) return std::nullopt;
        return static_cast<std::size_t>(*t.active_clip_index);
    };
    // Decoding a pattern allocates: the list is lent to the recorder only when a pattern is there.
    const bool any_pattern = std::any_of(tracks.begin(), tracks.end(), [&](const model::Track& t) { return drum_slot(t).has_value(); });
    const bool lent = any_pattern && gate && gate->lend(tracks);
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const auto& t = tracks[i];
        const bool zirka = sampler::is_drum_synth(t);
        const bool sampled = sampler::has_sample(t);
        bool midi = false;
        switch (t.record_mode) {
            case model::RecordMode::Midi: midi = true; break;
            case model::RecordMode::Bounce: midi = false; break;
            // Auto records notes only when the track is neither a drum synth nor holding a sample.
            case model::RecordMode::Auto: midi = !zirka && !sampled; break;
        }
        send(tx, core::recorder::SetRecordsMidi{i, midi});
        // Independent of the MIDI choice: a sampled track in Midi mode gets both flags, while an
        // Auto drum synth without a sample gets neither.
        const bool audio = sampled || (!zirka && t.record_mode == model::RecordMode::Bounce);
        send(tx, core::recorder::SetCaptureNotes{i, audio});
        core::recorder::SetLoop loop;
        loop.track = i;
        loop.phase_beats = i < session_positions.size() ? session_positions[i] : 0.0;
        // Four beats is the fallback for a track without a usable active clip; otherwise the
        // clip's length replaces it.
        loop.loop_beats = 4.0;
        if (const auto* clip = active_clip(t)) loop.loop_beats = clip->length_beats();
        if (const auto slot = drum_slot(t)) {
            // With a loan, the message carries the slot, a view of the session and the function
            // that works out the longer loop. Without a gate the pattern is decoded here. If a
            // gate exists but gave no loan, the loop keeps the clip's length.
            if (lent) {
                loop.slot = slot;
                loop.session = core::SessionView(gate);
                loop.lengthen = &drum_loop_beats;
            } else if (!gate) {
                loop.loop_beats = drum_loop_beats(tracks, i, *slot, loop.loop_beats);
            }
        }
        send(tx, std::move(loop));
    }
    send(tx, core::recorder::ClearBuffers{});
    core::recorder::Start start;
    if (lent) start.session = core::SessionLoan(gate);
    send(tx, std::move(start));
    for (std::size_t i = 0; i < tracks.size(); ++i)
        if (tracks[i].active_clip_index)
            send(tx, core::recorder::Marker{static_cast<std::size_t>(*tracks[i].active_clip_index), i, start_position});
}

// The quantum is a lower limit: with 4 beats given, a 32-step channel at 4 steps per beat returns
// 8, and an 8-step one still returns 4. A bad track or slot index or an unreadable pattern returns
// the quantum unchanged. The recorder's loop message stores a pointer to this function, so its
// signature must keep matching that field.
double drum_loop_beats(const std::vector<model::Track>& tracks, std::size_t track, std::size_t slot, double quantum) {
    if (track >= tracks.size() || slot >= tracks[track].clips.size()) return quantum;
    if (auto pattern = decode_drum_pattern(tracks[track].clips[slot])) return std::max(quantum, longest_channel_beats(*pattern));
    return quantum;
}

std::vector<model::AutomationLane> build_step_lane_automation(const std::vector<model::ModulationTarget>& lanes,
                                                              double step_beats, double clip_beats) {
    std::vector<model::AutomationLane> out;
    for (const auto& target : lanes) {
        const auto& lane = target.lane;
        if (!lane.active) continue;
        const std::uint32_t first = lane.loop_start;
        const std::uint32_t end = lane.loop_end;
        // An empty or reversed loop range still yields one step, so each segment has at least one
        // point.
        const std::size_t n = std::max<std::size_t>(end > first ? end - first : 0, 1);
        model::AutomSegment segment;
        segment.start_beat = 0.0;
        // The segment covers the longer of clip and lane. Loop 4 to 12 with quarter-beat steps
        // gives 8 points at beats 0 to 1.75, and in a 4-beat clip the segment is 4 beats long.
        segment.length_beats = std::max(clip_beats, step_beats * static_cast<double>(n));
        segment.points.reserve(n);
        for (std::size_t j = 0; j < n; ++j) {
            model::AutomationPoint p;
            p.time_beats = static_cast<double>(j) * step_beats;
            // Time starts at zero while reading starts at the loop's first step. Steps past the
            // stored list count as 0, and 127 maps to 1.0.
            const std::size_t at = first + j;
            p.value = static_cast<float>(at < lane.steps.size() ? lane.steps[at] : 0) / 127.0f;
            p.curve = 0.0f;
            p.curve_kind = model::CurveKind::Step;
            segment.points.push_back(p);
        }
        model::AutomationLane a;
        a.param_name = target.name;
        a.param_id = target.param_id;
        a.target = model::autom_target::PluginParam{target.param_id};
        a.is_plugin_param = true;
        a.height = 60.0f;
        a.color = {120, 200, 80};
        // An empty or reversed range is ignored and the lane keeps its default limits.
        if (target.value_max > target.value_min) {
            a.value_min = target.value_min;
            a.value_max = target.value_max;
        }
        a.segments.push_back(std::move(segment));
        out.push_back(std::move(a));
    }
    return out;
}

SessionSnapshot build_session_snapshot(const std::vector<model::Track>& tracks) {
    SessionSnapshot snapshot;
    for (std::size_t i = 0; i < tracks.size(); ++i) {
        const auto& t = tracks[i];
        const bool zirka = sampler::is_drum_synth(t);
        for (std::size_t j = 0; j < t.clips.size(); ++j) {
            const auto& clip = t.clips[j];
            core::RecordedClipInfo entry;
            entry.name = clip.name;
            entry.loop_length_beats = clip.length_beats();
            for (const auto& cc : clip.cc_lanes)
                if (cc.enabled && !cc.points.empty()) entry.cc_lanes.push_back(cc);
            // Built before the drum pattern can lengthen the loop, so these segments are measured
            // against the clip's own length.
            entry.automation_lanes =
                build_step_lane_automation(clip.step_sequencer.modulation_targets,
                                           model::step_length_beats(clip.step_sequencer.step_resolution),
                                           entry.loop_length_beats);
            // The decoded pattern only matters for its length: a longer channel lengthens the loop.
            if (zirka) entry.loop_length_beats = drum_loop_beats(tracks, i, j, entry.loop_length_beats);
            snapshot.emplace(core::SlotKey{i, j}, std::move(entry));
        }
    }
    return snapshot;
}

// With a gate, the message carries a loan and the snapshot function instead of the finished map;
// without one, the map is built here before sending.
void send_stop(RecorderSender& tx, core::TakesReply reply, const std::vector<model::Track>& tracks,
               std::uint64_t record_start, float tempo, const std::shared_ptr<core::SessionReadGate>& gate) {
    // Without a recorder the reply goes with the message, so the waiting interface sees its
    // channel closed (no take) instead of waiting for an answer that cannot come.
    if (!tx) return;
    core::recorder::Stop stop;
    stop.reply = std::move(reply);
    stop.start_sample = record_start;
    stop.bpm = tempo;
    if (gate) {
        // The map, the names and the lane copies are made on the recorder thread. The loan is
        // only refused while an earlier one lasts, which commands cannot outrun: they wait for it.
        if (gate->lend(tracks)) {
            stop.session = core::SessionLoan(gate);
            stop.build = &build_session_snapshot;
        }
    } else {
        stop.clips = build_session_snapshot(tracks);
    }
    (void)tx.try_send(core::RecorderMessage(std::move(stop)));
}

std::uint64_t cycle_start_position(std::uint64_t sample_position, float sample_rate, float tempo,
                                   const std::vector<model::Track>& tracks) {
    // The shortest active clip sets the cycle, capped at 4 beats; clips of zero length are ignored
    // so the division below stays valid.
    double cycle = 4.0;
    for (const auto& t : tracks)
        if (const auto* clip = active_clip(t))
            if (clip->length > 0.0) cycle = std::min(cycle, clip->length);
    const double samples_per_beat = static_cast<double>(60.0f * sample_rate / tempo);
    // At 48000 Hz and 120 bpm a beat is 24000 samples. Position 250000 is about 10.4 beats, which
    // a 4-beat cycle rounds down to beat 8, sample 192000.
    const double p = std::floor(static_cast<double>(sample_position) / samples_per_beat / cycle) * cycle * samples_per_beat;
    return saturate_to_u64(p);
}

}  // namespace plix::commands::command_processor

namespace plix::commands {

namespace {

void start_recording_at(EngineContext& ctx, std::uint64_t position) {
    auto& cells = ctx.cells();
    cells.record_pending.store(true);
    cells.record_start_position.store(position);
    if (ctx.links.recorder_tx)
        command_processor::arm_recorder(ctx.links.recorder_tx, ctx.project.tracks, ctx.session_position, position,
                                        ctx.links.session_read);
}

// Null when there is no bus or it is of another type, so each caller tests the result.
mixbus::MixBus* mix_bus_of(EngineContext& ctx) { return dynamic_cast<mixbus::MixBus*>(ctx.mix_bus); }

}  // namespace

void handle(EngineContext& ctx, cmd::StartRecording&) { start_recording_at(ctx, ctx.cells().sample_position.load()); }

void handle(EngineContext& ctx, cmd::StartRecordingAtCycle&) {
    const std::uint64_t p = command_processor::cycle_start_position(ctx.cells().sample_position.load(), ctx.sample_rate,
                                                                    ctx.transport.bpm, ctx.project.tracks);
    // The shared position moves back to the cycle start, and the same value becomes the recording
    // start, so the two agree.
    ctx.cells().sample_position.store(p);
    start_recording_at(ctx, p);
}

void handle(EngineContext& ctx, cmd::StopRecording& stop) {
    auto& cells = ctx.cells();
    cells.record_pending.store(false);
    command_processor::send_stop(ctx.links.recorder_tx, std::move(stop.reply), ctx.project.tracks,
                                 cells.record_start_position.load(), ctx.transport.bpm, ctx.links.session_read);
}

// Only keeps the reply for later: the pending flag stays as it is and nothing is sent to the
// recorder here.
void handle(EngineContext& ctx, cmd::StopRecordingAtBoundary& stop) {
    // An earlier requester sees its channel closed at once; assigning hands its channel to this
    // message, which takes it to the collector.
    auto& pending = ctx.links.pending_record_stop;
    if (pending) *pending = std::move(stop.reply);
    else pending.emplace(std::move(stop.reply));
}

void handle(EngineContext& ctx, cmd::StartExportCapture& start) {
    ctx.capture_buffer_a = std::move(start.buffer);
    ctx.capture_a = core::CaptureRequestA{true, start.end};
    if (auto* bus = mix_bus_of(ctx)) {
        bus->export_start = start.start;
        // Cleared so that a latency left from an earlier export does not carry over into this one.
        bus->export_latency.reset();
    }
    ctx.cells().capture_done.store(false);
}

void handle(EngineContext& ctx, cmd::StopExportCapture&) {
    ctx.capture_buffer_a.reset();
    ctx.capture_a = core::CaptureRequestA{};
    // Also raised when the capture is stopped early, so a reader of the flag does not take it for
    // still running.
    ctx.cells().capture_done.store(true);
}

void handle(EngineContext& ctx, cmd::StartTrackCapture& start) {
    ctx.capture_b.buffer = std::move(start.buffer);
    ctx.capture_b.end = start.end;
    if (auto* bus = mix_bus_of(ctx)) bus->track_capture_index = start.track;
}

// Only the buffer is dropped; the end position and the bus's track index keep their values until
// the next start overwrites them.
void handle(EngineContext& ctx, cmd::StopTrackCapture&) { ctx.capture_b.buffer.reset(); }

}  // namespace plix::commands
