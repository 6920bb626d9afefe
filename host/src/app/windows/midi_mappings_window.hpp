#pragma once
// The MIDI mappings window: every binding, with its mode, 14-bit pairing, feedback and range, the
// takeover mode, the controller templates and the feedback port. It draws from the snapshot the
// frame published and queues its edits; only the port choice acts at once.

#include "app/update_logic/midi_output.hpp"
#include "midi_learn/midi_learn_state.hpp"

#include <cstdint>
#include <set>
#include <string>
#include <vector>

namespace plix::app {

// `shown` is the target as its row draws it: its short label, named where the snapshot knows the
// name; the controls note themselves under the short label alone.
struct CcRow {
    midi_learn::LearnTarget target;
    midi_learn::StoredBinding binding;
    std::string shown;
};
struct NoteRow {
    midi_learn::LearnTarget target;
    std::uint8_t channel = 0;
    std::uint8_t note = 0;
    std::string shown;
};

// The snapshot's bindings as rows, in the order of their targets' text form.
std::vector<CcRow> cc_rows(const midi_learn::MidiLearnUiContext& context);
std::vector<NoteRow> note_rows(const midi_learn::MidiLearnUiContext& context);

// "ch1 #60 (C4)": channel from 1, the note's number, name and octave (notes 0 to 11 in octave 0).
std::string note_binding_text(std::uint8_t channel, std::uint8_t note);
// The LSB partner the "14b" box pairs a controller with: 32 above it, at most 119.
std::uint8_t lsb_partner(std::uint8_t cc);

// The window's body for one frame.
void show_midi_mappings_window(const std::vector<CcRow>& cc, const std::vector<NoteRow>& notes,
                               midi_learn::TakeoverMode takeover, const std::set<midi_learn::LearnTarget>& waiting,
                               app::update_logic::MidiFeedbackOutput& feedback, app::update_logic::MidiOutputDevice* outputs);

// The body of the open "Load template" menu. The templates are read when the menu opens and
// kept until it closes (`forget_template_menu`), so that a folder of many files costs one read
// per opening rather than one per frame.
void device_template_menu();
void forget_template_menu();

}  // namespace plix::app
