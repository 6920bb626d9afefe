/*
 * Declares one factory per built-in MIDI effect, so that create.cpp can build them all without
 * knowing their classes. Callers see only the nodes::MidiEffect interface; the classes of Marbles,
 * Markov and LSystem stay in anonymous namespaces beside their factories.
 */
#pragma once
// Constructors of the built-in MIDI effects, each in its initial state.

#include "nodes/midi_effect.hpp"

namespace plix::midi_fx {

nodes::MidiEffectPtr make_arpeggiator();
nodes::MidiEffectPtr make_chord();
nodes::MidiEffectPtr make_velocity();
nodes::MidiEffectPtr make_scale_quantize();
nodes::MidiEffectPtr make_note_length();
nodes::MidiEffectPtr make_note_random();
nodes::MidiEffectPtr make_note_delay();
nodes::MidiEffectPtr make_tuplets();
nodes::MidiEffectPtr make_ornaments();
nodes::MidiEffectPtr make_thue_morse();
nodes::MidiEffectPtr make_recaman();
nodes::MidiEffectPtr make_shepard();
nodes::MidiEffectPtr make_walks();
nodes::MidiEffectPtr make_cellular();
nodes::MidiEffectPtr make_sequence();
nodes::MidiEffectPtr make_markov();
nodes::MidiEffectPtr make_lsystem();
nodes::MidiEffectPtr make_marbles();

}  // namespace plix::midi_fx
