// Recording and capture: the record sources before the effects, the single-track capture, the
// recorded audio and events, and the position advance with the loop wrap.
#include "mixbus/mix_bus.hpp"

#include "engine_base/capture_buffer.hpp"
#include "engine_base/stage_clock.hpp"
#include "mixbus/mix_math.hpp"
#include "mixbus/song_time.hpp"
#include "mixbus/stage_common.hpp"
#include "sampler/sample_source.hpp"

#include <cmath>
#include <cstring>

namespace plix::mixbus {

using sampler::has_sample;

// Record source: the main buffer before its effects.
void MixBus::copy_record_sources(MixInputs& c) {
    // Must run before the effects change buffer_a. record_capture later reads the copy made here
    // in buffer_b.
    core::stage_clock::lap(core::stage_clock::Stage::tracks);
    auto& b = c.buffers;
    const std::size_t n = 2 * c.frames;
    const std::size_t track_count = c.track_count;
    if (c.playing && c.recording) {
        for (std::size_t t = 0; t < track_count && t < b.record_audio.size(); ++t) {
            // Only tracks with an audio record queue need the copy.
            if (!b.record_audio[t]) continue;
            float* src = buffer_of(b.buffer_a, t, n);
            float* dst = buffer_of(b.buffer_b, t, n);
            if (!src || !dst) continue;
            std::memcpy(dst, src, n * sizeof(float));
            if (t < b.buffer_b_used.size()) b.buffer_b_used[t] = 1;
        }
    }
}

// The single-track capture, after the effects, before the fader.
void MixBus::capture_track(MixInputs& c, std::uint64_t block_start) {
    auto& b = c.buffers;
    const std::size_t frames = c.frames;
    const std::size_t n = 2 * c.frames;
    const std::size_t track_count = c.track_count;
    // Tests the block's start only, so a block that straddles the end is offered whole.
    if (c.track_capture && c.track_capture->buffer && c.playing && block_start < c.track_capture->end) {
        // A track index out of range gives no buffer, and the block is skipped without counting as
        // dropped.
        const float* buf = c.track_capture->track < track_count ? buffer_of(b.buffer_a, c.track_capture->track, n) : nullptr;
        if (buf && capture_track_block(c.track_capture->buffer->mutex, c.track_capture->buffer->samples, buf, frames,
                                      &c.track_capture->buffer->length) ==
                       CaptureResult::busy)
            ++dropped_capture_blocks;
    }
}

// Sends the block's audio and events to the record queues of each permitted track, then moves the
// song position on. The audio comes from buffer_b, so copy_record_sources has to run earlier in
// the same block.
void MixBus::record_capture(MixInputs& c, std::uint64_t block_start, double beats) {
    auto& b = c.buffers;
    const auto& project = c.project;
    const std::size_t n = 2 * c.frames;
    // Clearing the flag makes the next recording take a new start position and count from zero.
    if (!c.recording) recording_started = false;
    bool take_block = c.recording;
    if (c.recording) {
        if (!recording_started) {
            recorded_frames = 0;
            record_start_position = block_start;
            recording_started = true;
        }
        const auto& punch = project.punch_region;
        if (c.playing && punch.enabled) {
            const double end_beats =
                beats_at_sample(block_start + c.frames, c.sample_rate, map_tempo(c), project.tempo_map);
            // Keeps any block that overlaps the punch region, and keeps it whole. For a region
            // from beat 4 to 8, a block from 3.99 to 4.01 is taken and one starting at 8 is not.
            // When the transport is stopped the region is ignored.
            take_block = end_beats > punch.in_beats && beats < punch.out_beats;
        }
    }
    if (take_block) {
        bool dropped = false;
        bool signal = false;
        for (std::size_t t = 0; t < c.track_count && t < project.tracks.size(); ++t) {
            const auto& track = project.tracks[t];
            // Tracks playing from the arrangement are left out: Session always records, Auto only
            // while arrangement mode is off.
            const bool allowed = track.playback_source == model::PlaybackSource::Session ||
                                 (track.playback_source == model::PlaybackSource::Auto && !project.arrangement_mode);
            if (!allowed) continue;
            if (t < b.record_audio.size() && b.record_audio[t]) {
                const float* src = buffer_of(b.buffer_b, t, n);
                if (src) {
                    for (std::size_t i = 0; i < n; ++i) {
                        // Values up to 0.001 count as silence, but they are recorded all the same.
                        if (std::fabs(src[i]) > 0.001f) signal = true;
                        // A full queue loses this value without waiting, and the loop goes on to
                        // the next one.
                        if (!b.record_audio[t].try_push(src[i])) {
                            dropped = true;
                            ++dropped_record_values;
                        }
                    }
                }
            }
            if (t < b.record_events.size() && b.record_events[t]) {
                const bool midi_flag = t < b.midi_record.size() && b.midi_record[t];
                if (midi_flag || track.record_mode == model::RecordMode::Midi || has_sample(track)) {
                    const BlockEventList* list = nullptr;
                    // The raw list is preferred when it has events; otherwise the track's ordinary
                    // event list is used.
                    if (t < b.raw_events.size() && !b.raw_events[t].empty()) list = &b.raw_events[t];
                    else if (t < b.events.size()) list = &b.events[t];
                    // Event times count from the recording's start and do not jump back at a loop
                    // wrap. With a start of 48000, 1024 frames recorded and offset 10, the event
                    // is stamped 49034.
                    if (list)
                        for (const auto& e : *list)
                            b.record_events[t].try_push(core::RecordedEvent{
                                static_cast<std::int64_t>(record_start_position + recorded_frames + e.offset), e.key,
                                e.velocity});
                }
            }
        }
        // Moves the mark at most once per two seconds of song position, 96000 samples at 48000 Hz.
        // A lost value counts like audible signal.
        if (block_start > last_signal_position + 2ull * c.sample_rate && (dropped || signal))
            last_signal_position = block_start;
        // Grows only for blocks that were taken, and only after the events above have used the old
        // value as their block's start.
        recorded_frames += c.frames;
    }
    // Recording advances the position even when the transport is not playing.
    if (c.playing || c.recording) {
        c.sample_position = advance_with_loop(block_start, c.frames,
                                              loop_in_samples(c.loop, c.sample_rate, map_tempo(c), project.tempo_map));
    }
}

}  // namespace plix::mixbus
