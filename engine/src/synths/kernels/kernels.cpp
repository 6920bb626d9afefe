// The classic shapes, unison, distortion curves and filter kernels of the subtractive synths.
#include "synths/kernels/kernels.hpp"

#include <algorithm>
#include <numbers>

namespace plix::synths::kernels {

namespace {

constexpr float two_pi = 2.0f * std::numbers::pi_v<float>;
constexpr float pi = std::numbers::pi_v<float>;

float wrap1(float p) { return p >= 1.0f ? p - 1.0f : p; }

// The three first-order allpass sections that bring the doubled-rate kernels back down.
float decimate(FilterMemory& m, float o1, float o2) {
    static constexpr float coef[3] = {0.0694f, 0.2467f, 0.4599f};
    auto run = [&](float x) {
        for (int i = 0; i < 3; ++i) {
            const float y = coef[i] * (x - m.decim_out[i]) + m.decim_in[i];
            m.decim_in[i] = x;
            m.decim_out[i] = y;
            x = y;
        }
        return x;
    };
    run(o1);
    const float w = run(o2);
    return (w + o2) * 0.5f;
}

float svf_stage(const FilterCoefficients& c, float& ic1, float& ic2, float x, float& bp) {
    const float t = x - ic2;
    bp = c.a1 * ic1 + c.a2 * t;
    const float lp = ic2 + c.a2 * ic1 + c.a3 * t;
    ic1 = 2.0f * bp - ic1;
    ic2 = 2.0f * lp - ic2;
    return lp;
}

float ladder_step(const FilterCoefficients& c, float* s, float x) {
    const float G = c.ladder_g, k = c.ladder_k;
    const float y3 = saturate(s[3]), A = saturate(s[0]), F = saturate(s[1]), J = saturate(s[2]);
    const float u = saturate(x - k * y3);
    const float e1 = saturate((u - A) * G + s[0]);
    const float e2 = saturate((e1 - F) * G + s[1]);
    const float e4 = saturate((saturate((e2 - J) * G + s[2]) - y3) * G + s[3]);
    const float r1 = saturate((saturate(x - k * e4) - A) * G + s[0]);
    const float r3 = saturate((saturate((r1 - F) * G + s[1]) - J) * G + s[2]);
    const float Y = saturate((r3 - y3) * G + s[3]);
    float in = saturate(x - k * Y);
    const float held[4] = {A, F, J, y3};
    float out = 0.0f;
    for (int j = 0; j < 4; ++j) {
        const float v = (in - held[j]) * G;
        out = s[j] + v;
        s[j] = out + v;
        in = saturate(out);
    }
    return out;
}

float tb303_step(const FilterCoefficients& c, float* s, float x, float accent) {
    const float o = std::clamp(std::min(c.rho303 + 0.4f * accent, 1.0f) * 17.0f * s[3], -4.0f, 4.0f);
    float in = saturate(x - o);
    for (int j = 0; j < 4; ++j) {
        const float d = in - s[j];
        const float step = d >= 0.0f ? saturate(1.2f * d) : saturate_1_1(0.8f * d);
        s[j] += step * c.u303;
        in = s[j];
    }
    return std::clamp((0.5f * accent + 1.0f) * s[3], -2.0f, 2.0f);
}

}  // namespace

float polyblep(float p, float dt) {
    if (dt <= 0.0f) return 0.0f;
    if (p < dt) {
        const float t = p / dt;
        return 2.0f * t - t * t - 1.0f;
    }
    if (p > 1.0f - dt) {
        const float t = (p - 1.0f) / dt;
        return t * t + 2.0f * t + 1.0f;
    }
    return 0.0f;
}

float polyblamp(float p, float dt) {
    if (dt <= 0.0f) return 0.0f;
    if (p < dt) {
        const float t = p / dt;
        return t * t / 2.0f - t * t * t / 3.0f - t / 2.0f + 1.0f / 6.0f;
    }
    if (p > 1.0f - dt) {
        const float t = (p - 1.0f) / dt;
        return t / 2.0f + t * t / 2.0f + t * t * t / 3.0f + 1.0f / 6.0f;
    }
    return 0.0f;
}

float classic_osc(int shape, float p, float dt, float pw) {
    switch (shape) {
        case 1:
            return 2.0f * p - 1.0f - polyblep(p, dt);
        case 2:
            return (p < 0.5f ? 1.0f : -1.0f) + polyblep(p, dt) - polyblep(wrap1(p + 0.5f), dt);
        case 3:
            return (p < 0.5f ? 4.0f * p - 1.0f : 3.0f - 4.0f * p) +
                   4.0f * dt * (polyblamp(p, dt) - polyblamp(wrap1(p + 0.5f), dt));
        case 4:
            return 2.0f * p - 1.0f;
        case 5: {
            const float w = std::clamp(pw, 0.01f, 0.99f);
            return (p < w ? 1.0f : -1.0f) + polyblep(p, dt) - polyblep(wrap1(p + 1.0f - w), dt);
        }
        default:
            return std::sin(two_pi * p);
    }
}

StereoSample unison_osc(int shape, int voices, float freq, float detune_cents, float spread, float pw,
                        float sample_rate, std::span<float, 8> phases, UnisonCache& cache) {
    const int n = std::clamp(voices, 1, 8);
    StereoSample out;
    if (n == 1) {
        const float dt = std::clamp(freq / sample_rate, 0.0f, 0.5f);
        float p = phases[0] + dt;
        if (p >= 1.0f) {
            p -= 1.0f;
            out.wrapped = true;
        }
        phases[0] = p;
        out.left = out.right = classic_osc(shape, p, dt, pw);
        return out;
    }
    if (cache.voices != n || cache.detune != detune_cents || cache.spread != spread) {
        cache.voices = n;
        cache.detune = detune_cents;
        cache.spread = spread;
        const float norm = 1.0f / std::sqrt(static_cast<float>(n));
        for (int i = 0; i < n; ++i) {
            const float q = static_cast<float>(i) / static_cast<float>(n - 1);
            cache.ratio[i] = std::exp2((2.0f * q - 1.0f) * detune_cents / 1200.0f);
            const float angle = (q * spread + (1.0f - spread) / 2.0f) * pi / 2.0f;
            cache.gain_left[i] = std::cos(angle) * norm;
            cache.gain_right[i] = std::sin(angle) * norm;
        }
    }
    const float base = freq / sample_rate;
    for (int i = 0; i < n; ++i) {
        const float dt = std::clamp(cache.ratio[i] * base, 0.0f, 0.5f);
        float p = phases[i] + dt;
        const bool wrapped = p >= 1.0f;
        if (wrapped) p -= 1.0f;
        phases[i] = p;
        if (i == 0) out.wrapped = wrapped;
        const float y = classic_osc(shape, p, dt, pw);
        out.left += y * cache.gain_left[i];
        out.right += y * cache.gain_right[i];
    }
    return out;
}

float distort(int type, float x, float amount) {
    if (amount < 0.001f) return x;
    float u = x * (10.0f * amount + 1.0f);
    const float v = x * (40.0f * amount + 1.0f);
    switch (type) {
        case 1:
            return std::clamp(u, -1.0f, 1.0f);
        case 2:
            for (int i = 0; i < 8 && std::fabs(u) > 1.0f; ++i) u = u > 1.0f ? 2.0f - u : -2.0f - u;
            return u;
        case 3:
            return std::atan(v) * 2.0f / pi;
        case 4:
            return std::clamp(std::tanh(v) + 0.05f * std::fabs(v) * v, -1.0f, 1.0f);
        case 5:
            return v >= 0.0f ? std::clamp(1.0f - std::exp2(1.5f * v), -1.0f, 1.0f)
                             : std::clamp(std::exp2(-0.8f * v) - 1.0f, -1.0f, 1.0f);
        case 6: {
            const float w = x * (200.0f * amount + 1.0f);
            return w / (std::fabs(w) + 1.0f);
        }
        case 7:
            return std::min(std::fabs(v), 1.0f);
        case 8:
            return v > 0.0f ? std::atan(v) * 2.0f / pi : 0.0f;
        case 9: {
            const float a = std::fabs(v);
            if (a < 0.3f) return v;
            return std::copysign((a - 0.3f) / (a - 0.3f + 1.0f) + 0.3f, v);
        }
        default: {
            const float c = std::clamp(u, -1.5f, 1.5f);
            return c - c * c * c / 3.0f;
        }
    }
}

void FilterMemory::clear() {
    std::span<float> line = comb;
    *this = FilterMemory{};
    comb = line;
    std::fill(comb.begin(), comb.end(), 0.0f);
}

void FilterCoefficients::prepare(int m, float fc_in, float res, float drv, float sr) {
    if (m == mode && fc_in == cutoff && res == resonance && drv == drive && sr == sample_rate) return;
    mode = m;
    cutoff = fc_in;
    resonance = res;
    drive = drv;
    sample_rate = sr;
    if (m <= 4) {
        const float fc = std::clamp(fc_in, 20.0f, 0.49f * sr);
        g = std::tan(pi * fc / sr);
        k = 1.0f / (24.5f * res + 0.5f);
        a1 = 1.0f / (1.0f + g * (g + k));
        a2 = g * a1;
        a3 = g * a2;
    } else if (m == 5) {
        const float rate = 2.0f * sr;
        const float fc = std::clamp(fc_in, 20.0f, 0.45f * rate);
        const float gg = std::tan(pi * fc / rate);
        ladder_g = gg / (1.0f + gg);
        ladder_k = 3.9f * res;
    } else if (m == 6) {
        const float cr = fc_in / (2.0f * sr);
        rho303 = std::min(res, 1.0f);
        u303 = cr > 0.49f ? 0.9539838f : 1.0f - std::exp(-two_pi * cr);
    } else if (m <= 8) {
        two_pole_g = two_pi * std::clamp(fc_in / sr, 0.001f, 0.49f);
        two_pole_q = 20.0f * res + 0.5f;
    } else {
        comb_delay = std::clamp(sr / std::max(fc_in, 10.0f), 1.0f, 4798.0f);
    }
}

float filter_sample(const FilterCoefficients& c, FilterMemory& m, float x, float accent) {
    switch (c.mode) {
        case 0:
        case 1:
        case 2:
        case 3:
        case 4: {
            if (c.drive > 0.01f) x = saturate(x * (4.0f * c.drive + 1.0f));
            float bp = 0.0f;
            const float lp = svf_stage(c, m.ic1[0], m.ic2[0], x, bp);
            if (c.mode == 0) return lp;
            if (c.mode == 1) {
                float bp2 = 0.0f;
                return svf_stage(c, m.ic1[1], m.ic2[1], lp, bp2);
            }
            if (c.mode == 2) return x - c.k * bp - lp;
            if (c.mode == 3) return bp;
            return x - c.k * bp;
        }
        case 5: {
            if (c.drive > 0.01f) x = saturate(x * (3.0f * c.drive + 1.0f));
            const float o1 = ladder_step(c, m.ladder, x);
            const float o2 = ladder_step(c, m.ladder, 0.0f);
            return decimate(m, o1, o2);
        }
        case 6: {
            if (c.drive > 0.01f) x = saturate(x * (3.0f * c.drive + 1.0f));
            const float o1 = tb303_step(c, m.tb303, x, accent);
            const float o2 = tb303_step(c, m.tb303, 0.0f, accent);
            return decimate(m, o1, o2);
        }
        case 7:
        case 8: {
            if (c.drive > 0.01f) x = saturate(x * (2.0f * c.drive + 1.0f));
            const float g = c.two_pole_g, q = c.two_pole_q;
            if (c.mode == 7) {
                const float t = (x - m.s2 - m.s1 / q) * g + m.s1;
                m.s1 = std::clamp(t, -4.0f, 4.0f);
                m.s2 = std::clamp(g * t + m.s2, -4.0f, 4.0f);
                return m.s2;
            }
            const float h = x - m.s2 - m.s1 / q;
            const float t = g * h + m.s1;
            m.s1 = std::clamp(t, -4.0f, 4.0f);
            m.s2 = std::clamp(g * t + m.s2, -4.0f, 4.0f);
            return h;
        }
        default: {
            if (m.comb.size() < static_cast<size_t>(comb_length)) return x;
            const float xs = saturate(x * (10.0f * c.drive + 1.0f));
            float pos = static_cast<float>(m.comb_write) - c.comb_delay;
            if (pos < 0.0f) pos += static_cast<float>(comb_length);
            const int f = static_cast<int>(pos);
            const float frac = pos - static_cast<float>(f);
            const float tap = frac * m.comb[(f + 1) % comb_length] + (1.0f - frac) * m.comb[f % comb_length];
            const float y = std::clamp(xs + std::min(c.resonance, 0.99f) * tap, -2.0f, 2.0f);
            m.comb[m.comb_write] = y;
            m.comb_write = (m.comb_write + 1) % comb_length;
            return y * 0.5f;
        }
    }
}

float filter(int mode, FilterMemory& m, float x, float cutoff, float resonance, float drive, float sample_rate,
             float accent) {
    FilterCoefficients c;
    c.prepare(mode, cutoff, resonance, drive, sample_rate);
    return filter_sample(c, m, x, accent);
}

}  // namespace plix::synths::kernels
