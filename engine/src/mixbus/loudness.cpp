#include "mixbus/loudness.hpp"

#include <ebur128.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstring>
#include <limits>
#include <numbers>
#include <optional>
#include <vector>

namespace plix::mixbus {
namespace {

// One stage of the K-weighting filter, transposed direct form.
struct KStage {
    double b0 = 1, b1 = 0, b2 = 0, a1 = 0, a2 = 0;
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

// Both channels side by side: each step of the filters works on the two at once.
using Pair = double __attribute__((vector_size(16)));

// The K-weighting cascade of `make_k_weighting`, both channels a lane each.
struct KPair {
    Pair sb0, sb1, sb2, sa1, sa2;  // shelf
    Pair ha1, ha2;                 // high pass; its zeros are 1, -2, 1
    Pair s1{0, 0}, s2{0, 0}, h1{0, 0}, h2{0, 0};

    KPair() = default;
    KPair(const KStage& shelf, const KStage& high_pass)
        : sb0{shelf.b0, shelf.b0}, sb1{shelf.b1, shelf.b1}, sb2{shelf.b2, shelf.b2}, sa1{shelf.a1, shelf.a1},
          sa2{shelf.a2, shelf.a2}, ha1{high_pass.a1, high_pass.a1}, ha2{high_pass.a2, high_pass.a2} {}

    // The K-weighted energy of one frame, both channels summed.
    double run(Pair x) { return run(*this, x); }
    // The same with the coefficients of `c` (equal to these, in meters side by side: one set of
    // registers holds them for all).
    double run(const KPair& c, Pair x) {
        const Pair y = c.sb0 * x + s1;
        s1 = c.sb1 * x - c.sa1 * y + s2;
        s2 = c.sb2 * x - c.sa2 * y;
        const Pair k = y + h1;
        h1 = -2.0 * y - c.ha1 * k + h2;
        h2 = y - c.ha2 * k;
        const Pair e = k * k;
        return e[0] + e[1];
    }
    bool same_coefficients(const KPair& o) const {
        const Pair* a[] = {&sb0, &sb1, &sb2, &sa1, &sa2, &ha1, &ha2};
        const Pair* b[] = {&o.sb0, &o.sb1, &o.sb2, &o.sa1, &o.sa2, &o.ha1, &o.ha2};
        for (std::size_t i = 0; i < 7; ++i)
            if (std::memcmp(a[i], b[i], sizeof(Pair)) != 0) return false;
        return true;
    }
    void reset() { s1 = s2 = h1 = h2 = Pair{0, 0}; }
    // A state that has decayed below any audible level is zero: denormals would slow every
    // frame after a track falls silent.
    void flush_tiny() {
        for (Pair* p : {&s1, &s2, &h1, &h2})
            for (int ch = 0; ch < 2; ++ch)
                if (std::abs((*p)[ch]) < 1e-30) (*p)[ch] = 0;
    }
};

// Integrated loudness gated from a histogram of the 400 ms blocks' loudness, in steps of 0.1 LU
// from the absolute gate at -70 LUFS up to +30, each bin counted at the energy of its middle: the
// platform meter's histogram mode, so the figures are the ones it gave. Keeping the blocks
// instead would grow by ten a second for as long as the meter runs.
class GatedHistogram {
public:
    static constexpr std::size_t bins = 1000;

    void add(double block_energy) {
        const Table& t = table();
        if (!(block_energy >= t.edge[0])) return;  // below the absolute gate
        // The bin from the logarithm, then settled on the table's edges, which decide.
        double at = (10.0 * std::log10(block_energy) - 0.691 + 70.0) * 10.0;
        auto bin = static_cast<std::size_t>(std::clamp(at, 0.0, static_cast<double>(bins - 1)));
        while (bin + 1 < bins && block_energy >= t.edge[bin + 1]) ++bin;
        while (bin > 0 && block_energy < t.edge[bin]) --bin;
        ++counts_[bin];
        ++blocks_;
        sum_ += t.middle[bin];
        top_ = std::max(top_, bin + 1);
    }

