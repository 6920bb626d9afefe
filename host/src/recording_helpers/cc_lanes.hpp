#pragma once
// Turning the CC lanes of recorded MIDI takes into looping automation segments of their tracks,
// and the controller names used for lane titles.

#include "commands/command_channel.hpp"
#include "model/track.hpp"

#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string_view>
#include <utility>
#include <vector>

namespace plix::recording_helpers {

// The name of a MIDI controller ("Modulation", "Sustain" ...), "CC" for the unnamed ones.
std::string_view midi_cc_name(std::uint8_t controller);

// What the conversion changes and reads of the application state.
struct CcLaneTarget {
    std::vector<model::Track>* tracks = nullptr;      // the interface's tracks
    std::map<std::size_t, bool>* automation_expanded = nullptr;
    std::uint64_t* next_segment_id = nullptr;
    std::optional<std::uint32_t> engine_rate;  // absent without a running engine: 48000 Hz
    float bpm = 120.0f;
    std::function<void(commands::EngineCommand)> send;
    // Or, when `tracks` is null, the track of an index (null when there is none).
    std::function<model::Track*(std::uint64_t)> track_at;
};

// For every MIDI take with CC lanes: one looping segment per lane with points, on the track's
// lane for that controller (made when missing), and the track's CC lanes sent to the engine.
void record_midi_to_cc_lanes(CcLaneTarget& app, const std::vector<std::pair<std::uint64_t, model::ArrangementClip>>& takes);

}  // namespace plix::recording_helpers
