#pragma once
// The MIDI stage of a track: what its instrument will play. Keeps the raw events for MIDI
// recording, runs the MIDI-effect chain with last buffer's modulation overrides, runs the MIDI rows
// of the track's sequenced effects on their step grid, and sorts the result by time.
// Every event list is reused and keeps to the room it was made with: what a block brings past it
// is dropped (counted), never grown into on the audio thread.

#include "engine_base/block_events.hpp"
#include "midi_fx/chain.hpp"
#include "nodes/midi_effect.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace plix::mixbus {

using BlockEventList = std::vector<core::BlockEvent>;

using MidiFxChain = midi_fx::MidiFxChain;

struct SequencedMidiRow {
    std::vector<float> base_values;
    std::vector<std::uint8_t> grid;  // one active flag per step
    std::uint64_t row_step_count = 0;  // 0: the device's step count
    bool mute = false;
    bool bypass = false;
    bool solo = false;
    nodes::MidiEffectPtr effect;  // the row's state; a row without one is skipped
    std::uint64_t last_step = UINT64_MAX;
    bool on = false;
};

struct SequencedMidiFx {
    std::int64_t id = -1;  // -1: an empty slot
    std::uint64_t step_count = 0;
    double step_length_beats = 0.0;
    std::vector<SequencedMidiRow> rows;
    std::uint64_t current_step = 0;  // for the user interface
    nodes::MidiEventList a;
    nodes::MidiEventList b;
    nodes::MidiEventList t;
    nodes::MidiEventList piece;  // the input of one step's part of the block
    nodes::MidiEventList whole;  // the output of the block's parts
    bool was_playing = false;    // on the last block: the rows start again where play starts
    bool restart = false;        // set on the block where play starts, until its first part runs

    SequencedMidiFx() {
        a.reserve(nodes::midi_event_room);
        b.reserve(nodes::midi_event_room);
        t.reserve(128);
        piece.reserve(nodes::midi_event_room);
        whole.reserve(nodes::midi_event_room);
    }
};

// A modulation amount for one parameter of one MIDI effect of a track (from the previous buffer).
struct MidiFxTarget {
    std::size_t track = 0;
    std::size_t position = 0;
    std::size_t param = 0;
    float amount = 0.0f;
};

// Stable by sample offset; at equal offsets a note-off comes before a note with velocity.
// Insertion sort up to 20 events (or past the scratch list's room), else a merge sort through `scratch`.
void sort_block_events(BlockEventList& events, BlockEventList& scratch);

struct MidiStageScratch {
    static constexpr std::size_t other_room = 256;
    BlockEventList sort;
    BlockEventList other;          // events that are not notes pass around the MIDI effects
    nodes::MidiEventList notes;
    MidiStageScratch() {
        sort.reserve(core::block_event_room);
        other.reserve(other_room);
        notes.reserve(core::block_event_room);
    }
};

// The whole stage for one track. `events` is replaced by what the instrument plays; `raw` receives
// the events as they came in.
void run_midi_stage(BlockEventList& events, BlockEventList& raw, MidiFxChain& chain,
                    std::span<SequencedMidiFx> sequenced, std::span<const MidiFxTarget> overrides,
                    std::size_t track, const nodes::TransportInfo& transport, std::uint32_t frames,
                    float sample_rate, MidiStageScratch& scratch);

}  // namespace plix::mixbus
