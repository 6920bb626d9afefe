/*
 * Plays one key from hammer blow to silence. `start` either begins a note or, on a voice still
 * held, stores it and lets a short fade run out first; `begin` then sets up strings, hammer and
 * thump. `tick` makes one frame and holds all the rules for ending a voice, while `render` takes a
 * faster path through stretches where none of them can apply. The two must compute the same steady
 * frame, so a change to one belongs in the other.
 */
#include "synths/piano/piano_voice.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace plix::synths::piano {

void PianoVoice::start(uint8_t n, uint8_t vel, const PianoParams& p, float f, float sr) {
    sample_rate_ = sr;
    // The release has a time constant of 0.3 s, so the level reaches the 0.001 that ends the voice
    // after about 2.1 s. Silence ends it after 0.2 s, 9600 frames at 48 kHz.
    release_coef_ = std::exp(-1.0f / (0.3f * sr));
    silence_limit_ = static_cast<uint32_t>(0.2f * sr);
    if (active && !releasing) {
        // Stolen while its key is held: fade out first, then the new note.
        fading = true;
        fade_count = 128;
        pending = true;
        pending_note_ = n;
        pending_velocity_ = vel;
        pending_freq_ = f;
        return;
    }
    // An idle or releasing voice is taken over at once, without the fade.
    begin(n, vel, p, f, sr);
}

void PianoVoice::begin(uint8_t n, uint8_t vel, const PianoParams& p, float f, float sr) {
    note = n;
    velocity = vel;
    level = 1.0f;
    quiet_count_ = 0;
    fade_count = 0;
    active = true;
    releasing = fading = pedal_held = pending = false;
    age = 0;
    for (auto& s : strings) s.clear();
    const float nf = static_cast<float>(n);
    const float lo = std::max((60.0f - nf) / 48.0f, 0.0f);
    const float hi = std::max((nf - 60.0f) / 48.0f, 0.0f);
    // Stiffness is least at note 60 and grows both ways, faster in the treble. With an
    // inharmonicity of 0.05, note 60 gets 0.004 and note 108 gets 0.104.
    const float b = std::clamp(p.inharmonicity * (0.08f + 0.6f * lo * lo + 2.0f * hi * hi * hi), 0.0005f, 0.6f);
    // Higher notes die sooner: the factor is about 0.85 at note 60 and 0.3 at note 127.
    const float t = std::clamp(p.decay_time * (1.35f - 1.05f * nf / 127.0f), 0.1f, 40.0f);
    for (auto& s : strings) {
        s.strike = p.strike_pos;
        s.mic = 0.05f + 0.2f * p.mic_pos;
    }
    strings[0].set_frequency(f, n, b, p.hi_damping, t, sr);
    // The outer strings lie evenly around the first, which makes the unison beat. A detune of 2.5
    // at 440 Hz gives about 440.92 and 439.08.
    strings[1].set_frequency(f * (1.0f + p.unison_detune / 1200.0f), n, b, p.hi_damping, t, sr);
    strings[2].set_frequency(f * (1.0f - p.unison_detune / 1200.0f), n, b, p.hi_damping, t, sr);
    // A curve above 1 weakens middling velocities: 64 gives 0.50 at curve 1 and 0.25 at curve 2.
    const float v = std::pow(static_cast<float>(vel) / 127.0f, p.vel_curve);
    const float h = std::clamp(p.hardness + 0.4f * p.vel_to_hard * v, 0.0f, 1.0f);
    const float m = std::clamp(p.mass, 0.01f, 1.0f);
    const float v2 = una_corda ? 0.85f * v : v;
    const float h2 = una_corda ? 0.85f * h : h;
    const float e = 0.85f * v2;
    strings[0].excite(e, h2, p.mass);
    strings[1].excite(e, h2, p.mass);
    // The soft pedal barely strikes the third string, besides making the blow weaker and softer.
    strings[2].excite(una_corda ? 0.2f * e : e, h2, p.mass);
    // An upper limit of 25 ms on the hammer's contact, 1200 frames at 48 kHz; it usually matters
    // only if the hammer doesn't leave by itself.
    contact_left_ = static_cast<uint32_t>(0.025f * std::max(sr, 8000.0f));
    hammer_pos_ = 0.0f;
    hammer_vel = 1.5f + 3.5f * v2;
    felt_exponent = 2.0f + 1.3f * h2;
    felt_stiffness_ = 8e9f * (0.25f + 1.5f * h2) / (m + 0.5f);
    dt_ = 1.0f / std::max(sr, 8000.0f);
    hammer_active_ = true;
    // Harder and faster blows give a shorter thump. At full velocity with the default settings
    // this is 1.64 ms, 78 frames at 48 kHz.
    const float t_ms = std::clamp(2.0f + 6.0f * (1.0f - h2) - 1.5f * v2, 1.5f, 10.0f);
    thump_len_ = std::clamp<uint32_t>(static_cast<uint32_t>(t_ms * sr / 1000.0f), 50, 500);
    thump_cutoff_ = 200.0f + 1200.0f * h2;
    thump_a_ = std::exp(-2.0f * std::numbers::pi_v<float> * thump_cutoff_ / sr);
    thump_pos_ = 0;
    // Seeded from the velocity, so equal blows repeat the same noise.
    thump_seed_ = static_cast<uint32_t>(99999.0f * v2 + 54321.0f);
    thump_amp_ = 0.28f * v2;
    thump_coef_ = 0.2f + 0.5f * (1.0f - h2);
    thump_lp1_ = thump_lp2_ = thump_prev_ = thump_hp_ = 0.0f;
    thump_active_ = true;
}

