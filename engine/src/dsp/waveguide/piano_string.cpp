/*
 * Sets up, excites and runs a piano string held as two delay loops. A key's settings become loss
 * filters, all-pass coefficients and a coupling amount, and retune() turns these into fixed read
 * taps, so it has to follow every change to a period, a pole or an all-pass coefficient. excite()
 * then writes a starting waveform into both lines, using the period, sample rate and coefficients
 * left by set_frequency(), which therefore comes first. Each tick reads the taps, passes the
 * samples through the losses and all-passes, and writes the results back. tick_three() does the
 * same work on local copies of the filter states and stores them at the end.
 */
#include "dsp/waveguide/piano_string.hpp"

#include "dsp/waveguide/loop_tuning.hpp"

#include <algorithm>
#include <cmath>
#include <complex>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plix::dsp::waveguide {
namespace {

// Each stage's share of the stiffness coefficient; unequal values spread the six all-pass poles
// instead of stacking them on one spot.
constexpr std::array<float, 6> stage_factors = {1.0f, 0.85f, 0.72f, 0.55f, 0.4f, 0.28f};

// Takes the phase of both loss poles and all six all-passes at the fundamental. The gain g is left
// out because a positive real factor has no phase. The upper bound is the oldest sample the line
// holds.
double tuned_loop(double period, const LossFilter& loss, const std::array<float, 6>& coefs) {
    const double w = 2.0 * 3.14159265358979323846 / period;
    Response h = one_pole_lowpass(loss.c, w) * one_pole_lowpass(loss.d, w);
    for (float a : coefs) h *= first_order_allpass(a, w);
    return tuned_read_delay(period, h, Interpolation::Linear, 1.0, static_cast<double>(PianoString::line_size - 1));
}

}  // namespace

LossSetup piano_loss(float f, float h, float t, int note, float sr) {
    float factor;
    // The factor falls from 25 to 10.5 at note 69 and goes on from 10 at note 70, so the two
    // slopes meet without a jump.
    if (note < 40) factor = 25.0f;
    else if (note <= 69) factor = 25.0f - 0.5f * static_cast<float>(note - 40);
    else factor = 10.0f - 0.12f * static_cast<float>(note - 70);
    LossSetup out;
    const double tp = std::max(static_cast<double>(t) * factor, 0.5);
    out.decay_seconds = tp;
    // A loop passes f * tp times in tp seconds, so this is the gain per pass that leaves 0.001, or
    // -60 dB. For f = 440, note 69 and t = 1, tp is 10.5 s, which makes 4620 passes and a gain of
    // about 0.9985.
    out.filter.g = static_cast<float>(std::clamp(std::pow(0.001, 1.0 / (static_cast<double>(f) * tp)), 0.9975, 0.99999));
    float ec = 0.0f, ed = 0.0f;
    if (note < 40) ec = -0.002f * static_cast<float>(40 - note);
    else if (note > 60) ec = 0.003f * static_cast<float>(note - 60), ed = 0.002f * static_cast<float>(note - 60);
    // The offsets darken high keys and brighten low ones: note 108 adds 0.144 to c and 0.096 to d,
    // note 21 takes 0.038 from c, and notes 40 to 60 get none.
    float c = std::clamp(0.45f * h + 0.25f + ec, 0.15f, 0.75f);
    float d = std::clamp(0.12f * h + 0.08f + ed, 0.02f, 0.35f);
    // The poles' own loss at the fundamental counts against the decay the gain asks for.
    const double target = out.filter.g;
    const double w = 2.0 * 3.14159265358979323846 * f / sr;
    auto pole_loss = [&](double scale) {
        return std::abs(one_pole_lowpass(scale * c, w) * one_pole_lowpass(scale * d, w));
    };
    // Both poles have unit gain at 0 Hz, so g alone is the loop's gain there and must stay below 1
    // or the loop would grow.
    constexpr double highest_gain = 0.99999;
    double scale = 1.0;
    if (target / pole_loss(1.0) > highest_gain) {
        // Bisection works because the poles lose more as the scale grows, and lose nothing at 0.
        // lo stays on the side that respects the gain limit, which is why it is the end that is
        // kept.
        double lo = 0.0, hi = 1.0;
        for (int k = 0; k < 24; ++k) {
            const double mid = 0.5 * (lo + hi);
            (target / pole_loss(mid) > highest_gain ? hi : lo) = mid;
        }
        scale = lo;
    }
    out.filter.c = static_cast<float>(scale * c);
    out.filter.d = static_cast<float>(scale * d);
    out.filter.g = static_cast<float>(std::min(target / pole_loss(scale), highest_gain));
    return out;
}

