#pragma once
// An audio file dropped onto a track of the timeline becomes an audio clip there: the file is read
// into the shared audio pool at the engine's rate on one of the program's jobs, and the clip starts
// at the drop beat and lasts as many engine frames as the file holds.

#include "document/undo_history.hpp"

#include <cstdint>
#include <functional>
#include <string>

namespace plix::app {
struct ArrangementContext;
}

namespace plix::arrangement {

// The edit that puts a dropped file's clip on its track, which the caller hands to the document.
using ClipLanded = std::function<void(document::action::RecordChange edit)>;
// Starts the read; false (logged) when none started: no engine, no reader. Until the frame that
// finds the file read the drop is drawn where it lands; then the clip lands on the track the drop
// named, wherever that track is by then: `landed` is given its edit (the caller makes it one step
// of its own, or none when another step takes the track away). Without `landed` the document
// makes the edit with no step. A track gone by then, or a file that could not be read, gets
// nothing (logged). `lane` is the launcher slot whose sub-lane received the drop; the track index
// must exist.
bool drop_audio_file(const app::ArrangementContext& app, std::size_t track, std::size_t lane, const std::string& path,
                     double beat, ClipLanded landed);

// The clip's name for a path: the file name without its last extension, or "Sample".
std::string clip_name_for(const std::string& path);
// round(beats / max(bpm / 60, 0.0001) x rate), 0 below zero and the largest count above.
std::uint64_t drop_start_samples(double beats, float bpm, std::uint32_t rate);

}  // namespace plix::arrangement
