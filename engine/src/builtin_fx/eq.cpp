#include "builtin_fx/eq.hpp"

#include <algorithm>
#include <cfloat>
#include <cmath>
#include <limits>
#include <string>
#include <vector>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plix::builtin_fx {

namespace {

constexpr double kPi = 3.14159265358979323846;

// A Kaiser-windowed halfband (beta 7.5) rather than a seven-value pair: the short pair rolls the
// top octave off (at 48 kHz about -3.8 dB at 8 kHz, -9 dB at 12 kHz, -25 dB at 18 kHz), so lifting
// a band above 8 kHz would darken what its curve shows raised. This pair of interpolator and
// decimator stays within 0.003 dB of flat up to 0.43 of the block rate, rejects images by more
// than 75 dB, and its delay is reported as latency so the tracks stay aligned.
HalfbandTaps<EqEffect::kHalfbandOrder> design_halfband() {
    constexpr std::size_t K = EqEffect::kHalfbandOrder;
    constexpr double beta = 7.5;
    constexpr int M = 2 * K + 1;
    auto bessel_i0 = [](double x) {
        double sum = 1.0, term = 1.0;
        for (int k = 1; k < 200 && term > 1e-18 * sum; ++k) {
            term *= (x / (2.0 * k)) * (x / (2.0 * k));
            sum += term;
        }
        return sum;
    };
    std::array<double, K + 1> taps{};
    double total = 0.0;
    for (std::size_t j = 0; j <= K; ++j) {
        const int n = -M + 2 * static_cast<int>(j);  // odd offsets from the centre, outermost first
        const double r = static_cast<double>(n) / M;
        const double window = bessel_i0(beta * std::sqrt(1.0 - r * r)) / bessel_i0(beta);
        taps[j] = std::sin(kPi * n / 2.0) / (kPi * n) * window;
        total += 2.0 * taps[j];
    }
    // The odd-offset taps sum to exactly one half, so both phases pass DC at unity.
    HalfbandTaps<K> out{};
    for (std::size_t j = 0; j <= K; ++j) out[j] = static_cast<float>(taps[j] * 0.5 / total);
    return out;
}

const HalfbandTaps<EqEffect::kHalfbandOrder> kHalfband = design_halfband();

// NaN settles at the low end rather than poisoning the design.
float clampf(float v, float lo, float hi) { return v >= lo ? (v <= hi ? v : hi) : lo; }

// A float to an unsigned count with saturation: negatives and NaN give 0, the fraction drops.
uint64_t saturating_u64(float v) {
    if (!(v > 0.0f)) return 0;
    if (v >= 18446744073709551616.0f) return std::numeric_limits<uint64_t>::max();
    return static_cast<uint64_t>(v);
}

void clamp_band(EqBand& b) {
    b.frequency = clampf(b.frequency, kEqMinFreq, kEqMaxFreq);
    b.gain_db = clampf(b.gain_db, kEqMinGain, kEqMaxGain);
    b.q = clampf(b.q, kEqMinQ, kEqMaxQ);
}

}  // namespace

BandShape band_shape_from(float v) {
    const uint64_t n = saturating_u64(v);
    return n <= 6 ? static_cast<BandShape>(n) : BandShape::Peak;
}

EqBand eq_band(BandShape shape, float frequency, float gain_db, float q) {
    EqBand b;
    b.shape = shape;
    b.frequency = frequency;
    b.gain_db = gain_db;
    b.q = q;
    clamp_band(b);
    return b;
}

