#pragma once
// Whether a real-time bounce would capture anything: it records what the live engine plays.

#include "project/project_state.hpp"

#include <string>
#include <vector>

namespace plix::export_jobs {

// A song in the clip launcher alone is refused as the export refuses it (the same reason), unless
// a clip of the launcher is launched or queued, which the live engine then plays into the bounce.
std::string realtime_bounce_refusal(const std::vector<project::TrackState>& tracks);

}  // namespace plix::export_jobs