float PianoVoice::tick_strings() {
    std::array<float, 3> out{};
    dsp::waveguide::PianoString::tick_group<3>({&strings[0], &strings[1], &strings[2]}, {0.0f, 0.0f, 0.0f}, out);
    return out[0] + out[1] + out[2];
}

void PianoVoice::release(float rel_damping) {
    releasing = true;
    for (auto& s : strings) s.damp(rel_damping);
}

// Noise from a linear congruential generator, whose wrap at 32 bits is intended, is split into a
// low-passed and a high-passed part. The squared half sine starts and ends near zero, so the thump
// doesn't click.
float PianoVoice::thump() {
    if (!thump_active_) return 0.0f;
    if (thump_pos_ >= thump_len_) {
        thump_active_ = false;
        return 0.0f;
    }
    const float env = std::sin(std::numbers::pi_v<float> * static_cast<float>(thump_pos_) / static_cast<float>(thump_len_));
    thump_seed_ = thump_seed_ * 1664525u + 1013904223u;
    const float r = 2.0f * static_cast<float>(thump_seed_) * 0x1p-32f - 1.0f;
    const float c = thump_coef_;
    thump_lp1_ = c * thump_lp1_ + (1.0f - c) * r;
    thump_lp2_ = 0.8f * c * thump_lp2_ + (1.0f - 0.8f * c) * thump_lp1_;
    thump_hp_ = thump_a_ * thump_hp_ + (r - thump_prev_);
    thump_prev_ = r;
    ++thump_pos_;
    return (0.3f * thump_hp_ + 0.7f * thump_lp2_) * env * env * thump_amp_;
}