BiquadCoefficients design_band(BandShape shape, double f, double gain_db, double q, double r) {
    f = std::clamp(f, 10.0, 0.499 * r);
    const double k = std::tan(kPi * f / r);
    const double v = 1.0 / k, v2 = v * v;
    const double a = std::pow(10.0, gain_db / 40.0);
    BiquadCoefficients c;
    switch (shape) {
        case BandShape::Peak: {
            const double d = v2 + v / (a * q) + 1.0;
            c = {(v2 + v * a / q + 1.0) / d, 2.0 * (1.0 - v2) / d, (v2 - v * a / q + 1.0) / d, 2.0 * (1.0 - v2) / d,
                 (v2 - v / (a * q) + 1.0) / d};
            break;
        }
        case BandShape::LowShelf: {
            const double g = v * std::sqrt(a) / q;
            const double d = a * v2 + g + 1.0;
            c = {a * (v2 + g + a) / d, 2.0 * a * (a - v2) / d, a * (v2 - g + a) / d, 2.0 * (1.0 - a * v2) / d,
                 (a * v2 - g + 1.0) / d};
            break;
        }
        case BandShape::HighShelf: {
            const double g = v * std::sqrt(a) / q;
            const double d = v2 + g + a;
            c = {a * (a * v2 + g + 1.0) / d, 2.0 * a * (1.0 - a * v2) / d, a * (a * v2 - g + 1.0) / d,
                 2.0 * (a - v2) / d, (v2 - g + a) / d};
            break;
        }
        default: {
            const double d = v2 + v / q + 1.0;
            const double a1 = 2.0 * (1.0 - v2) / d, a2 = (v2 - v / q + 1.0) / d;
            switch (shape) {
                case BandShape::LowPass: c = {1.0 / d, 2.0 / d, 1.0 / d, a1, a2}; break;
                case BandShape::HighPass: c = {v2 / d, -2.0 * v2 / d, v2 / d, a1, a2}; break;
                case BandShape::BandPass: c = {(v / q) / d, 0.0, -(v / q) / d, a1, a2}; break;
                default: c = {(v2 + 1.0) / d, 2.0 * (1.0 - v2) / d, (v2 + 1.0) / d, a1, a2}; break;
            }
        }
    }
    return c;
}

void SmoothedBiquad::set_target(const BiquadCoefficients& k) {
    target = {k.b0, k.b1, k.b2, k.a1, k.a2};
    gliding = c != target;
}

void SmoothedBiquad::set_whole(const BiquadCoefficients& k) {
    set_target(k);
    c = target;
    gliding = false;
    clear_state();
}

void SmoothedBiquad::glide() {
    // A coefficient that the glide's steps can no longer move closer is set to its target: the
    // glide ends exactly on the design instead of stalling short of it.
    bool still = false;
    for (std::size_t k = 0; k < 5; ++k) {
        const double next = c[k] + alpha * (target[k] - c[k]);
        c[k] = next == c[k] ? target[k] : next;
        still |= c[k] != target[k];
    }
    gliding = still;
}

bool EqBand::wants_doubled_rate() const {
    return (shape == BandShape::Peak || shape == BandShape::HighShelf) && frequency > 8000.0f && std::fabs(gain_db) > 0.5f;
}

EqEffect::EqEffect() { load_values(kNewValues); }

std::span<const nodes::ParamDescriptor> EqEffect::table() {
    static const std::vector<nodes::ParamDescriptor> rows = [] {
        const char* labels[] = {"Low Shelf", "Low-Mid Peak", "Mid Peak", "High-Mid Peak", "High Shelf", "Band 6", "Band 7", "Band 8"};
        const float freqs[] = {100, 200, 500, 1000, 5000, 8000, 12000, 16000};
        std::vector<nodes::ParamDescriptor> t;
        for (std::size_t slot = 0; slot < kMaxBands; ++slot) {
            // A slot named by a shape starts as that shape (`BandShape` order: 0 Peak, 1 Low
            // Shelf, 2 High Shelf), so that what a lane or a reset puts there is what its name says.
            const float shape = slot == 0 ? 1.0f : slot <= 3 ? 0.0f : slot == 7 ? 1.0f : 2.0f;
            const std::string l = labels[slot];
            t.push_back({l + " Shape", "", "EQ", 4 * slot + 0, 0.0f, 7.0f, shape});
            t.push_back({l + " Freq", "Hz", "EQ", 4 * slot + 1, kEqMinFreq, kEqMaxFreq, freqs[slot]});
            t.push_back({l + " Gain", "dB", "EQ", 4 * slot + 2, kEqMinGain, kEqMaxGain, 0.0f});
            t.push_back({l + " Q", "", "EQ", 4 * slot + 3, kEqMinQ, 10.0f, 0.707f});
        }
        return t;
    }();
    return rows;
}

