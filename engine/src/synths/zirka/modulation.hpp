#pragma once
// Control-rate machinery of a drum channel: the five-stage envelope, the LFO and the router that
// lets LFOs and modulation envelopes move fields of the chunk's copy of the patch.

#include <array>
#include <cstdint>

#include "synths/zirka/dsp/noise.hpp"
#include "synths/zirka/patch.hpp"

namespace plix::synths::zirka {

using dsp::Block;
using dsp::kBlock;

struct VoiceEnvelope {
    enum Stage : std::uint8_t { Idle, Attack, Decay, Sustain, Release };
    enum Mode : std::uint8_t { Exp, Linear, Mod, Loop };

    float sample_rate = 48000.0f;
    float level = 0.0f;
    float attack = 0.001f, decay = 0.001f, sustain = 0.0f, release = 0.001f;  // seconds, level
    float attack_inc = 0.0f;
    float decay_step = 0.0f;
    float release_step = 0.0f;
    std::int32_t burst_count = 0;
    float burst_timer = 0.0f;
    float burst_length = 0.0f;
    float decay_mul = 0.0f;
    float release_mul = 0.0f;
    std::uint32_t loop_count = 0;
    std::uint8_t stage = Idle;
    std::uint8_t mode = Exp;

    void set_times(float a, float d, float s, float r) noexcept;
    // Recomputes the coefficients from the stored times (after a rate or mode change).
    void recompute() noexcept { set_times(attack, decay, sustain, release); }
    void start() noexcept;
    void render(Block& out) noexcept;
    bool idle() const noexcept { return stage == Idle; }
};

struct VoiceLfo {
    float rate = 1.0f;
    float depth = 1.0f;
    float phase = 0.0f;
    float sample_rate = 48000.0f;
    float held = 0.0f;
    float prev_phase = 0.0f;
    std::uint8_t wave = 0;
    std::uint8_t polarity = 0;
    bool retrig = true;

    void restart() noexcept {
        phase = 0.0f;
        prev_phase = 0.0f;
    }
    void render(Block& out) noexcept;
};

// Per-frame targets of the router.
struct FrameArrays {
    Block pitch{};
    Block osc2_pitch{};
    Block mix{};
    Block pwm{};
    Block osc2_pwm{};
};

// Moves the fields of `patch` (and the per-frame arrays) that the four slots name, by the
// chunk mean of `source` (the Pitch targets by the source frame by frame).
void route_modulation(const Block& source, const ModRoutes& slots, FrameArrays& frames, DrumPatch& patch) noexcept;

}  // namespace plix::synths::zirka
