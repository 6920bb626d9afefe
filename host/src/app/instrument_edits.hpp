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
        : parameters_(track.parameters), macros_(track.macro_assignments), reads_at_start_(reads()) {
        patterns_.reserve(track.clips.size());
        for (const auto& c : track.clips) patterns_.push_back({c.zirka_pattern_bytes, c.length});
    }

    // An editor that fills its values in from what the engine holds (the chemistry synthesizer
    // reads its patch back when it opens) has changed nothing the user made: it says so, and the
    // parameter values of that frame count as read, not edited.
    static void note_values_read() { ++reads(); }

    bool changed(const model::Track& track) const {
        const bool values_read = reads() != reads_at_start_;
        if ((track.parameters != parameters_ && !values_read) || track.macro_assignments != macros_ ||
            track.clips.size() != patterns_.size())
            return true;
        for (std::size_t i = 0; i < patterns_.size(); ++i)
            if (track.clips[i].zirka_pattern_bytes != patterns_[i].bytes || track.clips[i].length != patterns_[i].length)
                return true;
        return false;
    }

private:
    static std::uint64_t& reads() {
        static thread_local std::uint64_t count = 0;
        return count;
    }

    struct Pattern {
        std::optional<std::vector<std::uint8_t>> bytes;
        double length = 0.0;
    };
    std::map<std::uint32_t, float> parameters_;
    std::vector<model::MacroAssignment> macros_;
    std::vector<Pattern> patterns_;
    std::uint64_t reads_at_start_ = 0;
};

}  // namespace plix::app
