#include "dsp/waveguide/delay.hpp"

#include <algorithm>
#include <cmath>

namespace plix::dsp::waveguide {

DelayLine::DelayLine(size_t size) : buf_(std::max<size_t>(size, 1), 0.0f) {}

void DelayLine::clear() {
    std::fill(buf_.begin(), buf_.end(), 0.0f);
    write_pos_ = 0;
}

float DelayLine::read_linear(float delay) const {
    const float top = static_cast<float>(buf_.size() - 1);
    const float d = std::isnan(delay) ? 0.0f : std::clamp(delay, 0.0f, top);
    const auto i = static_cast<size_t>(d);
    const size_t idx0 = index_of(i);
    const size_t idx1 = idx0 == 0 ? buf_.size() - 1 : idx0 - 1;
    return buf_[idx0] + (buf_[idx1] - buf_[idx0]) * (d - static_cast<float>(i));
}

float DelayLine::read_cubic(float delay) const {
    const size_t n = buf_.size();
    const float d = std::isnan(delay) ? 1.0f : std::clamp(delay, 1.0f, static_cast<float>(n - 2));
    const auto i = static_cast<size_t>(d);
    const float t = d - static_cast<float>(i);
    const float ym1 = at_delay(i - 1);
    const float y0 = at_delay(i);
    const float y1 = at_delay(i + 1);
    const float y2 = at_delay(std::min(i + 2, n - 1));
    const float c1 = 0.5f * (y1 - ym1);
    const float c2 = ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
    const float c3 = 1.5f * (y0 - y1) + 0.5f * (y2 - ym1);
    return ((c3 * t + c2) * t + c1) * t + y0;
}

}  // namespace plix::dsp::waveguide
