#pragma once
// Chorus: a 100 ms line read 20 ms ± 5 ms behind, swept by a sine.

#include <cstddef>
#include <vector>

namespace plix::synths::zirka::dsp {

class DrumChorus {
public:
    explicit DrumChorus(float sample_rate);
    void set_sample_rate(float sr) noexcept;
    // Clears the line; the left side starts its sweep at 0, the right at π/2.
    void reset(float lfo_phase) noexcept;
    float process(float x, float rate, float depth, float mix) noexcept;
    // The same over a block, with the sweep computed every 16 samples and drawn in a straight
    // line between (within 0.01 samples of delay of the per-sample sweep).
    void process(float* x, std::size_t n, float rate, float depth, float mix) noexcept;

    std::size_t length() const noexcept { return length_; }
    float last_delay() const noexcept { return last_delay_; }
    float lfo_phase() const noexcept { return lfo_phase_; }

private:
    std::vector<float> buf_;  // capacity for the highest rate
    std::size_t length_ = 1;
    std::size_t pos_ = 0;
    float lfo_phase_ = 0.0f;
    float sample_rate_;
    float last_delay_ = 0.0f;
};

}  // namespace plix::synths::zirka::dsp
