#pragma once
// The algorithmic stereo reverb: pre-delay, early-reflection taps, two all-pass diffusion chains
// and a tank of eight modulated lines joined by a Householder matrix with a damping low-pass in
// every line. The built-in reverb effect and the PolySynth's effect section both run it.
//
// Every line is allocated at construction for rates up to the capacity rate; a rebuild on the
// audio thread (a rate change) only re-lengths and clears the lines inside that storage, so
// process never allocates. Damping and pre-delay changes only move a coefficient or a read
// distance: the tail rings on. Rates above the capacity keep the longest lengths that fit.
// The lines share one zeroed reservation whose pages are held only once written: a reverb that
// never runs holds none, and one at 48 kHz only the quarter its lines use of a 192 kHz capacity.

#include "rt/zeroed_array.hpp"

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace plix::dsp {

class FdnReverb {
public:
    static constexpr int tank_lines = 8;
    // Frames go through the stages in runs of at most this many.
    static constexpr size_t max_run = 64;

    explicit FdnReverb(float capacity_rate = 48000.0f);

    void process(std::span<float> buffer, size_t frames, float sample_rate);
    // Silences every line and filter; parameters, coefficients and modulator phases stay.
    void reset();
    // `reset`, and the modulators back at the phases they were made with: the reverb then renders
    // as a new one of the same settings does (where play starts).
    void restart();

    // Parameters, each taken as it comes.
    void set_room_size(float v);
    void set_damping(float v);
    void set_width(float v);
    void set_mix(float v);
    void set_pre_delay_ms(float v);
    void set_freeze(bool on) { freeze_ = on; }
    float room_size() const { return room_size_; }
    float damping() const { return damping_; }
    float width() const { return width_; }
    float mix() const { return mix_; }
    float pre_delay_ms() const { return pre_delay_ms_; }
    bool frozen() const { return freeze_; }

    // The eight modulators over `count` (at most max_run) frames: their sines into eight rows of
    // max_run floats, from the phases in [0, 1), which advance by their steps. Four doubles a
    // register where `wide` and the processor has AVX2, else two, to the same bits (a test holds
    // them to it).
    static void modulators(double* phases, const float* steps, float* sines, size_t count, bool wide);
    static bool has_wide_registers();

    // The tank delays of the last rebuild (for tests and displays).
    std::array<uint32_t, tank_lines> tank_delays() const;
    uint32_t pre_delay_samples() const { return pre_d_; }

private:
    // A stretch of the lines' shared storage.
    struct Line {
        float* at = nullptr;
        size_t count = 0;
        float* data() const { return at; }
        size_t size() const { return count; }
        float* begin() const { return at; }
    };
    struct Ring {
        Line data;  // capacity
        uint32_t length = 1;
        uint32_t index = 0;
        void resize(uint32_t n);  // within capacity, zero-filled
        void clear();
    };
    struct TankLine {
        Ring ring;
        uint32_t delay = 0;
        double phase = 0.0;
        float rate = 0.0f;
        float s1 = 0.0f, s2 = 0.0f;
        float feedback = 0.0f;
    };
    static void diffuse_run(std::array<Ring, 4>& chain, float* x, size_t count);
    void tail_filters(float (*y)[max_run], const float* diffused_left, const float* diffused_right, size_t count);
    void rebuild(float sample_rate);
    void compute_damping(float sample_rate);
    void update_pre_delay(float sample_rate);

    float room_size_ = 0.7f, damping_ = 0.5f, width_ = 1.0f, mix_ = 0.3f, pre_delay_ms_ = 20.0f;
    bool freeze_ = false;
    bool rebuild_pending_ = true;
    bool pre_delay_pending_ = false;
    float rebuilt_rate_ = 0.0f;
    float ratio_ = 1.0f;

    std::array<TankLine, tank_lines> tank_;
    std::array<Ring, 4> diff_left_, diff_right_;
    rt::ZeroedArray<float> storage_;  // every line below
    // Cleared nothing since it was made: its lines are still all zero, and a reset leaves them.
    bool untouched_ = true;
    Line pre_left_, pre_right_;
    uint32_t pre_len_ = 1, pre_write_left_ = 0, pre_write_right_ = 0, pre_d_ = 0;
    // The early rings reach early_len_ frames back and hold a run more (see process).
    Line early_left_, early_right_;
    uint32_t early_len_ = 1, early_index_ = 0;
    uint32_t early_ring() const { return early_len_ + static_cast<uint32_t>(max_run); }
    float b0_ = 1, b1_ = 0, b2_ = 0, a1_ = 0, a2_ = 0;
};

}  // namespace plix::dsp
