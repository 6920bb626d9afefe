#pragma once
// The MIDI section of every learnable control's context menu: its target, the learn button or
// the listening row, the bound controller with its clear button, and for modulatable parameters
// the "Add Modulation ▸" submenu. Nothing changes here: each choice queues a request that the
// frame logic carries out at the start of the next frame.

#include "midi_learn/midi_learn_state.hpp"
#include "model/modulation.hpp"
#include "settings/learn_target.hpp"

#include <optional>
#include <string>

namespace plix::devices::learnable {

using midi_learn::short_label;

// The modulation target of a learn target; none for the targets that are never modulated.
std::optional<model::LiveModTarget> mod_target_of(const midi_learn::LearnTarget& target);

// Draws the section into the open menu.
void midi_learn_popup(const midi_learn::LearnTarget& target, bool listening,
                      const std::optional<midi_learn::StoredBinding>& binding, bool show_add_modulation, float min,
                      float max);
// The section with the published state looked up (for the session view's menus): range 0..1.
void learn_menu_section(const midi_learn::LearnTarget& target);

// The "Add Modulation ▸" entry with its submenu.
void add_modulation_submenu(const model::LiveModTarget& mod_target, const midi_learn::LearnTarget& target);
// The submenu's content: the track's existing modulators, the kinds to create, a script.
void add_modulation_menu(const model::LiveModTarget& mod_target, const midi_learn::LearnTarget& target);

// The open-file dialog for a script modulator; the application sets it, tests replace it. It
// answers the chosen path, or none when cancelled.
using ScriptPicker = std::optional<std::string> (*)();
void set_script_picker(ScriptPicker picker);

}  // namespace plix::devices::learnable
