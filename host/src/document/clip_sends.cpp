#include "document/clip_sends.hpp"

#include "commands/areas/clip_pattern.hpp"
#include "commands/areas/clip_slot.hpp"
#include "commands/areas/drum_synth.hpp"

#include <memory>
#include <utility>

namespace plix::document {

void send_clip_patterns(commands::CommandSender& tx, const model::Clip& clip, std::uint64_t track, std::uint64_t slot) {
    commands::ClipPatternData data{clip.step_sequencer, clip.euclidean_sequencer, clip.drum_rack, clip.pattern_banks};
    commands::prepare_pattern_states(data);
    // A command that cannot be sent is dropped; the record keeps the patterns.
    (void)tx.try_send(commands::cmd::SetClipPatternData{std::make_unique<commands::ClipPatternData>(std::move(data)),
                                                        track, slot, clip.sequencer_mode});
}

void send_clip_sampler(commands::CommandSender& tx, const model::SamplerData& sampler, std::uint64_t track,
                       std::uint64_t slot) {
    // A command that cannot be sent is dropped; the record keeps the sampler.
    (void)tx.try_send(commands::prepare_clip_sampler(sampler, track, slot));
}

void send_drum_pattern(commands::CommandSender& tx, const zirkan::Pattern& pattern, std::uint64_t track) {
    // A command that cannot be sent is dropped; the record keeps the pattern.
    (void)tx.try_send(commands::prepare_drum_pattern(pattern, track));
}

void send_track_sampler(commands::CommandSender& tx, const model::SamplerData& sampler, std::uint64_t track) {
    // A command that cannot be sent is dropped; the record keeps the sampler.
    (void)tx.try_send(commands::cmd::UpdateTrackSampler{std::make_unique<model::SamplerData>(sampler), track});
}

}  // namespace plix::document
