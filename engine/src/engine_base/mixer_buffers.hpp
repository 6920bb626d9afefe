#pragma once
// The per-buffer working memory of the mix, shared by the render cycle and the mix bus. It is
// prepared at the top of every buffer by `mixer::process`, so that the rest of the cycle indexes
// every per-track list by track index without allocating.

#include "engine_base/block_events.hpp"
#include "engine_base/transport.hpp"
#include "rt/spsc_ring.hpp"

#include <array>
#include <cstdint>
#include <vector>

namespace plix::core {

inline constexpr size_t max_engine_tracks = 32;
inline constexpr size_t expression_room = 256;
inline constexpr size_t param_change_room = 1024;
inline constexpr size_t modulated_param_room = 256;
inline constexpr size_t controller_room = 256;
inline constexpr size_t recording_audio_ring_samples = 131072;
inline constexpr size_t recording_event_ring_records = 4096;
inline constexpr size_t midi_out_ring_records = 8192;

struct MixerBuffers {
    // Per-track interleaved stereo buffers: A the instrument output and later the post-effect
    // signal, B the record source, C the track's arrangement audio, which the mix bus adds to A
    // right after the instrument, before the track's automation, delay and inserts.
    std::vector<std::vector<float>> buffer_a;
    std::vector<std::vector<float>> buffer_b;
    std::vector<std::vector<float>> buffer_c;
    // Per track: buffer B holds a copy of this buffer's record source, so the next buffer's
    // preparation clears it; a buffer B nobody wrote is still clear.
    std::vector<uint8_t> buffer_b_used;
    std::vector<uint8_t> buffer_c_used;
    // Per track: buffer A was cleared by the mix once it was done with it, while its lines were
    // at hand, so the next buffer's preparation need not clear it again.
    std::vector<uint8_t> buffer_a_clear;

    std::vector<float> gain;    // new entries 1.0
    std::vector<float> pan;     // new entries 0.0
    std::vector<float> factor;  // new entries 1.0

    std::vector<std::vector<BlockEvent>> events;      // what the instrument plays
    std::vector<std::vector<BlockEvent>> raw_events;  // before the MIDI effects
    std::vector<std::vector<NoteExpressionEvent>> expressions;
    std::vector<std::vector<ParamChange>> params;
    std::vector<std::vector<ModulatedParam>> modulated;
    std::vector<std::vector<CcEvent>> controllers;  // MIDI controller values, in frame order

    std::vector<float> master;  // 2 x frames

    std::vector<uint8_t> midi_record;  // per track: record the track's MIDI
    std::vector<float> track_value;    // a further per-track value of the mix bus, new entries 0.0

    std::vector<PendingNoteEvent> pending;
    // Per track, one bit per key, used while a buffer takes in `pending` (clear between buffers):
    // the keys a pending note-on started in this buffer, and the keys whose later events wait for
    // the next buffer.
    std::array<std::array<uint64_t, 2>, max_tracks> pending_started{};
    std::array<std::array<uint64_t, 2>, max_tracks> pending_waiting{};

    std::vector<std::vector<float>> mono;  // per track, frames values (per-frame pan curves)
    std::vector<uint8_t> mono_used;

    rt::RingProducer<MidiOutRecord> midi_out;
    std::vector<rt::RingProducer<float>> record_audio;          // per track, 32 at start
    std::vector<rt::RingProducer<RecordedEvent>> record_events;  // per track, 32 at start
    std::vector<uint32_t> track_latency;

    std::array<uint32_t, 2> dither_state{0x12345678u, 0x87654321u};
    uint64_t noise_state = 0x8765432112345678ull;

    size_t block_length = 0;  // L = 2 x buffer size, the length of new track buffers
};

namespace engine {
// For `tracks` tracks and a block length of `block_length` values.
MixerBuffers alloc_mixer_buffers(size_t tracks, size_t block_length);
}  // namespace engine

namespace mixer {
// Prepares the buffers for `frames` frames and `tracks` tracks; allocates only when the track
// count or the block length grows.
void process(MixerBuffers& mb, size_t frames, size_t tracks, size_t block_length);
}  // namespace mixer

}  // namespace plix::core
