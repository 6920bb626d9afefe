/*
 * Records the clip times once, then writes the live clips from that record at old bpm over new
 * bpm, never from their current values. The two are matched by track row and clip position, not by
 * identity, so the record fits only while both keep their order.
 */
#include "project/tempo_rescale.hpp"

#include <cmath>
#include <limits>

namespace plix::project {

namespace {

// Converting a double outside the 64-bit range is undefined, so both ends are cut off first; `!(v
// > 0)` also turns NaN into 0.
std::uint64_t saturate_u64(double v) {
    if (!(v > 0)) return 0;
    if (v >= static_cast<double>(std::numeric_limits<std::uint64_t>::max())) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(v);
}

// Samples and fraction scale as one number, so the fraction carries over: 101 samples from 120 to
// 80 bpm (ratio 1.5) give 151 samples and 0.5.
model::Timestamp scaled(const model::Timestamp& t, double ratio) {
    const double total = (static_cast<double>(t.samples) + t.fractional) * ratio;
    model::Timestamp out;
    out.samples = saturate_u64(total);
    const double frac = total - std::floor(total);
    out.fractional = out.samples == std::numeric_limits<std::uint64_t>::max() || !(frac > 0) ? 0.0 : frac;
    return out;
}

}  // namespace

TempoEditStart begin_tempo_edit(std::span<const TrackState> tracks, float bpm) {
    TempoEditStart s;
    s.bpm = bpm;
    s.tracks.reserve(tracks.size());
    for (const auto& t : tracks) {
        auto& clips = s.tracks.emplace_back();
        clips.reserve(t.data.arrangement.clips.size());
        for (const auto& c : t.data.arrangement.clips)
            clips.push_back({c.start_time, c.length, c.fade_in_samples, c.fade_out_samples, c.loop_length});
    }
    return s;
}

void rescale_for_tempo(std::span<TrackState> tracks, const TempoEditStart& start, float new_bpm) {
    // Written as negations so that a NaN tempo, like zero or a negative one, leaves the clips
    // untouched.
    if (!(start.bpm > 0) || !(new_bpm > 0)) return;
    const double ratio = static_cast<double>(start.bpm) / static_cast<double>(new_bpm);
    const auto scale = [ratio](std::uint64_t v) { return v == 0 ? 0 : saturate_u64(static_cast<double>(v) * ratio); };
    for (std::size_t i = 0; i < tracks.size() && i < start.tracks.size(); ++i) {
        auto& clips = tracks[i].data.arrangement.clips;
        const auto& from = start.tracks[i];
        for (std::size_t c = 0; c < clips.size() && c < from.size(); ++c) {
            clips[c].start_time = scaled(from[c].start, ratio);
            clips[c].length = scaled(from[c].length, ratio);
            clips[c].fade_in_samples = scale(from[c].fade_in);
            clips[c].fade_out_samples = scale(from[c].fade_out);
            clips[c].loop_length = scale(from[c].loop_length);
        }
    }
}

}  // namespace plix::project
