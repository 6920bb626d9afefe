#pragma once
// The PolySynth's effect section over the mixed block, in place: its own chorus, then the shared
// delay and reverb processors driven by the synth's parameters. Built with the synth (all lines
// allocated then); process never allocates.

#include "dsp/fdn_reverb.hpp"
#include "dsp/stereo_delay.hpp"
#include "synths/polysynth/params.hpp"

#include <array>
#include <span>

namespace plix::synths::polysynth {

class Chorus {
public:
    static constexpr int line_length = 4096;
    // Mixes the chorus into the buffer; callers skip it while the mix is 0.
    void process(std::span<float> buffer, size_t frames, float sample_rate, float rate, float depth, float mix,
                 uint32_t mode);
    // Silent lines, the sweep at its start.
    void restart();

private:
    std::array<float, line_length> left_{};
    std::array<float, line_length> right_{};
    int write_ = 0;
    double phase_ = 0.0;
};

class EffectChain {
public:
    explicit EffectChain(float sample_rate);
    void process(std::span<float> buffer, size_t frames, float sample_rate, const PolySynthSettings& s);
    // The chorus, delay and reverb as they were made: silent, their sweeps at their start.
    void restart();

private:
    Chorus chorus_;
    dsp::StereoDelay delay_;
    dsp::FdnReverb reverb_;
    float last_delay_ms_ = -1.0f;
};

}  // namespace plix::synths::polysynth
