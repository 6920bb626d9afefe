/*
 * Changes a session clip in the document first and then tells the engine through the command
 * sender, so both hold the same sampler and patterns. The last function only reads, choosing the
 * keys an editor offers for a clip.
 */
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

// An empty loader, a failed load or a slot past the end returns false and leaves the clip
// untouched.
bool load_clip_sample(std::vector<project::ClipState>& slots, std::size_t slot, const std::string& path,
                      const SampleLoader& load, commands::CommandSender& tx, std::uint64_t track) {
    const auto id = load ? load(path) : std::nullopt;
    if (!id || slot >= slots.size()) return false;
    auto& clip = slots[slot].clip;
    // A source id of 0 means no sample yet; it must be read before the next line overwrites it.
    const bool first = clip.sampler.source_id == 0;
    clip.sampler.source_id = *id;
    clip.sampler.source_path = path;
    clip.clip_type = model::ClipType::Audio;
    if (clip.sequencer_mode == model::SequencerMode::PianoRoll) clip.sequencer_mode = model::SequencerMode::StepSequencer;
    auto& muted = clip.step_sequencer.muted;
    // Only a pattern without any muted step is filled, so mutes already set survive the first
    // sample.
    if (first && !muted.empty() && std::none_of(muted.begin(), muted.end(), [](bool m) { return m; }))
        std::fill(muted.begin(), muted.end(), true);
    (void)tx.try_send(
        cmd::SetClipSampler{std::make_unique<model::SamplerData>(clip.sampler), track, slot,
                            // the engine's copy for the track is made here, not on the audio thread
                            std::make_unique<model::SamplerData>(clip.sampler)});
    // Sent after the sampler, since the mode may have left the piano roll above.
    sync_clip_sequencer_mode(tx, slots, track, slot);
    return true;
}

void sync_clip_sequencer_mode(commands::CommandSender& tx, const std::vector<project::ClipState>& slots,
                              std::uint64_t track, std::size_t slot) {
    if (slot >= slots.size()) return;
    document::send_clip_patterns(tx, slots[slot].clip, track, slot);
}

std::optional<std::vector<std::int16_t>> editor_keys(const project::ClipState& clip,
                                                    const std::optional<std::vector<std::int16_t>>& instrument_keys) {
    const auto& s = clip.clip.sampler;
    // Slice notes 38, 36, 38 give the keys 36, 38; slice mode without slices falls back to the
    // instrument's keys.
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
