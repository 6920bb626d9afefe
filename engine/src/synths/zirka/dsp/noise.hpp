#pragma once
// Noise generator of a drum noise layer: white, pink, a noise-excited metallic comb, or a sample.
// Renders blocks of 64 samples per side; owns its buffers, which are fixed in size.

#include <array>
#include <cstddef>
#include <cstdint>

namespace plix::synths::zirka::dsp {

inline constexpr std::size_t kBlock = 64;
using Block = std::array<float, kBlock>;

struct NoiseInputs {
    std::uint8_t type = 0;  // NoiseType index
    bool stereo = false;
    float metal_tune = 3000.0f;
    float metal_feedback = 80.0f;
    float metal_damp = 30.0f;
    float sample_pitch = 0.0f;
    float sample_start = 0.0f;
    float sample_length = 100.0f;
};

class NoiseGenerator {
public:
    static constexpr std::size_t kMetalLength = 4096;

    explicit NoiseGenerator(float sample_rate) : sample_rate_(sample_rate) {}

    void set_sample_rate(float sr) noexcept { sample_rate_ = sr; }
    // The layer's sample, mono: the owner keeps the data alive and unchanged while it is set.
    void set_sample(const float* data, std::size_t frames, float rate) noexcept {
        sample_ = data;
        sample_frames_ = frames;
        sample_rate_of_sample_ = rate;
    }
    void restart_sample() noexcept { position_ = 0.0f; }

    void render(const NoiseInputs& in, Block& left, Block& right) noexcept;

    std::uint32_t random_state() const noexcept { return rng_; }
    float sample_position() const noexcept { return position_; }

private:
    void render_metallic(const NoiseInputs& in, Block& left, Block& right) noexcept;
    void render_sample(const NoiseInputs& in, Block& left, Block& right) noexcept;

    std::array<float, kMetalLength> metal_l_{};
    std::array<float, kMetalLength> metal_r_{};
    std::uint32_t metal_pos_l_ = 0;
    std::uint32_t metal_pos_r_ = 0;
    float metal_lp_l_ = 0.0f;
    float metal_lp_r_ = 0.0f;
    std::array<float, 7> pink_l_{};
    std::array<float, 7> pink_r_{};
    std::uint32_t rng_ = 2;
    float sample_rate_;
    const float* sample_ = nullptr;
    std::size_t sample_frames_ = 0;
    float sample_rate_of_sample_ = 44100.0f;
    float position_ = 0.0f;
};

}  // namespace plix::synths::zirka::dsp
