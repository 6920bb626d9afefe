// Edits of the hand-drawn LFO table, each write clamped to -1..1.
#include "devices/modulators/handmade_table.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace plix::devices::modulators::handmade {

namespace {
float clamped(float v) { return std::clamp(v, -1.0f, 1.0f); }
}  // namespace

// Dividing by n, not n - 1, stops the last point one step short of the full cycle, so a looped
// table doesn't play its zero twice. With n = 256, point 64 is the peak and point 128 the middle
// crossing.
float sine_at(std::size_t i, std::size_t n) {
    return static_cast<float>(std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(n)));
}

std::vector<float> default_sine() {
    std::vector<float> t(default_length);
    for (std::size_t i = 0; i < t.size(); ++i) t[i] = sine_at(i, default_length);
    return t;
}

// The result refers either into the record or into `unsaved`, so both must outlive its use. An
// empty vector held by the record still counts as its table.
std::vector<float>& shown_table(std::optional<std::vector<float>>& table, std::vector<float>& unsaved) {
    if (table) return *table;
    unsaved = default_sine();
    return unsaved;
}

std::size_t replace_non_finite(std::vector<float>& table) {
    std::size_t n = 0;
    for (std::size_t i = 0; i < table.size(); ++i)
        if (!std::isfinite(table[i])) {
            table[i] = sine_at(i, table.size());
            ++n;
        }
    return n;
}

// A NaN or negative fraction fails the comparison and gives column 0. With 256 points, 0.5 gives
// 128, and 1.0 gives 256, which is cut to 255.
std::uint64_t column_of(float fraction, std::size_t len) {
    if (len == 0) return 0;
    const double product = static_cast<double>(fraction) * static_cast<double>(len);
    const auto k = product > 0.0 ? static_cast<std::uint64_t>(std::floor(product)) : 0;
    return std::min<std::uint64_t>(k, len - 1);
}

void stroke(std::vector<float>& table, const std::optional<StrokePoint>& previous, StrokePoint now) {
    if (now.index >= table.size()) return;
    const float v = clamped(now.value);
    // An equal index must end here, since the span below would be zero and is divided by.
    if (!previous || previous->index >= table.size() || previous->index == now.index) {
        table[now.index] = v;
        return;
    }
    const std::uint64_t p = previous->index, k = now.index;
    const float q = previous->value;
    const double span = static_cast<double>(k) - static_cast<double>(p);
    // The span keeps its sign, so t runs from 0 at the previous point to 1 at the new one in
    // either direction. From index 14 to 10, index 12 has t = -2 / -4 = 0.5.
    for (std::uint64_t i = std::min(p, k); i <= std::max(p, k); ++i) {
        const double t = (static_cast<double>(i) - static_cast<double>(p)) / span;
        table[i] = clamped(static_cast<float>(q + (v - q) * t));
    }
}

void smooth(std::vector<float>& table) {
    const std::size_t n = table.size();
    if (n <= 2) return;
    // Averaging needs the untouched copy, or each point would take in its already smoothed left
    // neighbour. The values 0, 0.9, 0, 0 become 0.3, 0.3, 0.3, 0.
    const std::vector<float> old = table;
    for (std::size_t i = 0; i < n; ++i)
        table[i] = clamped((old[(i + n - 1) % n] + old[i] + old[(i + 1) % n]) / 3.0f);
}

void reset(std::vector<float>& table) { table = default_sine(); }

void fill(std::vector<float>& table, ui::ShapeFunction shape) {
    const std::size_t n = table.size();
    for (std::size_t i = 0; i < n; ++i) table[i] = clamped(shape(i, n));
}

}  // namespace plix::devices::modulators::handmade
