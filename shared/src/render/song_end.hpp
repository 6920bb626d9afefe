#pragma once
// Where a rendered song ends when nobody names its end: after its last clip the sound is let ring
// until it has stayed quiet for a while, within a bound. The render tool and the window's export
// both end a whole song here, so that the same project gives the same length from either.

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>

namespace plix::song_end {

// After the last clip the render goes on until the master stays below this level for
// `quiet_hold_seconds`, but never further than `max_tail_seconds`.
inline constexpr float quiet_dbfs = -90.0f;
inline constexpr double quiet_hold_seconds = 1.0;
inline constexpr double max_tail_seconds = 30.0;

// In interleaved stereo, the frame just after the first stretch of `hold` frames, starting at or
// after `from`, in which every sample lies below `threshold`; none when no such stretch ends
// inside the buffer.
inline std::optional<std::uint64_t> quiet_end(std::span<const float> stereo, std::uint64_t from, std::uint64_t hold,
                                              float threshold) {
    const std::uint64_t frames = stereo.size() / 2;
    std::uint64_t run = 0;
    for (std::uint64_t f = from; f < frames; ++f) {
        const bool quiet = std::fabs(stereo[2 * f]) < threshold && std::fabs(stereo[2 * f + 1]) < threshold;
        run = quiet ? run + 1 : 0;
        if (run >= hold) return f + 1;
    }
    return std::nullopt;
}

// The frames of a render at `rate` to keep, the render holding the song from its start on and
// the bounded tail after it; `song_frames` is where the last clip ends, counted from the start.
// Whole seconds: instruments that drift at random end their tails a few frames apart from one
// render to the next, and a render at another rate must still end with this one. The whole
// render when the sound never dies away.
inline std::uint64_t heard_frames(std::span<const float> stereo, std::uint64_t song_frames, std::uint32_t rate) {
    const std::uint64_t rendered = stereo.size() / 2;
    const auto hold = static_cast<std::uint64_t>(quiet_hold_seconds * rate);
    const auto quiet = quiet_end(stereo, song_frames, hold, std::pow(10.0f, quiet_dbfs / 20.0f));
    if (!quiet) return rendered;
    const std::uint64_t second = rate;
    const std::uint64_t whole = second == 0 ? *quiet : (*quiet + second - 1) / second * second;
    return whole < rendered ? whole : rendered;
}

// heard_frames for a render taken a block at a time rather than held whole: each block says how
// many of its frames are kept, the same frames heard_frames keeps of the whole render. Until the
// quiet stretch ends every frame is kept (the end lies at or past it); after that, those up to
// the next whole second.
class HeardFrames {
public:
    HeardFrames(std::uint64_t song_frames, std::uint32_t rate)
        : from_(song_frames), rate_(rate), hold_(static_cast<std::uint64_t>(quiet_hold_seconds * rate)),
          threshold_(std::pow(10.0f, quiet_dbfs / 20.0f)) {}

    // The next frames of the render (interleaved stereo): how many of them, from their first, are kept.
    std::uint64_t keep(std::span<const float> stereo) {
        const std::uint64_t frames = stereo.size() / 2;
        std::uint64_t kept = 0;
        for (std::uint64_t i = 0; i < frames; ++i, ++seen_) {
            if (quiet_ && seen_ >= *end_) break;
            ++kept;
            if (quiet_ || seen_ < from_) continue;
            const bool quiet = std::fabs(stereo[2 * i]) < threshold_ && std::fabs(stereo[2 * i + 1]) < threshold_;
            run_ = quiet ? run_ + 1 : 0;
            if (run_ >= hold_) {
                quiet_ = seen_ + 1;
                end_ = rate_ == 0 ? *quiet_ : (*quiet_ + rate_ - 1) / rate_ * rate_;
            }
        }
        kept_ += kept;
        return kept;
    }
    // Frames kept so far.
    std::uint64_t kept() const { return kept_; }
    // What quiet_end tells of the frames seen so far.
    std::optional<std::uint64_t> quiet() const { return quiet_; }

private:
    std::uint64_t from_;
    std::uint64_t rate_;
    std::uint64_t hold_;
    float threshold_;
    std::uint64_t seen_ = 0;
    std::uint64_t kept_ = 0;
    std::uint64_t run_ = 0;
    std::optional<std::uint64_t> quiet_;
    std::optional<std::uint64_t> end_;
};

}  // namespace plix::song_end