std::span<const nodes::ParamDescriptor> EqEffect::value_table() {
    static const std::vector<nodes::ParamDescriptor> rows = [] {
        const auto params = table();
        std::vector<nodes::ParamDescriptor> t;
        for (std::size_t slot = 0; slot < kMaxBands; ++slot) {
            // The table's rows of the slot, by what they set: shape, frequency, gain, Q.
            const auto& shape = params[4 * slot];
            const auto& freq = params[4 * slot + 1];
            const auto& gain = params[4 * slot + 2];
            const auto& q = params[4 * slot + 3];
            const std::size_t at = 1 + 4 * slot;
            // A new EQ's own bands start where its list has them; the slots past them as the table.
            auto fresh = [&](std::size_t k, float otherwise) { return at + k < kNewValues.size() ? kNewValues[at + k] : otherwise; };
            t.push_back({freq.name, freq.unit, freq.group, at, kEqMinFreq, kEqMaxFreq, fresh(0, freq.default_value)});
            t.push_back({gain.name, gain.unit, gain.group, at + 1, kEqMinGain, kEqMaxGain, fresh(1, gain.default_value)});
            t.push_back({q.name, q.unit, q.group, at + 2, kEqMinQ, kEqMaxQ, fresh(2, q.default_value)});
            t.push_back({shape.name, shape.unit, shape.group, at + 3, 0.0f, 6.0f, fresh(3, shape.default_value)});
        }
        return t;
    }();
    return rows;
}

uint32_t EqEffect::latency_samples() const {
    // Decided from the settings, so that the engine compensates from the block in which the
    // doubled-rate stage starts.
    for (std::size_t i = 0; i < count_; ++i)
        if (bands_[i].wants_doubled_rate()) return kDoubledRateLatency;
    return 0;
}

void EqEffect::compute_coefficients(float rate) {
    const double fs = rate;
    const double alpha = static_cast<float>(1.0 - std::exp(-1.0 / (0.005 * fs)));
    const double fs2 = static_cast<double>(rate + rate);
    const double alpha2 = static_cast<float>(1.0 - std::exp(-1.0 / (0.005 * fs2)));
    bool any = false;
    base_count_ = doubled_count_ = 0;
    for (std::size_t i = 0; i < count_; ++i) {
        EqBand& b = bands_[i];
        const BiquadCoefficients base = design_band(b.shape, b.frequency, b.gain_db, b.q, fs);
        const bool doubled = b.wants_doubled_rate();
        if (doubled == b.oversampled && !stand_) {
            for (auto& s : b.base) s.set_target(base);
            if (doubled) {
                const BiquadCoefficients k2 = design_band(b.shape, b.frequency, b.gain_db, b.q, fs2);
                for (auto& s : b.doubled) s.set_target(k2);
            }
        } else {
            // Starting or stopping the doubled rate switches at once, without a glide, as a new
            // or reset EQ starts.
            b.oversampled = doubled;
            for (auto& s : b.doubled) s.clear_state();
            for (auto& s : b.base) s.set_whole(base);
            if (doubled) {
                const BiquadCoefficients k2 = design_band(b.shape, b.frequency, b.gain_db, b.q, fs2);
                for (auto& s : b.doubled) s.set_whole(k2);
            }
        }
        for (auto& s : b.base) s.alpha = alpha;
        for (auto& s : b.doubled) s.alpha = alpha2;
        if (doubled)
            doubled_bands_[doubled_count_++] = static_cast<std::uint8_t>(i);
        else
            base_bands_[base_count_++] = static_cast<std::uint8_t>(i);
        any |= doubled;
    }
    if (any && !doubled_stage_on_) {
        for (auto& u : up_) u.clear();
        for (auto& d : down_) d.clear();
    }
    doubled_stage_on_ = any;
    recompute_ = false;
    stand_ = false;
    last_rate_ = rate;
}

