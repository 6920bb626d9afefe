#pragma once
// The channel filter: seven models whose states are all kept at once, so that switching models
// keeps each one's memories. The ladders and the state-variable model run at twice the rate and
// decimate through a 7-tap half-band filter.

#include <array>
#include <cstddef>
#include <cstdint>
#include <vector>

#include "synths/zirka/dsp/biquad.hpp"

namespace plix::synths::zirka::dsp {

class AdvancedFilter {
public:
    static constexpr std::size_t kCombLength = 48000;

    explicit AdvancedFilter(float sample_rate);
    void set_sample_rate(float sr) noexcept;

    // Settings written by the voice before `set` (cutoff already held to 10..20000 Hz).
    std::uint8_t model = 0;       // DrumFilterModel index
    std::uint8_t mode = 0;        // DrumFilterMode index
    std::uint8_t drive_type = 0;  // DriveType index
    float cutoff = 20000.0f;
    float resonance = 0.0f;
    float drive = 0.0f;

    // Derives the chosen model's own settings; memories and buffers stay.
    void set() noexcept;
    float process(float x) noexcept;
    // The same over a block, with the model chosen once for it.
    void process(float* x, std::size_t n) noexcept;
    // Both sides of a stereo pair in one loop, each exactly as its own `process` would run it:
    // the two recursions overlap instead of following each other.
    static void process_pair(AdvancedFilter& left, AdvancedFilter& right, float* l, float* r, std::size_t n) noexcept;

    // Read-only views for tests.
    const DrumBiquad& biquad() const noexcept { return biquad_; }
    float comb_frequency() const noexcept { return comb_freq_; }
    float comb_feedback() const noexcept { return comb_feedback_; }
    bool comb_positive() const noexcept { return comb_positive_; }

private:
    float decimate(float a, float b) noexcept;
    template <std::uint8_t Model>
    float run(float x) noexcept;
    static void ladder_pair(AdvancedFilter& left, AdvancedFilter& right, float* l, float* r, std::size_t n) noexcept;
    static void acid_pair(AdvancedFilter& left, AdvancedFilter& right, float* l, float* r, std::size_t n) noexcept;

    std::vector<float> comb_;  // fixed size, sized at construction
    std::size_t comb_pos_ = 0;
    float sample_rate_;
    float comb_freq_ = 440.0f, comb_feedback_ = 0.0f, comb_drive_ = 0.0f;
    bool comb_positive_ = true;

    float os_rate_;  // twice the engine rate
    float ladder_cutoff_ = 20000.0f, ladder_k_ = 0.0f, ladder_drive_ = 0.0f;
    std::array<float, 4> ladder_{};
    float acid_cutoff_ = 20000.0f, acid_res_ = 0.0f, acid_drive_ = 0.0f;
    float acid_g_ = 1.0f;  // the one-pole coefficient of the cutoff, kept with it
    std::array<float, 4> acid_{};
    float svf_cutoff_ = 20000.0f, svf_k2_ = 0.0f, svf_drive_ = 0.0f;
    std::uint8_t svf_tap_ = 0;
    float svf_bp_ = 0.0f, svf_lp_ = 0.0f;

    std::array<float, 7> ring_{};

    DrumBiquad biquad_;
    float prev_in_ = 0.0f;
};

}  // namespace plix::synths::zirka::dsp
