#pragma once
// The Alchemy synthesizer's room: two allpass diffusers, a six-tap early-reflection line and an
// eight-line feedback delay network with a Hadamard matrix, slowly modulated cubic reads and one
// damping low-pass per line. Mono in, stereo out, already mixed with the dry input. Every buffer
// is sized for 192 kHz when the network is built, so a rate change never allocates.

#include <array>
#include <cstdint>
#include <utility>
#include <vector>

namespace plix::synths::alchemy {

class Fdn {
public:
    static constexpr std::size_t kLines = 8;
    static constexpr std::array<std::size_t, kLines> kCapacity{4772, 5468, 5996, 6412, 6956, 7540, 8036, 8668};
    static constexpr std::array<float, kLines> kBase{1187, 1361, 1493, 1597, 1733, 1879, 2003, 2161};
    static constexpr std::size_t kDiffuser1 = 984, kDiffuser2 = 1521, kTapLine = 12872;

    Fdn();

    // Sets the rate (clamped to 8..192 kHz) and what follows from it, and clears the network.
    void set_sample_rate(float sample_rate);
    void set_damping(float damping);
    // Back to silence: lines, diffusers, taps, filter memories, modulation phases and counters.
    void clear();
    std::pair<float, float> tick(float x);

    float feedback = 0.6f;  // written by the instrument, clamped to [0, 0.96]
    float mix = 0.2f;       // [0, 1]

    float sample_rate() const { return sample_rate_; }
    float damping() const { return damping_; }
    float delay(std::size_t line) const { return delay_[line]; }
    float mod_depth() const { return mod_depth_; }
    std::size_t diffuser1_length() const { return l1_; }
    std::size_t diffuser2_length() const { return l2_; }
    const std::array<std::size_t, 6>& taps() const { return taps_; }

private:
    void compute_damping();

    std::array<std::vector<float>, kLines> lines_;
    std::array<std::size_t, kLines> write_{};
    std::array<float, kLines> delay_{};
    std::array<float, kLines> mod_phase_{};
    std::array<float, kLines> mod_offset_{};
    float mod_depth_ = 4.0f;
    std::uint32_t mod_counter_ = 0;
    std::vector<float> diffuser1_, diffuser2_;
    std::size_t l1_ = 4, l2_ = 4, i1_ = 0, i2_ = 0;
    std::vector<float> tap_line_;
    std::size_t tap_write_ = 0;
    std::array<std::size_t, 6> taps_{};
    float b0_ = 0, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
    std::array<std::array<float, 2>, kLines> damp_state_{};
    std::uint32_t flush_counter_ = 0;
    float damping_ = 0.5f;
    float sample_rate_ = 48000.0f;
};

}  // namespace plix::synths::alchemy
