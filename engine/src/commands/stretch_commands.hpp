#pragma once
// Arrangement clip stretch, pitch and warp-marker commands. Stretch and pitch answer from the
// pool's caches at once or hand a job to the asset worker; warp-marker detection always goes to
// the worker (it scans the whole sample, too slow for the audio thread). The worker's results are
// applied at the start of a later buffer by `apply_asset_result`.

#include "assets/asset_worker.hpp"
#include "commands/areas/arrangement.hpp"
#include "commands/command_channel.hpp"
#include "model/project.hpp"

#include <atomic>
#include <cstdint>
#include <optional>

namespace plix::commands {

struct EngineContext;

// What these commands work on; the command processor provides it.
struct StretchContext {
    model::Project& project;
    rt::SnapshotReader<assets::AudioPool>& pool;
    rt::Sender<assets::AssetJobRequest>& asset_jobs;
    std::atomic<bool>& asset_worker_busy;
};

void handle_stretch_arrangement_clip(cmd::StretchArrangementClip& c, StretchContext& ctx);
void handle_pitch_arrangement_clip(cmd::PitchArrangementClip& c, StretchContext& ctx);
void handle_detect_warp_markers(cmd::DetectArrangementClipWarpMarkers& c, StretchContext& ctx);

// Applies one result of the asset worker to its clip (when it still exists) and clears the busy
// flag.
void apply_asset_result(assets::AssetJobResult& result, StretchContext& ctx);

// The command processor's entry points (the handlers above over its engine context).
void handle(EngineContext& ctx, cmd::StretchArrangementClip& c);
void handle(EngineContext& ctx, cmd::PitchArrangementClip& c);
void handle(EngineContext& ctx, cmd::DetectArrangementClipWarpMarkers& c);
void apply_asset_result(EngineContext& ctx, assets::AssetJobResult& result);
// Audio thread: gives the tracks that play a sampler theirs, and orders from the asset worker the
// time-stretch streams and samplers the project needs beyond what the sequencer holds or has
// ordered (when it `changed`, or an order waits to be sent).
void order_stretchers(EngineContext& ctx, bool changed);

// Semitones limited to -128..127 and truncated toward zero; not-a-number gives 0.
int8_t clamp_semitones(float semitones) noexcept;

}  // namespace plix::commands
