#pragma once
// The stereo echo processor: two lines with one write index and four modes on them (standard,
// bucket-brigade analog, multi-tap, left-center-right). The built-in delay effect and the
// PolySynth's effect section both run it. The lines are reserved at construction for the longest
// delay the processor allows at any rate (2^19 samples) but run as a ring of the smallest power of
// two that holds the longest time at the rate in use: two seconds at 48 kHz is a quarter of the
// reservation, and only the pages of the ring that is written are ever held (a delay that never
// runs holds none). A higher rate widens the ring in place, without allocating. Process never
// allocates, and reset costs the same whatever the line length: a sample older than the last reset
// reads as silence instead of being cleared.

#include "rt/zeroed_array.hpp"

#include <cstdint>
#include <span>

namespace plix::dsp {

class StereoDelay {
public:
    // The reservation, and the age past which nothing is read: with a delay of 0 a tap reads the
    // slot written this long ago.
    static constexpr uint32_t line_length = 1u << 19;

    enum Mode : uint8_t { Standard = 0, BbdAnalog = 1, MultiTap = 2, Lcr = 3 };

    // What the delay plays with; written freely between blocks. Times in ms, cutoffs in Hz.
    struct Settings {
        float time_ms = 375, feedback = 0.3f, mix = 0.3f, filter_cutoff = 8000, noise = 0.003f;
        float tap_time_ms[3] = {500, 750, 1000};  // taps 2..4
        float tap_level[4] = {0.8f, 0.6f, 0.4f, 0.25f};
        float lcr_center_ms = 300, lcr_right_ms = 600, lcr_hp_cutoff = 100, lcr_center_level = 0.70710677f;
        uint8_t mode = Standard;
        bool ping_pong = false, lcr_lp_bypass = false, lcr_hp_bypass = false;
    };

    StereoDelay();

    Settings settings;

    // Processes interleaved stereo frames in place.
    void process(std::span<float> buffer, size_t frames, float sample_rate);
    // Empties the lines and the running state; settings and derived lengths stay.
    void reset();
    // The next block recomputes the delay lengths from the settings (they are otherwise derived
    // only when the sample rate moves).
    void recompute_lengths() { cached_rate_ = 0.0f; }
    // The delay lengths glide from where they are to the times of the settings, over about 50 ms
    // (a tape-like pitch bend instead of a jump or no change at all).
    void glide_lengths() { glide_pending_ = true; }

private:
    struct Tap {
        uint32_t whole = 0;
        float frac = 0.0f;
    };
    // Lengths in samples: taps 1..4 (tap 1 is the main delay), then the LCR center and right.
    static constexpr int length_count = 6;
    void recompute(float sample_rate);
    void target_lengths(float* out) const;
    // The line's indices for one block, copied out of the object so that the frame loop keeps
    // them in registers instead of reloading them after every store into the lines.
    struct Cursor {
        uint32_t write, written, mask;
        // The end of every frame: the write index moves on.
        void advance() {
            write = (write + 1) & mask;
            if (written < line_length) ++written;
        }
    };
    // Widens the ring to hold every length reachable at `sample_rate`, keeping what it holds.
    void fit_ring(float sample_rate);
    void glide_step();
    // One tap's cubic interpolation between four slots of `line`, at the block's cursor.
    template <bool Checked>
    static float read(const float* line, Tap t, const Cursor& c);
    template <bool Checked>
    static void read2(const float* l, const float* r, Tap t, const Cursor& c, float& out_l, float& out_r);
    // Whether every slot the tap reads holds something written since the last reset.
    static bool readable(Tap t, const Cursor& c);
    static Tap split(float d);

    rt::ZeroedArray<float> left_, right_;
    // The ring in use: a power of two, at most line_length; 0 before the first block.
    uint32_t ring_ = 0;
    uint32_t write_ = 0;
    float cached_rate_ = 0.0f;
    float lengths_[length_count] = {0, 0, 0, 0, 1, 1};
    float targets_[length_count] = {0, 0, 0, 0, 1, 1};
    Tap taps_[length_count] = {};
    float glide_coef_ = 0.0f;
    bool gliding_ = false, glide_pending_ = false;
    // Frames written since the last reset, up to the line length: older samples read as 0.
    uint32_t written_ = 0;
    float attack_ = 0.0f, release_ = 0.0f;
    float lp_[2] = {0, 0};
    float env_[2] = {0, 0};
    float hp_out_ = 0.0f, hp_in_ = 0.0f;
    uint32_t guard_count_ = 0;
    uint32_t noise_ = 12345;
};

}  // namespace plix::dsp
