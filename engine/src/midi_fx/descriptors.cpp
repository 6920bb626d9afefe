/*
 * Holds one constant parameter table per built-in effect kind and hands it out as a span. The
 * tables live in static storage, so a returned span stays valid for the whole run and nothing is
 * copied. In every table a row's position equals its index field, and callers rely on that order
 * to match a row with a value in the parameter span of an effect. Row order is therefore part of
 * the interface: inserting a row in the middle shifts the meaning of the values after it.
 */
#include "midi_fx/descriptors.hpp"

#include <array>

namespace plix::midi_fx {

namespace {

using D = MidiFxParamDesc;

// The array size is deduced from the rows, so a new row needs no count changed, only an index
// equal to its position.
constexpr std::array kArpeggiator{
    D{"Rate", 0, 0.0625f, 4, 0.25f, true},  D{"Octaves", 1, 1, 4, 1, true},     D{"Mode", 2, 0, 5, 0, false},
    D{"Gate", 3, 0.05f, 1, 0.8f, true},     D{"Fixed Vel", 4, 0, 127, 0, true}, D{"Swing", 5, 0, 0.75f, 0, true},
    D{"Latch", 6, 0, 1, 0, false},          D{"Vel Spread", 7, 0, 1, 0, true},  D{"Restart", 8, 0, 1, 0, false},
};
// Voice n sits at index n, since Preset takes index 0.
constexpr std::array kChord{
    D{"Preset", 0, 0, 32, 0, true},      D{"Voice 1", 1, -24, 24, 0, true},   D{"Voice 2", 2, -24, 24, 0, true},
    D{"Voice 3", 3, -24, 24, 0, true},   D{"Voice 4", 4, -24, 24, 0, true},   D{"Voice 5", 5, -24, 24, 0, true},
    D{"Voice 6", 6, -24, 24, 0, true},   D{"Vel Scale", 7, 0, 1, 1, true},    D{"Strum", 8, 0, 0.1f, 0, true},
    D{"Transpose", 9, -24, 24, 0, true}, D{"Strum Dir", 10, 0, 3, 0, true},   D{"Vel Spread", 11, 0, 1, 0, true},
};
// The defaults take in velocities 0 to 127 and put out 1 to 127; a MIDI note-on with velocity 0
// counts as a release.
constexpr std::array kVelocity{
    D{"Mode", 0, 0, 4, 0, false},     D{"Out Min", 1, 0, 126, 1, true},  D{"Out Max", 2, 1, 127, 127, true},
    D{"Curve", 3, -1, 1, 0, true},    D{"Offset", 4, -127, 127, 0, true}, D{"Fixed", 5, 1, 127, 100, true},
    D{"Random", 6, 0, 63, 0, true},   D{"In Min", 7, 0, 127, 0, true},   D{"In Max", 8, 1, 127, 127, true},
    D{"Invert", 9, 0, 1, 0, true},
};
// Root covers the twelve pitch classes, 0 to 11.
constexpr std::array kScaleQuantize{
    D{"Root", 0, 0, 11, 0, true}, D{"Scale", 1, 0, 32, 0, false}, D{"Fold Mode", 2, 0, 3, 0, false},
    D{"Transpose", 3, -24, 24, 0, true},
};
// The ranges of Min and Max overlap, so the table alone does not keep Min below Max.
constexpr std::array kNoteLength{
    D{"Mode", 0, 0, 3, 0, false},          D{"Fixed", 1, 0.0625f, 8, 0.25f, true}, D{"Scale", 2, 0.05f, 4, 1, true},
    D{"Min", 3, 0.0625f, 8, 0.0625f, true}, D{"Max", 4, 0.0625f, 32, 4, true},     D{"Humanize", 5, 0, 0.5f, 0, true},
};
// Seed is closed to modulation here and in every other table that has one. In the generators that
// reseed on a changed value, a moving seed would keep restarting the random stream.
constexpr std::array kRandom{
    D{"Pitch Range", 0, 0, 24, 0, true}, D{"Pitch Sign", 1, 0, 2, 0, true},  D{"Vel Range", 2, 0, 63, 0, true},
    D{"Vel Mode", 3, 0, 1, 0, true},     D{"Timing", 4, 0, 0.5f, 0, true},   D{"Probability", 5, 0, 1, 1, true},
    D{"Timing Sign", 6, 0, 2, 0, true},  D{"Seed", 7, 0, 255, 0, false},     D{"Vel Sign", 8, 0, 2, 0, true},
};
constexpr std::array kNoteDelay{
    D{"Delay", 0, 0.0625f, 8, 0.25f, true}, D{"Repeats", 1, 1, 16, 3, true}, D{"Vel Decay", 2, 0, 1, 0.5f, true},
    D{"Pitch Step", 3, -24, 24, 0, true},   D{"Gate", 4, 0.05f, 2, 0.8f, true}, D{"Vel Floor", 5, 0, 1, 0, true},
};
constexpr std::array kTuplets{
    D{"Division", 0, 2, 16, 3, true}, D{"Subdivision", 1, 1, 4, 1, true}, D{"Strength", 2, 0, 1, 1, true},
    D{"Swing", 3, -1, 1, 0, true},    D{"Gate Scale", 4, 0.1f, 2, 1, true},
};
// The lowest Rate, 0.0078125, is 1/128 and exact as a float.
constexpr std::array kOrnaments{
    D{"Shape", 0, 0, 3, 0, true},         D{"Interval", 1, 1, 24, 2, true}, D{"Rate", 2, 0.0078125f, 1, 0.0625f, true},
    D{"Duration", 3, 0.0625f, 4, 0.5f, true}, D{"Gate", 4, 0.05f, 1, 0.7f, true}, D{"Vel Scale", 5, 0, 1, 0.85f, true},
};
// The order is the one in which Marbles::set_params reads its span. DV Length is a 0 to 1 value
// that the effect turns into 1 to 16 ticks; the default 0.5 becomes 9. Outputs is a bit mask of
// three outputs and starts at 1, so at least one output stays enabled.
constexpr std::array kMarbles{
    D{"T Rate", 0, 0, 1, 0.5f, true},    D{"T Bias", 1, 0, 1, 0.5f, true},     D{"T Jitter", 2, 0, 1, 0, true},
    D{"T Mode", 3, 0, 3, 0, true},       D{"T Range", 4, 0, 2, 1, true},       D{"X Spread", 5, 0, 1, 0.5f, true},
    D{"X Bias", 6, 0, 1, 0.5f, true},    D{"X Steps", 7, 0, 1, 0, true},       D{"X Mode", 8, 0, 2, 0, true},
    D{"X Range", 9, 0, 2, 1, true},      D{"Déjà Vu", 10, 0, 1, 0, true},      D{"DV Length", 11, 0, 1, 0.5f, true},
    D{"Scale", 12, 0, 6, 0, true},       D{"Root", 13, 0, 11, 0, true},        D{"Octave", 14, 0, 7, 4, true},
    D{"Note Len", 15, 0.01f, 4, 0.25f, true}, D{"Sync", 16, 0, 1, 0, false},   D{"Sync Div", 17, 0, 16, 0, false},
    D{"Seed", 18, 0, 255, 0, false},     D{"Outputs", 19, 1, 7, 1, false},     D{"Vel Mode", 20, 0, 2, 0, true},
    D{"Vel Fixed", 21, 1, 127, 100, true},
};
// Rate and Gate have to stay at indices 0 and 1, because Generator::set_clock reads them there.
// Range Low and Range High share the same limits; Markov::set_params is what raises the high end
// to the low one.
constexpr std::array kMarkov{
    D{"Rate", 0, 0.01f, 16, 0.25f, true},     D{"Gate", 1, 0.05f, 1, 0.8f, true}, D{"Preset", 2, 0, 8, 0, true},
    D{"Range Low", 3, 0, 127, 48, true},      D{"Range High", 4, 0, 127, 84, true}, D{"Velocity", 5, 1, 127, 100, true},
    D{"Vel Random", 6, 0, 1, 0, true},        D{"Seed", 7, 0, 255, 0, false},
};
// Preset and Depth are closed to modulation: a change of either makes the effect rebuild its whole
// symbol string and start again from its first symbol.
constexpr std::array kLSystem{
    D{"Rate", 0, 0.01f, 16, 0.25f, true}, D{"Gate", 1, 0.05f, 1, 0.8f, true},     D{"Preset", 2, 0, 8, 0, false},
    D{"Depth", 3, 1, 6, 3, false},        D{"Step", 4, 1, 12, 2, true},           D{"Base Note", 5, 0, 127, 60, true},
    D{"Velocity", 6, 1, 127, 100, true},  D{"Range", 7, 12, 48, 24, true},
};
constexpr std::array kCellular{
    D{"Rate", 0, 0.01f, 16, 0.25f, true},  D{"Gate", 1, 0.05f, 1, 0.8f, true},   D{"Rule", 2, 0, 255, 30, true},
    D{"Width", 3, 4, 64, 16, true},        D{"Range Low", 4, 0, 127, 48, true},  D{"Range High", 5, 0, 127, 84, true},
    D{"Velocity", 6, 1, 127, 100, true},   D{"Seed", 7, 0, 255, 0, false},
};
// The low and high rows of a pair have equal limits, so the table does not order them.
constexpr std::array kThueMorse{
    D{"Rate", 0, 0.01f, 16, 0.25f, true},  D{"Gate", 1, 0.05f, 1, 0.8f, true},   D{"Note Low", 2, 0, 127, 48, true},
    D{"Note High", 3, 0, 127, 72, true},   D{"Vel Low", 4, 1, 127, 80, true},    D{"Vel High", 5, 1, 127, 110, true},
    D{"Length Mod", 6, 1, 256, 16, true},
};
constexpr std::array kRecaman{
    D{"Rate", 0, 0.01f, 16, 0.25f, true}, D{"Gate", 1, 0.05f, 1, 0.8f, true},   D{"Center", 2, 0, 127, 60, true},
    D{"Range", 3, 1, 48, 24, true},       D{"Velocity", 4, 1, 127, 100, true},  D{"Vel Random", 5, 0, 1, 0, true},
    D{"Restart", 6, 1, 256, 64, false},
};
// Seed starts at 1, which leaves out the 0 that Xorshift32 reads as the project's share.
constexpr std::array kSequence{
    D{"Rate", 0, 0.01f, 16, 0.25f, true}, D{"Gate", 1, 0.05f, 1, 0.8f, true},   D{"Algorithm", 2, 0, 16, 0, true},
    D{"Root", 3, 0, 127, 60, true},       D{"Range", 4, 1, 96, 24, true},       D{"Velocity", 5, 1, 127, 100, true},
    D{"Vel Random", 6, 0, 1, 0, true},    D{"Seed", 7, 1, 255, 1, false},
};
constexpr std::array kShepard{
    D{"Rate", 0, 0.01f, 16, 0.25f, true},  D{"Gate", 1, 0.05f, 1, 0.8f, true},   D{"Direction", 2, 0, 2, 0, true},
    D{"Step Deg", 3, 1, 7, 1, true},       D{"Scale", 4, 0, 16, 0, true},        D{"Low Note", 5, 0, 127, 36, true},
    D{"High Note", 6, 0, 127, 96, true},   D{"Velocity", 7, 1, 127, 100, true},
};
// Gate defaults to 0.5 here, while the other tables that open with Rate and Gate use 0.8.
constexpr std::array kWalks{
    D{"Rate", 0, 0.01f, 16, 0.25f, true}, D{"Gate", 1, 0.05f, 1, 0.5f, true},   D{"Step Max", 2, 1, 24, 3, true},
    D{"Bias", 3, -1, 1, 0, true},         D{"Low Note", 4, 0, 127, 48, true},   D{"High Note", 5, 0, 127, 84, true},
    D{"Velocity", 6, 1, 127, 100, true},  D{"Seed", 7, 0, 255, 0, false},
};

}  // namespace

std::span<const MidiFxParamDesc> param_descriptors(model::MidiFxKind kind) {
    using K = model::MidiFxKind;
    // There is no default label, so a compiler that checks enum switches can point out a kind
    // added without a table.
    switch (kind) {
        case K::Arpeggiator: return kArpeggiator;
        case K::Chord: return kChord;
        case K::Velocity: return kVelocity;
        case K::ScaleQuantize: return kScaleQuantize;
        case K::NoteLength: return kNoteLength;
        case K::Random: return kRandom;
        case K::NoteDelay: return kNoteDelay;
        case K::Marbles: return kMarbles;
        case K::Markov: return kMarkov;
        case K::LSystem: return kLSystem;
        case K::Cellular: return kCellular;
        case K::ThueMorse: return kThueMorse;
        case K::Recaman: return kRecaman;
        case K::Sequence: return kSequence;
        case K::Shepard: return kShepard;
        case K::Walks: return kWalks;
        case K::Ornaments: return kOrnaments;
        case K::Tuplets: return kTuplets;
        case K::Script: return {};
    }
    // Reached only by a value outside the cases above, which gets an empty span.
    return {};
}

}  // namespace plix::midi_fx
