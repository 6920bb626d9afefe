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

    // For tests.
    float line_target(std::size_t i) const noexcept { return lines_[i].target; }
    std::size_t line_max(std::size_t i) const noexcept { return lines_[i].max_delay; }
    const DrumReverbAllpass& diffuser(std::size_t i) const noexcept { return diffusers_[i]; }

    void update_lines() noexcept;
    void update_diffusers() noexcept;

private:
    struct Line {
        std::vector<float> buf;
        std::size_t length = 1;
        std::size_t pos = 0;
        std::size_t max_delay = 0;
        float current = 0.0f;
        float target = 0.0f;
        float damp_mem = 0.0f;
        float damp_coef = 0.5f;
    };
    std::array<Line, 8> lines_;
    std::array<DrumReverbAllpass, 4> diffusers_;
    float size_ = 50.0f, decay_ = 50.0f, damp_ = 30.0f, pinch_ = 0.0f, squeeze_ = 30.0f;
    bool freeze_ = false;
    float sample_rate_;
};

}  // namespace plix::synths::zirka::dsp
