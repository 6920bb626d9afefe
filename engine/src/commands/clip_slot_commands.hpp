#pragma once
// Session clip slots (whole clips, copies, types, pattern records) and the sampler settings of
// tracks and clips with the slice markers of a track's sampler.

#include "commands/areas/clip_pattern.hpp"
#include "commands/areas/clip_slot.hpp"

namespace plix::commands {

struct EngineContext;

void handle(EngineContext& ctx, cmd::SetTrackSampler& c);
void handle(EngineContext& ctx, cmd::UpdateTrackSampler& c);
void handle(EngineContext& ctx, cmd::SetClipSampler& c);
void handle(EngineContext& ctx, cmd::SetClipType& c);
void handle(EngineContext& ctx, cmd::AddSamplerSlice& c);
void handle(EngineContext& ctx, cmd::RemoveSamplerSlice& c);
void handle(EngineContext& ctx, cmd::MoveSamplerSlice& c);
void handle(EngineContext& ctx, cmd::CopyClip& c);
void handle(EngineContext& ctx, cmd::SetClip& c);
void handle(EngineContext& ctx, cmd::SetClipPatternData& c);

// The clip length in beats that a sampler record gives its clip (none when it leaves the length
// as it is): the played part of the asset at the record's pitch, rounded up to a quarter beat.
std::optional<double> sampler_clip_length(const model::SamplerData& s, uint64_t asset_frames, uint32_t asset_rate,
                                          float bpm);

}  // namespace plix::commands
