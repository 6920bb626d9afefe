#include "dsp/fdn_reverb.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <type_traits>
#include <numbers>

namespace plix::dsp {

namespace {

constexpr uint32_t base_tank[8] = {1733, 1907, 2087, 2281, 2477, 2689, 2903, 3119};
constexpr float mod_rates[8] = {0.31f, 0.47f, 0.59f, 0.73f, 0.89f, 1.07f, 1.23f, 1.41f};
constexpr uint32_t base_allpass[4] = {211, 373, 563, 761};
constexpr uint32_t allpass_offset = 41;
constexpr uint32_t base_early = 1100;
constexpr uint32_t taps_left[6] = {89, 227, 371, 557, 733, 1009};
constexpr uint32_t taps_right[6] = {113, 251, 397, 593, 769, 1051};
constexpr float tap_gains[6] = {0.85f, 0.72f, 0.6f, 0.45f, 0.35f, 0.22f};
constexpr float smallest_normal = 1.17549435e-38f;
// How far the modulation moves a tank read, in frames, at the largest room.
constexpr std::int32_t max_depth = 8;

uint32_t scaled(double r, uint32_t base) {
    const double v = r * base;
    return v > 0.0 ? static_cast<uint32_t>(v) : 0u;
}

}  // namespace

void FdnReverb::Ring::resize(uint32_t n) {
    length = std::clamp<uint32_t>(n, 1, static_cast<uint32_t>(data.size()));
    index = 0;
    std::fill(data.begin(), data.begin() + length, 0.0f);
}

void FdnReverb::Ring::clear() {
    std::fill(data.begin(), data.begin() + length, 0.0f);
    index = 0;
}

FdnReverb::FdnReverb(float capacity_rate) {
    const double r = std::max(1.0, capacity_rate / 48000.0);
    const auto pre = static_cast<size_t>(std::max(1.0, 0.2 * std::max(48000.0f, capacity_rate)));
    const size_t early = scaled(r, base_early) + 1 + max_run;
    size_t total = 2 * pre + 2 * early;
    for (int k = 0; k < tank_lines; ++k) total += scaled(r, base_tank[k]) + 16 + 1;
    for (int j = 0; j < 4; ++j) total += 2 * (scaled(r, base_allpass[j]) + 1) + scaled(r, allpass_offset);
    storage_ = rt::ZeroedArray<float>(total);
    size_t used = 0;
    const auto take = [&](size_t n) {
        const Line line{storage_.data() + used, n};
        used += n;
        return line;
    };
    // The lines come zeroed: their lengths are set without writing them.
    const auto set_length = [](Ring& ring, uint32_t n) {
        ring.length = std::clamp<uint32_t>(n, 1, static_cast<uint32_t>(ring.data.size()));
        ring.index = 0;
    };
    for (int k = 0; k < tank_lines; ++k) {
        tank_[k].ring.data = take(scaled(r, base_tank[k]) + 16 + 1);
        set_length(tank_[k].ring, base_tank[k] + 16);
        tank_[k].delay = base_tank[k];
        tank_[k].phase = k / 8.0;  // as `restart` puts them back
        tank_[k].rate = mod_rates[k];
    }
    for (int j = 0; j < 4; ++j) {
        diff_left_[j].data = take(scaled(r, base_allpass[j]) + 1);
        set_length(diff_left_[j], base_allpass[j]);
        diff_right_[j].data = take(scaled(r, base_allpass[j]) + scaled(r, allpass_offset) + 1);
        set_length(diff_right_[j], base_allpass[j] + allpass_offset);
    }
    pre_left_ = take(pre);
    pre_right_ = take(pre);
    pre_len_ = static_cast<uint32_t>(0.2 * 48000.0);
    early_left_ = take(early);
    early_right_ = take(early);
    early_len_ = base_early;
}

void FdnReverb::set_room_size(float v) { room_size_ = std::clamp(v, 0.0f, 1.0f); }
void FdnReverb::set_width(float v) { width_ = std::clamp(v, 0.0f, 1.0f); }
void FdnReverb::set_mix(float v) { mix_ = std::clamp(v, 0.0f, 1.0f); }

void FdnReverb::set_damping(float v) {
    if (std::isnan(v)) return;
    // Only the coefficients follow (every block); the lines keep ringing, so automated damping
    // neither cuts the tail nor reallocates. Every value is taken as it comes: the damping played
    // depends only on the value now, never on the values before it, so a lane moves it alike in
    // every play.
    damping_ = std::clamp(v, 0.0f, 1.0f);
}

void FdnReverb::set_pre_delay_ms(float v) {
    v = std::clamp(v, 0.0f, 200.0f);
    // A new read distance into the existing pre-delay line: no rebuild, no silence. Every value
    // is taken as it comes: the distance played depends only on the value now, never on the
    // values before it, so a lane moves it alike in every play.
    if (v != pre_delay_ms_) {
        pre_delay_ms_ = v;
        pre_delay_pending_ = true;
    }
}

std::array<uint32_t, FdnReverb::tank_lines> FdnReverb::tank_delays() const {
    std::array<uint32_t, tank_lines> out{};
    for (int k = 0; k < tank_lines; ++k) out[k] = tank_[k].delay;
    return out;
}

void FdnReverb::rebuild(float sr) {
    untouched_ = false;
    const double r = sr / 48000.0;
    ratio_ = static_cast<float>(r);
    for (int k = 0; k < tank_lines; ++k) {
        auto& line = tank_[k];
        const uint32_t cap = static_cast<uint32_t>(line.ring.data.size()) - 16;
        line.delay = std::min(scaled(r, base_tank[k]), cap);
        line.ring.resize(line.delay + 16);
    }
    for (int j = 0; j < 4; ++j) {
        diff_left_[j].resize(std::max(1u, scaled(r, base_allpass[j])));
        diff_right_[j].resize(std::max(1u, scaled(r, base_allpass[j]) + scaled(r, allpass_offset)));
    }
    const double s = 0.2 * sr;
    pre_len_ = std::clamp<uint32_t>(s > 1.0 ? static_cast<uint32_t>(s) : 1u, 1, static_cast<uint32_t>(pre_left_.size()));
    std::fill(pre_left_.begin(), pre_left_.begin() + pre_len_, 0.0f);
    std::fill(pre_right_.begin(), pre_right_.begin() + pre_len_, 0.0f);
    pre_write_left_ = pre_write_right_ = 0;
    update_pre_delay(sr);
    early_len_ = std::clamp<uint32_t>(std::max(1u, scaled(r, base_early)), 1,
                                      static_cast<uint32_t>(early_left_.size() - max_run));
    std::fill(early_left_.begin(), early_left_.begin() + early_ring(), 0.0f);
    std::fill(early_right_.begin(), early_right_.begin() + early_ring(), 0.0f);
    early_index_ = 0;
    rebuilt_rate_ = sr;
    rebuild_pending_ = false;
}

void FdnReverb::update_pre_delay(float sr) {
    const double d = pre_delay_ms_ * 0.001 * sr;
    pre_d_ = std::min(pre_len_ - 1, d > 0.0 ? static_cast<uint32_t>(d) : 0u);
    pre_delay_pending_ = false;
}

void FdnReverb::compute_damping(float sr) {
    const double fc = std::clamp((1.0 - damping_) * 19200.0 + 800.0, 100.0, std::max(100.0, 0.49 * sr));
    const double k = std::tan(std::numbers::pi * fc / sr);
    const double n = k * k + std::numbers::sqrt2 * k + 1.0;
    b0_ = static_cast<float>(k * k / n);
    b1_ = static_cast<float>(2.0 * k * k / n);
    b2_ = static_cast<float>(k * k / n);
    a1_ = static_cast<float>(2.0 * (k * k - 1.0) / n);
    a2_ = static_cast<float>((k * k - std::numbers::sqrt2 * k + 1.0) / n);
}

void FdnReverb::reset() {
    if (untouched_) return;
    for (auto& line : tank_) {
        line.ring.clear();
        line.s1 = line.s2 = line.feedback = 0.0f;
    }
    for (auto* chain : {&diff_left_, &diff_right_})
        for (auto& ring : *chain) ring.clear();
    // Only the lengths in use: the storage beyond them is cleared when a rebuild takes it in.
    std::fill(pre_left_.begin(), pre_left_.begin() + pre_len_, 0.0f);
    std::fill(pre_right_.begin(), pre_right_.begin() + pre_len_, 0.0f);
    pre_write_left_ = pre_write_right_ = 0;
    std::fill(early_left_.begin(), early_left_.begin() + early_ring(), 0.0f);
    std::fill(early_right_.begin(), early_right_.begin() + early_ring(), 0.0f);
    early_index_ = 0;
}

void FdnReverb::restart() {
    reset();
    for (int k = 0; k < tank_lines; ++k) tank_[k].phase = k / 8.0;
}

namespace {
// Four floats, four ints, two doubles side by side: SSE2 registers on x86-64, and on other targets
// whatever the compiler makes of them. Every operation on them rounds each lane as the scalar
// operation would, so the lanes render what a loop of scalars renders, bit for bit.
using f4 = float __attribute__((vector_size(16)));
using f2 = float __attribute__((vector_size(8)));
using i4 = std::int32_t __attribute__((vector_size(16)));
using d2 = double __attribute__((vector_size(16)));
using l2 = std::int64_t __attribute__((vector_size(16)));

inline f4 load4(const float* p) {
    f4 v;
    std::memcpy(&v, p, sizeof v);
    return v;
}
inline void store4(float* p, f4 v) { std::memcpy(p, &v, sizeof v); }

// The rows of four lanes of four registers become their columns.
inline void transpose(f4& a, f4& b, f4& c, f4& d) {
    const f4 t0 = __builtin_shufflevector(a, b, 0, 4, 1, 5), t1 = __builtin_shufflevector(a, b, 2, 6, 3, 7);
    const f4 t2 = __builtin_shufflevector(c, d, 0, 4, 1, 5), t3 = __builtin_shufflevector(c, d, 2, 6, 3, 7);
    a = __builtin_shufflevector(t0, t2, 0, 1, 4, 5);
    b = __builtin_shufflevector(t0, t2, 2, 3, 6, 7);
    c = __builtin_shufflevector(t1, t3, 0, 1, 4, 5);
    d = __builtin_shufflevector(t1, t3, 2, 3, 6, 7);
}

// sin(x) of the tank modulators' x in [0, 2 pi], two or four at once, to within two units of
// the last place of a double of the library's sin: after the result's rounding to a float and
// the delay's sum (a float near the line length, whose unit in the last place is some ten
// thousand times larger than the sine's), the read positions are the library's (checked on 10^8
// phases: not one differs). Eight library calls a frame were a fifth of this reverb's time.
// (Out through a reference: a four-double register is no value to pass where AVX is off.)
template <class D, class L>
[[gnu::always_inline]] inline void modulator_sine(const D& x, D& out) {
    // x - q pi/2 in two parts (the first with its low bits zero, so q times it is exact).
    constexpr double two_over_pi = 0.63661977236758134308;
    constexpr double pio2_hi = 1.57079632673412561417e+00;
    constexpr double pio2_lo = 6.07710050650619224932e-11;
    const D zero{};
    // q = the integer part of y (y in [0, 4.5]): adding 2^52 rounds y to an integer, which then
    // stands in the low bits too; one less where that rounded up.
    const D y = x * two_over_pi + 0.5;
    const D shifted = y + 0x1p52;
    D q = shifted - 0x1p52;
    const L over = (L)(q > y);
    q -= (D)(over & (L)(zero + 1.0));
    const L whole = (L)shifted - (L)(zero + 0x1p52) + over;
    const D r = (x - q * pio2_hi) - q * pio2_lo;
    const D r2 = r * r;
    // cos r to r^16 (|r| <= pi/4: the next term is below 3e-18), sin r to r^15 (below 5e-17).
    const D c = 1.0 + r2 * (-1.0 / 2 + r2 * (1.0 / 24 + r2 * (-1.0 / 720 + r2 * (1.0 / 40320 + r2 * (-1.0 / 3628800 +
                r2 * (1.0 / 479001600 + r2 * (-1.0 / 87178291200 + r2 * (1.0 / 20922789888000.0))))))));
    const D s = r + r * r2 * (-1.0 / 6 + r2 * (1.0 / 120 + r2 * (-1.0 / 5040 + r2 * (1.0 / 362880 + r2 * (-1.0 / 39916800 +
                r2 * (1.0 / 6227020800.0 + r2 * (-1.0 / 1307674368000.0)))))));
    // Odd quadrants take the cosine, 2 and 3 the negative (the sign bit flipped).
    const L odd = -(whole & 1);
    const D v = (D)(((L)c & odd) | ((L)s & ~odd));
    out = (D)((L)v ^ ((whole & 2) << 62));
}

// The modulators over a run: each frame's sines of the eight phases, then the phases' steps.
// One is taken away where a phase reaches one, nothing (exactly) elsewhere, so the phases are
// those of one addition and one test a frame.
template <class D, class L>
[[gnu::always_inline]] inline void modulators_of(double* phases, const float* steps, float* sines, size_t count) {
    constexpr int lanes = sizeof(D) / sizeof(double);
    constexpr int regs = FdnReverb::tank_lines / lanes;
    using F = std::conditional_t<lanes == 4, f4, f2>;
    D phase[regs]{}, step[regs]{}, one{};
    for (int r = 0; r < regs; ++r)
        for (int l = 0; l < lanes; ++l) {
            phase[r][l] = phases[r * lanes + l];
            step[r][l] = steps[r * lanes + l];
            one[l] = 1.0;
        }
    for (size_t j = 0; j < count; ++j) {
        for (int r = 0; r < regs; ++r) {
            D s;
            modulator_sine<D, L>((2.0 * std::numbers::pi) * phase[r], s);
            const F f = __builtin_convertvector(s, F);
            for (int l = 0; l < lanes; ++l) sines[(r * lanes + l) * FdnReverb::max_run + j] = f[l];
            phase[r] += step[r];
            phase[r] -= (D)((L)(phase[r] >= one) & (L)one);
        }
    }
    for (int r = 0; r < regs; ++r)
        for (int l = 0; l < lanes; ++l) phases[r * lanes + l] = phase[r][l];
}

void modulators_narrow(double* phases, const float* steps, float* sines, size_t count) {
    modulators_of<d2, l2>(phases, steps, sines, count);
}

#if defined(__x86_64__) && defined(__GNUC__)
// Four doubles a register where the processor has AVX2 (the same operations on each lane, and no
// fused multiply-add, so the same bits as two a register).
using d4 = double __attribute__((vector_size(32)));
using l4 = std::int64_t __attribute__((vector_size(32)));
__attribute__((target("avx2"))) void modulators_wide(double* phases, const float* steps, float* sines, size_t count) {
    modulators_of<d4, l4>(phases, steps, sines, count);
}
// A flag that the runtime sets before any constructor runs: asked every block, so no static
// of ours need be ready first.
bool has_wide() {
    __builtin_cpu_init();
    return __builtin_cpu_supports("avx2");
}
#else
void modulators_wide(double* phases, const float* steps, float* sines, size_t count) {
    modulators_narrow(phases, steps, sines, count);
}
bool has_wide() { return false; }
#endif


// The cubic through four neighbours at fraction u, for one frame or four side by side: one
// expression for both, so both round alike.
template <class V>
inline V cubic(V yp, V y0, V y1, V y2, V u) {
    const V c1 = 0.5f * (y1 - yp);
    const V c2 = yp - 2.5f * y0 + 2.0f * y1 - 0.5f * y2;
    const V c3 = 0.5f * (y2 - yp) + 1.5f * (y0 - y1);
    return y0 + u * (c1 + u * (c2 + u * c3));
}

// `count` (at most `len`) values of a ring from `start` on as one run: the ring itself where
// they do not wrap, else a copy in `scratch`.
inline const float* ring_run(const float* ring, uint32_t len, uint32_t start, size_t count, float* scratch) {
    if (start + count <= len) return ring + start;
    const size_t head = len - start;
    std::memcpy(scratch, ring + start, head * sizeof(float));
    std::memcpy(scratch + head, ring, (count - head) * sizeof(float));
    return scratch;
}

inline void ring_write(float* ring, uint32_t len, uint32_t start, const float* from, size_t count) {
    const size_t head = std::min<size_t>(count, len - start);
    std::memcpy(ring + start, from, head * sizeof(float));
    std::memcpy(ring, from + head, (count - head) * sizeof(float));
}

inline uint32_t advance(uint32_t index, uint32_t length, size_t count) {
    // count is at most a run (64), which may exceed a tiny line's length.
    return static_cast<uint32_t>((index + count) % length);
}

// One loop body for whole registers of four frames and then the frames left over, one by one.
template <class V>
inline V load(const float* p) {
    if constexpr (std::is_same_v<V, float>) return *p;
    else return load4(p);
}
inline void store(float* p, float v) { *p = v; }
inline void store(float* p, f4 v) { store4(p, v); }

template <class Body>
inline void in_fours(size_t count, Body&& body) {
    size_t j = 0;
    for (; j + 4 <= count; j += 4) body.template operator()<f4>(j);
    for (; j < count; ++j) body.template operator()<float>(j);
}

// A pre-delay line over a run of one channel: each frame reads `d` frames back, then writes.
// Where the run is no longer than `d`, it reads nothing it writes: all the reads, then all the
// writes, each in one piece.
void pre_delay_run(float* line, uint32_t len, uint32_t d, uint32_t& w, const float* in, float* out, size_t count,
                   float* scratch) {
    if (d == 0) {
        std::memcpy(out, in, count * sizeof(float));
        ring_write(line, len, w, in, count);
    } else if (d >= count) {
        std::memcpy(out, ring_run(line, len, w >= d ? w - d : w + len - d, count, scratch), count * sizeof(float));
        ring_write(line, len, w, in, count);
    } else {
        for (size_t j = 0; j < count; ++j) {
            out[j] = line[w >= d ? w - d : w + len - d];
            line[w] = in[j];
            w = w + 1 == len ? 0 : w + 1;
        }
        return;
    }
    w = advance(w, len, count);
}

// The early reflections of one side: each frame writes its input, then sums its six taps. The
// ring is a run longer than the farthest tap, so no tap of a run reaches a place the same run
// writes later: the whole run is written first, then each tap read in one piece.
void early_run(float* ring, uint32_t len, uint32_t& e, const uint32_t* taps, const float* in, float* out,
               size_t count) {
    float scratch[FdnReverb::max_run];
    ring_write(ring, len, e, in, count);
    std::fill(out, out + count, 0.0f);
    for (int t = 0; t < 6; ++t) {
        const uint32_t tap = taps[t];
        const float* w = ring_run(ring, len, e >= tap ? e - tap : e + len - tap, count, scratch);
        const float gain = tap_gains[t];
        in_fours(count, [&]<class V>(size_t j) { store(out + j, load<V>(out + j) + gain * load<V>(w + j)); });
    }
    in_fours(count, [&]<class V>(size_t j) { store(out + j, load<V>(out + j) * 0.3f); });
    e = advance(e, len, count);
}

}  // namespace

void FdnReverb::modulators(double* phases, const float* steps, float* sines, size_t count, bool wide) {
    (wide && has_wide() ? modulators_wide : modulators_narrow)(phases, steps, sines, count);
}

bool FdnReverb::has_wide_registers() { return has_wide(); }

void FdnReverb::diffuse_run(std::array<Ring, 4>& chain, float* x, size_t count) {
    // Stage after stage over the whole run: each all-pass reads its line where it then writes,
    // and a stretch up to the line's end visits every place once.
    for (auto& st : chain) {
        for (size_t first = 0; first < count;) {
            const size_t n = std::min<size_t>(count - first, st.length - st.index);
            float* d = st.data.data() + st.index;
            float* v = x + first;
            in_fours(n, [&]<class V>(size_t j) {
                const V held = load<V>(d + j), in = load<V>(v + j);
                store(d + j, in + 0.5f * held);
                store(v + j, held - in);
            });
            st.index = st.index + n == st.length ? 0 : static_cast<uint32_t>(st.index + n);
            first += n;
        }
    }
}

void FdnReverb::process(std::span<float> buf, size_t frames, float sr) {
    if (rebuild_pending_ || std::fabs(sr - rebuilt_rate_) > 1.0f) rebuild(sr);
    else if (pre_delay_pending_) update_pre_delay(sr);
    compute_damping(sr);
    const float g = freeze_ ? 0.9995f : 0.48f * room_size_ + 0.5f;
    const float c_in = freeze_ ? 0.0f : 0.25f;
    const float depth = static_cast<float>(max_depth) * (0.3f + 0.7f * room_size_);
    const float dry = 1.0f - mix_;
    frames = std::min(frames, buf.size() / 2);
    const bool wide = has_wide();
    uint32_t tl[6], tr[6];
    for (int j = 0; j < 6; ++j) {
        tl[j] = std::min(early_len_ - 1, scaled(ratio_, taps_left[j]));
        tr[j] = std::min(early_len_ - 1, scaled(ratio_, taps_right[j]));
    }
    // Each modulator's step: a float quotient added to its double phase.
    float step[tank_lines];
    for (int k = 0; k < tank_lines; ++k) step[k] = tank_[k].rate / sr;

    // The frames go through the stages a run at a time, each stage over the whole run before the
    // next. The tank reads of a run must not reach what the same run writes: a line reads at
    // least its delay less the modulation depth (at most 8) back, so a run is at most that long
    // less one, and a single frame where a line is shorter.
    size_t run = max_run;
    for (const auto& line : tank_) run = std::min<size_t>(run, line.delay > max_depth + 1 ? line.delay - max_depth - 1 : 1);

    alignas(16) float xl[max_run], xr[max_run], pl[max_run], pr[max_run], el[max_run], er[max_run], dl[max_run], dr[max_run];
    alignas(16) std::int32_t whole[tank_lines][max_run];
    alignas(16) float frac[tank_lines][max_run], out[tank_lines][max_run], y[tank_lines][max_run];
    alignas(16) float sine[tank_lines][max_run], window[2 * max_run];

    for (size_t first = 0; first < frames;) {
        const size_t count = std::min(run, frames - first);
        float* io = buf.data() + 2 * first;

        in_fours(count, [&]<class V>(size_t j) {
            if constexpr (std::is_same_v<V, float>) {
                xl[j] = io[2 * j];
                xr[j] = io[2 * j + 1];
            } else {
                const f4 a = load4(io + 2 * j), b = load4(io + 2 * j + 4);
                store4(xl + j, __builtin_shufflevector(a, b, 0, 2, 4, 6));
                store4(xr + j, __builtin_shufflevector(a, b, 1, 3, 5, 7));
            }
        });
        pre_delay_run(pre_left_.data(), pre_len_, pre_d_, pre_write_left_, xl, pl, count, window);
        pre_delay_run(pre_right_.data(), pre_len_, pre_d_, pre_write_right_, xr, pr, count, window);
        uint32_t e = early_index_;
        early_run(early_left_.data(), early_ring(), e, tl, pl, el, count);
        early_run(early_right_.data(), early_ring(), early_index_, tr, pr, er, count);
        for (size_t j = 0; j < count; ++j) {
            dl[j] = c_in * pl[j];
            dr[j] = c_in * pr[j];
        }
        diffuse_run(diff_left_, dl, count);
        diffuse_run(diff_right_, dr, count);

        // The modulators, then every read distance of the run, split into whole frames and the
        // fraction.
        double phase[tank_lines];
        for (int k = 0; k < tank_lines; ++k) phase[k] = tank_[k].phase;
        (wide ? modulators_wide : modulators_narrow)(phase, step, &sine[0][0], count);
        for (int k = 0; k < tank_lines; ++k) {
            auto& line = tank_[k];
            line.phase = phase[k];
            const float base = static_cast<float>(line.delay);
            in_fours(count, [&]<class V>(size_t j) {
                const V t = base + depth * load<V>(sine[k] + j);
                if constexpr (std::is_same_v<V, float>) {
                    const uint32_t n = t > 0.0f ? static_cast<uint32_t>(t) : 0u;
                    whole[k][j] = static_cast<std::int32_t>(n);
                    frac[k][j] = t - static_cast<float>(n);
                } else {
                    const i4 n = __builtin_convertvector(t, i4) & (i4)(t > 0.0f);
                    std::memcpy(whole[k] + j, &n, sizeof n);
                    store4(frac[k] + j, t - __builtin_convertvector(n, f4));
                }
            });

            // The tank line's reads: this frame's write first (the feedback of the frame before),
            // then the run's window of the line, from the farthest read to the nearest, in one piece.
            auto& ring = line.ring;
            float* data = ring.data.data();
            const uint32_t len = ring.length, at = ring.index;
            data[at] = line.feedback;
            // The modulation moves a read at most max_depth frames (and the float rounding of the
            // sum a fraction more) either way of the line's delay.
            const std::int32_t delay = static_cast<std::int32_t>(line.delay);
            const std::int32_t lo_n = std::max(0, delay - max_depth - 1), hi_n = delay + max_depth + 1;
            const std::int64_t nearest = lo_n > 0 ? lo_n - 1 : 0;
            const std::int64_t from = static_cast<std::int64_t>(at) - hi_n - 2;
            const size_t span = static_cast<size_t>(static_cast<std::int64_t>(count) - nearest + hi_n + 2);
            const float* w = ring_run(data, len, static_cast<uint32_t>(from < 0 ? from + len : from), span, window);
            // Frame j's nearest sample y0 sits at w[hi_n + 2 + j - n].
            const std::int32_t* n = whole[k];
            const float* u = frac[k];
            float* o = out[k];
            auto one = [&](size_t j) {
                const float* p = w + (hi_n + 2 + static_cast<std::int64_t>(j) - n[j]);
                o[j] = cubic(n[j] == 0 ? p[0] : p[1], p[0], p[-1], p[-2], u[j]);
            };
            size_t j = 0;
            for (; j + 4 <= count; j += 4) {
                if (n[j] > 0 && n[j + 1] == n[j] && n[j + 2] == n[j] && n[j + 3] == n[j]) {
                    const float* p = w + (hi_n + 2 + static_cast<std::int64_t>(j) - n[j]);
                    store4(o + j, cubic(load4(p + 1), load4(p), load4(p - 1), load4(p - 2), load4(u + j)));
                } else {
                    for (size_t i = j; i < j + 4; ++i) one(i);
                }
            }
            for (; j < count; ++j) one(j);
        }

        // The Householder mix into the filters' inputs, and the output from the lines and early taps.
        in_fours(count, [&]<class V>(size_t j) {
            V o[tank_lines];
            for (int k = 0; k < tank_lines; ++k) o[k] = load<V>(out[k] + j);
            V mu{};
            for (const V& v : o) mu += v;
            mu *= 0.25f;
            for (int k = 0; k < tank_lines; ++k) store(y[k] + j, (o[k] - mu) * g);
            const V wl = load<V>(el + j) + 0.5f * (o[0] - o[2] + o[4] - o[6]);
            const V wr = load<V>(er + j) + 0.5f * (o[1] - o[3] + o[5] - o[7]);
            const V mid = 0.5f * (wl + wr), side = 0.5f * (wl - wr) * width_;
            const V l = (mid + side) * mix_ + load<V>(xl + j) * dry, r = (mid - side) * mix_ + load<V>(xr + j) * dry;
            float* f = io + 2 * j;
            if constexpr (std::is_same_v<V, float>) {
                f[0] = l;
                f[1] = r;
            } else {
                store4(f, __builtin_shufflevector(l, r, 0, 4, 1, 5));
                store4(f + 4, __builtin_shufflevector(l, r, 2, 6, 3, 7));
            }
        });

        // The damping filters run frame after frame (each feeds on its own past) with the eight
        // lines in two registers; the run's rows of lines become rows of frames and back.
        tail_filters(y, dl, dr, count);

        for (int k = 0; k < tank_lines; ++k) {
            auto& line = tank_[k];
            auto& ring = line.ring;
            ring_write(ring.data.data(), ring.length, advance(ring.index, ring.length, 1), y[k], count - 1);
            line.feedback = y[k][count - 1];
            ring.index = advance(ring.index, ring.length, count);
        }
        first += count;
    }
}

void FdnReverb::tail_filters(float (*y)[max_run], const float* dl, const float* dr, size_t count) {
    auto splat = [](float v) { return f4{v, v, v, v}; };
    const f4 b0 = splat(b0_), b1 = splat(b1_), b2 = splat(b2_), a1 = splat(a1_), a2 = splat(a2_);
    const f4 tiny = splat(smallest_normal);
    const i4 magnitude = {0x7fffffff, 0x7fffffff, 0x7fffffff, 0x7fffffff};
    auto flush = [&](f4 v) { return (f4)((i4)v & ~(i4)((f4)((i4)v & magnitude) < tiny)); };
    f4 s1[2], s2[2];
    for (int h = 0; h < 2; ++h)
        for (int l = 0; l < 4; ++l) {
            s1[h][l] = tank_[4 * h + l].s1;
            s2[h][l] = tank_[4 * h + l].s2;
        }
    // One frame: the filters' inputs of lines 0-3 and 4-7 in, the lines' feedback out, the
    // diffusers' sum added to the even lines and taken from the odd.
    auto frame = [&](f4& lines, int h, float q) {
        const f4 z = b0 * lines + s1[h];
        const f4 n1 = b1 * lines - a1 * z + s2[h];
        const f4 n2 = b2 * lines - a2 * z;
        s1[h] = flush(n1);
        s2[h] = flush(n2);
        lines = __builtin_shufflevector(z + q, z - q, 0, 5, 2, 7);
    };
    size_t j = 0;
    for (; j + 4 <= count; j += 4) {
        f4 r[tank_lines];
        for (int k = 0; k < tank_lines; ++k) r[k] = load4(y[k] + j);
        transpose(r[0], r[1], r[2], r[3]);
        transpose(r[4], r[5], r[6], r[7]);
        for (int i = 0; i < 4; ++i) {
            const float q = 0.5f * (dl[j + i] + dr[j + i]);
            frame(r[i], 0, q);
            frame(r[4 + i], 1, q);
        }
        transpose(r[0], r[1], r[2], r[3]);
        transpose(r[4], r[5], r[6], r[7]);
        for (int k = 0; k < tank_lines; ++k) store4(y[k] + j, r[k]);
    }
    for (; j < count; ++j) {
        f4 lines[2];
        for (int k = 0; k < tank_lines; ++k) lines[k / 4][k % 4] = y[k][j];
        const float q = 0.5f * (dl[j] + dr[j]);
        frame(lines[0], 0, q);
        frame(lines[1], 1, q);
        for (int k = 0; k < tank_lines; ++k) y[k][j] = lines[k / 4][k % 4];
    }
    for (int h = 0; h < 2; ++h)
        for (int l = 0; l < 4; ++l) {
            tank_[4 * h + l].s1 = s1[h][l];
            tank_[4 * h + l].s2 = s2[h][l];
        }
}

}  // namespace plix::dsp
