#include "model/cc_lane.hpp"

#include <algorithm>
#include <cmath>

namespace plix::model {

void sort_cc_points(std::vector<MidiCCPoint>& points) {
    std::stable_sort(points.begin(), points.end(),
                     [](const MidiCCPoint& a, const MidiCCPoint& b) { return a.time_beats < b.time_beats; });
}

void MidiCCLane::set_point(std::uint8_t value, double beat) {
    // Snapping keeps point times on a grid the editors and the engine agree on; a non-finite beat
    // would break the ordering that the lookups rely on, so it sets nothing.
    if (!std::isfinite(beat)) return;
    const double t = std::round(beat * 960.0) / 960.0;
    for (auto& point : points) {
        if (std::fabs(point.time_beats - t) < 1.0 / 480.0) {
            point.value = value;
            return;
        }
    }
    points.push_back({t, value});
    if (points.size() >= 2) sort_cc_points(points);
}

void MidiCCLane::remove_point_near(double beat, double tolerance) {
    if (points.empty()) return;
    std::size_t nearest = 0;
    double best = std::fabs(points[0].time_beats - beat);
    for (std::size_t i = 1; i < points.size(); ++i) {
        const double d = std::fabs(points[i].time_beats - beat);
        if (d < best) {
            best = d;
            nearest = i;
        }
    }
    if (tolerance >= best) points.erase(points.begin() + static_cast<std::ptrdiff_t>(nearest));
}

std::uint8_t cc_value_at(const MidiCCLane& lane, double pos) noexcept {
    const auto& p = lane.points;
    if (p.empty()) return 0;
    if (!std::isfinite(pos) || pos <= p.front().time_beats) return p.front().value;
    if (pos >= p.back().time_beats) return p.back().value;
    auto it = std::upper_bound(p.begin(), p.end(), pos,
                               [](double x, const MidiCCPoint& q) { return x < q.time_beats; });
    auto i = static_cast<std::size_t>(it - p.begin());
    // A non-finite point time can leave the search at either end; stay on a real segment.
    if (i == 0) return p.front().value;
    if (i >= p.size()) return p.back().value;
    const MidiCCPoint& p0 = p[i - 1];
    const MidiCCPoint& p1 = p[i];
    if (lane.interpolation == CcInterpolation::Step) return p0.value;
    const double span = p1.time_beats - p0.time_beats;
    double v = p0.value + (static_cast<double>(p1.value) - p0.value) * (pos - p0.time_beats) / span;
    if (!std::isfinite(v)) return p0.value;
    v = std::round(v);
    return static_cast<std::uint8_t>(std::clamp(v, 0.0, 127.0));
}

}  // namespace plix::model
