#pragma once
// How many time-stretch streams a project or a track calls for, so that whoever prepares an edit
// off the audio thread can bring them along.

#include "engine_base/sequencing_stage.hpp"
#include "model/project.hpp"
#include "model/track.hpp"

namespace plix::sampler {

// The time-stretch streams a project can use at once: a clip voice for each warped arrangement
// clip, and for each track with a sample to play, a stream for each of its sampler's voices;
// neither beyond `limit`.
core::StretchCounts stretch_need(const model::Project& project, core::StretchCounts limit);
core::StretchCounts stretch_need(const model::Track& track, core::StretchCounts limit);

}  // namespace plix::sampler
