#pragma once
// Where one value a control edits lives, and the value before and after one drag of it: what a
// control notes of its gesture and the history turns into one step.

#include "base/uuid.hpp"

#include <cstdint>

namespace plix::document {

// Where a value lives, as the control knows it: tracks by their place in the list.
struct ParamAddress {
    enum class Owner : std::uint8_t {
        Effect,      // a parameter of an effect in a track's chain
        Instrument,  // a parameter of the track's instrument, built-in or plug-in
        Modulator,   // a parameter of one of the track's modulators
        ModAmount,   // the amount of one routing of one of the track's modulators
        MidiEffect,  // a parameter of an effect in a track's MIDI-effect chain
        ReturnEffect,  // a parameter of an effect in a return bus's chain (`track` the bus's row)
        MasterEffect,  // a parameter of an effect in the master's chain
        ReturnModulator,  // a parameter of a modulator in a return bus's rack (`track` the bus's row)
        MasterModulator,  // a parameter of a modulator in the master's rack
        ReturnModAmount,  // the amount of one routing of a return bus's modulator (`track` the bus's row)
        MasterModAmount,  // the amount of one routing of the master's modulator
    };
    Owner owner = Owner::Effect;
    std::uint64_t track = 0;
    std::uint64_t slot = 0;  // the effect's slot, or the routing's index
    Uuid modulator;
    std::uint32_t param = 0;
};

// A value before it was changed, or after: `set` false for an instrument parameter that had no
// value of its own (it showed its default, `value`).
struct ParamValue {
    float value = 0.0f;
    bool set = true;
};

struct ParamGesture {
    ParamAddress at;
    ParamValue before;
    ParamValue after;
};

}  // namespace plix::document