    // Mean energy of the blocks above both gates; 0 when there are none.
    double gated_energy() const {
        if (blocks_ == 0) return 0.0;
        const Table& t = table();
        // The relative gate, 10 LU under the mean of the blocks above the absolute one. The bin
        // it falls in counts whole when its middle is above it, else not at all.
        const double gate = sum_ / static_cast<double>(blocks_) * 0.1;
        std::size_t from = 0;
        if (gate >= t.edge[0]) {
            from = static_cast<std::size_t>(std::upper_bound(t.edge.begin(), t.edge.end(), gate) - t.edge.begin()) - 1;
            if (t.middle[from] < gate) ++from;
        }
        double gated = 0.0;
        std::uint64_t n = 0;
        for (std::size_t b = from; b < top_; ++b) {
            gated += static_cast<double>(counts_[b]) * t.middle[b];
            n += counts_[b];
        }
        return n == 0 ? 0.0 : gated / static_cast<double>(n);
    }

private:
    struct Table {
        std::array<double, bins> edge{}, middle{};
        Table() {
            for (std::size_t b = 0; b < bins; ++b) {
                edge[b] = std::pow(10.0, (static_cast<double>(b) / 10.0 - 70.0 + 0.691) / 10.0);
                middle[b] = std::pow(10.0, ((static_cast<double>(b) + 0.5) / 10.0 - 70.0 + 0.691) / 10.0);
            }
        }
    };
    static const Table& table() {
        static const Table t;
        return t;
    }

    std::array<std::uint32_t, bins> counts_{};
    std::uint64_t blocks_ = 0;
    double sum_ = 0.0;     // the blocks' energies, as their bins count them
    std::size_t top_ = 0;  // one past the highest bin in use
};

// The K-weighted energy of the last frames, for the momentary and short-term read-outs, and the
// 400 ms gating blocks, every 100 ms, for the integrated one. The platform meter sums every frame
// of its window on each read (three seconds of both channels for the short-term figure), which,
// for every track's meter read every fifteenth buffer, kept a core busy at small buffers. Here
// the energy is summed in chunks as it arrives; a read adds the chunks inside the window and the
// few frames of the chunk it starts in. The frames go through in runs that end at a chunk's or a
// gating step's end, with nothing decided frame by frame.
class WindowEnergy {
public:
    static constexpr std::uint64_t chunk = 64;

    WindowEnergy(std::uint32_t rate, std::uint64_t longest)
        : filters_(make_filters(rate)),
          step_((std::uint64_t{rate} + 5) / 10),
          chunks_(static_cast<std::size_t>(longest / chunk + 2), 0.0),
          // Whole chunks, so that no chunk's frames wrap around its end.
          frames_(static_cast<std::size_t>((longest / chunk + 2) * chunk), 0.0f) {}

    void add(const float* stereo, std::size_t frames) {
        while (frames > 0) {
            const std::size_t n = next_run(frames);
            take_run(n, run(stereo, n, run_out()));
            stereo += 2 * n;
            frames -= n;
        }
        filters_.flush_tiny();
    }

    // What `add` does over its runs, for a caller that runs the filters itself: the frames of the
    // next run (at most `frames`), where its energies go, and the run's sum once they are there.
    // Meters fed alike (the same rate, the same frames so far) cut their frames into the same runs.
    std::size_t next_run(std::size_t frames) const {
        return static_cast<std::size_t>(std::min<std::uint64_t>({frames, chunk - fed_ % chunk, step_ - step_fill_}));
    }
    bool runs_as(const WindowEnergy& o) const {
        return step_ == o.step_ && step_fill_ == o.step_fill_ && fed_ % chunk == o.fed_ % chunk &&
               filters_.same_coefficients(o.filters_);
    }
    float* run_out() { return &frames_[static_cast<std::size_t>(fed_ % frames_.size())]; }
    void take_run(std::size_t n, double sum) {
        const std::uint64_t in_chunk = fed_ % chunk;
        partial_ += sum;
        step_energy_ += sum;
        fed_ += n;
        step_fill_ += n;
        if (in_chunk + n == chunk) {
            chunks_[static_cast<std::size_t>((fed_ / chunk - 1) % chunks_.size())] = partial_;
            partial_ = 0.0;
        }
        if (step_fill_ == step_) end_step();
    }
    KPair& filters() { return filters_; }
    // A run whose sum was not finite, taken again from the filters as they were before it, as
    // `run` takes it.
    static double run_again(KPair& filters, const KPair& before, const float* stereo, std::size_t n, float* out) {
        filters = before;
        double sum = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            double e = filters.run(Pair{static_cast<double>(stereo[2 * i]), static_cast<double>(stereo[2 * i + 1])});
            if (!std::isfinite(e)) {
                e = 0.0;
                filters.reset();
            }
            out[i] = static_cast<float>(e);
            sum += e;
        }
        return sum;
    }