// The second polarisation shares the period but gets weaker all-passes, lighter high damping and a
// longer decay, so the two drift apart in tone as they ring. Assigning fresh filters also zeroes
// their s1 and s2, and undoes any earlier damp().
void PianoString::set_frequency(float f, int note, float b, float h, float t, float sr) {
    sample_rate_ = sr;
    period_ = period_b_ = sr / f;
    for (size_t k = 0; k < 6; ++k) {
        ap_coef_a_[k] = 0.45f * b * stage_factors[k];
        ap_coef_b_[k] = 0.95f * 0.45f * b * stage_factors[k];
    }
    loss_a_ = piano_loss(f, h, t, note, sr).filter;
    loss_b_ = piano_loss(f, 0.6f * h, 1.5f * t, note, sr).filter;
    coupling_ = note < 50 ? 0.0002f : 0.0002f + static_cast<float>(note - 50) * 0.000005f;
    // Fixed here from the current strike, so a later change of strike moves add_at_strike() only
    // after another set_frequency(). A period of 109.09 with strike 0.12 gives 13.
    strike_index_ = static_cast<uint32_t>(std::min<double>(std::floor(period_ * strike), line_size - 1));
    retune();
}

// The taps hold delays rather than ring positions, so they stay valid while the write position
// moves. The pickup point mic is also sampled here.
void PianoString::retune() {
    read_a_ = static_cast<float>(tuned_loop(period_, loss_a_, ap_coef_a_));
    read_b_ = static_cast<float>(tuned_loop(period_b_, loss_b_, ap_coef_b_));
    loop_tap_a_ = line_a_.linear_tap(read_a_);
    loop_tap_b_ = line_b_.linear_tap(read_b_);
    mic_tap_ = line_a_.cubic_tap(period_ * mic);
}

void PianoString::excite(float e, float h, float m) {
    const double a = std::clamp(e, 0.05f, 1.0f);
    const double mm = std::clamp(m, 0.01f, 1.0f);
    const double s = std::clamp(strike, 0.05f, 0.5f);
    const double sr = sample_rate_;
    auto whole = [](float p) { return std::clamp<size_t>(static_cast<size_t>(std::max(p, 0.0f)), 4, line_size - 1); };
    const size_t na = whole(period_);
    const size_t nb = whole(period_b_);
    const double f0 = sr / period_;
    // Partials stop at 0.45 of the sample rate and at 64: a period of 109.09 samples allows 49.
    const size_t k_max = std::max<size_t>(1, std::min<size_t>(static_cast<size_t>(0.45 * sr / f0), 64));
    // Brightness corner of the blow: force and hardness raise it, while mass lowers it to as
    // little as 0.4 of its value.
    const double fc = (1.0 - 0.6 * mm) * (800.0 * a + 4000.0 * h + 300.0);
    for (size_t j = 0; j < na; ++j) line_a_[j] = 0.0f;
    // The seed comes from the amplitude alone, so equal settings give the same phases and the same
    // waveform each time.
    uint32_t u = static_cast<uint32_t>(a * 77777.0) + 12345u;
    const double b45 = ap_coef_a_[0];
    for (size_t n = 1; n <= k_max; ++n) {
        const double dn = static_cast<double>(n);
        const double fn = dn * f0 * std::sqrt(1.0 + 0.002 * b45 * b45 * dn * dn);
        // Stiffness stretches the partials upwards with n, so once one passes this limit all later
        // ones do too.
        if (fn >= 0.49 * sr) break;
        const double fr = fn / fc;
        // The sine drops partials that have a node at the strike point: at s = 0.5 the even ones
        // vanish and are skipped below.
        const double amp = std::fabs(std::sin(dn * 3.14159265358979323846 * s)) / (1.0 + fr * fr) * a * 0.45 / std::sqrt(dn);
        if (amp < 0.000001) continue;
        u = u * 1664525u + 1013904223u;
        const double phi = (static_cast<double>(u) / 4294967295.0) * 0.4;
        const double w = 2.0 * 3.14159265358979323846 * fn / sr;
        // sin(j w + phi) by rotation: one multiply per sample instead of a sine.
        const std::complex<double> step = std::polar(1.0, w);
        std::complex<double> z = std::polar(1.0, phi);
        for (size_t j = 0; j < na; ++j) {
            line_a_[j] += static_cast<float>(amp * z.imag());
            z *= step;
            // Rounding slowly changes the length of z, so it is brought back to 1 every 256
            // samples.
            if ((j & 255) == 255) z /= std::abs(z);
        }
    }
    // Makes cell na - 1 the newest sample and cell 0 the one na - 1 steps older, so the loop
    // carries on from the end of the waveform.
    line_a_.set_write_pos(na);
    for (size_t j = 0; j < nb; ++j) line_b_[j] = 0.0f;
    for (size_t j = 0; j < std::min(na, nb); ++j) {
        u = u * 1664525u + 1013904223u;
        line_b_[j] = 0.12f * line_a_[j] + static_cast<float>(u) * 0x1p-32f * 0.08f * 0.005f;
    }
    // One pass forwards and one backwards smooth the line while their phase shifts cancel; a
    // single pass would delay the shape.
    float y = 0.0f;
    for (size_t j = 0; j < nb; ++j) line_b_[j] = y = 0.65f * y + 0.35f * line_b_[j];
    y = 0.0f;
    for (size_t j = nb; j-- > 0;) line_b_[j] = y = 0.65f * y + 0.35f * line_b_[j];
    line_b_.set_write_pos(nb);
}

