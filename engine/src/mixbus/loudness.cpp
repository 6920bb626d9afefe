#include "mixbus/loudness.hpp"

#include <ebur128.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <vector>

namespace plix::mixbus {
namespace {

// One stage of the K-weighting filter, transposed direct form, both channels.
struct KStage {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
    double z1[2] = {0, 0}, z2[2] = {0, 0};
    double run(unsigned ch, double x) {
        const double y = b0 * x + z1[ch];
        z1[ch] = b1 * x - a1 * y + z2[ch];
        z2[ch] = b2 * x - a2 * y;
        return y;
    }
    void reset() {
        for (unsigned ch = 0; ch < 2; ++ch) z1[ch] = z2[ch] = 0;
    }
    // A state that has decayed below any audible level is zero: denormals would slow every
    // frame after a track falls silent.
    void flush_tiny() {
        for (unsigned ch = 0; ch < 2; ++ch) {
            if (std::abs(z1[ch]) < 1e-30) z1[ch] = 0;
            if (std::abs(z2[ch]) < 1e-30) z2[ch] = 0;
        }
    }
};

// The two stages of the loudness standard's K-weighting, made at any rate from their analog
// prototypes: a high shelf of about +4 dB above 1.5 kHz, then a high pass near 38 Hz.
void make_k_weighting(double rate, KStage& shelf, KStage& high_pass) {
    {
        const double f0 = 1681.974450955533, gain_db = 3.999843853973347, q = 0.7071752369554196;
        const double k = std::tan(std::numbers::pi * f0 / rate);
        const double vh = std::pow(10.0, gain_db / 20.0);
        const double vb = std::pow(vh, 0.4996667741545416);
        const double a0 = 1.0 + k / q + k * k;
        shelf.b0 = (vh + vb * k / q + k * k) / a0;
        shelf.b1 = 2.0 * (k * k - vh) / a0;
        shelf.b2 = (vh - vb * k / q + k * k) / a0;
        shelf.a1 = 2.0 * (k * k - 1.0) / a0;
        shelf.a2 = (1.0 - k / q + k * k) / a0;
    }
    {
        const double f0 = 38.13547087602444, q = 0.5003270373238773;
        const double k = std::tan(std::numbers::pi * f0 / rate);
        const double a0 = 1.0 + k / q + k * k;
        high_pass.b0 = 1.0;
        high_pass.b1 = -2.0;
        high_pass.b2 = 1.0;
        high_pass.a1 = 2.0 * (k * k - 1.0) / a0;
        high_pass.a2 = (1.0 - k / q + k * k) / a0;
    }
}

// The K-weighted energy of the last frames, for the momentary and short-term read-outs. The
// platform meter sums every frame of its window on each read (three seconds of both channels for
// the short-term figure), which, for every track's meter read every fifteenth buffer, kept a
// core busy at small buffers. Here the energy is summed in chunks as it arrives; a read adds the
// chunks inside the window and the few frames of the chunk it starts in.
class WindowEnergy {
public:
    static constexpr std::uint64_t chunk = 64;

    WindowEnergy(std::uint32_t rate, std::uint64_t longest)
        : chunks_(static_cast<std::size_t>(longest / chunk + 2), 0.0),
          frames_(static_cast<std::size_t>(longest + chunk), 0.0f) {
        make_k_weighting(static_cast<double>(rate), shelf_, high_pass_);
    }

    void add(const float* stereo, std::size_t frames) {
        for (std::size_t i = 0; i < frames; ++i) {
            double e = 0.0;
            for (unsigned ch = 0; ch < 2; ++ch) {
                const double y = high_pass_.run(ch, shelf_.run(ch, static_cast<double>(stereo[2 * i + ch])));
                e += y * y;
            }
            // A sample that is not a number would stay in the filters for good: it counts as
            // silence and the filters start again.
            if (!std::isfinite(e)) {
                e = 0.0;
                shelf_.reset();
                high_pass_.reset();
            }
            frames_[static_cast<std::size_t>(fed_ % frames_.size())] = static_cast<float>(e);
            partial_ += e;
            if (++fed_ % chunk == 0) {
                chunks_[static_cast<std::size_t>((fed_ / chunk - 1) % chunks_.size())] = partial_;
                partial_ = 0.0;
            }
        }
        shelf_.flush_tiny();
        high_pass_.flush_tiny();
    }

    // Mean energy per frame of the last `window` frames (at most the longest).
    double mean(std::uint64_t window) const {
        if (window == 0 || fed_ < window) return 0.0;
        const std::uint64_t start = fed_ - window;
        const std::uint64_t first_chunk = (start + chunk - 1) / chunk;
        const std::uint64_t current = fed_ / chunk;
        double sum = partial_;
        for (std::uint64_t k = first_chunk; k < current; ++k) sum += chunks_[static_cast<std::size_t>(k % chunks_.size())];
        for (std::uint64_t f = start; f < std::min(first_chunk * chunk, fed_); ++f)
            sum += static_cast<double>(frames_[static_cast<std::size_t>(f % frames_.size())]);
        return sum / static_cast<double>(window);
    }

private:
    KStage shelf_, high_pass_;
    std::vector<double> chunks_;
    std::vector<float> frames_;
    double partial_ = 0.0;
    std::uint64_t fed_ = 0;
};

}  // namespace

struct LoudnessMeter::State {
    ebur128_state* meter = nullptr;
    WindowEnergy windows;
};

std::unique_ptr<LoudnessMeter> LoudnessMeter::create(std::uint32_t sample_rate, bool with_range) {
    if (sample_rate == 0) return nullptr;
    // The momentary and short-term windows are this meter's own; the platform meter keeps three
    // seconds of audio only for the loudness range.
    int mode = EBUR128_MODE_M | EBUR128_MODE_I | EBUR128_MODE_SAMPLE_PEAK | EBUR128_MODE_TRUE_PEAK |
               EBUR128_MODE_HISTOGRAM;
    if (with_range) mode |= EBUR128_MODE_LRA;
    ebur128_state* st = ebur128_init(2, sample_rate, mode);
    if (st == nullptr) return nullptr;
    std::unique_ptr<LoudnessMeter> meter(new LoudnessMeter());
    meter->state_ = new State{st, WindowEnergy(sample_rate, std::uint64_t{3000} * sample_rate / 1000)};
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
    if (ebur128_add_frames_float(state_->meter, stereo, frames) != EBUR128_SUCCESS) return;
    state_->windows.add(stereo, frames);
    frames_fed_ += frames;
}

namespace {
constexpr double kMinusInf = -std::numeric_limits<double>::infinity();
double finite_or_minus_inf(double v) { return std::isfinite(v) ? v : kMinusInf; }
double lufs(double mean_energy) { return mean_energy > 0.0 ? finite_or_minus_inf(10.0 * std::log10(mean_energy) - 0.691) : kMinusInf; }
}  // namespace

double LoudnessMeter::momentary() const {
    const std::uint64_t window = std::uint64_t{400} * sample_rate_ / 1000;
    if (frames_fed_ < window) return kMinusInf;
    return lufs(state_->windows.mean(window));
}

double LoudnessMeter::short_term() const {
    const std::uint64_t window = std::uint64_t{3000} * sample_rate_ / 1000;
    if (frames_fed_ < window) return kMinusInf;
    return lufs(state_->windows.mean(window));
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
