#include "model/automation.hpp"

#include <algorithm>
#include <cmath>

namespace plix::model::automation {

float value_at(std::span<const AutomationPoint> points, double beat) noexcept {
    if (points.empty()) return 1.0f;
    const AutomationPoint& first = points.front();
    if (points.size() == 1 || !std::isfinite(beat) || beat <= first.time_beats) return first.value;
    if (beat >= points.back().time_beats) return points.back().value;

    auto it = std::upper_bound(points.begin(), points.end(), beat,
                               [](double b, const AutomationPoint& p) { return b < p.time_beats; });
    auto i = static_cast<std::size_t>(it - points.begin());
    // Non-finite point times can leave the search at either end; never step outside the list.
    if (i == 0) return first.value;
    if (i >= points.size()) return points.back().value;
    const AutomationPoint& p0 = points[i - 1];
    const AutomationPoint& p1 = points[i];

    const double span = p1.time_beats - p0.time_beats;
    if (!(span >= 1e-9)) return p0.value;  // degenerate segment (or a NaN time)
    float t = static_cast<float>((beat - p0.time_beats) / span);
    t = std::clamp(t, 0.0f, 1.0f);

    const float rise = p1.value - p0.value;
    float v = p0.value;
    switch (p0.curve_kind) {
        case CurveKind::Linear: v = p0.value + rise * t; break;
        case CurveKind::Step: v = p0.value; break;
        case CurveKind::Sine: v = p0.value + rise * (0.5f - 0.5f * std::cos(3.1415927f * t)); break;
        case CurveKind::Bezier: {
            const float c = std::clamp(p0.curve, -1.0f, 1.0f);
            float shaped = t;
            if (std::fabs(c) >= 1e-4f) {
                shaped = c > 0.0f ? std::pow(t, 1.0f + 6.0f * c) : 1.0f - std::pow(1.0f - t, 1.0f - 6.0f * c);
            }
            v = p0.value + rise * shaped;
            break;
        }
    }
    return std::isfinite(v) ? v : p0.value;
}

}  // namespace plix::model::automation
