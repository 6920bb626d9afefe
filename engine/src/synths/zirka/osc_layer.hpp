#pragma once
// One oscillator of a drum channel: the classic shapes with PolyBLEP edges, or a model of the
// macro oscillator, followed by a DC blocker. One sample per call.

#include <cstddef>
#include <cstdint>

#include "synths/braids_osc/braids_osc.hpp"

namespace plix::synths::zirka {

class OscLayer {
public:
    explicit OscLayer(float sample_rate) : sample_rate_(sample_rate) {}

    void set_sample_rate(float sr) noexcept { sample_rate_ = sr; }
    // Phase, DC blocker and macro state back to their starting values; the noise is reseeded.
    void restart() noexcept;

    std::uint8_t model = 0;  // 0..5 classic, 6.. macro model
    std::uint8_t wave = 0;   // OscWave index
    float timbre = 0.5f;
    float color = 0.5f;

    // `offset` is a frequency offset in hertz (the FM input), added to `freq` on the classic path.
    float tick(float freq, float pulse_width, float offset) noexcept;
    // out[i] = tick(freq[i] * scale, 0.5, 0) for i below n, the sine's values four per vector
    // step (the phases and the DC blocker still run frame by frame, so the values are tick's).
    void run(const float* freq, float scale, float* out, std::size_t n) noexcept;

    float phase() const noexcept { return phase_; }

private:
    braids_osc::MacroOscState macro_{};
    float sample_rate_;
    float phase_ = 0.0f;
    float sync_acc_ = 0.0f;
    std::uint32_t noise_ = 1;
    float dc_prev_in_ = 0.0f;
    float dc_prev_out_ = 0.0f;
};

}  // namespace plix::synths::zirka