    // Mean energy per frame of the last `window` frames (at most the longest).
    double mean(std::uint64_t window) const {
        if (window == 0 || fed_ < window) return 0.0;
        const std::uint64_t start = fed_ - window;
        const std::uint64_t first_chunk = (start + chunk - 1) / chunk;
        const std::uint64_t current = fed_ / chunk;
        double sum = partial_;
        sum = add_ring(chunks_, first_chunk, current - first_chunk, sum);
        const std::uint64_t loose_end = std::min(first_chunk * chunk, fed_);
        for (std::uint64_t f = start; f < loose_end; ++f)
            sum += static_cast<double>(frames_[static_cast<std::size_t>(f % frames_.size())]);
        return sum / static_cast<double>(window);
    }

    double gated_energy() const { return gated_.gated_energy(); }

private:
    // `sum` plus the `count` entries of the ring from entry `first` on, in order, in at most two
    // runs that need no index arithmetic of their own.
    static double add_ring(const std::vector<double>& ring, std::uint64_t first, std::uint64_t count, double sum) {
        std::size_t at = static_cast<std::size_t>(first % ring.size());
        auto left = static_cast<std::size_t>(count);
        while (left > 0) {
            const std::size_t n = std::min(left, ring.size() - at);
            for (std::size_t i = 0; i < n; ++i) sum += ring[at + i];
            left -= n;
            at = 0;
        }
        return sum;
    }

    static KPair make_filters(std::uint32_t rate) {
        KStage shelf, high_pass;
        make_k_weighting(static_cast<double>(rate), shelf, high_pass);
        return KPair(shelf, high_pass);
    }

    // Filters `n` frames, writing each one's energy to `out`; returns their sum.
    double run(const float* stereo, std::size_t n, float* out) {
        const KPair before = filters_;
        double sum = 0.0;
        for (std::size_t i = 0; i < n; ++i) {
            const double e = filters_.run(Pair{static_cast<double>(stereo[2 * i]), static_cast<double>(stereo[2 * i + 1])});
            out[i] = static_cast<float>(e);
            sum += e;
        }
        if (std::isfinite(sum)) return sum;
        // A sample that is not a number would stay in the filters for good: it counts as
        // silence and the filters start again. Rare enough to take the run again frame by frame.
        return run_again(filters_, before, stereo, n, out);
    }

    // A 100 ms step is complete: with the three before it, it makes a gating block.
    void end_step() {
        steps_[steps_done_ % steps_.size()] = step_energy_;
        ++steps_done_;
        step_energy_ = 0.0;
        step_fill_ = 0;
        if (steps_done_ < steps_.size()) return;
        double block = 0.0;
        for (double s : steps_) block += s;
        gated_.add(block / static_cast<double>(steps_.size() * step_));
    }

