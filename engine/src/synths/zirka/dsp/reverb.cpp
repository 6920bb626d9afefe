#include "synths/zirka/dsp/reverb.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>

#include "synths/zirka/dsp/capacity.hpp"
#include "synths/zirka/dsp/lanes.hpp"

namespace plix::synths::zirka::dsp {

namespace {

// The delay never exceeds the line's maximum, which is below its length, so one wrap suffices
// (no division on this path: it runs 24 times per frame and voice).
inline float read_interp(const float* buf, std::size_t length, std::size_t pos, float delay) noexcept {
    const float n = static_cast<float>(length);
    float q = static_cast<float>(pos) - delay;
    if (q < 0.0f) q += n;
    if (q < 0.0f) q = 0.0f;
    auto i = static_cast<std::size_t>(q);
    const float f = q - static_cast<float>(i);
    if (i >= length) i -= length;
    const std::size_t j = i + 1 >= length ? 0 : i + 1;
    return buf[i] * (1.0f - f) + buf[j] * f;
}

std::size_t line_max_for(float sr) { return static_cast<std::size_t>(std::floor(4000.0f * capacity_rate(sr) / 44100.0f)); }
std::size_t diffuser_max_for(float nominal, float sr) {
    return static_cast<std::size_t>(std::floor(2.0f * nominal * capacity_rate(sr) / 44100.0f));
}

}  // namespace

float DrumReverbAllpass::tick(float u) noexcept {
    const float v = read_interp(buf.data(), length, pos, current);
    const float y = v - gain * u;
    buf[pos] = u + gain * v;
    pos = pos + 1 == length ? 0 : pos + 1;
    current += (target - current) * 0.02f;
    return y;
}

bool DrumReverbAllpass::settle() noexcept {
    if (current + (target - current) * 0.02f != current || !(current >= 0.0f) || current >= static_cast<float>(length))
        return false;
    whole = static_cast<std::size_t>(current);
    weight = current - static_cast<float>(whole);
    return true;
}

// A settled delay of whole + weight samples reads pos - whole and, with the weight, the sample
// before it: the same two samples and weights the search finds.
inline float read_settled(const float* buf, std::size_t length, std::size_t pos, std::size_t whole, float weight) noexcept {
    const std::size_t i = pos >= whole ? pos - whole : pos + length - whole;
    const std::size_t k = i == 0 ? length - 1 : i - 1;
    return buf[i] * (1.0f - weight) + buf[k] * weight;
}

// v[t] = the settled read at write position start + t, for t below n: runs between the wraps are
// plain strides that the compiler turns into vector code.
void read_block(const float* buf, std::size_t length, std::size_t start, std::size_t n, float weight,
                float* v) noexcept {
    const float keep = 1.0f - weight;
    std::size_t t = 0;
    while (t < n) {
        std::size_t i = start + t;
        if (i >= length) i -= length;
        if (i == 0) {
            v[t] = buf[0] * keep + buf[length - 1] * weight;
            ++t;
            continue;
        }
        const std::size_t run = std::min(n - t, length - i);
        const float* a = buf + i;
        const float* b = a - 1;
        float* out = v + t;
        std::size_t u = 0;
        // Four at a time in one vector step (the compiler cannot prove that `out` misses the line,
        // so it would not do this itself); each lane is the scalar line below.
        const F4 keep4 = splat(keep), weight4 = splat(weight);
        for (; u + 4 <= run; u += 4) {
            F4 va, vb;
            std::memcpy(&va, a + u, sizeof va);
            std::memcpy(&vb, b + u, sizeof vb);
            const F4 y = va * keep4 + vb * weight4;
            std::memcpy(out + u, &y, sizeof y);
        }
        for (; u < run; ++u) out[u] = a[u] * keep + b[u] * weight;
        t += run;
    }
}

void write_block(float* buf, std::size_t length, std::size_t pos, std::size_t n, const float* w) noexcept {
    std::size_t t = 0;
    while (t < n) {
        std::size_t i = pos + t;
        if (i >= length) i -= length;
        const std::size_t run = std::min(n - t, length - i);
        std::copy_n(w + t, run, buf + i);
        t += run;
    }
}

float DrumReverbAllpass::tick_settled(float u) noexcept {
    const float v = read_settled(buf.data(), length, pos, whole, weight);
    const float y = v - gain * u;
    buf[pos] = u + gain * v;
    pos = pos + 1 == length ? 0 : pos + 1;
    return y;
}

DrumReverb::DrumReverb(float sample_rate) : sample_rate_(sample_rate) {
    line_stride_ = line_max_for(kMaxSampleRate) + 1;
    line_buf_.assign(8 * line_stride_, 0.0f);
    for (std::size_t k = 0; k < 4; ++k) diffusers_[k].buf.assign(diffuser_max_for(kDiffusers[k], kMaxSampleRate) + 1, 0.0f);
    rebuild(sample_rate);
}

void DrumReverb::rebuild(float sr) noexcept {
    sample_rate_ = sr;
    line_max_ = line_max_for(sr);
    line_len_ = line_max_ + 1;
    for (std::size_t i = 0; i < 8; ++i)
        std::fill_n(line_buf_.begin() + static_cast<std::ptrdiff_t>(i * line_stride_), line_len_, 0.0f);
    line_pos_ = 0;
    current_.fill(static_cast<float>(line_max_) / 2.0f);
    target_ = current_;
    damp_mem_.fill(0.0f);
    damp_coef_ = 0.5f;
    for (std::size_t k = 0; k < 4; ++k) {
        auto& d = diffusers_[k];
        d.max_delay = diffuser_max_for(kDiffusers[k], sr);
        d.length = d.max_delay + 1;
        std::fill(d.buf.begin(), d.buf.begin() + static_cast<std::ptrdiff_t>(d.length), 0.0f);
        d.pos = 0;
        d.current = d.target = static_cast<float>(d.max_delay) / 2.0f;
        d.gain = 0.5f;
    }
    size_ = 50.0f;
    decay_ = 50.0f;
    damp_ = 30.0f;
    pinch_ = 0.0f;
    squeeze_ = 30.0f;
    freeze_ = false;
    update_lines();
    update_diffusers();
}

void DrumReverb::update_lines() noexcept {
    const float r = capacity_rate(sample_rate_) / 44100.0f;
    for (std::size_t i = 0; i < 8; ++i) {
        const float len = ((kLong[i] - kShort[i]) * pinch_ / 100.0f + kShort[i]) * r * (size_ / 100.0f * 1.2f + 0.3f);
        target_[i] = std::clamp(len, 1.0f, static_cast<float>(std::max<std::size_t>(1, line_max_)));
    }
}

void DrumReverb::update_diffusers() noexcept {
    const float r = capacity_rate(sample_rate_) / 44100.0f;
    const float q = squeeze_ / 100.0f;
    for (std::size_t k = 0; k < 4; ++k) {
        auto& d = diffusers_[k];
        d.gain = 0.55f * q + 0.3f;
        d.target = std::clamp(kDiffusers[k] * r * (1.0f - 0.5f * q), 1.0f,
                              static_cast<float>(std::max<std::size_t>(1, d.max_delay)));
    }
}

void DrumReverb::set(float size, float decay, float damp, float pinch, float squeeze, bool freeze) noexcept {
    const bool resize = std::fabs(size - size_) > 0.1f || std::fabs(pinch - pinch_) > 0.1f;
    size_ = size;
    decay_ = decay;
    damp_ = damp;
    pinch_ = pinch;
    squeeze_ = squeeze;
    freeze_ = freeze;
    damp_coef_ = damp / 100.0f * 0.9f;
    if (resize) update_lines();
    update_diffusers();
}

template <bool Settled>
inline float DrumReverb::step(float x) noexcept {
    float p = freeze_ ? 0.0f : x;
    if constexpr (Settled) {
        for (auto& d : diffusers_) p = d.tick_settled(p);
    } else {
        for (auto& d : diffusers_) p = d.tick(p);
    }
    const float g = freeze_ ? 0.9995f : decay_ / 100.0f * 0.47f + 0.5f;
    const std::size_t len = line_len_, pos = line_pos_, stride = line_stride_;
    float* const base = line_buf_.data();
    std::array<float, 8> v;
    for (std::size_t i = 0; i < 8; ++i) {
        if constexpr (Settled) v[i] = read_settled(base + i * stride, len, pos, whole_[i], weight_[i]);
        else v[i] = read_interp(base + i * stride, len, pos, current_[i]);
    }
    float s = 0.0f;
    for (float x8 : v) s += x8;
    const float mixed = 0.25f * s;
    const float c = damp_coef_, w = (1.0f - damp_coef_) * g, in = 0.3f * p;
    for (std::size_t i = 0; i < 8; ++i) {
        damp_mem_[i] = c * damp_mem_[i] + w * (v[i] - mixed);
        base[i * stride + pos] = damp_mem_[i] + in;
        if constexpr (!Settled) current_[i] += (target_[i] - current_[i]) * 0.02f;
    }
    line_pos_ = pos + 1 == len ? 0 : pos + 1;
    return 0.6f * s;
}

float DrumReverb::tick(float x) noexcept { return step<false>(x); }

void DrumReverb::process(float* x, std::size_t n, float send) noexcept {
    // Sizes glide for a while after a change and then hold: a held block skips the glide and the
    // search for the read position. Settled and gliding reads agree to float rounding.
    bool settled = true;
    std::size_t shortest = SIZE_MAX;
    for (auto& d : diffusers_) {
        settled = d.settle() && settled;
        shortest = std::min(shortest, d.whole);
    }
    for (std::size_t i = 0; i < 8 && settled; ++i) {
        const float c = current_[i];
        if (c + (target_[i] - c) * 0.02f != c || !(c >= 0.0f) || c >= static_cast<float>(line_len_)) settled = false;
        else {
            whole_[i] = static_cast<std::size_t>(c);
            weight_[i] = c - static_cast<float>(whole_[i]);
            shortest = std::min(shortest, whole_[i]);
        }
    }
    if (!settled) {
        for (std::size_t i = 0; i < n; ++i) x[i] += step<false>(send * x[i]);
        return;
    }
    // Every delay at least as long as the block: nothing written in the block is read in it, so
    // each line and diffuser runs over the whole block at once.
    constexpr std::size_t kMax = 64;
    if (n > kMax || shortest < n) {
        for (std::size_t i = 0; i < n; ++i) x[i] += step<true>(send * x[i]);
        return;
    }
    if (n == kMax) block<kMax>(x, send);
    else block_any(x, n, send);
}

void DrumReverb::block_any(float* x, std::size_t n, float send) noexcept {
    for (std::size_t i = 0; i < n; ++i) x[i] += step<true>(send * x[i]);
}

// One block of fixed length, so that the loops over it are vector code.
template <std::size_t N>
void DrumReverb::block(float* x, float send) noexcept {
    std::array<float, N> p, v, w;
    for (std::size_t t = 0; t < N; ++t) p[t] = send * x[t];
    if (freeze_) p.fill(0.0f);
    for (auto& d : diffusers_) {
        read_block(d.buf.data(), d.length, d.pos + d.length - d.whole, N, d.weight, v.data());
        const float gain = d.gain;
        for (std::size_t t = 0; t < N; ++t) {
            w[t] = p[t] + gain * v[t];
            p[t] = v[t] - gain * p[t];
        }
        write_block(d.buf.data(), d.length, d.pos, N, w.data());
        d.pos = (d.pos + N) % d.length;
    }
    const float g = freeze_ ? 0.9995f : decay_ / 100.0f * 0.47f + 0.5f;
    const std::size_t len = line_len_, pos = line_pos_, stride = line_stride_;
    float* const base = line_buf_.data();
    std::array<std::array<float, N>, 8> lv;
    for (std::size_t i = 0; i < 8; ++i) read_block(base + i * stride, len, pos + len - whole_[i], N, weight_[i], lv[i].data());
    std::array<float, N> sum;  // written whole below
    for (std::size_t t = 0; t < N; t += 4) {
        F4 acc{};
        for (std::size_t i = 0; i < 8; ++i) {
            F4 v;
            std::memcpy(&v, lv[i].data() + t, sizeof v);
            acc += v;  // lines in order from 0, as a running sum per frame
        }
        std::memcpy(sum.data() + t, &acc, sizeof acc);
    }
    // The eight damping filters side by side, four lines to a vector: each 4 x 4 tile of lines
    // and frames is turned so that a vector holds one frame of four lines, runs the lines'
    // recursions a frame per step (the mix taken away first), and is turned back.
    static_assert(N % 4 == 0);
    const float c = damp_coef_, k = (1.0f - damp_coef_) * g;
    auto splat_lane = [](F4 v, int j) { return __builtin_shuffle(v, I4{j, j, j, j}); };
    auto turn = [](F4& a, F4& b, F4& c2, F4& d) {
        const F4 t0 = __builtin_shuffle(a, b, I4{0, 4, 1, 5});
        const F4 t1 = __builtin_shuffle(a, b, I4{2, 6, 3, 7});
        const F4 t2 = __builtin_shuffle(c2, d, I4{0, 4, 1, 5});
        const F4 t3 = __builtin_shuffle(c2, d, I4{2, 6, 3, 7});
        a = __builtin_shuffle(t0, t2, I4{0, 1, 4, 5});
        b = __builtin_shuffle(t0, t2, I4{2, 3, 6, 7});
        c2 = __builtin_shuffle(t1, t3, I4{0, 1, 4, 5});
        d = __builtin_shuffle(t1, t3, I4{2, 3, 6, 7});
    };
    for (std::size_t group = 0; group < 2; ++group) {
        F4 m;
        std::memcpy(&m, damp_mem_.data() + 4 * group, sizeof m);
        float* rows[4];
        for (std::size_t j = 0; j < 4; ++j) rows[j] = lv[4 * group + j].data();
        for (std::size_t t = 0; t < N; t += 4) {
            F4 v[4], mixed, in;
            for (std::size_t j = 0; j < 4; ++j) std::memcpy(&v[j], rows[j] + t, sizeof(F4));
            std::memcpy(&mixed, sum.data() + t, sizeof mixed);
            std::memcpy(&in, p.data() + t, sizeof in);
            mixed = 0.25f * mixed;
            in = 0.3f * in;
            turn(v[0], v[1], v[2], v[3]);
            for (int j = 0; j < 4; ++j) {
                m = c * m + k * (v[j] - splat_lane(mixed, j));
                v[j] = m + splat_lane(in, j);
            }
            turn(v[0], v[1], v[2], v[3]);
            for (std::size_t j = 0; j < 4; ++j) std::memcpy(rows[j] + t, &v[j], sizeof(F4));
        }
        std::memcpy(damp_mem_.data() + 4 * group, &m, sizeof m);
    }
    for (std::size_t i = 0; i < 8; ++i) write_block(base + i * stride, len, pos, N, lv[i].data());
    line_pos_ = (pos + N) % len;
    for (std::size_t t = 0; t < N; ++t) x[t] += 0.6f * sum[t];
}

}  // namespace plix::synths::zirka::dsp
