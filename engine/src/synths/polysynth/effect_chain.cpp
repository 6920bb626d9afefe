/*
 * Runs a block of interleaved stereo through chorus, delay and reverb in that order, each stage
 * working on what the one before left in the buffer. A stage whose mix is not above 0 is skipped,
 * and its stored sound stands still until it is used again. The chorus sweeps a delayed copy of
 * each channel and adds it to the dry signal.
 */
#include "synths/polysynth/effect_chain.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace plix::synths::polysynth {

namespace {
constexpr double two_pi = 2.0 * std::numbers::pi;
}

void Chorus::process(std::span<float> buf, size_t frames, float sr, float rate, float depth, float mix,
                     uint32_t mode) {
    float d = 0.6f * depth, r = 0.5f * rate, fb = 0.0f;
    if (mode == 1) {
        d = depth;
        r = 1.5f * rate;
        fb = 0.15f;
    } else if (mode == 2) {
        d = 1.3f * depth;
        r = 0.8f * rate;
        fb = 0.25f;
    }
    // Both are in samples: at 48 kHz with depth 0.3 in mode 0 the swing is 172.8 and the centre
    // 336, so the delay moves between about 163 and 509.
    const float swing = d * 0.02f * sr, centre = 0.007f * sr;
    auto read = [&](const std::array<float, line_length>& line, float delay) {
        const int n = static_cast<int>(delay);
        const float w = delay - static_cast<float>(n);
        // The mask wraps the index and needs line_length to be a power of two; adding the length
        // first keeps the index from going negative.
        const float a = line[(write_ - n + line_length) & (line_length - 1)];
        const float b = line[(write_ - n - 1 + 2 * line_length) & (line_length - 1)];
        return a * (1.0f - w) + b * w;
    };
    for (size_t i = 0; i < frames; ++i) {
        phase_ += r / sr;
        phase_ -= std::floor(phase_);
        // Reading comes before writing, so a delay of 0 would fetch the oldest sample; the upper
        // limit leaves room for the neighbour one sample further back.
        const float dl = std::clamp(static_cast<float>(std::sin(two_pi * phase_)) * swing + centre, 1.0f, 4094.0f);
        // Half a cycle away from the left, so one side lengthens while the other shortens.
        const float dr = std::clamp(static_cast<float>(std::sin(two_pi * (phase_ + 0.5))) * swing + centre, 1.0f, 4094.0f);
        const float xl = buf[2 * i], xr = buf[2 * i + 1];
        float wl = read(left_, dl), wr = read(right_, dr);
        left_[write_] = xl + fb * wl;
        right_[write_] = xr + fb * wr;
        if (mode == 2) {
            const double phi2 = 1.37 * phase_;
            const float sw2 = 0.7f * swing, c2 = 1.3f * centre;
            const int ll = static_cast<int>(std::clamp(static_cast<float>(std::sin(two_pi * (phi2 + 0.3))) * sw2 + c2, 1.0f, 4094.0f));
            const int lr = static_cast<int>(std::clamp(static_cast<float>(std::sin(two_pi * (phi2 + 0.8))) * sw2 + c2, 1.0f, 4094.0f));
            // The current sample is already in the line here, so a delay of 1 means that sample.
            const float tap_l = left_[(write_ - ll + 1 + line_length) & (line_length - 1)];
            const float tap_r = right_[(write_ - lr + 1 + line_length) & (line_length - 1)];
            // Averaging keeps two taps at the level of one; the feedback written above holds the
            // first tap alone.
            wl = (wl + tap_l) * 0.5f;
            wr = (wr + tap_r) * 0.5f;
        }
        write_ = (write_ + 1) & (line_length - 1);
        buf[2 * i] = xl + mix * wl;
        buf[2 * i + 1] = xr + mix * wr;
    }
}

EffectChain::EffectChain(float sample_rate) : reverb_(std::max(48000.0f, sample_rate)) {}

void Chorus::restart() {
    left_.fill(0.0f);
    right_.fill(0.0f);
    write_ = 0;
    phase_ = 0.0;
}

void EffectChain::restart() {
    chorus_.restart();
    delay_.reset();
    reverb_.restart();
}

void EffectChain::process(std::span<float> buf, size_t frames, float sr, const PolySynthSettings& s) {
    if (s.chorus_mix > 0.0f)
        chorus_.process(buf, frames, sr, s.chorus_rate, s.chorus_depth, s.chorus_mix, s.chorus_mode);
    if (s.delay_mix > 0.0f) {
        const float ms = s.delay_time * 1000.0f;
        // The delay derives its length only when asked; a new time must be heard.
        if (ms != last_delay_ms_) {
            // The stored time starts at -1, which no setting from 0 to 1 second can match, so the
            // first block with delay sets the length.
            delay_.settings.time_ms = ms;
            delay_.recompute_lengths();
            last_delay_ms_ = ms;
        }
        delay_.settings.feedback = s.delay_feedback;
        delay_.settings.mix = s.delay_mix;
        delay_.process(buf, frames, sr);
    }
    if (s.reverb_mix > 0.0f) {
        reverb_.set_room_size(s.reverb_size);
        // A longer decay is less damping of the tank.
        reverb_.set_damping(1.0f - s.reverb_decay);
        reverb_.set_mix(s.reverb_mix);
        reverb_.process(buf, frames, sr);
    }
}

}  // namespace plix::synths::polysynth
