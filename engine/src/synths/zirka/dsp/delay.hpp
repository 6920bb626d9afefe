#pragma once
// Feedback delay of up to one second.

#include <cstddef>
#include <vector>

namespace plix::synths::zirka::dsp {

class DrumDelay {
public:
    static constexpr float kMaxTimeMs = 1000.0f;

    explicit DrumDelay(float sample_rate);
    // The new length's samples start silent and writing restarts at the front.
    void set_sample_rate(float sr) noexcept;

    float time_ms = 200.0f;
    float feedback = 0.3f;
    float mix = 0.4f;

    float process(float x) noexcept;
    void process(float* x, std::size_t n) noexcept;
    // Both sides of a stereo pair in one loop, each exactly as its own `process` would run it.
    static void process_pair(DrumDelay& left, DrumDelay& right, float* l, float* r, std::size_t n) noexcept;

    std::size_t length() const noexcept { return length_; }
    // The delay in samples for the current time.
    float delay_samples() const noexcept;

private:
    // One frame with the delay `d` in samples.
    float step(float x, float d) noexcept;

    std::vector<float> buf_;
    std::size_t length_ = 2;
    std::size_t pos_ = 0;
    float sample_rate_;
};

}  // namespace plix::synths::zirka::dsp
