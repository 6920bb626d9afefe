#pragma once
// The drum machine of a session clip: named pads, each playing one note with its own step pattern.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "model/step_sequencer.hpp"

namespace plix::model {

inline constexpr std::array<std::uint8_t, 3> kDefaultPadColor{100, 150, 200};

struct DrumPadSample {
    std::uint32_t source_id = 0;  // audio-pool asset
    std::string source_path;
    float gain_db = 0.0f;

    static DrumPadSample make_default() { return {}; }
    bool operator==(const DrumPadSample&) const = default;
};

struct DrumPad {
    std::string name;
    std::uint8_t note = 0;
    std::array<std::uint8_t, 3> color = kDefaultPadColor;
    bool mute = false;
    bool solo = false;
    std::optional<DrumPadSample> sample;
    StepSequencerData seq = StepSequencerData::make_default();

    bool operator==(const DrumPad&) const = default;
};

struct DrumRackData {
    std::vector<DrumPad> pads;
    // Not checked against the pad count; an index past the last pad names no pad.
    std::uint64_t active_pad = 0;

    // A rack with no pads (not the default kit).
    static DrumRackData make_default() { return {}; }
    // The eight pads the drum-machine editor puts into an empty rack; every step starts muted.
    static std::vector<DrumPad> default_kit();
    bool operator==(const DrumRackData&) const = default;
};

}  // namespace plix::model
