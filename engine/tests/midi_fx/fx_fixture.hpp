#pragma once
// Small helpers for driving MIDI effects block by block in tests.

#include "midi_fx/chain.hpp"
#include "nodes/midi_effect.hpp"

#include <cstdint>
#include <vector>

namespace plix::midi_fx::testing {

using nodes::MidiEvent;
using nodes::MidiEventList;
using nodes::TransportInfo;

inline MidiEvent on(std::uint8_t note, std::uint8_t vel = 100, std::uint32_t offset = 0, std::uint8_t ch = 0) {
    return {note, vel, ch, offset, 0.0f};
}
inline MidiEvent off(std::uint8_t note, std::uint32_t offset = 0, std::uint8_t ch = 0) { return {note, 0, ch, offset, 0.0f}; }

inline TransportInfo playing_at(double beat, double bpm = 120.0) {
    TransportInfo t;
    t.bpm = bpm;
    t.beat = beat;
    t.playing = true;
    return t;
}

inline nodes::MidiEffectPtr make(model::MidiFxKind kind, std::vector<float> params = {}) {
    auto fx = create(model::MidiFxType::of(kind));
    if (fx && !params.empty()) fx->set_params(params);
    return fx;
}

// Plays `blocks` blocks of `frames` frames from beat `from`, feeding `first` into the first block;
// returns every event with its absolute frame (offset + block start) in `offset`.
inline MidiEventList run_blocks(nodes::MidiEffect& fx, std::vector<MidiEvent> first, int blocks, double from = 0.0,
                                std::uint32_t frames = 512, float rate = 48000.0f, double bpm = 120.0) {
    MidiEventList all;
    const double beats_per_block = frames * bpm / (60.0 * rate);
    for (int b = 0; b < blocks; ++b) {
        MidiEventList out;
        std::vector<MidiEvent> in = b == 0 ? first : std::vector<MidiEvent>{};
        fx.process(in, out, playing_at(from + b * beats_per_block, bpm), frames, rate);
        for (auto e : out) {
            e.offset += static_cast<std::uint32_t>(b) * frames;
            all.push_back(e);
        }
    }
    return all;
}

inline std::vector<int> note_ons(const MidiEventList& l) {
    std::vector<int> r;
    for (const auto& e : l)
        if (e.velocity > 0) r.push_back(e.note);
    return r;
}

}  // namespace plix::midi_fx::testing