void EqEffect::process(std::span<float> buffer, std::size_t frames, float sample_rate) {
    if (recompute_ || std::fabs(sample_rate - last_rate_) > 1.0f) compute_coefficients(sample_rate);
    if (frames == 0 || count_ == 0) return;
    float* p = buffer.data();
    // Bands in series commute, so the block-rate bands run first and the doubled-rate bands
    // share one resampling stage after them. Sample by sample through all bands, both channels
    // side by side: the bands' recursions overlap instead of running one after another.
    // Bands at 0 dB that have settled are left out of this block.
    std::array<EqBand*, kMaxBands> active{};
    std::size_t active_count = 0;
    for (std::size_t j = 0; j < base_count_; ++j) {
        EqBand& b = bands_[base_bands_[j]];
        if (!b.base[0].passes_through() || !b.base[1].passes_through()) active[active_count++] = &b;
    }
#if defined(__SSE2__)
    // Settled on the same coefficients, the two channels run side by side.
    bool paired = true;
    SmoothedBiquad* sections[kMaxBands][2];
    for (std::size_t j = 0; j < active_count; ++j) {
        paired &= active[j]->base[0].pairs_with(active[j]->base[1]);
        sections[j][0] = &active[j]->base[0];
        sections[j][1] = &active[j]->base[1];
    }
    if (active_count > 0 && paired) {
        run_paired(p, p + 1, 2, frames, sections, active_count);
        active_count = 0;
    }
#endif
    if (active_count > 0) {
        for (std::size_t f = 0; f < frames; ++f) {
            float l = p[2 * f], r = p[2 * f + 1];
            for (std::size_t j = 0; j < active_count; ++j) {
                EqBand& b = *active[j];
                l = b.base[0].step(l);
                r = b.base[1].step(r);
            }
            p[2 * f] = l;
            p[2 * f + 1] = r;
        }
    }
    if (doubled_stage_on_) run_doubled_rate(buffer, frames);
    for (std::size_t i = 0; i < count_; ++i) {
        for (auto& sec : bands_[i].base) sec.flush();
        for (auto& sec : bands_[i].doubled) sec.flush();
    }
}

#if defined(__SSE2__)
namespace {

// `N` settled sections per channel, both channels side by side in the two lanes of a register:
// the same double operations as SmoothedBiquad::step on each lane, with the value rounded to
// float between sections as there, so each channel gets the same bits. With the count fixed the
// loop over sections unrolls and the states stay in registers. The channels' samples sit
// `stride` floats apart in `l` and `r`.
template <std::size_t N>
void run_paired_sections(float* l, float* r, std::size_t stride, std::size_t frames, SmoothedBiquad* const (*sections)[2]) {
    __m128d c0[N], c1[N], c2[N], c3[N], c4[N], s1[N], s2[N];
    for (std::size_t j = 0; j < N; ++j) {
        const SmoothedBiquad& left = *sections[j][0];
        const SmoothedBiquad& right = *sections[j][1];
        c0[j] = _mm_set1_pd(left.c[0]);
        c1[j] = _mm_set1_pd(left.c[1]);
        c2[j] = _mm_set1_pd(left.c[2]);
        c3[j] = _mm_set1_pd(left.c[3]);
        c4[j] = _mm_set1_pd(left.c[4]);
        s1[j] = _mm_setr_pd(left.s1, right.s1);
        s2[j] = _mm_setr_pd(left.s2, right.s2);
    }
    for (std::size_t f = 0; f < frames; ++f) {
        float* const lf = l + f * stride;
        float* const rf = r + f * stride;
        __m128 v = _mm_unpacklo_ps(_mm_load_ss(lf), _mm_load_ss(rf));
#pragma GCC unroll 8
        for (std::size_t j = 0; j < N; ++j) {
            const __m128d x = _mm_cvtps_pd(v);
            const __m128d y = _mm_add_pd(_mm_mul_pd(c0[j], x), s1[j]);
            s1[j] = _mm_add_pd(_mm_sub_pd(_mm_mul_pd(c1[j], x), _mm_mul_pd(c3[j], y)), s2[j]);
            s2[j] = _mm_sub_pd(_mm_mul_pd(c2[j], x), _mm_mul_pd(c4[j], y));
            v = _mm_cvtpd_ps(y);
        }
        _mm_store_ss(lf, v);
        _mm_store_ss(rf, _mm_shuffle_ps(v, v, _MM_SHUFFLE(1, 1, 1, 1)));
    }
    for (std::size_t j = 0; j < N; ++j) {
        _mm_storel_pd(&sections[j][0]->s1, s1[j]);
        _mm_storeh_pd(&sections[j][1]->s1, s1[j]);
        _mm_storel_pd(&sections[j][0]->s2, s2[j]);
        _mm_storeh_pd(&sections[j][1]->s2, s2[j]);
    }
}

}  // namespace

