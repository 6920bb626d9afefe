#pragma once
// The MIDI-effect interface: arpeggiator, chord, scale and generative effects, script MIDI effects.

#include "core/block_events.hpp"

#include <cstdint>
#include <memory>
#include <vector>

namespace plix::nodes {

struct MidiTransport {
    double tempo = 120.0;
    double position_beats = 0.0;
    double bar_start_beats = 0.0;
    int32_t bar = 0;
    uint8_t numerator = 4;
    uint8_t denominator = 4;
    bool playing = false;
};

using BlockEventList = std::vector<core::BlockEvent>;

class MidiEffect {
public:
    virtual ~MidiEffect() = default;

    // Appends its output for the block to `out`.
    virtual void process(const BlockEventList& in, BlockEventList& out, const MidiTransport& transport,
                         uint32_t frames, float sample_rate) = 0;
    // Appends the events that end what the effect still holds (note-offs).
    virtual void flush_into(BlockEventList& out) = 0;
    // Resets the effect and appends the events this produces.
    virtual void reset_into(BlockEventList& out) = 0;
    // The whole parameter list at once, in parameter order.
    virtual void set_param(const std::vector<float>& values) = 0;
    virtual std::vector<float> params() const = 0;
    virtual std::unique_ptr<MidiEffect> clone_box() const = 0;

    BlockEventList process_to_list(const BlockEventList& in, const MidiTransport& t, uint32_t frames,
                                   float sample_rate) {
        BlockEventList out;
        process(in, out, t, frames, sample_rate);
        return out;
    }
    BlockEventList flush() {
        BlockEventList out;
        flush_into(out);
        return out;
    }
    BlockEventList reset() {
        BlockEventList out;
        reset_into(out);
        return out;
    }
};

using MidiEffectPtr = std::unique_ptr<MidiEffect>;

}  // namespace plix::nodes