    KPair filters_;
    std::uint64_t step_;  // frames in 100 ms
    std::vector<double> chunks_;
    std::vector<float> frames_;
    double partial_ = 0.0;
    std::uint64_t fed_ = 0;
    std::array<double, 4> steps_{};
    std::uint64_t steps_done_ = 0;
    double step_energy_ = 0.0;
    std::uint64_t step_fill_ = 0;
    GatedHistogram gated_;
};

// N meters' blocks through their windows side by side, run by run (the meters cut their frames
// alike): each meter's filter steps and sums are those of its own `WindowEnergy::add`, in its
// order. The filters are copied in, so that their states stay in registers, with the one set of
// coefficients they share.
template <std::size_t N>
void add_together(WindowEnergy* const* windows, const float* const* blocks, std::size_t frames) {
    const KPair c = windows[0]->filters();
    KPair k[N];
    const float* from[N];
    for (std::size_t m = 0; m < N; ++m) {
        k[m] = windows[m]->filters();
        from[m] = blocks[m];
    }
    while (frames > 0) {
        const std::size_t n = windows[0]->next_run(frames);
        KPair before[N];
        float* out[N];
        double sum[N];
        for (std::size_t m = 0; m < N; ++m) {
            before[m] = k[m];
            out[m] = windows[m]->run_out();
            sum[m] = 0.0;
        }
        for (std::size_t i = 0; i < n; ++i) {
#pragma GCC unroll 4
            for (std::size_t m = 0; m < N; ++m) {
                const double e =
                    k[m].run(c, Pair{static_cast<double>(from[m][2 * i]), static_cast<double>(from[m][2 * i + 1])});
                out[m][i] = static_cast<float>(e);
                sum[m] += e;
            }
        }
        for (std::size_t m = 0; m < N; ++m) {
            if (!std::isfinite(sum[m])) sum[m] = WindowEnergy::run_again(k[m], before[m], from[m], n, out[m]);
            windows[m]->take_run(n, sum[m]);
            from[m] += 2 * n;
        }
        frames -= n;
    }
    for (std::size_t m = 0; m < N; ++m) {
        k[m].flush_tiny();
        windows[m]->filters() = k[m];
    }
}

// The true peak of both channels: the signal oversampled four times (twice from 96 kHz, not at
// all from 192 kHz on) through a Hann-windowed sinc of 49 taps, and the largest magnitude of what
// comes out. The platform meter's interpolator worked one tap of one phase of one channel at a
// time and was the costliest part of the measuring thread; here every phase of a frame is one
// step, and the frames of a block do not wait on each other.
class TruePeak {
public:
    explicit TruePeak(std::uint32_t rate) {
        const std::size_t factor = rate < 96000 ? 4 : rate < 192000 ? 2 : 1;
        taps_ = (kLength + factor - 1) / factor;
        const double middle = static_cast<double>(kLength - 1) / 2.0;
        for (std::size_t j = 0; j < kLength; ++j) {
            const double m = (static_cast<double>(j) - middle) / static_cast<double>(factor);
            double c = m == 0.0 ? 1.0 : std::sin(std::numbers::pi * m) / (std::numbers::pi * m);
            c *= 0.5 * (1.0 - std::cos(2.0 * std::numbers::pi * static_cast<double>(j) / static_cast<double>(kLength - 1)));
            // Phase p of a frame weighs its k-th newest sample by tap k * factor + p.
            coeff_[j / factor][j % factor] = static_cast<float>(c);
        }
    }

    void add(const float* stereo, std::size_t frames) {
        switch (taps_) {
            case 13: return run<13>(stereo, frames);
            case 25: return run<25>(stereo, frames);
            default: return run<kLength>(stereo, frames);
        }
    }

    double peak(unsigned channel) const {
        const Quad& t = top_[channel];
        return std::max(std::max(t[0], t[1]), std::max(t[2], t[3]));
    }

private:
    using Quad = float __attribute__((vector_size(16)));
    static constexpr std::size_t kLength = 49;