void EqEffect::run_paired(float* l, float* r, std::size_t stride, std::size_t frames, SmoothedBiquad* const (*sections)[2],
                          std::size_t count) {
    switch (count) {
        case 1: run_paired_sections<1>(l, r, stride, frames, sections); break;
        case 2: run_paired_sections<2>(l, r, stride, frames, sections); break;
        case 3: run_paired_sections<3>(l, r, stride, frames, sections); break;
        case 4: run_paired_sections<4>(l, r, stride, frames, sections); break;
        case 5: run_paired_sections<5>(l, r, stride, frames, sections); break;
        case 6: run_paired_sections<6>(l, r, stride, frames, sections); break;
        case 7: run_paired_sections<7>(l, r, stride, frames, sections); break;
        default: run_paired_sections<8>(l, r, stride, frames, sections); break;
    }
}
#endif

void EqEffect::run_doubled_rate(std::span<float> buffer, std::size_t frames) {
    float* p = buffer.data();
    for (std::size_t start = 0; start < frames; start += kChunk) {
        const std::size_t n = std::min(kChunk, frames - start);
        float* frame = p + 2 * start;
        float* sl = doubled_[0].data();
        float* sr = doubled_[1].data();
        for (std::size_t f = 0; f < n; ++f) {
            up_[0].push(kHalfband, frame[2 * f], sl[2 * f], sl[2 * f + 1]);
            up_[1].push(kHalfband, frame[2 * f + 1], sr[2 * f], sr[2 * f + 1]);
        }
        bool paired = false;
#if defined(__SSE2__)
        paired = doubled_count_ > 0;
        SmoothedBiquad* sections[kMaxBands][2];
        for (std::size_t j = 0; j < doubled_count_; ++j) {
            EqBand& b = bands_[doubled_bands_[j]];
            paired &= b.doubled[0].pairs_with(b.doubled[1]);
            sections[j][0] = &b.doubled[0];
            sections[j][1] = &b.doubled[1];
        }
        if (paired) run_paired(sl, sr, 1, 2 * n, sections, doubled_count_);
#endif
        for (std::size_t k = 0; k < 2 * n && !paired; ++k) {
            float l = sl[k], r = sr[k];
            for (std::size_t j = 0; j < doubled_count_; ++j) {
                EqBand& b = bands_[doubled_bands_[j]];
                l = b.doubled[0].step(l);
                r = b.doubled[1].step(r);
            }
            sl[k] = l;
            sr[k] = r;
        }
        for (std::size_t f = 0; f < n; ++f) {
            frame[2 * f] = down_[0].push(kHalfband, sl[2 * f], sl[2 * f + 1]);
            frame[2 * f + 1] = down_[1].push(kHalfband, sr[2 * f], sr[2 * f + 1]);
        }
    }
}

