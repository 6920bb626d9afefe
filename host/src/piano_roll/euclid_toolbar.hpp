#pragma once
// The Euclidean toolbar: the Global Rotate pad, the four resets, the preset drop-down and save
// menu, and "Bake to MIDI". Every action works on the whole sequencer and raises `changed`; the
// bake only asks for itself, since it also changes the clip's notes and mode, which the clip
// editor panel does with its own undo step and a whole-clip update.

#include "model/euclidean.hpp"
#include "piano_roll/euclid_presets_menu.hpp"

namespace plix::piano_roll::euclidean_view {

// Adds a horizontal drag of `dx` points to the accumulator; each whole 10 points beyond 10 turn
// every channel with steps one step (forward for a positive drag, reversed by `rotate_reverse`),
// and the accumulator keeps its remainder. True when it turned.
bool global_rotate(model::EuclideanSequencerData& data, double& accumulator, double dx);
void init_all(model::EuclideanSequencerData& data);
void clear_all(model::EuclideanSequencerData& data);
void reset_mods(model::EuclideanSequencerData& data);
void reset_lfos(model::EuclideanSequencerData& data);

struct ToolbarResult {
    bool bake = false;
};

// One frame of the toolbar row.
ToolbarResult euclidean_toolbar(model::EuclideanSequencerData& data, PresetMenuState& presets, bool& changed);

}  // namespace plix::piano_roll::euclidean_view
