/*
 * Maps an effect kind to a freshly built effect by calling the matching factory from effects.hpp.
 * A kind without a case yields a null pointer, so a caller has to test the result before using it.
 */
#include "midi_fx/chain.hpp"
#include "midi_fx/effects.hpp"

namespace plix::midi_fx {

nodes::MidiEffectPtr create(const model::MidiFxType& kind) {
    using K = model::MidiFxKind;
    switch (kind.kind) {
        case K::Arpeggiator: return make_arpeggiator();
        case K::Chord: return make_chord();
        case K::Velocity: return make_velocity();
        case K::ScaleQuantize: return make_scale_quantize();
        case K::NoteLength: return make_note_length();
        case K::Random: return make_note_random();
        case K::NoteDelay: return make_note_delay();
        case K::Tuplets: return make_tuplets();
        case K::Ornaments: return make_ornaments();
        case K::ThueMorse: return make_thue_morse();
        case K::Recaman: return make_recaman();
        case K::Shepard: return make_shepard();
        case K::Walks: return make_walks();
        case K::Cellular: return make_cellular();
        case K::Sequence: return make_sequence();
        case K::Markov: return make_markov();
        case K::LSystem: return make_lsystem();
        case K::Marbles: return make_marbles();
        // Script ends up here because it has no built-in factory, as does a value outside the
        // enum.
        default: return nullptr;
    }
}

}  // namespace plix::midi_fx
