#pragma once
// The names the MIDI-learn lists show beside a bound parameter's place: read from the tables the
// window already holds (the engine's answers for the instrument and the effects, and the built-in
// effects' own tables), so that a binding reads the same whether or not its device was ever shown.

#include "midi_learn/midi_learn_state.hpp"

#include <optional>
#include <string>

namespace plix::app {
struct PlixApp;
}

namespace plix::app::update_logic {

// The parameter's name ("Cutoff", "Filter \u2192 Cutoff" for an effect's); none where no table
// knows it or the target is no parameter.
std::optional<std::string> learn_target_name(const app::PlixApp& app, const midi_learn::LearnTarget& target);

// Names every bound and the armed target of `context` that has a name.
void name_learn_targets(const app::PlixApp& app, midi_learn::MidiLearnUiContext& context);

}  // namespace plix::app::update_logic
