#include "assets/asset_worker.hpp"

#include "base/log.hpp"

#include <chrono>
#include <system_error>
#include <thread>

namespace plix::assets {

namespace {

void send_result(AssetWorkerLinks& links, AssetJobResult r) {
    // The results channel is bounded; wait for room rather than lose a finished job.
    for (;;) {
        auto refused = links.results.try_send(std::move(r));
        if (!refused) return;
        if (refused->error == rt::SendError::disconnected) return;
        r = std::move(refused->value);
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
}

void handle_warp_request(AssetJobRequest request, AssetWorkerLinks& links) {
    const AssetJob& job = request.job;
    std::vector<model::WarpMarker> markers;
    {
        auto pool = links.pool->load();
        const AudioAsset* asset = pool->find(job.source_id);
        if (!asset || !asset->samples) {
            log::error("[Stretch] Background resample failed: {}", "Asset not found");
            links.busy->store(false);
            return;  // both reply channels close unanswered
        }
        markers = compute_warp_markers(*asset->samples, asset->sample_rate, job.bpm, job.value, links.detect_transients);
    }
    if (request.markers_reply && *request.markers_reply) (void)request.markers_reply->send(markers);
    // Two copies, so that applying the result on the audio thread allocates nothing.
    AssetJobResult r{static_cast<uint8_t>(AssetJobKind::warp_markers), false, job.value, job.track, job.clip, 0, {}, {}};
    r.session_markers = markers;
    r.markers = std::move(markers);
    send_result(links, std::move(r));
}

// Streams for the engine's sequencer: built here, taken on the audio thread without allocating.
// They touch neither the pool nor the busy flag, which tells of the clip jobs.
void handle_stretchers_request(const AssetJobRequest& request, AssetWorkerLinks& links) {
    const AssetJob& job = request.job;
    AssetJobResult r;
    r.kind = static_cast<uint8_t>(AssetJobKind::stretchers);
    r.stretchers = sampler::make_stretch_delivery(job.clip_streams, job.sampler_streams, job.sample_rate);
    sampler::add_samplers(*r.stretchers, job.samplers);
    send_result(links, std::move(r));
}

}  // namespace

void handle_asset_request(AssetJobRequest request, AssetWorkerLinks& links) {
    if (request.job.kind == AssetJobKind::warp_markers) return handle_warp_request(std::move(request), links);
    if (request.job.kind == AssetJobKind::stretchers) return handle_stretchers_request(request, links);
    auto result = run_asset_job(request.job, *links.pool, *links.stretcher);
    if (!result) {
        log::error("[Stretch] Background resample failed: {}", result.error());
        links.busy->store(false);
        request.reply.reset();  // the asker sees the channel close
        return;
    }
    const uint32_t asset_id = result->asset_id;
    send_result(links, std::move(*result));
    if (request.reply && *request.reply)
        (void)request.reply->send(AssetJobReply{request.job.track, request.job.clip, asset_id});
}

void run_asset_worker(AssetWorkerLinks links) {
    while (auto request = links.jobs.recv()) handle_asset_request(std::move(*request), links);
}

Status spawn_asset_worker(AssetWorkerLinks links) {
    try {
        std::thread(run_asset_worker, std::move(links)).detach();
    } catch (const std::system_error& e) {
        return fail(std::string("Failed to spawn asset worker thread: ") + e.what());
    }
    return {};
}

}  // namespace plix::assets
