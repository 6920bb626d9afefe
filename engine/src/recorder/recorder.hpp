#pragma once
// The recorder thread: turns what the audio thread captured into takes. The audio thread writes
// each track's input audio and incoming MIDI into lock-free rings and posts control messages;
// this thread owns the ring readers, copies their contents into per-track lists every 5 ms, and
// on a stop cuts the material into segments, builds one arrangement clip per segment (audio
// becomes new pool assets, MIDI becomes notes), publishes the enlarged pool and answers the stop.

#include "assets/shared_audio_pool.hpp"
#include "base/result.hpp"
#include "engine_base/block_events.hpp"
#include "engine_base/recorder_message.hpp"
#include "model/arrangement.hpp"
#include "model/note.hpp"
#include "rt/channel.hpp"
#include "rt/spsc_ring.hpp"

#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <thread>
#include <vector>

namespace plix::recorder {

// Point from which a track plays `slot` (none: it plays no slot).
struct RecordMarker {
    std::optional<std::size_t> slot;
    uint64_t position = 0;  // absolute sample position
};

// Frames from the recording start.
struct RecordSegment {
    uint64_t start = 0;
    uint64_t end = 0;
    std::optional<std::size_t> slot;
    bool operator==(const RecordSegment&) const = default;
};

struct LoopInfo {
    double phase_beats = 0.0;
    double loop_beats = 4.0;
};

inline constexpr std::size_t kInitialTracks = 32;

// Owned by the recorder thread alone. Per-track lists are indexed by track; an index beyond a
// list reads as that list's default.
struct RecorderState {
    rt::Receiver<core::RecorderMessage> rx;
    std::vector<std::optional<rt::RingConsumer<float>>> audio_consumers;  // stereo interleaved
    std::vector<std::optional<rt::RingConsumer<core::RecordedEvent>>> midi_consumers;
    std::vector<std::vector<float>> audio_samples;
    std::vector<std::vector<core::RecordedEvent>> midi_events;
    std::vector<bool> records_midi;  // the track's takes are MIDI takes
    std::vector<std::vector<RecordMarker>> markers;
    std::vector<bool> capture_notes;  // an audio take also gets the track's captured notes
    std::vector<LoopInfo> loop_info;
    std::shared_ptr<assets::SharedAudioPool> pool;
    float sample_rate = 48000.0f;
    bool recording = false;

    static RecorderState make(rt::Receiver<core::RecorderMessage> rx, std::shared_ptr<assets::SharedAudioPool> pool,
                              float sample_rate);
};

// Applies one message (a Stop runs `finalise` and answers on its reply channel).
void handle(RecorderState& state, core::RecorderMessage message);

// While recording, moves everything the rings hold onto the per-track lists; otherwise discards it.
void poll_rings(RecorderState& state);

// The stop: drains the rings a last time, builds the takes (track order, then segment order),
// publishes the pool when an asset was made, and empties the MIDI and marker lists.
core::RecordedTakes finalise(RecorderState& state, const core::SessionSnapshot& clips, uint64_t start_sample,
                             float bpm);

// Cuts [0, total) at the markers (arrival order) relative to `start`; no markers, no segments.
std::vector<RecordSegment> segments_from_markers(std::span<const RecordMarker> markers, uint64_t start,
                                                 uint64_t total);

// Notes of the events inside [from, to), in beats from `origin`.
std::vector<model::Note> notes_from_events(std::span<const core::RecordedEvent> events, uint64_t from, uint64_t to,
                                           uint64_t origin, float samples_per_beat);

// Drops notes that start in the last 1/64 beat of a pass and same-key doubles closer than 1/64
// beat, then sorts by (start, key). Loops of 0.1 beats or less are left alone.
std::vector<model::Note> clean_notes(std::vector<model::Note> notes, double loop_beats);

// The first pass's notes (starts relative to the pass) when each of `passes` passes of
// `pass_beats` repeats the first one; nothing when they differ.
std::optional<std::vector<model::Note>> fold_loop_passes(const std::vector<model::Note>& notes, uint64_t passes,
                                                         double pass_beats);

// The thread body: serves messages and polls the rings every 5 ms until every sender is gone.
void run(rt::Receiver<core::RecorderMessage> rx, std::shared_ptr<assets::SharedAudioPool> pool, float sample_rate);

// Starts `run` on a detached thread. Fails with "Failed to spawn recorder thread".
Status spawn(rt::Receiver<core::RecorderMessage> rx, std::shared_ptr<assets::SharedAudioPool> pool,
             float sample_rate);

// The same thread left joinable, so that a caller can see it end.
Result<std::thread> spawn_joinable(rt::Receiver<core::RecorderMessage> rx,
                                   std::shared_ptr<assets::SharedAudioPool> pool, float sample_rate);

}  // namespace plix::recorder
