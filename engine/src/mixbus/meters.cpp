#include "mixbus/meters.hpp"

#include <algorithm>
#include <cmath>

namespace plix::mixbus {

BlockLevels LevelAccumulator::finish(std::size_t frames) const {
    BlockLevels out;
    out.peak_left = peak_left;
    out.peak_right = peak_right;
    if (frames > 0) {
        out.rms_left = static_cast<float>(std::sqrt(sum_left / static_cast<double>(frames)));
        out.rms_right = static_cast<float>(std::sqrt(sum_right / static_cast<double>(frames)));
    }
    return out;
}

BlockLevels measure_block(const float* stereo, std::size_t frames) {
    LevelAccumulator acc;
    for (std::size_t i = 0; i < frames; ++i) acc.add(stereo[2 * i], stereo[2 * i + 1]);
    return acc.finish(frames);
}

void store_levels(TrackMeterRecord& record, const BlockLevels& levels) {
    record.peak_left.store(levels.peak_left, std::memory_order_relaxed);
    record.peak_right.store(levels.peak_right, std::memory_order_relaxed);
    record.rms_left.store(levels.rms_left, std::memory_order_relaxed);
    record.rms_right.store(levels.rms_right, std::memory_order_relaxed);
}

float correlation_step(const float* stereo, std::size_t frames, std::uint32_t sample_rate, float previous) {
    double sl = 0.0, sr = 0.0, slr = 0.0;
    for (std::size_t i = 0; i < frames; ++i) {
        const double l = stereo[2 * i];
        const double r = stereo[2 * i + 1];
        sl += l * l;
        sr += r * r;
        slr += l * r;
    }
    if (!(sl + sr >= 1e-10)) return 1.0f;
    double r = slr / std::max(std::sqrt(sl * sr), 1e-12);
    r = std::clamp(r, -1.0, 1.0);
    const double a = std::exp(-static_cast<double>(frames) / std::max<double>(sample_rate, 1.0) / 0.3);
    const double prev = std::isfinite(previous) ? previous : r;
    return static_cast<float>((1.0 - a) * r + a * prev);
}

}  // namespace plix::mixbus
