#pragma once
// The channel's effect chain: saturation and filter in one of four arrangements, bit crusher,
// frequency shifter, ring modulator, EQ, phaser, chorus, transient shaper, compressor, delay,
// reverb, widener, then level, velocity and pan. Left and right keep separate states; only the
// compressor links them. Every buffer is allocated when the chain is built.

#include <array>
#include <cstddef>
#include <vector>

#include "synths/zirka/dsp/advanced_filter.hpp"
#include "synths/zirka/dsp/biquad.hpp"
#include "synths/zirka/dsp/chorus.hpp"
#include "synths/zirka/dsp/delay.hpp"
#include "synths/zirka/dsp/distortion.hpp"
#include "synths/zirka/dsp/fx_blocks.hpp"
#include "synths/zirka/dsp/reverb.hpp"
#include "synths/zirka/modulation.hpp"

namespace plix::synths::zirka {

// A note-expression smoother: a 10 ms one-pole toward its target.
struct Smoother {
    float current = 0.0f;
    float target = 0.0f;
    float coef = 0.0f;
    float step() noexcept { return current += (target - current) * coef; }
};

// What the output stage needs from the voice.
struct OutputStage {
    Smoother* volume = nullptr;
    Smoother* pan = nullptr;
    float velocity = 1.0f;   // the trigger's velocity
    float velocity2 = 1.0f;  // the trigger call's own argument
    float trigger_pan = 0.0f;
    float m4 = 0.0f;  // mutation drive offset, percent
    float m5 = 0.0f;  // mutation pan offset
};

class EffectChain {
public:
    explicit EffectChain(float sample_rate);

    void set_sample_rate(float sr) noexcept;
    void apply_patch(const DrumPatch& p) noexcept;
    // A new hit: transient followers, chorus lines and phaser states start afresh.
    void on_trigger() noexcept;

    void process(Block& left, Block& right, const Block& sub_left, const Block& sub_right, const DrumPatch& bp,
                 const OutputStage& out) noexcept;

    // For tests.
    const dsp::AdvancedFilter& filter(std::size_t side) const noexcept { return filter_[side]; }
    const dsp::DrumDelay& delay(std::size_t side) const noexcept { return delay_[side]; }
    const dsp::DrumChorus& chorus(std::size_t side) const noexcept { return chorus_[side]; }
    const dsp::DrumReverb& reverb(std::size_t side) const noexcept { return reverb_[side]; }
    std::size_t widener_length() const noexcept { return widener_len_; }
    float compressor_gain_db() const noexcept { return comp_gain_; }

private:
    void set_filters(const FilterParams& f) noexcept;
    void saturate(Block& l, Block& r, std::uint8_t algo, float drive) noexcept;
    void wavefold(Block& l, Block& r, float amount) noexcept;
    void filter(Block& l, Block& r) noexcept;

    float sample_rate_;
    std::array<dsp::DrumDistortion, 2> dist_{};
    std::array<dsp::AdvancedFilter, 2> filter_;
    std::array<float, 2> crush_count_{};
    std::array<float, 2> crush_held_{};
    std::array<dsp::DrumFreqShifter, 2> shifter_{};
    std::array<float, 2> ring_phase_{};
    std::array<dsp::DrumBiquad, 6> eq_{};  // low, peak, high; left then right
    std::array<dsp::DrumPhaser, 2> phaser_{};
    std::array<dsp::DrumChorus, 2> chorus_;
    std::array<dsp::DrumTransientShaper, 2> shaper_{};
    std::array<dsp::DrumDelay, 2> delay_;
    std::array<dsp::DrumReverb, 2> reverb_;
    float comp_gain_ = 0.0f;
    float comp_k_fast_ = 0.0f, comp_k_slow_ = 0.0f;
    float limit_gain_ = 1.0f;  // the output limiter's gain, 1 while nothing passes full scale
    float limit_release_ = 0.0f;
    std::vector<float> widener_;  // capacity for the highest rate
    std::size_t widener_len_ = 1;
    std::size_t widener_pos_ = 0;
    float widener_rate_ = 0.0f;
};

}  // namespace plix::synths::zirka