void EqEffect::reset() {
    for (auto& b : bands_) {
        for (auto& s : b.base) s.clear_state();
        for (auto& s : b.doubled) s.clear_state();
    }
    for (auto& u : up_) u.clear();
    for (auto& d : down_) d.clear();
    stand_ = true;
    recompute_ = true;
}

std::size_t EqEffect::read_state(std::span<float> out) const {
    const std::size_t n = 1 + 4 * count_;
    if (out.size() < n) return n;
    out[0] = static_cast<float>(count_);
    for (std::size_t i = 0; i < count_; ++i) {
        const EqBand& b = bands_[i];
        (void)nodes::write_state_values(out.subspan(1 + 4 * i), {b.frequency, b.gain_db, b.q, static_cast<float>(b.shape)});
    }
    return n;
}

void EqEffect::set_bands(std::size_t n, const float* v, bool in_place) {
    for (std::size_t j = 0; j < n; ++j) {
        const float* bv = v + 4 * j;
        if (in_place) {
            EqBand& b = bands_[j];
            b.frequency = bv[0];
            b.gain_db = bv[1];
            b.q = bv[2];
            b.shape = band_shape_from(bv[3]);
            clamp_band(b);
        } else {
            bands_[j] = eq_band(band_shape_from(bv[3]), bv[0], bv[1], bv[2]);
        }
    }
    count_ = n;
    recompute_ = true;
}

void EqEffect::load_state(const nodes::EffectState& state) {
    bypassed_ = state.bypassed;
    load_values(state.values);
}

// The saved list is short (at most 33 values): a copy on the stack, edited and loaded, is what a
// reload with the edited list does, without a list being built.
void EqEffect::set_value(std::size_t index, float value) {
    std::array<float, 1 + 4 * kMaxBands> v{};
    const std::size_t n = 1 + 4 * count_;
    if (index >= n) return;
    v[0] = static_cast<float>(count_);
    for (std::size_t i = 0; i < count_; ++i) {
        const EqBand& b = bands_[i];
        const float band[4] = {b.frequency, b.gain_db, b.q, static_cast<float>(b.shape)};
        std::copy(band, band + 4, v.begin() + static_cast<std::ptrdiff_t>(1 + 4 * i));
    }
    v[index] = value;
    load_values({v.data(), n});
}

void EqEffect::load_values(std::span<const float> v) {
    if (v.empty()) return;
    const uint64_t n = saturating_u64(v[0]);
    if (n >= 1 && n <= kMaxBands && v.size() > 4 * n) {
        set_bands(n, v.data() + 1, n == count_);
        return;
    }
    if (v.size() >= 7 && n >= 9) {
        // The older three-band layout: low shelf, peak and high shelf.
        const float old[12] = {v[0], v[1], 0.707f, 1.0f, v[2], v[3], v[4], 0.0f, v[5], v[6], 0.707f, 2.0f};
        set_bands(3, old, count_ == 3);
    }
}

std::uint64_t EqEffect::value_index_of(std::uint64_t param) {
    static constexpr std::uint64_t kPlace[4] = {3, 0, 1, 2};
    if (param >= 4 * kMaxBands) return 1 + 4 * kMaxBands;
    return 1 + 4 * (param / 4) + kPlace[param % 4];
}

void EqEffect::set_param(std::size_t index, float value) {
    const std::size_t slot = index / 4;
    if (slot >= count_) return;
    EqBand& b = bands_[slot];
    switch (index % 4) {
        case 0: b.shape = band_shape_from(value); break;
        case 1: b.frequency = value; break;
        case 2: b.gain_db = value; break;
        default: b.q = value; break;
    }
    clamp_band(b);
    recompute_ = true;
}

float EqEffect::get_param(std::size_t index) const {
    const std::size_t slot = index / 4;
    if (slot >= count_) return 0.0f;
    const EqBand& b = bands_[slot];
    switch (index % 4) {
        case 0: return static_cast<float>(b.shape);
        case 1: return b.frequency;
        case 2: return b.gain_db;
        default: return b.q;
    }
}

}  // namespace plix::builtin_fx
