#pragma once
// The background asset worker: one unnamed, detached thread per engine that takes stretch and
// pitch requests from the audio thread, publishes the new assets and reports them back. It ends
// when the engine drops its request sender.

#include "assets/asset_jobs.hpp"
#include "assets/warp_markers.hpp"
#include "rt/channel.hpp"
#include "rt/reply.hpp"

#include <atomic>
#include <memory>
#include <optional>

namespace plix::assets {

struct AssetJobRequest {
    std::optional<rt::ReplySender<AssetJobReply>> reply;
    AssetJob job;
    std::optional<rt::ReplySender<std::vector<model::WarpMarker>>> markers_reply;  // warp-marker jobs
};

struct AssetWorkerLinks {
    rt::Receiver<AssetJobRequest> jobs;
    rt::Sender<AssetJobResult> results;
    std::shared_ptr<SharedAudioPool> pool;
    std::shared_ptr<std::atomic<bool>> busy;  // asset_worker_busy
    std::unique_ptr<AssetStretcher> stretcher;
    TransientDetector detect_transients;  // empty: markers at the start and the end only
};

// Handles one request: on success sends the result (waiting while the results channel is full)
// and answers the reply channel; on failure logs, clears the busy flag and closes the reply
// channel unanswered.
void handle_asset_request(AssetJobRequest request, AssetWorkerLinks& links);

// The worker body: handles requests until every request sender is gone.
void run_asset_worker(AssetWorkerLinks links);

// Starts the detached worker thread.
Status spawn_asset_worker(AssetWorkerLinks links);

}  // namespace plix::assets
