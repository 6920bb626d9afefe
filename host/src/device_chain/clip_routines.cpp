#include "device_chain/clip_routines.hpp"

#include "commands/areas/clip_pattern.hpp"
#include "commands/areas/clip_slot.hpp"
#include "commands/areas/note_clip.hpp"
#include "document/clip_sends.hpp"

#include <algorithm>
#include <cmath>
#include <memory>

namespace plix::device_chain::bottom_panel {

namespace cmd = commands::cmd;

bool load_clip_sample(std::vector<project::ClipState>& slots, std::size_t slot, const std::string& path,
                      const SampleLoader& load, commands::CommandSender& tx, std::uint64_t track) {
    const auto id = load ? load(path) : std::nullopt;
    if (!id || slot >= slots.size()) return false;
    auto& clip = slots[slot].clip;
    const bool first = clip.sampler.source_id == 0;
    clip.sampler.source_id = *id;
    clip.sampler.source_path = path;
    clip.clip_type = model::ClipType::Audio;
    if (clip.sequencer_mode == model::SequencerMode::PianoRoll) clip.sequencer_mode = model::SequencerMode::StepSequencer;
    auto& muted = clip.step_sequencer.muted;
    if (first && !muted.empty() && std::none_of(muted.begin(), muted.end(), [](bool m) { return m; }))
        std::fill(muted.begin(), muted.end(), true);
    (void)tx.try_send(
        cmd::SetClipSampler{std::make_unique<model::SamplerData>(clip.sampler), track, slot,
                            // the engine's copy for the track is made here, not on the audio thread
                            std::make_unique<model::SamplerData>(clip.sampler)});
    sync_clip_sequencer_mode(tx, slots, track, slot);
    return true;
}

void sync_clip_sequencer_mode(commands::CommandSender& tx, const std::vector<project::ClipState>& slots,
                              std::uint64_t track, std::size_t slot) {
    if (slot >= slots.size()) return;
    document::send_clip_patterns(tx, slots[slot].clip, track, slot);
}

std::optional<double> sample_clip_length(const model::SamplerData& s, std::uint64_t total, float bpm, float rate) {
    using M = model::PlaybackMode;
    if (s.playback_mode != M::OneShot && s.playback_mode != M::Loop) return std::nullopt;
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
    return std::max(std::ceil(beats * 4.0) * 0.25, 0.25);
}

bool follow_sample_length(project::ClipState& clip, std::uint64_t track, std::size_t slot, float bpm, float rate,
                          commands::CommandSender& tx) {
    if (!clip.audio_cache) return false;
    const auto target = sample_clip_length(clip.clip.sampler, clip.audio_cache->size() / 2, bpm, rate);
    if (!target || std::fabs(clip.clip.length - *target) <= 0.01) return false;
    clip.clip.length = *target;
    (void)tx.try_send(cmd::SetClipLength{track, slot, *target});
    return true;
}

std::optional<std::vector<std::int16_t>> editor_keys(const project::ClipState& clip,
                                                    const std::optional<std::vector<std::int16_t>>& instrument_keys) {
    const auto& s = clip.clip.sampler;
    if (s.playback_mode == model::PlaybackMode::Slice && !s.slices.empty()) {
        std::vector<std::int16_t> keys;
        for (const auto& sl : s.slices) keys.push_back(sl.midi_note);
        std::sort(keys.begin(), keys.end());
        keys.erase(std::unique(keys.begin(), keys.end()), keys.end());
        return keys;
    }
    return instrument_keys;
}

}  // namespace plix::device_chain::bottom_panel
