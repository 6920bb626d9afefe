#pragma once
// The hand-drawn LFO shape as the interface's copy holds it: a list of values in -1..1 of any
// length (256 by default, which the engine plays as is; it resamples other lengths). Every write
// here clamps to -1..1, so that what the canvas shows is a table the engine takes.

#include "ui/editor_helpers.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <vector>

namespace plix::devices::modulators::handmade {

inline constexpr std::size_t default_length = 256;

// Point i of one sine cycle over n points, computed in double precision.
float sine_at(std::size_t i, std::size_t n);
// One sine cycle of 256 points.
std::vector<float> default_sine();
// The table a hand-drawn shape shows: the record's own, or where the record holds none the sine the
// engine plays for it, made in `unsaved` and never written to the record.
std::vector<float>& shown_table(std::optional<std::vector<float>>& table, std::vector<float>& unsaved);

// Replaces every value that is not a finite number by the sine's value at that point (the engine
// refuses a whole table holding one); how many were replaced.
std::size_t replace_non_finite(std::vector<float>& table);

// One written point of a stroke: the table index and the value.
struct StrokePoint {
    std::uint64_t index = 0;
    float value = 0.0f;
};
// The column a horizontal fraction of the plot falls in: floor(f x len) within 0..len - 1.
std::uint64_t column_of(float fraction, std::size_t len);
// Writes `now` and, after a `previous` point of the same stroke, the straight line from it, so a
// fast pointer leaves no gaps. A previous point past the table's end is ignored.
void stroke(std::vector<float>& table, const std::optional<StrokePoint>& previous, StrokePoint now);

// The circular 3-point moving average (the neighbours of the ends wrap around); a table of two
// values or fewer stays as it is.
void smooth(std::vector<float>& table);
// The 256-point sine, whatever the length was.
void reset(std::vector<float>& table);
// Fills the whole table from a shape preset, each point clamped.
void fill(std::vector<float>& table, ui::ShapeFunction shape);

}  // namespace plix::devices::modulators::handmade
