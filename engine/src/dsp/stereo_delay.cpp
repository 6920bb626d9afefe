#include "dsp/stereo_delay.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace plix::dsp {

namespace {

constexpr float smallest_normal = 1.17549435e-38f;

float one_pole_alpha(double cutoff, double rate) {
    const double dt = 1.0 / rate;
    return static_cast<float>(dt / (1.0 / (2.0 * std::numbers::pi * cutoff) + dt));
}

}  // namespace

StereoDelay::StereoDelay() : left_(line_length, 0.0f), right_(line_length, 0.0f) {}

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
    const float dmax = std::min(2.0f * sr, 524284.0f);
    // In double precision, so that whole-millisecond times give whole sample counts.
    auto len = [&](float ms) {
        return std::min(dmax, std::max(1.0f, static_cast<float>(static_cast<double>(ms) * 0.001 * sr)));
    };
    out[0] = len(settings.time_ms);
    for (int k = 0; k < 3; ++k) out[k + 1] = len(settings.tap_time_ms[k]);
    out[4] = len(settings.lcr_center_ms);
    out[5] = len(settings.lcr_right_ms);
}

// The end of every frame: the write index moves on, and gliding lengths take one step.
void StereoDelay::advance() {
    write_ = (write_ + 1) & line_mask;
    if (written_ < line_length) ++written_;
    if (!gliding_) return;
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

float StereoDelay::read(const std::vector<float>& line, const Tap& t) const {
    // A delay of 0 reads the slot written a whole line length ago.
    auto at = [&](uint32_t delay) {
        const uint32_t age = delay ? delay : line_length;
        return age <= written_ ? line[(write_ + line_length - delay) & line_mask] : 0.0f;
    };
    const float ym1 = at(t.whole - 1), y0 = at(t.whole), y1 = at(t.whole + 1), y2 = at(t.whole + 2);
    const float u = t.frac;
    return y0 + u * (0.5f * (y1 - ym1) + u * ((ym1 - 2.5f * y0 + 2.0f * y1 - 0.5f * y2) +
                                              u * (1.5f * (y0 - y1) + 0.5f * (y2 - ym1))));
}

void StereoDelay::guard(float* states, int count) {
    if (++guard_count_ <= 63) return;
    guard_count_ = 0;
    for (int i = 0; i < count; ++i)
        if (std::fabs(states[i]) < smallest_normal) states[i] = 0.0f;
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
    const Tap& main = taps_[0];
    const Settings& st = settings;

    switch (st.mode) {
        case BbdAnalog:
            for (size_t i = 0; i < frames; ++i) {
                const float xl = buf[2 * i], xr = buf[2 * i + 1];
                const float tl = read(left_, main), tr = read(right_, main);
                lp_[0] += alpha * (tl - lp_[0]);
                lp_[1] += alpha * (tr - lp_[1]);
                if (++guard_count_ > 63) {
                    guard_count_ = 0;
                    for (float* v : {&lp_[0], &lp_[1], &env_[0], &env_[1]})
                        if (std::fabs(*v) < smallest_normal) *v = 0.0f;
                }
                float e[2], u[2];
                for (int c = 0; c < 2; ++c) {
                    e[c] = lp_[c] * std::min(4.0f, std::max(0.25f, 2.0f * std::sqrt(env_[c] + 1e-7f)));
                }
                const float ql = e[0] / (1.0f + std::fabs(e[0])), qr = e[1] / (1.0f + std::fabs(e[1]));
                u[0] = xl + g * (st.ping_pong ? qr : ql);
                u[1] = xr + g * (st.ping_pong ? ql : qr);
                for (int c = 0; c < 2; ++c) {
                    const float a = std::fabs(u[c]);
                    env_[c] += (a - env_[c]) * (a > env_[c] ? attack_ : release_);
                }
                const uint32_t r1 = 1664525u * noise_ + 1013904223u;
                const uint32_t r2 = 1664525u * r1 + 1013904223u;
                noise_ = r2;
                const float nl = static_cast<float>(static_cast<int32_t>(r1)) * std::ldexp(1.0f, -31);
                const float nr = static_cast<float>(static_cast<int32_t>(r2)) * std::ldexp(1.0f, -31);
                left_[write_] = u[0] * std::min(4.0f, std::max(0.25f, std::sqrt(0.25f / (env_[0] + 1e-7f)))) +
                                st.noise * nl;
                right_[write_] = u[1] * std::min(4.0f, std::max(0.25f, std::sqrt(0.25f / (env_[1] + 1e-7f)))) +
                                 st.noise * nr;
                buf[2 * i] = xl + mix * (e[0] - xl);
                buf[2 * i + 1] = xr + mix * (e[1] - xr);
                advance();
            }
            break;
        case MultiTap: {
            const Tap* taps = taps_;
            for (size_t i = 0; i < frames; ++i) {
                const float xl = buf[2 * i], xr = buf[2 * i + 1];
                float accl = 0.0f, accr = 0.0f, t4l = 0.0f, t4r = 0.0f;
                for (int k = 0; k < 4; ++k) {
                    const float tl = read(left_, taps[k]), tr = read(right_, taps[k]);
                    accl += st.tap_level[k] * tl;
                    accr += st.tap_level[k] * tr;
                    t4l = tl;
                    t4r = tr;
                }
                lp_[0] += alpha * (t4l - lp_[0]);
                lp_[1] += alpha * (t4r - lp_[1]);
                guard(lp_, 2);
                left_[write_] = xl + g * lp_[0];
                right_[write_] = xr + g * lp_[1];
                buf[2 * i] = xl + mix * accl;
                buf[2 * i + 1] = xr + mix * accr;
                advance();
            }
            break;
        }
        case Lcr: {
            const float alpha_lp = one_pole_alpha(std::clamp(st.filter_cutoff, 200.0f, 20000.0f), sr);
            const float a_hp = 1.0f - one_pole_alpha(std::clamp(st.lcr_hp_cutoff, 20.0f, 2000.0f), sr);
            const Tap &ct = taps_[4], &rt = taps_[5];
            for (size_t i = 0; i < frames; ++i) {
                const float xl = buf[2 * i], xr = buf[2 * i + 1];
                const float m = (xl + xr) * 0.5f;
                const float tl = read(left_, main), c = read(left_, ct), tr = read(left_, rt);
                float h = c;
                if (!st.lcr_hp_bypass) {
                    h = a_hp * (hp_out_ + c - hp_in_);
                    hp_out_ = h;
                    hp_in_ = c;
                }
                float fb = h;
                if (!st.lcr_lp_bypass) {
                    lp_[0] += alpha_lp * (h - lp_[0]);
                    fb = lp_[0];
                }
                if (++guard_count_ > 63) {
                    guard_count_ = 0;
                    for (float* v : {&lp_[0], &hp_out_})
                        if (std::fabs(*v) < smallest_normal) *v = 0.0f;
                }
                left_[write_] = right_[write_] = m + g * fb;
                const float wl = tl + st.lcr_center_level * c, wr = tr + st.lcr_center_level * c;
                buf[2 * i] = xl + mix * (wl - xl);
                buf[2 * i + 1] = xr + mix * (wr - xr);
                advance();
            }
            break;
        }
        default:
            for (size_t i = 0; i < frames; ++i) {
                const float xl = buf[2 * i], xr = buf[2 * i + 1];
                const float tl = read(left_, main), tr = read(right_, main);
                lp_[0] += alpha * (tl - lp_[0]);
                lp_[1] += alpha * (tr - lp_[1]);
                guard(lp_, 2);
                left_[write_] = xl + g * (st.ping_pong ? lp_[1] : lp_[0]);
                right_[write_] = xr + g * (st.ping_pong ? lp_[0] : lp_[1]);
                buf[2 * i] = xl + mix * (tl - xl);
                buf[2 * i + 1] = xr + mix * (tr - xr);
                advance();
            }
            break;
    }
}

}  // namespace plix::dsp