float PianoString::tick(float x) {
    std::array<float, 1> out{};
    tick_group<1>({this}, {x}, out);
    return out[0];
}

void PianoString::tick_three(const std::array<PianoString*, 3>& s, size_t n, float* out) {
    // One count drives the flush for all lanes and is stored back to all three strings, so the
    // counts must be equal, not just in step modulo 32. The strings must also be three different
    // objects, since each lane keeps its own copy of the states.
    const bool together = s[0]->flush_count_ == s[1]->flush_count_ && s[1]->flush_count_ == s[2]->flush_count_;
#if defined(__SSE2__)
    if (together) {
        // Lanes 0..2 hold the three strings, lane 3 stays zero; one vector per polarisation. Every
        // lane takes the same operations in the same order as `tick_group`, so the results agree
        // to the bit.
        auto lanes = [&](auto field) { return _mm_setr_ps(field(*s[0]), field(*s[1]), field(*s[2]), 0.0f); };
        const __m128 ca = lanes([](PianoString& t) { return t.loss_a_.c; }), cb = lanes([](PianoString& t) { return t.loss_b_.c; });
        const __m128 da = lanes([](PianoString& t) { return t.loss_a_.d; }), db = lanes([](PianoString& t) { return t.loss_b_.d; });
        const __m128 ga = lanes([](PianoString& t) { return t.loss_a_.g; }), gb = lanes([](PianoString& t) { return t.loss_b_.g; });
        const __m128 one = _mm_set1_ps(1.0f), tiny = _mm_set1_ps(1e-15f), sign = _mm_set1_ps(-0.0f);
        const __m128 rest_ca = _mm_sub_ps(one, ca), rest_cb = _mm_sub_ps(one, cb);
        const __m128 rest_da = _mm_sub_ps(one, da), rest_db = _mm_sub_ps(one, db);
        const __m128 coupling = lanes([](PianoString& t) { return t.coupling_; });
        __m128 s1a = lanes([](PianoString& t) { return t.loss_a_.s1; }), s1b = lanes([](PianoString& t) { return t.loss_b_.s1; });
        __m128 s2a = lanes([](PianoString& t) { return t.loss_a_.s2; }), s2b = lanes([](PianoString& t) { return t.loss_b_.s2; });
        __m128 coef_a[6], coef_b[6], state_a[6], state_b[6];
        for (size_t k = 0; k < 6; ++k) {
            coef_a[k] = _mm_setr_ps(s[0]->ap_coef_a_[k], s[1]->ap_coef_a_[k], s[2]->ap_coef_a_[k], 0.0f);
            coef_b[k] = _mm_setr_ps(s[0]->ap_coef_b_[k], s[1]->ap_coef_b_[k], s[2]->ap_coef_b_[k], 0.0f);
            state_a[k] = _mm_setr_ps(s[0]->ap_state_a_[k], s[1]->ap_state_a_[k], s[2]->ap_state_a_[k], 0.0f);
            state_b[k] = _mm_setr_ps(s[0]->ap_state_b_[k], s[1]->ap_state_b_[k], s[2]->ap_state_b_[k], 0.0f);
        }
        // flush(v): v where |v| > 1e-15, else 0 (NaN included).
        auto flush4 = [&](__m128 v) { return _mm_and_ps(_mm_cmpgt_ps(_mm_andnot_ps(sign, v), tiny), v); };
        uint32_t count = s[0]->flush_count_;
        // The taps read as `DelayLine::read` does, with the ring's wrap a mask: the lines' length
        // is a power of two.
        static_assert((line_size & (line_size - 1)) == 0);
        constexpr size_t mask = line_size - 1;
        auto read = [](const float* buf, size_t write_pos, const DelayLine::Tap& tap) {
            // Unsigned wrap-around is intended: write position 0 with whole = 0 gives cell 8191,
            // the newest sample.
            const size_t at = (write_pos - 1 - tap.whole) & mask;
            if (!tap.cubic) return buf[at] * tap.weight[0] + buf[(at - 1) & mask] * tap.weight[1];
            float sum = 0.0f;
            sum += buf[at] * tap.weight[0];
            sum += buf[(at - 1) & mask] * tap.weight[1];
            sum += buf[(at - 2) & mask] * tap.weight[2];
            sum += buf[(at - 3) & mask] * tap.weight[3];
            return sum;
        };
        for (size_t j = 0; j < n; ++j) {
            float mic[3], ya[3], yb[3];
            // All reads come before this frame's writes, which is the one-sample delay that the
            // tuning counts. Write positions are fetched again each frame because write() moves
            // them.
            for (size_t k = 0; k < 3; ++k) {
                PianoString& st = *s[k];
                const float* a = &st.line_a_[0];
                const float* b = &st.line_b_[0];
                const size_t wa = st.line_a_.write_pos(), wb = st.line_b_.write_pos();
                mic[k] = read(a, wa, st.mic_tap_) + 0.7f * read(b, wb, st.mic_tap_);
                ya[k] = read(a, wa, st.loop_tap_a_);
                yb[k] = read(b, wb, st.loop_tap_b_);
            }
            const __m128 ya4 = _mm_setr_ps(ya[0], ya[1], ya[2], 0.0f), yb4 = _mm_setr_ps(yb[0], yb[1], yb[2], 0.0f);
            // Both first poles use the raw reads ya4 and yb4, so neither polarisation sees the
            // other's updated value; the second poles do take the new s1.
            s1a = flush4(_mm_add_ps(_mm_mul_ps(ca, s1a), _mm_mul_ps(rest_ca, _mm_add_ps(ya4, _mm_mul_ps(coupling, yb4)))));
            s1b = flush4(_mm_add_ps(_mm_mul_ps(cb, s1b), _mm_mul_ps(rest_cb, _mm_add_ps(yb4, _mm_mul_ps(coupling, ya4)))));
            s2a = flush4(_mm_add_ps(_mm_mul_ps(da, s2a), _mm_mul_ps(rest_da, s1a)));
            s2b = flush4(_mm_add_ps(_mm_mul_ps(db, s2b), _mm_mul_ps(rest_db, s1b)));
            __m128 va = _mm_mul_ps(ga, s2a), vb = _mm_mul_ps(gb, s2b);
            // Each stage is (a + z^-1) / (1 + a z^-1), the form tuned_loop() assumes. Stages feed
            // one another and must run in order; only the lanes are independent.
            for (size_t k = 0; k < 6; ++k) {
                const __m128 wa = _mm_sub_ps(va, _mm_mul_ps(coef_a[k], state_a[k]));
                va = _mm_add_ps(_mm_mul_ps(coef_a[k], wa), state_a[k]);
                state_a[k] = wa;
                const __m128 wb = _mm_sub_ps(vb, _mm_mul_ps(coef_b[k], state_b[k]));
                vb = _mm_add_ps(_mm_mul_ps(coef_b[k], wb), state_b[k]);
                state_b[k] = wb;
            }
            alignas(16) float wa4[4], wb4[4];
            // Adding zero is not idle: it turns -0 into +0, as the scalar path does.
            _mm_store_ps(wa4, _mm_add_ps(_mm_setzero_ps(), va));  // the input, 0, added as in `tick_group`
            _mm_store_ps(wb4, vb);
            for (size_t k = 0; k < 3; ++k) {
                s[k]->line_a_.write(wa4[k]);
                s[k]->line_b_.write(wb4[k]);
            }
            if ((++count & 31) == 0)
                for (size_t k = 0; k < 6; ++k) {
                    state_a[k] = flush4(state_a[k]);
                    state_b[k] = flush4(state_b[k]);
                }
            out[j] = mic[0] + mic[1] + mic[2];
        }
        // The members are stale until this write-back, and tick(), damp() and a later run all
        // start from them.
        alignas(16) float v[4];
        auto put = [&](__m128 x, auto field) {
            _mm_store_ps(v, x);
            for (size_t k = 0; k < 3; ++k) field(*s[k]) = v[k];
        };
        put(s1a, [](PianoString& t) -> float& { return t.loss_a_.s1; });
        put(s1b, [](PianoString& t) -> float& { return t.loss_b_.s1; });
        put(s2a, [](PianoString& t) -> float& { return t.loss_a_.s2; });
        put(s2b, [](PianoString& t) -> float& { return t.loss_b_.s2; });
        for (size_t i = 0; i < 6; ++i) {
            put(state_a[i], [i](PianoString& t) -> float& { return t.ap_state_a_[i]; });
            put(state_b[i], [i](PianoString& t) -> float& { return t.ap_state_b_[i]; });
        }
        for (size_t k = 0; k < 3; ++k) s[k]->flush_count_ = count;
        return;
    }
#endif
    (void)together;
    for (size_t j = 0; j < n; ++j) {
        std::array<float, 3> o{};
        tick_group<3>(s, {0.0f, 0.0f, 0.0f}, o);
        out[j] = o[0] + o[1] + o[2];
    }
}

