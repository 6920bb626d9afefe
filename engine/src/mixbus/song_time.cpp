#include "mixbus/song_time.hpp"

#include "mixbus/mix_math.hpp"

#include <cmath>

namespace plix::mixbus {

double beats_at_sample(std::uint64_t position, std::uint32_t rate, double tempo, const model::TempoMap& map) {
    const double seconds = static_cast<double>(position) / std::max<double>(rate, 1.0);
    if (map.points.empty() || seconds <= 0.0) return seconds * tempo / 60.0;
    double remaining = seconds;
    double prev_beat = 0.0;
    double bpm = tempo;
    for (const auto& p : map.points) {
        const double seg_beats = p.beat - prev_beat;
        const double seg_seconds = bpm > 0.0 ? seg_beats * 60.0 / bpm : 0.0;
        if (remaining <= seg_seconds) return remaining * bpm / 60.0 + prev_beat;
        remaining -= seg_seconds;
        prev_beat = p.beat;
        bpm = p.bpm;
    }
    return remaining * bpm / 60.0 + prev_beat;
}

double seconds_at_beats(double beats, double tempo, const model::TempoMap& map) {
    if (map.points.empty() || beats <= 0.0) return tempo > 0.0 ? beats * 60.0 / tempo : 0.0;
    double seconds = 0.0;
    double prev_beat = 0.0;
    double bpm = tempo;
    for (const auto& p : map.points) {
        if (beats <= p.beat) break;
        seconds += bpm > 0.0 ? (p.beat - prev_beat) * 60.0 / bpm : 0.0;
        prev_beat = p.beat;
        bpm = p.bpm;
    }
    return seconds + (bpm > 0.0 ? (beats - prev_beat) * 60.0 / bpm : 0.0);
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