    template <std::size_t Taps>
    void run(const float* stereo, std::size_t frames) {
        for (std::size_t ch = 0; ch < 2; ++ch) {
            float* h = history_[ch].data();
            std::size_t at = at_;
            Quad top = top_[ch];
            for (std::size_t i = 0; i < frames; ++i) {
                // The samples twice over, newest first from `at`: the taps read one straight run.
                at = at == 0 ? Taps - 1 : at - 1;
                h[at] = h[at + Taps] = stereo[2 * i + ch];
                Quad y = coeff_[0] * h[at];
                for (std::size_t k = 1; k < Taps; ++k) y += coeff_[k] * h[at + k];
                const Quad size = y < 0 ? -y : y;
                top = size > top ? size : top;  // a value that is not a number is passed over
            }
            top_[ch] = top;
            if (ch == 1) at_ = at;
        }
    }

    std::size_t taps_ = 0;
    std::array<Quad, kLength> coeff_{};
    std::array<std::array<float, 2 * kLength>, 2> history_{};
    std::size_t at_ = 0;
    std::array<Quad, 2> top_{};
};

}  // namespace

struct LoudnessMeter::State {
    WindowEnergy windows;
    // Only for a meter with the loudness range.
    ebur128_state* meter = nullptr;
    std::optional<TruePeak> peak;
};

std::unique_ptr<LoudnessMeter> LoudnessMeter::create(std::uint32_t sample_rate, bool with_range, bool with_true_peak) {
    if (sample_rate == 0) return nullptr;
    ebur128_state* st = nullptr;
    if (with_range) {
        st = ebur128_init(2, sample_rate, EBUR128_MODE_HISTOGRAM | EBUR128_MODE_LRA);
        if (st == nullptr) return nullptr;
    }
    std::unique_ptr<LoudnessMeter> meter(new LoudnessMeter());
    meter->state_ = new State{WindowEnergy(sample_rate, std::uint64_t{3000} * sample_rate / 1000), st, std::nullopt};
    if (with_true_peak) meter->state_->peak.emplace(sample_rate);
    meter->sample_rate_ = sample_rate;
    meter->with_range_ = with_range;
    meter->with_true_peak_ = with_true_peak;
    return meter;
}

LoudnessMeter::~LoudnessMeter() {
    if (state_ != nullptr) {
        if (state_->meter != nullptr) ebur128_destroy(&state_->meter);
        delete state_;
    }
}

void LoudnessMeter::add_frames(const float* stereo, std::size_t frames) {
    if (frames == 0) return;
    if (state_->meter != nullptr && ebur128_add_frames_float(state_->meter, stereo, frames) != EBUR128_SUCCESS) return;
    if (state_->peak) state_->peak->add(stereo, frames);
    state_->windows.add(stereo, frames);
    frames_fed_ += frames;
}

void LoudnessMeter::add_frames_together(LoudnessMeter* const* meters, const float* const* blocks, std::size_t count,
                                        std::size_t frames) {
    if (frames == 0) return;
    while (count > 0) {
        // Side by side: the meters after the first without the platform's state that cut their
        // frames as it does. The others go alone, through their own path.
        std::size_t n = 0;
        WindowEnergy* windows[together];
        while (n < std::min(count, together) && meters[n]->state_->meter == nullptr && !meters[n]->state_->peak &&
               meters[n]->state_->windows.runs_as(meters[0]->state_->windows)) {
            windows[n] = &meters[n]->state_->windows;
            ++n;
        }
        if (n < together) {
            meters[0]->add_frames(blocks[0], frames);
            n = 1;
        } else {
            add_together<together>(windows, blocks, frames);
            for (std::size_t m = 0; m < n; ++m) meters[m]->frames_fed_ += frames;
        }
        meters += n, blocks += n, count -= n;
    }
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

double LoudnessMeter::integrated() const { return lufs(state_->windows.gated_energy()); }

double LoudnessMeter::true_peak(unsigned channel) const {
    if (!state_->peak || channel > 1) return 0.0;
    return state_->peak->peak(channel);
}

double LoudnessMeter::loudness_range() const {
    if (!with_range_) return std::numeric_limits<double>::quiet_NaN();
    double out = 0.0;
    if (ebur128_loudness_range(state_->meter, &out) != EBUR128_SUCCESS) return std::numeric_limits<double>::quiet_NaN();
    return out;
}

}  // namespace plix::mixbus
