#include "dsp/stereo_delay.hpp"

#include <algorithm>
#include <bit>
#include <cmath>
#include <cstring>
#include <numbers>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

namespace plix::dsp {

namespace {

constexpr float smallest_normal = 1.17549435e-38f;

// The longest delay in samples at a rate: two seconds, within the reservation (the taps read two
// slots past their length).
float longest_length(float sample_rate) { return std::min(2.0f * sample_rate, 524284.0f); }

float one_pole_alpha(double cutoff, double rate) {
    const double dt = 1.0 / rate;
    return static_cast<float>(dt / (1.0 / (2.0 * std::numbers::pi * cutoff) + dt));
}

}  // namespace

StereoDelay::StereoDelay() : left_(line_length), right_(line_length) {}

void StereoDelay::fit_ring(float sr) {
    // The oldest slot a tap reads lies its length plus two back, and must not be the slot being
    // written.
    const auto reach = static_cast<uint32_t>(longest_length(sr)) + 3;
    const uint32_t ring = std::min(line_length, std::bit_ceil(reach));
    if (ring <= ring_) return;
    // The slots at and after the write index are the oldest; they move to the end of the wider
    // ring, so every held sample keeps its age. The wider ring is at least twice the old one: the
    // two ranges do not overlap.
    if (ring_ > 0 && written_ > 0) {
        const uint32_t tail = ring_ - write_;
        std::memcpy(left_.data() + (ring - tail), left_.data() + write_, tail * sizeof(float));
        std::memcpy(right_.data() + (ring - tail), right_.data() + write_, tail * sizeof(float));
    }
    // Nothing older than the old ring is held.
    if (ring_ > 0) written_ = std::min(written_, ring_);
    ring_ = ring;
}

void StereoDelay::reset() {
    // Nothing older than this point is read again (see read), so the 4 MiB of lines need no
    // clearing here: reset runs on the audio thread for every effect at each transport event.
    written_ = 0;
    write_ = 0;
    lp_[0] = lp_[1] = 0.0f;
    env_[0] = env_[1] = 0.0f;
    hp_out_ = hp_in_ = 0.0f;
    guard_count_ = 0;
    noise_ = 12345;
}

void StereoDelay::recompute(float sr) {
    cached_rate_ = sr;
    fit_ring(sr);
    attack_ = static_cast<float>(1.0 - std::exp(-1.0 / (0.0005 * sr)));
    release_ = static_cast<float>(1.0 - std::exp(-1.0 / (0.06 * sr)));
    glide_coef_ = static_cast<float>(1.0 - std::exp(-1.0 / (0.05 * sr)));
    target_lengths(lengths_);
    for (int k = 0; k < length_count; ++k) {
        targets_[k] = lengths_[k];
        taps_[k] = split(lengths_[k]);
    }
    gliding_ = glide_pending_ = false;
}

void StereoDelay::target_lengths(float* out) const {
    const float sr = cached_rate_;
    const float dmax = longest_length(sr);
    // In double precision, so that whole-millisecond times give whole sample counts.
    auto len = [&](float ms) {
        return std::min(dmax, std::max(1.0f, static_cast<float>(static_cast<double>(ms) * 0.001 * sr)));
    };
    out[0] = len(settings.time_ms);
    for (int k = 0; k < 3; ++k) out[k + 1] = len(settings.tap_time_ms[k]);
    out[4] = len(settings.lcr_center_ms);
    out[5] = len(settings.lcr_right_ms);
}

// One glide step at the end of a frame: each gliding length moves towards its target.
void StereoDelay::glide_step() {
    bool moving = false;
    for (int k = 0; k < length_count; ++k) {
        const float d = targets_[k] - lengths_[k];
        if (std::fabs(d) > 0.05f) {
            // At least a twentieth of a sample per frame, so that the glide ends: at the far end
            // of the line a float cannot hold a smaller step.
            const float step = d * glide_coef_;
            lengths_[k] += std::fabs(step) > 0.05f ? step : std::copysign(0.05f, d);
            moving = true;
        } else {
            lengths_[k] = targets_[k];
        }
        taps_[k] = split(lengths_[k]);
    }
    gliding_ = moving;
}

StereoDelay::Tap StereoDelay::split(float d) {
    const auto whole = static_cast<uint32_t>(d);
    return {whole, d - static_cast<float>(whole)};
}

bool StereoDelay::readable(Tap t, const Cursor& c) {
    // A tap of length 1 reads a delay of 0: the slot written line_length ago, so only after as
    // much was written.
    return (t.whole >= 2 || c.written == line_length) && t.whole + 2 <= c.written;
}

template <bool Checked>
[[gnu::always_inline]] inline float StereoDelay::read(const float* line, Tap t, const Cursor& c) {
    // A delay of 0 reads the slot at the write index: the oldest the ring holds; a slot older
    // than the last reset reads as silence. Unchecked, every slot the tap reads is known to be
    // readable.
    auto at = [&](uint32_t delay) {
        if constexpr (!Checked) return line[(c.write - delay) & c.mask];
        const uint32_t age = delay ? delay : line_length;
        return age <= c.written ? line[(c.write - delay) & c.mask] : 0.0f;
    };
    const float ym1 = at(t.whole - 1), y0 = at(t.whole), y1 = at(t.whole + 1), y2 = at(t.whole + 2);
    const float u = t.frac;
    return y0 + u * (0.5f * (y1 - ym1) + u * ((ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2) +
                                              u * (1.5f * (y0 - y1) + 0.5f * (y2 - ym1))));
}

// One tap on both lines, the two interpolations side by side in one register with the same
// operations as `read`, so each channel gets the same bits.
template <bool Checked>
[[gnu::always_inline]] inline void StereoDelay::read2(const float* l, const float* r, Tap t, const Cursor& c,
                                                      float& out_l, float& out_r) {
#if defined(__SSE2__)
    // Slots oldest first: y2, y1, y0, ym1.
    __m128 ls, rs;
    const uint32_t oldest = (c.write - (t.whole + 2)) & c.mask;
    if (!Checked && oldest <= c.mask - 3) {
        ls = _mm_loadu_ps(l + oldest);
        rs = _mm_loadu_ps(r + oldest);
    } else {
        auto at = [&](const float* line, uint32_t delay) {
            if constexpr (!Checked) return line[(c.write - delay) & c.mask];
            const uint32_t age = delay ? delay : line_length;
            return age <= c.written ? line[(c.write - delay) & c.mask] : 0.0f;
        };
        ls = _mm_setr_ps(at(l, t.whole + 2), at(l, t.whole + 1), at(l, t.whole), at(l, t.whole - 1));
        rs = _mm_setr_ps(at(r, t.whole + 2), at(r, t.whole + 1), at(r, t.whole), at(r, t.whole - 1));
    }
    const __m128 lo = _mm_unpacklo_ps(ls, rs), hi = _mm_unpackhi_ps(ls, rs);
    const __m128 y2 = lo, y1 = _mm_movehl_ps(lo, lo), y0 = hi, ym1 = _mm_movehl_ps(hi, hi);
    const __m128 u = _mm_set1_ps(t.frac);
    auto k = [](float v) { return _mm_set1_ps(v); };
    const __m128 c3 = _mm_add_ps(_mm_mul_ps(k(1.5f), _mm_sub_ps(y0, y1)), _mm_mul_ps(k(0.5f), _mm_sub_ps(y2, ym1)));
    const __m128 c2 = _mm_sub_ps(_mm_add_ps(_mm_sub_ps(ym1, _mm_mul_ps(k(2.5f), y0)), _mm_mul_ps(k(2.0f), y1)),
                                 _mm_mul_ps(k(0.5f), y2));
    const __m128 c1 = _mm_mul_ps(k(0.5f), _mm_sub_ps(y1, ym1));
    const __m128 y = _mm_add_ps(y0, _mm_mul_ps(u, _mm_add_ps(c1, _mm_mul_ps(u, _mm_add_ps(c2, _mm_mul_ps(u, c3))))));
    out_l = _mm_cvtss_f32(y);
    out_r = _mm_cvtss_f32(_mm_shuffle_ps(y, y, _MM_SHUFFLE(1, 1, 1, 1)));
#else
    out_l = read<Checked>(l, t, c);
    out_r = read<Checked>(r, t, c);
#endif
}

void StereoDelay::process(std::span<float> buf, size_t frames, float sr) {
    if (std::fabs(cached_rate_ - sr) > 1.0f) recompute(sr);
    if (glide_pending_) {
        glide_pending_ = false;
        target_lengths(targets_);
        gliding_ = true;
    }
    if (lengths_[0] < 1.0f || frames == 0) return;
    frames = std::min(frames, buf.size() / 2);
    const float g = std::min(0.95f, std::max(0.0f, settings.feedback));
    const float mix = settings.mix;
    const float alpha = one_pole_alpha(settings.filter_cutoff, sr);
    const Settings& st = settings;
    float* const L = left_.data();
    float* const R = right_.data();
    Cursor cur{write_, written_, ring_ - 1};
    // The taps a mode reads, refreshed after each glide step.
    Tap main = taps_[0], taps[4] = {taps_[0], taps_[1], taps_[2], taps_[3]}, ct = taps_[4], rt = taps_[5];
    auto end_frame = [&] {
        cur.advance();
        if (!gliding_) return;
        glide_step();
        main = taps_[0];
        for (int k = 0; k < 4; ++k) taps[k] = taps_[k];
        ct = taps_[4];
        rt = taps_[5];
    };
    uint32_t guard = guard_count_;
    float lp0 = lp_[0], lp1 = lp_[1];
    // Every 64 frames a state below the smallest normal float is set to 0.
    auto guard_due = [&] {
        if (++guard <= 63) return false;
        guard = 0;
        return true;
    };
    auto flush = [](float& v) {
        if (std::fabs(v) < smallest_normal) v = 0.0f;
    };

    // Where every slot the block's taps read is known to be readable (a full line, or lengths
    // that stay put and reach no further back than what has been written), the reads skip their
    // checks.
    auto run = [&]<bool checked>() {
        switch (st.mode) {
            case BbdAnalog: {
                float env0 = env_[0], env1 = env_[1];
                uint32_t noise = noise_;
                for (size_t i = 0; i < frames; ++i) {
                    const float xl = buf[2 * i], xr = buf[2 * i + 1];
                    float tl, tr;
                    read2<checked>(L, R, main, cur, tl, tr);
                    lp0 += alpha * (tl - lp0);
                    lp1 += alpha * (tr - lp1);
                    if (guard_due()) {
                        flush(lp0);
                        flush(lp1);
                        flush(env0);
                        flush(env1);
                    }
                    const float e0 = lp0 * std::min(4.0f, std::max(0.25f, 2.0f * std::sqrt(env0 + 1e-7f)));
                    const float e1 = lp1 * std::min(4.0f, std::max(0.25f, 2.0f * std::sqrt(env1 + 1e-7f)));
                    const float ql = e0 / (1.0f + std::fabs(e0)), qr = e1 / (1.0f + std::fabs(e1));
                    const float u0 = xl + g * (st.ping_pong ? qr : ql);
                    const float u1 = xr + g * (st.ping_pong ? ql : qr);
                    const float a0 = std::fabs(u0), a1 = std::fabs(u1);
                    env0 += (a0 - env0) * (a0 > env0 ? attack_ : release_);
                    env1 += (a1 - env1) * (a1 > env1 ? attack_ : release_);
                    const uint32_t r1 = 1664525u * noise + 1013904223u;
                    const uint32_t r2 = 1664525u * r1 + 1013904223u;
                    noise = r2;
                    const float nl = static_cast<float>(static_cast<int32_t>(r1)) * std::ldexp(1.0f, -31);
                    const float nr = static_cast<float>(static_cast<int32_t>(r2)) * std::ldexp(1.0f, -31);
                    L[cur.write] = u0 * std::min(4.0f, std::max(0.25f, std::sqrt(0.25f / (env0 + 1e-7f)))) + st.noise * nl;
                    R[cur.write] = u1 * std::min(4.0f, std::max(0.25f, std::sqrt(0.25f / (env1 + 1e-7f)))) + st.noise * nr;
                    buf[2 * i] = xl + mix * (e0 - xl);
                    buf[2 * i + 1] = xr + mix * (e1 - xr);
                    end_frame();
                }
                env_[0] = env0;
                env_[1] = env1;
                noise_ = noise;
                break;
            }
            case MultiTap: {
                float level[4];
                for (int k = 0; k < 4; ++k) level[k] = st.tap_level[k];
                for (size_t i = 0; i < frames; ++i) {
                    const float xl = buf[2 * i], xr = buf[2 * i + 1];
                    float accl = 0.0f, accr = 0.0f, t4l = 0.0f, t4r = 0.0f;
                    for (int k = 0; k < 4; ++k) {
                        float tl, tr;
                        read2<checked>(L, R, taps[k], cur, tl, tr);
                        accl += level[k] * tl;
                        accr += level[k] * tr;
                        t4l = tl;
                        t4r = tr;
                    }
                    lp0 += alpha * (t4l - lp0);
                    lp1 += alpha * (t4r - lp1);
                    if (guard_due()) {
                        flush(lp0);
                        flush(lp1);
                    }
                    L[cur.write] = xl + g * lp0;
                    R[cur.write] = xr + g * lp1;
                    buf[2 * i] = xl + mix * accl;
                    buf[2 * i + 1] = xr + mix * accr;
                    end_frame();
                }
                break;
            }
            case Lcr: {
                const float alpha_lp = one_pole_alpha(std::clamp(st.filter_cutoff, 200.0f, 20000.0f), sr);
                const float a_hp = 1.0f - one_pole_alpha(std::clamp(st.lcr_hp_cutoff, 20.0f, 2000.0f), sr);
                const bool hp_bypass = st.lcr_hp_bypass, lp_bypass = st.lcr_lp_bypass;
                const float center_level = st.lcr_center_level;
                float hp_out = hp_out_, hp_in = hp_in_;
                for (size_t i = 0; i < frames; ++i) {
                    const float xl = buf[2 * i], xr = buf[2 * i + 1];
                    const float m = (xl + xr) * 0.5f;
                    const float tl = read<checked>(L, main, cur), c = read<checked>(L, ct, cur), tr = read<checked>(L, rt, cur);
                    float h = c;
                    if (!hp_bypass) {
                        h = a_hp * (hp_out + c - hp_in);
                        hp_out = h;
                        hp_in = c;
                    }
                    float fb = h;
                    if (!lp_bypass) {
                        lp0 += alpha_lp * (h - lp0);
                        fb = lp0;
                    }
                    if (guard_due()) {
                        flush(lp0);
                        flush(hp_out);
                    }
                    L[cur.write] = R[cur.write] = m + g * fb;
                    const float wl = tl + center_level * c, wr = tr + center_level * c;
                    buf[2 * i] = xl + mix * (wl - xl);
                    buf[2 * i + 1] = xr + mix * (wr - xr);
                    end_frame();
                }
                hp_out_ = hp_out;
                hp_in_ = hp_in;
                break;
            }
            default: {
                const bool ping_pong = st.ping_pong;
                for (size_t i = 0; i < frames; ++i) {
                    const float xl = buf[2 * i], xr = buf[2 * i + 1];
                    float tl, tr;
                    read2<checked>(L, R, main, cur, tl, tr);
                    lp0 += alpha * (tl - lp0);
                    lp1 += alpha * (tr - lp1);
                    if (guard_due()) {
                        flush(lp0);
                        flush(lp1);
                    }
                    L[cur.write] = xl + g * (ping_pong ? lp1 : lp0);
                    R[cur.write] = xr + g * (ping_pong ? lp0 : lp1);
                    buf[2 * i] = xl + mix * (tl - xl);
                    buf[2 * i + 1] = xr + mix * (tr - xr);
                    end_frame();
                }
                break;
            }
        }
    };
    bool unchecked = cur.written == line_length;
    if (!unchecked && !gliding_) {
        switch (st.mode) {
            case MultiTap:
                unchecked = readable(taps[0], cur) && readable(taps[1], cur) && readable(taps[2], cur) &&
                            readable(taps[3], cur);
                break;
            case Lcr: unchecked = readable(main, cur) && readable(ct, cur) && readable(rt, cur); break;
            default: unchecked = readable(main, cur); break;
        }
    }
    if (unchecked)
        run.template operator()<false>();
    else
        run.template operator()<true>();
    lp_[0] = lp0;
    lp_[1] = lp1;
    guard_count_ = guard;
    write_ = cur.write;
    written_ = cur.written;
}

}  // namespace plix::dsp
