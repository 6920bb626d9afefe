#include "mixbus/song_time.hpp"

#include "mixbus/mix_math.hpp"

#include <algorithm>
#include <cmath>

namespace plix::mixbus {

namespace {

// A stretch of the map whose tempo runs linearly in beats from `from` to `to`: its seconds over
// `length` beats, and the beats reached `seconds` into it. A steady stretch is the case from == to.
bool steady(double from, double to) { return std::fabs(to - from) <= 1e-12 * from; }

double ramp_seconds(double length, double from, double to) {
    if (steady(from, to)) return length * 60.0 / from;
    return 60.0 * length / (to - from) * std::log(to / from);
}

double ramp_beats(double seconds, double length, double from, double to) {
    if (steady(from, to)) return seconds * from / 60.0;
    const double reached = from * std::exp(seconds * (to - from) / (60.0 * length));
    return length * (reached - from) / (to - from);
}

// The tempo a stretch that starts at `bpm` ends on: the point's that ends it, when that point is
// reached by a ramp.
double stretch_end(double bpm, const model::TempoPoint& next) {
    return next.curve == model::TempoCurve::Linear && next.bpm > 0.0 ? next.bpm : bpm;
}

}  // namespace

// The one walk of the tempo map. Each point ends the running stretch at its beat; the first
// stretch runs at `tempo`, the one after the last point at that point's tempo. A point marked
// Linear is reached by a ramp: the stretch that ends at it runs from the tempo before it to its
// own, as tempo_at_beat shows it, so that notes fall where the tempo shown says. Stretches of no
// length and at a tempo that is not positive take no time (their points only change the running
// tempo).
double beats_at_seconds(double seconds, double tempo, const model::TempoMap& map) {
    if (map.points.empty() || seconds <= 0.0) return seconds * tempo / 60.0;
    double segment_start = 0.0;
    double bpm = tempo;
    double remaining = seconds;
    for (const auto& p : map.points) {
        const double length = p.beat - segment_start;
        if (length > 0.0 && bpm > 0.0) {
            const double to = stretch_end(bpm, p);
            const double duration = ramp_seconds(length, bpm, to);
            if (remaining <= duration) return segment_start + ramp_beats(remaining, length, bpm, to);
            remaining -= duration;
        }
        if (p.beat > segment_start) segment_start = p.beat;
        bpm = p.bpm;
    }
    return segment_start + remaining * bpm / 60.0;
}

double beats_at_sample(std::uint64_t position, std::uint32_t rate, double tempo, const model::TempoMap& map) {
    return beats_at_seconds(static_cast<double>(position) / std::max<double>(rate, 1.0), tempo, map);
}

double seconds_at_beats(double beats, double tempo, const model::TempoMap& map) {
    if (map.points.empty() || beats <= 0.0) return tempo > 0.0 ? beats * 60.0 / tempo : 0.0;
    double seconds = 0.0;
    double segment_start = 0.0;
    double bpm = tempo;
    for (const auto& p : map.points) {
        const double length = p.beat - segment_start;
        const double to = stretch_end(bpm, p);
        if (beats <= p.beat) {
            if (length > 0.0 && bpm > 0.0) {
                // Part of the way into the stretch, at the same slope of tempo.
                const double part = beats - segment_start;
                return seconds + ramp_seconds(part, bpm, bpm + (to - bpm) * part / length);
            }
            break;
        }
        if (length > 0.0 && bpm > 0.0) seconds += ramp_seconds(length, bpm, to);
        if (p.beat > segment_start) segment_start = p.beat;
        bpm = p.bpm;
    }
    return seconds + (bpm > 0.0 ? (beats - segment_start) * 60.0 / bpm : 0.0);
}

double tempo_at_beat(double beat, double tempo, const model::TempoMap& map) {
    const auto& pts = map.points;
    if (pts.empty()) return tempo;
    // The stretch the beat stands in ends at the first point past it.
    auto it = std::upper_bound(pts.begin(), pts.end(), beat, [](double b, const model::TempoPoint& p) { return b < p.beat; });
    if (it == pts.end()) return pts.back().bpm;
    const double from_beat = it == pts.begin() ? 0.0 : (it - 1)->beat;
    const double from_bpm = it == pts.begin() ? tempo : (it - 1)->bpm;
    if (it->curve == model::TempoCurve::Linear && it->bpm > 0.0 && from_bpm > 0.0 && it->beat > from_beat) {
        const double f = std::clamp((beat - from_beat) / (it->beat - from_beat), 0.0, 1.0);
        return from_bpm + (it->bpm - from_bpm) * f;
    }
    return from_bpm;
}

std::optional<std::pair<std::uint64_t, std::uint64_t>> loop_in_samples(const model::LoopRegion& loop,
                                                                       std::uint32_t rate, double tempo,
                                                                       const model::TempoMap& map) {
    if (!loop.enabled || !(loop.start_beats < loop.end_beats)) return std::nullopt;
    return std::make_pair(seconds_to_samples(seconds_at_beats(loop.start_beats, tempo, map), rate),
                          seconds_to_samples(seconds_at_beats(loop.end_beats, tempo, map), rate));
}

namespace {
struct ShapedPoint {
    double time;
    float value;
    float tension;
    std::uint8_t curve;
};
}  // namespace

float lane_value(const model::AutomationLane& lane, double beats) {
    const model::AutomSegment* active = nullptr;
    for (const auto& seg : lane.segments)
        if (seg.start_beat <= beats && (active == nullptr || seg.start_beat >= active->start_beat)) active = &seg;
    if (active != nullptr) {
        double local = beats - active->start_beat;
        const double last_time = active->points.empty() ? 0.0 : active->points.back().time_beats;
        bool applies = true;
        if (active->looping) {
            if (last_time > 1e-9) local = std::fmod(local, last_time);
        } else if (beats > active->start_beat + active->length_beats) {
            applies = false;
        }
        if (applies) {
            const auto& pts = active->points;
            return automation_value(
                pts.size(),
                [&](std::size_t i) {
                    return ShapedPoint{pts[i].time_beats, pts[i].value, pts[i].curve,
                                       static_cast<std::uint8_t>(pts[i].curve_kind)};
                },
                local);
        }
    }
    return model::automation::value_at(lane.points, beats);
}

}  // namespace plix::mixbus
