#pragma once
// Where the scratch deck's panels keep the working copies of every deck's curves: one store for
// every window, so that a detached editor and the device chain show the same curves. Another
// project, or a new one, starts with none.

#include "document/scratch_curve_slots.hpp"

namespace plix::synth_panels::curve_editor {

document::WorkingCopies& working_copies();

}  // namespace plix::synth_panels::curve_editor
