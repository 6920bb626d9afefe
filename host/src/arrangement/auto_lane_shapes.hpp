#pragma once
// What keeps a dense automation lane cheap to draw without changing how it looks: a reader of the
// curve's values for times that rise from call to call (the repeated handles and glyphs are
// copied with `ui/shape_stamp.hpp`).

#include "model/automation.hpp"
#include "ui/shape_stamp.hpp"

#include <vector>

namespace plix::arrangement::auto_lane {

// `automation::value_at` for times that mostly rise from one call to the next, as the curve's
// samples and the curve handles do: the neighbouring breakpoints are found by stepping on from
// the last ones instead of searching the whole list, and the value is the one `value_at` gives
// for that pair. Anything unusual (a wrapped loop, an unsorted or non-finite list) is handed to
// `value_at` itself, so the result is always the one `value_at` gives.
class CurveReader {
public:
    explicit CurveReader(const std::vector<model::AutomationPoint>& points);
    float at(double time);

private:
    const std::vector<model::AutomationPoint>& points_;
    // Only in a list sorted by time is the pair around a time the one `value_at` finds.
    bool sorted_ = true;
    std::size_t right_ = 0;  // the first breakpoint after the last time read
};

using ui::GlyphStamp;
using ui::ShapeStamp;

}  // namespace plix::arrangement::auto_lane
