#pragma once
// What an instrument's editor changes in its track without saying so: parameter values, macro
// knobs and the drum synthesizer's clip patterns. Taken before the editor draws and compared
// after it, so that an edit there marks the project changed and is not lost at closing.

#include "model/track.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace plix::app {

class InstrumentEditWatch {
public:
    explicit InstrumentEditWatch(const model::Track& track)
        : parameters_(track.parameters), macros_(track.macro_assignments) {
        patterns_.reserve(track.clips.size());
        for (const auto& c : track.clips) patterns_.push_back({c.zirka_pattern_bytes, c.length});
    }

    bool changed(const model::Track& track) const {
        if (track.parameters != parameters_ || track.macro_assignments != macros_ ||
            track.clips.size() != patterns_.size())
            return true;
        for (std::size_t i = 0; i < patterns_.size(); ++i)
            if (track.clips[i].zirka_pattern_bytes != patterns_[i].bytes || track.clips[i].length != patterns_[i].length)
                return true;
        return false;
    }

private:
    struct Pattern {
        std::optional<std::vector<std::uint8_t>> bytes;
        double length = 0.0;
    };
    std::map<std::uint32_t, float> parameters_;
    std::vector<model::MacroAssignment> macros_;
    std::vector<Pattern> patterns_;
};

}  // namespace plix::app