void PianoVoice::render(const PianoParams& p, float* out, size_t n) {
    constexpr size_t kRun = 64;
    size_t j = 0;
    while (j < n) {
        // A steady stretch: sounding, neither fading nor struck, nothing waiting. It ends before
        // the release or the silence could end the voice, where `tick` takes over again.
        size_t run = std::min(n - j, kRun);
        if (active && !fading && !hammer_active_ && !pending && quiet_count_ < silence_limit_) {
            // With a limit of 9600 and 9590 quiet frames so far, at most 10 are run here; the next
            // quiet one is left to `tick`, which ends the voice.
            run = std::min<size_t>(run, silence_limit_ - quiet_count_);
            if (releasing) {
                // Looks ahead on a copy, with the same multiplications as the real loop, so both
                // cross the threshold on the same frame.
                float l = level;
                for (size_t k = 0; k < run; ++k) {
                    l *= release_coef_;
                    if (l < 0.001f) {
                        run = k;  // the frame that ends the voice goes through `tick`
                        break;
                    }
                }
            }
        } else {
            run = 0;
        }
        if (run == 0) {
            out[j++] = tick(p);
            continue;
        }
        std::array<float, kRun> y;
        // The strings can run ahead of the thump and the level because neither feeds back into
        // them.
        dsp::waveguide::PianoString::tick_three({&strings[0], &strings[1], &strings[2]}, run, y.data());
        for (size_t k = 0; k < run; ++k) {
            // `tick`'s steady branch, with the strings' sum already known.
            if (releasing) level *= release_coef_;
            const float v = (0.45f * y[k] + thump()) * level;
            if (std::fabs(v) >= 0.00001f) quiet_count_ = 0;
            else ++quiet_count_;
            if (age != UINT64_MAX) ++age;
            out[j + k] = v;
        }
        j += run;
    }
}

float PianoVoice::tick(const PianoParams& p) {
    float out = 0.0f;
    if (active) {
        if (fading) {
            // Lowered before use, so the gain goes from 127/128 to 0 and the voice ends on a
            // silent frame.
            if (fade_count > 0) --fade_count;
            const float y = tick_strings();
            out = (static_cast<float>(fade_count) / 128.0f) * (0.45f * y + thump()) * level;
            if (fade_count == 0) fading = active = false;
        } else {
            if (releasing) level *= release_coef_;
            if (hammer_active_) {
                if (contact_left_ == 0) {
                    hammer_active_ = false;
                } else {
                    --contact_left_;
                    const float ys = strings[0].strike_point_sample();
                    const float s = std::isfinite(ys) ? 0.01f * ys : 0.0f;
                    // How far the felt is pressed in: the hammer's position less the string's,
                    // never negative and capped at 0.05. Only the first string is read, though the
                    // force goes to all three.
                    const float c = std::clamp(hammer_pos_ - s, 0.0f, 0.05f);
                    // At the first frame nothing is compressed yet, but the hammer moves forward
                    // and must go on. Contact ends once it is clear of the string and no longer
                    // advancing.
                    if (c > 0.0f || hammer_vel > 0.0f) {
                        const float force = std::pow(c, felt_exponent) * felt_stiffness_ * dt_;
                        hammer_vel -= force;
                        hammer_pos_ += hammer_vel * dt_;
                        const float f = 0.02f * force;
                        // A force that is no longer finite stops the hammer before it reaches the
                        // strings, where it would keep circulating.
                        if (!std::isfinite(f)) hammer_active_ = false;
                        else if (f != 0.0f)
                            for (auto& st : strings) st.add_at_strike(f, 0.12f * f);
                    } else {
                        hammer_active_ = false;
                    }
                }
            }
            const float y = tick_strings();
            out = (0.45f * y + thump()) * level;
            // A single louder frame restarts the count, so a zero crossing can't end the voice.
            if (std::fabs(out) >= 0.00001f) {
                quiet_count_ = 0;
            } else if (++quiet_count_ > silence_limit_) {
                active = false;
            }
            if (releasing && level < 0.001f) active = false;
        }
        if (age != UINT64_MAX) ++age;
    }
    // Runs in the same call that ends the fade, so the waiting note sounds from the next frame
    // with no gap.
    if (!fading && pending) {
        pending = false;
        begin(pending_note_, pending_velocity_, p, pending_freq_, sample_rate_);
    }
    return out;
}

}  // namespace plix::synths::piano
