/*
 * Turns the stretch of sample a clip plays into a length in beats, then writes it to the clip and
 * sends it to the engine. A computed length too close to the one held is dropped before anything
 * is stored or sent. The walk over the tracks repeats this per slot, using the positions in the
 * vectors as the command's address.
 */
#include "document/sample_length.hpp"

#include "commands/areas/note_clip.hpp"

#include <algorithm>
#include <cmath>

namespace plix::document {

std::optional<double> sample_clip_length(const model::SamplerData& s, std::uint64_t total, float bpm, float rate) {
    using M = model::PlaybackMode;
    if (s.playback_mode != M::OneShot && s.playback_mode != M::Loop) return std::nullopt;
    // The pitch is summed in cents, 100 to a pitch_shift step: a shift of 12 gives 2^(1200/1200) =
    // 2, which halves the length.
    const double ratio = std::pow(2.0, (static_cast<double>(s.fine_tune) + 100.0 * s.pitch_shift) / 1200.0);
    std::uint64_t end = 0, start = 0;
    if (s.playback_mode == M::OneShot) {
        end = s.sample_end.value_or(total);
        start = s.sample_start;
    } else {
        end = s.loop_end ? *s.loop_end : s.sample_end.value_or(total);
        start = s.loop_start;
    }
    const double frames = end > start ? static_cast<double>(end - start) : 0.0;
    const double beats = (static_cast<double>(bpm) / 60.0) * frames / (std::max(ratio, 1e-6) * rate);
    // At 120 bpm and a rate of 48000, 31200 frames at ratio 1 make 1.3 beats; 5.2 sixteenths round
    // up to 6, so 1.5.
    return std::max(std::ceil(beats * 4.0) * 0.25, 0.25);
}

std::optional<double> followed_length(const project::ClipState& clip, float bpm, float rate) {
    if (!clip.audio_cache) return std::nullopt;
    // The cache's size counts two values per frame.
    const auto target = sample_clip_length(clip.clip.sampler, clip.audio_cache->size() / 2, bpm, rate);
    if (!target || std::fabs(clip.clip.length - *target) <= 0.01) return std::nullopt;
    return target;
}

bool follow_sample_length(project::ClipState& clip, std::uint64_t track, std::size_t slot, float bpm, float rate,
                          commands::CommandSender& tx) {
    const auto target = followed_length(clip, bpm, rate);
    if (!target) return false;
    clip.clip.length = *target;
    (void)tx.try_send(commands::cmd::SetClipLength{track, slot, *target});
    return true;
}

void sample_lengths_follow(std::vector<project::TrackState>& tracks, float bpm, float rate,
                           commands::CommandSender& tx) {
    for (std::size_t t = 0; t < tracks.size(); ++t)
        for (std::size_t s = 0; s < tracks[t].slots.size(); ++s)
            (void)follow_sample_length(tracks[t].slots[s], t, s, bpm, rate, tx);
}

}  // namespace plix::document
