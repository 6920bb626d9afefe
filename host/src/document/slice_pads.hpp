#pragma once
// The pads of a slice drum machine follow its sampler's slices: one pad per slice, in slice order,
// on the slice's note. The drum machine's view and every edit of the slices keep them so, and the
// step of such an edit carries the pads with the slices.

#include "model/drum_rack.hpp"
#include "model/sampler.hpp"

#include <vector>

namespace plix::document {

// Brings `rack` to one pad per slice: pads past the last slice go, a pad whose slice plays
// another note takes that note, and a slice without a pad gets a silent one named for it. The
// shown pad stays within the pads. True when the rack changed.
bool pads_follow_slices(model::DrumRackData& rack, const std::vector<model::SliceMarker>& slices);

}  // namespace plix::document
