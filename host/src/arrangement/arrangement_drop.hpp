#pragma once
// An audio file dropped onto a track of the timeline becomes an audio clip there: the file goes
// into the shared audio pool at the engine's rate, the clip starts at the drop beat and lasts
// as many engine frames as the file holds.

#include <cstdint>
#include <string>

namespace plix::app {
struct ArrangementContext;
}

namespace plix::arrangement_drop {

// True when a clip was added (the caller marks the project changed). `lane` is the launcher
// slot whose sub-lane received the drop; the track index must exist.
bool drop_audio_file(const app::ArrangementContext& app, std::size_t track, std::size_t lane, const std::string& path, double beat);

// The clip's name for a path: the file name without its last extension, or "Sample".
std::string clip_name_for(const std::string& path);
// round(beats / max(bpm / 60, 0.0001) x rate), 0 below zero and the largest count above.
std::uint64_t drop_start_samples(double beats, float bpm, std::uint32_t rate);

}  // namespace plix::arrangement_drop
