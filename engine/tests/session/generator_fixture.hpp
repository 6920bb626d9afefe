#pragma once
// A track's output lists for one generator call, and helpers to read them.

#include "sequencing/session/generator_context.hpp"
#include "sequencing/session/note_emission.hpp"

#include <vector>

namespace plix::test {

struct Lists {
    std::vector<core::BlockEvent> events;
    std::vector<core::ActiveNote> held;
    std::vector<core::NoteExpressionEvent> expressions;
    std::vector<core::ParamChange> params;

    sequencing::TrackEvents out() { return {&events, &held, &expressions, &params}; }
    void clear() {
        events.clear();
        held.clear();
        expressions.clear();
        params.clear();
    }
    std::vector<core::BlockEvent> ons() const {
        std::vector<core::BlockEvent> v;
        for (const auto& e : events)
            if (e.velocity) v.push_back(e);
        return v;
    }
    std::vector<core::BlockEvent> offs() const {
        std::vector<core::BlockEvent> v;
        for (const auto& e : events)
            if (!e.velocity) v.push_back(e);
        return v;
    }
};

// The window of buffer `index` of `frames` frames, at `spb` samples per beat, from clip beat 0.
inline sequencing::ClipWindow buffer_window(uint64_t index, uint32_t frames, double spb) {
    const double p0 = static_cast<double>(index * frames) / spb;
    const double p1 = static_cast<double>((index + 1) * frames) / spb;
    return {p0, p1, spb, frames};
}

// A window from beat a to b.
inline sequencing::ClipWindow beats_window(double a, double b, double spb) {
    return {a, b, spb, static_cast<uint32_t>((b - a) * spb + 0.5)};
}

}  // namespace plix::test
