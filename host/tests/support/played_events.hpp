#pragma once
// What the session's renderers put into a track's lists, kept as sorted plain values, so that a
// pattern played by the engine and the notes converted from it can be compared whole.

#include "base/random.hpp"
#include "model/clip.hpp"
#include "sequencing/session/piano_roll.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <tuple>
#include <utility>
#include <vector>

namespace plix::test {

struct Played {
    std::vector<std::tuple<std::uint32_t, std::uint8_t, std::uint8_t>> events;  // frame, key, velocity (0: off)
    std::vector<std::pair<std::uint8_t, std::uint64_t>> held;
    std::size_t ons() const {
        return static_cast<std::size_t>(
            std::count_if(events.begin(), events.end(), [](const auto& e) { return std::get<2>(e) != 0; }));
    }
    bool operator==(const Played&) const = default;
};

struct PlayedLists {
    std::vector<core::BlockEvent> events;
    std::vector<core::ActiveNote> held;
    std::vector<core::NoteExpressionEvent> expressions;
    std::vector<core::ParamChange> params;
    sequencing::TrackEvents out() { return {&events, &held, &expressions, &params}; }
    Played played() const {
        Played p;
        for (const auto& e : events) p.events.emplace_back(e.offset, e.key, e.velocity);
        for (const auto& h : held) p.held.emplace_back(h.key, h.frames_remaining);
        std::sort(p.events.begin(), p.events.end());
        std::sort(p.held.begin(), p.held.end());
        return p;
    }
};

// A clip window from the start over `beats` at `samples_per_beat`.
inline sequencing::ClipWindow whole_clip(double beats, double samples_per_beat) {
    return {0.0, beats, samples_per_beat, static_cast<std::uint32_t>(beats * samples_per_beat)};
}

// Notes as the piano-roll renderer plays them over one window of the whole clip.
inline Played play_notes(std::vector<model::Note> notes, double beats, double samples_per_beat) {
    model::Clip clip;
    clip.length = beats;
    clip.notes = std::move(notes);
    const auto groove = model::GrooveTemplate::make_default();
    WyRand thread_rng(1);
    PlayedLists l;
    sequencing::render_piano_roll_clip(clip, whole_clip(beats, samples_per_beat),
                                       sequencing::GeneratorContext{groove, thread_rng, 0, 0}, l.out());
    return l.played();
}

}  // namespace plix::test
