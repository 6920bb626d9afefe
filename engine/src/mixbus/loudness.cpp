#include "mixbus/loudness.hpp"

#include <ebur128.h>

#include <cmath>
#include <limits>

namespace plix::mixbus {

struct LoudnessMeter::State {
    ebur128_state* meter = nullptr;
};

std::unique_ptr<LoudnessMeter> LoudnessMeter::create(std::uint32_t sample_rate, bool with_range) {
    if (sample_rate == 0) return nullptr;
    int mode = EBUR128_MODE_M | EBUR128_MODE_S | EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK |
               EBUR128_MODE_TRUE_PEAK | EBUR128_MODE_HISTOGRAM;
    if (with_range) mode |= EBUR128_MODE_LRA;
    ebur128_state* st = ebur128_init(2, sample_rate, mode);
    if (st == nullptr) return nullptr;
    std::unique_ptr<LoudnessMeter> meter(new LoudnessMeter());
    meter->state_ = new State{st};
    meter->sample_rate_ = sample_rate;
    meter->with_range_ = with_range;
    return meter;
}

LoudnessMeter::~LoudnessMeter() {
    if (state_ != nullptr) {
        ebur128_destroy(&state_->meter);
        delete state_;
    }
}

void LoudnessMeter::add_frames(const float* stereo, std::size_t frames) {
    if (frames == 0) return;
    if (ebur128_add_frames_float(state_->meter, stereo, frames) == EBUR128_SUCCESS) frames_fed_ += frames;
}

namespace {
constexpr double kMinusInf = -std::numeric_limits<double>::infinity();
double finite_or_minus_inf(double v) { return std::isfinite(v) ? v : kMinusInf; }
}  // namespace

double LoudnessMeter::momentary() const {
    if (frames_fed_ < static_cast<std::uint64_t>(sample_rate_) * 4 / 10) return kMinusInf;
    double out = kMinusInf;
    if (ebur128_loudness_momentary(state_->meter, &out) != EBUR128_SUCCESS) return kMinusInf;
    return finite_or_minus_inf(out);
}

double LoudnessMeter::short_term() const {
    if (frames_fed_ < static_cast<std::uint64_t>(sample_rate_) * 3) return kMinusInf;
    double out = kMinusInf;
    if (ebur128_loudness_shortterm(state_->meter, &out) != EBUR128_SUCCESS) return kMinusInf;
    return finite_or_minus_inf(out);
}

double LoudnessMeter::integrated() const {
    double out = kMinusInf;
    if (ebur128_loudness_global(state_->meter, &out) != EBUR128_SUCCESS) return kMinusInf;
    return finite_or_minus_inf(out);
}

double LoudnessMeter::true_peak(unsigned channel) const {
    double out = 0.0;
    if (channel > 1 || ebur128_true_peak(state_->meter, channel, &out) != EBUR128_SUCCESS) return 0.0;
    return std::isfinite(out) ? out : 0.0;
}

double LoudnessMeter::loudness_range() const {
    if (!with_range_) return std::numeric_limits<double>::quiet_NaN();
    double out = 0.0;
    if (ebur128_loudness_range(state_->meter, &out) != EBUR128_SUCCESS) return std::numeric_limits<double>::quiet_NaN();
    return out;
}

}  // namespace plix::mixbus
