/*
 * Reads a curve by keeping the index of the breakpoint after the last time read, so rising times
 * only step forward. The constructor checks the order once and holds the list by reference, so the
 * vector must outlive the reader and stay unchanged.
 */
#include "arrangement/auto_lane_shapes.hpp"

#include <algorithm>
#include <cmath>
#include <span>

namespace plix::arrangement::auto_lane {

CurveReader::CurveReader(const std::vector<model::AutomationPoint>& points) : points_(points) {
    for (std::size_t i = 1; i < points_.size() && sorted_; ++i)
        sorted_ = points_[i - 1].time_beats <= points_[i].time_beats;  // false for a non-finite time too
    // A leading negative infinity passes the comparison of neighbours, and a lone point is never
    // compared.
    if (!points_.empty() && !std::isfinite(points_.front().time_beats)) sorted_ = false;
}

float CurveReader::at(double time) {
    const std::size_t n = points_.size();
    if (!sorted_ || n < 2 || !std::isfinite(time) || !(time > points_.front().time_beats) || !(time < points_.back().time_beats))
        return model::automation::value_at(points_, time);
    // A time before the remembered pair needs a new search: with points at 0, 1 and 4, time 0.5
    // gives index 1.
    if (right_ < 1 || right_ >= n || !(points_[right_ - 1].time_beats <= time)) {
        const auto it = std::upper_bound(points_.begin(), points_.end(), time,
                                         [](double b, const model::AutomationPoint& q) { return b < q.time_beats; });
        right_ = static_cast<std::size_t>(it - points_.begin());
    }
    while (right_ < n && !(time < points_[right_].time_beats)) ++right_;
    // Only a pair that brackets the time is the pair `value_at` would pick.
    if (right_ < 1 || right_ >= n || !(points_[right_ - 1].time_beats <= time && time < points_[right_].time_beats))
        return model::automation::value_at(points_, time);
    return model::automation::value_at(std::span<const model::AutomationPoint>(points_.data() + right_ - 1, 2), time);
}

}  // namespace plix::arrangement::auto_lane