// Each call damps further from the present filters, up to the pole caps. Values of r above 0.5 act
// as 0.5 on the first polarisation: r = 0.5 scales its g by 0.997 and adds 0.075 to c and 0.05 to
// d, while the second uses 0.35.
void PianoString::damp(float r) {
    const float r1 = std::clamp(r, 0.3f, 0.999f);
    const float b = std::min(r1, 0.5f);
    const float b2 = std::min(0.7f * r1, 0.5f);
    loss_a_.g *= 1.0f - 0.006f * b;
    loss_a_.c = std::min(loss_a_.c + 0.15f * b, 0.85f);
    loss_a_.d = std::min(loss_a_.d + 0.1f * b, 0.5f);
    loss_b_.g *= 1.0f - 0.006f * b2;
    loss_b_.c = std::min(loss_b_.c + 0.15f * b2, 0.85f);
    loss_b_.d = std::min(loss_b_.d + 0.1f * b2, 0.5f);
    // Heavier damping filters delay the loop more: keep the dying note at its pitch.
    retune();
}

// Tuning, poles and taps survive, and so does the flush count, so clearing one string of a group
// does not break its step with the others.
void PianoString::clear() {
    line_a_.clear();
    line_b_.clear();
    ap_state_a_.fill(0.0f);
    ap_state_b_.fill(0.0f);
    loss_a_.s1 = loss_a_.s2 = loss_b_.s1 = loss_b_.s2 = 0.0f;
}

void PianoString::add_at_strike(float fa, float fb) {
    const size_t n = line_size;
    // Adding n first keeps the unsigned subtraction from going below zero: write position 5 and
    // index 13 give cell 8184, which is 12 samples older than the newest.
    line_a_[(line_a_.write_pos() + n - strike_index_ % n) % n] += fa;
    line_b_[(line_b_.write_pos() + n - strike_index_ % n) % n] += fb;
}

}  // namespace plix::dsp::waveguide
