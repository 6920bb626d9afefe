#include "dsp/waveguide/delay.hpp"

#include <algorithm>
#include <cmath>

namespace plix::dsp::waveguide {

DelayLine::DelayLine(size_t size) : buf_(std::max<size_t>(size, 1), 0.0f) {}

void DelayLine::clear() {
    std::fill(buf_.begin(), buf_.end(), 0.0f);
    write_pos_ = 0;
}

DelayLine::Tap DelayLine::linear_tap(float delay) const {
    const float d = std::isnan(delay) ? 0.0f : std::clamp(delay, 0.0f, static_cast<float>(buf_.size() - 1));
    Tap tap;
    tap.whole = static_cast<size_t>(d);
    const float t = d - static_cast<float>(tap.whole);
    // At the oldest sample the next older one is the newest; read_linear does the same.
    tap.weight = {1.0f - t, t, 0.0f, 0.0f};
    return tap;
}

DelayLine::Tap DelayLine::cubic_tap(float delay) const {
    const size_t n = buf_.size();
    const float d = std::isnan(delay) ? 1.0f : std::clamp(delay, 1.0f, static_cast<float>(n - 2));
    const auto i = static_cast<size_t>(d);
    const float t = d - static_cast<float>(i);
    Tap tap;
    tap.cubic = true;
    tap.whole = i - 1;
    // The Catmull-Rom polynomial's weights on the samples at delays i - 1, i, i + 1 and i + 2.
    tap.weight = {-0.5f * t + t * t - 0.5f * t * t * t, 1.0f - 2.5f * t * t + 1.5f * t * t * t,
                  0.5f * t + 2.0f * t * t - 1.5f * t * t * t, -0.5f * t * t + 0.5f * t * t * t};
    if (i + 2 > n - 1) {  // the oldest sample counts twice
        tap.weight[2] += tap.weight[3];
        tap.weight[3] = 0.0f;
    }
    return tap;
}

}  // namespace plix::dsp::waveguide
