#include "synths/zirka/dsp/reverb.hpp"

#include <algorithm>
#include <cmath>

#include "synths/zirka/dsp/capacity.hpp"

namespace plix::synths::zirka::dsp {

namespace {

// The delay never exceeds the line's maximum, which is below its length, so one wrap suffices
// (no division on this path: it runs 24 times per frame and voice).
float read_interp(const std::vector<float>& buf, std::size_t length, std::size_t pos, float delay) noexcept {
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
    const float v = read_interp(buf, length, pos, current);
    const float y = v - gain * u;
    buf[pos] = u + gain * v;
    pos = pos + 1 == length ? 0 : pos + 1;
    current += (target - current) * 0.02f;
    return y;
}

DrumReverb::DrumReverb(float sample_rate) : sample_rate_(sample_rate) {
    for (auto& l : lines_) l.buf.assign(line_max_for(kMaxSampleRate) + 1, 0.0f);
    for (std::size_t k = 0; k < 4; ++k) diffusers_[k].buf.assign(diffuser_max_for(kDiffusers[k], kMaxSampleRate) + 1, 0.0f);
    rebuild(sample_rate);
}

void DrumReverb::rebuild(float sr) noexcept {
    sample_rate_ = sr;
    for (auto& l : lines_) {
        l.max_delay = line_max_for(sr);
        l.length = l.max_delay + 1;
        std::fill(l.buf.begin(), l.buf.begin() + static_cast<std::ptrdiff_t>(l.length), 0.0f);
        l.pos = 0;
        l.current = l.target = static_cast<float>(l.max_delay) / 2.0f;
        l.damp_mem = 0.0f;
        l.damp_coef = 0.5f;
    }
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
        lines_[i].target = std::clamp(len, 1.0f, static_cast<float>(std::max<std::size_t>(1, lines_[i].max_delay)));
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
    for (auto& l : lines_) l.damp_coef = damp / 100.0f * 0.9f;
    if (resize) update_lines();
    update_diffusers();
}

float DrumReverb::tick(float x) noexcept {
    float p = freeze_ ? 0.0f : x;
    for (auto& d : diffusers_) p = d.tick(p);
    const float g = freeze_ ? 0.9995f : decay_ / 100.0f * 0.47f + 0.5f;
    std::array<float, 8> v;
    float s = 0.0f;
    for (std::size_t i = 0; i < 8; ++i) {
        v[i] = read_interp(lines_[i].buf, lines_[i].length, lines_[i].pos, lines_[i].current);
        s += v[i];
    }
    const float mixed = 0.25f * s;
    for (std::size_t i = 0; i < 8; ++i) {
        auto& l = lines_[i];
        l.damp_mem = l.damp_coef * l.damp_mem + (1.0f - l.damp_coef) * g * (v[i] - mixed);
        l.buf[l.pos] = l.damp_mem + 0.3f * p;
        l.pos = l.pos + 1 == l.length ? 0 : l.pos + 1;
        l.current += (l.target - l.current) * 0.02f;
    }
    return 0.6f * s;
}

}  // namespace plix::synths::zirka::dsp
