#pragma once
// One row of a clip editor bar, in segments between separators. A bar wider than its panel keeps
// what fits in the row and moves the rest behind a "»" button into a pop-up, as the top bar does,
// so that a narrow window loses no button and the row's height stays the canvas's.

#include <functional>
#include <span>

namespace plix::piano_roll {

// Draws `segments` in turn on the current line. Each is laid out by its own items and measured as
// it is drawn; where a segment goes is decided by the width it had in the frame before, so a
// segment seen for the first time stays in the row for one frame. `id` keeps the widths and
// names the pop-up.
void bar_row(const char* id, std::span<const std::function<void()>> segments);

// The label of the button that opens the pop-up of what did not fit.
inline constexpr const char* kMoreLabel = "\u00BB";

}  // namespace plix::piano_roll
