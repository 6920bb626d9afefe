#pragma once
// Eight-line feedback-delay reverb with a Householder mix, fed through four diffusing all-passes.
// Delays glide to their targets (2 % of the distance per sample), so size changes never click.

#include <array>
#include <cstddef>
#include <vector>

namespace plix::synths::zirka::dsp {

struct DrumReverbAllpass {
    std::vector<float> buf;  // capacity for the highest rate
    std::size_t length = 1;  // active length: max_delay + 1
    std::size_t pos = 0;
    std::size_t max_delay = 0;
    float current = 0.0f;
    float target = 0.0f;
    float gain = 0.5f;

    float tick(float u) noexcept;
    // Once the glide has settled (a step no longer moves the delay) the read position is a fixed
    // whole offset and weight; `settle` finds out, `tick_settled` then reads without the search.
    bool settle() noexcept;
    float tick_settled(float u) noexcept;
    std::size_t whole = 0;
    float weight = 0.0f;
};

class DrumReverb {
public:
    static constexpr std::array<float, 8> kShort{1087, 1153, 1229, 1297, 1381, 1453, 1523, 1601};
    static constexpr std::array<float, 8> kLong{1000, 1333, 1500, 1777, 2000, 2333, 2666, 3000};
    static constexpr std::array<float, 4> kDiffusers{113, 199, 283, 401};

    explicit DrumReverb(float sample_rate);
    // Starts afresh at a new rate (memories cleared, parameters back to their creation values);
    // the storage stays.
    void rebuild(float sample_rate) noexcept;
    float sample_rate() const noexcept { return sample_rate_; }

    void set(float size, float decay, float damp, float pinch, float squeeze, bool freeze) noexcept;
    float tick(float x) noexcept;
    // x[i] += tick(send * x[i]) over a block, the form the effect chain runs.
    void process(float* x, std::size_t n, float send) noexcept;

    // For tests.
    float line_target(std::size_t i) const noexcept { return target_[i]; }
    std::size_t line_max(std::size_t) const noexcept { return line_max_; }
    const DrumReverbAllpass& diffuser(std::size_t i) const noexcept { return diffusers_[i]; }

    void update_lines() noexcept;
    void update_diffusers() noexcept;

private:
    template <bool Settled>
    float step(float x) noexcept;
    template <std::size_t N>
    void block(float* x, float send) noexcept;
    void block_any(float* x, std::size_t n, float send) noexcept;

    // The eight lines share their length and write position, so they are kept side by side:
    // line i's samples start at i * line_stride_ in one buffer, and each per-line value is an
    // array the compiler can run across lines at once.
    std::vector<float> line_buf_;
    std::size_t line_stride_ = 0;
    std::size_t line_max_ = 0;
    std::size_t line_len_ = 1;  // line_max_ + 1
    std::size_t line_pos_ = 0;
    std::array<float, 8> current_{};
    std::array<float, 8> target_{};
    std::array<float, 8> damp_mem_{};
    std::array<std::size_t, 8> whole_{};  // settled lines: whole samples of delay and the weight
    std::array<float, 8> weight_{};       // of the sample one further back
    float damp_coef_ = 0.5f;
    std::array<DrumReverbAllpass, 4> diffusers_;
    float size_ = 50.0f, decay_ = 50.0f, damp_ = 30.0f, pinch_ = 0.0f, squeeze_ = 30.0f;
    bool freeze_ = false;
    float sample_rate_;
};

}  // namespace plix::synths::zirka::dsp
