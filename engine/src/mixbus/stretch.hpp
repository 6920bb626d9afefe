#pragma once
// An offline render may run a track's instrument, delay line and insert chain many blocks ahead
// of the mix, when nothing joins the track's signal to another's before its fader: a second
// engine that only runs the stages in front of the instruments (notes, controllers, parameter
// changes, the block's tempo and transport) records each block's inputs of such a track, and the
// track renders a stretch of blocks from them on its own. The mix then takes the track's blocks
// in order, and checks that the inputs it would have handed the instrument itself are the ones
// the track rendered from.

#include "engine_base/block_events.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plix::mixbus {

struct MixInputs;

// One block of a track's instrument and chain inputs, as the stages in front of the instruments
// left them.
struct TrackBlockInputs {
    std::uint64_t position = 0;
    std::size_t frames = 0;
    // The instrument plays this block (its feed is on and its lists are there).
    bool plays = false;
    // The track's arrangement audio joins its signal in this block: a stretch cannot carry it.
    bool arrangement_audio = false;
    float tempo = 0.0f;
    double transport_beats = 0.0;
    double transport_tempo = 0.0;
    bool transport_playing = false;
    std::vector<core::BlockEvent> events;
    std::vector<core::ParamChange> params;
    std::vector<core::NoteExpressionEvent> expressions;
    std::vector<core::ModulatedParam> modulated;
    std::vector<core::CcEvent> controllers;

    // Room for a block's lists as the mixer buffers reserve it, so that recording a block does
    // not allocate.
    void reserve();
    // Bit for bit the same inputs (values compared by their bits: a NaN equals itself).
    bool same_as(const TrackBlockInputs& other) const;
};

// What a stretched track hands the mix for one block: its finished signal (after its inserts,
// before its fader, 2 x frames values) and the inputs it was rendered from.
struct StretchedBlock {
    const float* signal = nullptr;
    const TrackBlockInputs* inputs = nullptr;
};

// What a return bus rendered ahead of the mix from stretched tracks' signals took in for one
// block and what its chain reported: the mix checks the shares against the ones it would have
// sent, and takes the chain's latency from here instead of asking a chain another thread runs.
struct ReturnBlock {
    // Per track of the mix, by index: the share of its signal sent into the bus, and whether it
    // was sent at all (a track not rendered ahead, a send too low, a silent signal: not).
    std::vector<float> shares;
    std::vector<std::uint8_t> sent;
    // The chain's latency before the block (as the delay compensation reads it) and after it (as
    // the bus's alignment reads it).
    std::uint64_t latency_before = 0;
    std::uint64_t latency_after = 0;
    // An effect of the chain ran (the bus is not at rest).
    bool worked = false;
};

// What a return bus rendered ahead hands the mix for one block: its output after its chain
// (2 x frames values) and what it was made from.
struct ReturnAheadBlock {
    const float* signal = nullptr;
    const ReturnBlock* block = nullptr;
};

// Told each block's inputs of the tracks it follows, by a bus that renders nothing else.
class FrontRecorder {
public:
    virtual ~FrontRecorder() = default;
    virtual void record(const MixInputs& inputs) = 0;
};

}  // namespace plix::mixbus
