#include "app/update_logic/pattern_notes.hpp"

#include "project/project_state.hpp"
#include "sequencing/session/lane_order.hpp"
#include "theory/scales.hpp"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>

namespace plix::update_logic {

namespace {

// Semitones above the step's note of chord types 1..21 (0 ends a chord).
constexpr std::array<std::array<std::uint8_t, 4>, 21> chord_intervals = {{
    {4, 7, 0, 0}, {3, 7, 0, 0}, {3, 6, 0, 0}, {4, 8, 0, 0}, {2, 7, 0, 0}, {5, 7, 0, 0}, {4, 7, 11, 0},
    {3, 7, 10, 0}, {4, 7, 10, 0}, {3, 6, 9, 0}, {3, 7, 11, 0}, {4, 8, 10, 0}, {3, 6, 10, 0}, {4, 7, 11, 14},
    {3, 7, 10, 14}, {4, 7, 10, 14}, {4, 7, 14, 0}, {3, 7, 14, 0}, {4, 7, 9, 0}, {3, 7, 9, 0}, {7, 0, 0, 0},
}};

template <class T>
std::uint64_t index_of(const model::SequencerLane<T>& lane, std::uint64_t j) {
    return sequencer::lane_step_index(j, lane.direction, lane.loop_start, lane.loop_end);
}

template <class T>
std::optional<T> value_at(const model::SequencerLane<T>& lane, std::uint64_t i) {
    if (i < lane.steps.size()) return lane.steps[i];
    return std::nullopt;
}

model::Note make_note(double start, double duration, std::uint8_t key, std::uint8_t velocity) {
    model::Note n;
    n.start = start;
    n.duration = duration;
    n.key = key;
    n.velocity = velocity;
    return n;
}

}  // namespace

std::vector<model::Note> clip_pattern_to_notes(const model::StepSequencerData& p, double length) {
    std::vector<model::Note> out;
    if (p.pitch.loop_end <= p.pitch.loop_start) return out;
    const double step = project::beats_per_step(static_cast<std::uint8_t>(p.step_resolution));
    const double steps = std::ceil(length / step);
    const std::uint64_t count = steps > 0 ? static_cast<std::uint64_t>(steps) : 0;
    const auto muted = [&p](std::uint64_t i) { return i < p.muted.size() && p.muted[i]; };
    for (std::uint64_t j = 0; j < count; ++j) {
        const double t = static_cast<double>(j) * step;
        if (t >= length) break;
        const auto vi = index_of(p.velocity, j);
        if (muted(vi)) continue;
        const auto qi = index_of(p.probability, j);
        if (value_at(p.probability, qi) == std::uint8_t{0} || muted(qi)) continue;
        int note = value_at(p.pitch, index_of(p.pitch, j)).value_or(60);
        const auto v = value_at(p.velocity, vi);
        if (v == std::uint8_t{0}) continue;
        int vel = v.value_or(100);
        const auto gi = index_of(p.gate, j);
        const float g = value_at(p.gate, gi).value_or(0.5f);
        if (g <= 0 || muted(gi)) continue;
        const float fixed = value_at(p.note_length, index_of(p.note_length, j)).value_or(0.0f);
        double duration = fixed > 0 ? fixed : g * step;
        if (value_at(p.slide, index_of(p.slide, j)).value_or(0) != 0) duration = 1.05 * step;
        const auto oi = index_of(p.performance_octave, j);
        if (!muted(oi)) note = std::clamp(note + 12 * value_at(p.performance_octave, oi).value_or(0), 0, 127);
        const std::uint8_t key = theory::quantize_note_to_scale(static_cast<std::uint8_t>(note), p.root_key, p.scale);
        if (value_at(p.accent, index_of(p.accent, j)).value_or(false)) vel = std::min(vel + p.accent_amount, 127);
        const auto ci = index_of(p.performance_chord, j);
        const std::uint8_t chord = value_at(p.performance_chord, ci).value_or(0);
        out.push_back(make_note(t, duration, key, static_cast<std::uint8_t>(vel)));
        if (chord >= 1 && chord <= 21 && !muted(ci))
            for (std::uint8_t interval : chord_intervals[chord - 1])
                if (interval != 0)
                    out.push_back(make_note(t, duration, static_cast<std::uint8_t>(std::min(key + interval, 127)),
                                            static_cast<std::uint8_t>(vel)));
    }
    return out;
}

std::vector<model::Note> collect_pattern_notes(const std::vector<model::DrumPad>& pads, double length) {
    const bool solo = std::any_of(pads.begin(), pads.end(), [](const model::DrumPad& p) { return p.solo; });
    std::vector<model::Note> out;
    for (const auto& pad : pads) {
        if (pad.mute || (solo && !pad.solo)) continue;
        auto notes = clip_pattern_to_notes(pad.seq, length);
        out.insert(out.end(), notes.begin(), notes.end());
    }
    return out;
}

}  // namespace plix::update_logic
