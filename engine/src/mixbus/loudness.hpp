#pragma once
// EBU R128 loudness meter of one stereo signal; feeding and reading never allocate, only creation
// does. The momentary, short-term and integrated figures come from the meter's own K-weighted
// energy, summed as it arrives, the integrated one gated from a histogram of its 400 ms blocks.
// The true peak is the meter's own four-times oversampling, every phase of a frame in one step.
// The platform meter is kept only for what it alone measures, the loudness range, and only on a
// meter that asks for it: with its own filters and windows it costs more than the rest of the
// meter does.

#include <cstddef>
#include <cstdint>
#include <memory>

namespace plix::mixbus {

class LoudnessMeter {
public:
    // Two channels at `sample_rate`; with `with_range` the meter also keeps the loudness range,
    // with `with_true_peak` the true peaks. Returns null when the meter cannot be created (rate
    // 0, out of memory).
    static std::unique_ptr<LoudnessMeter> create(std::uint32_t sample_rate, bool with_range, bool with_true_peak = true);
    ~LoudnessMeter();
    LoudnessMeter(const LoudnessMeter&) = delete;
    LoudnessMeter& operator=(const LoudnessMeter&) = delete;

    void add_frames(const float* stereo, std::size_t frames);
    // One block of `frames` for each of `count` meters (`blocks[i]` for `meters[i]`), the
    // figures exactly those of `add_frames` on each. The K-weighting of one meter is a chain of
    // dependent steps a frame; the chains of `together` meters run side by side, so that the
    // processor overlaps them (with more, their states no longer fit the registers: four took
    // longer than two). Meters with the true peak or the range, and a meter fed otherwise than
    // its neighbour so far, are fed one by one.
    static constexpr std::size_t together = 2;
    static void add_frames_together(LoudnessMeter* const* meters, const float* const* blocks, std::size_t count,
                                    std::size_t frames);

    // LUFS; -inf while less audio than the window was fed or when the energy is not positive.
    double momentary() const;
    double short_term() const;
    // Gated integrated loudness; -inf when the meter cannot give it.
    double integrated() const;
    // Largest true peak of a channel so far, linear; 0 when unavailable or not measured.
    double true_peak(unsigned channel) const;
    // Loudness range in LU; NaN when unavailable or not measured.
    double loudness_range() const;

    std::uint32_t sample_rate() const { return sample_rate_; }
    std::uint64_t frames_fed() const { return frames_fed_; }

private:
    LoudnessMeter() = default;
    struct State;
    State* state_ = nullptr;
    std::uint32_t sample_rate_ = 0;
    std::uint64_t frames_fed_ = 0;
    bool with_range_ = false;
    bool with_true_peak_ = false;
};

}  // namespace plix::mixbus
