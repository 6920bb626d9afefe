#include "assets/asset_worker.hpp"

#include "base/log.hpp"

#include <chrono>
#include <system_error>
#include <thread>

namespace plix::assets {

void handle_asset_request(AssetJobRequest request, AssetWorkerLinks& links) {
    auto result = run_asset_job(request.job, *links.pool, *links.stretcher);
    if (!result) {
        log::error("[Stretch] Background resample failed: {}", result.error());
        links.busy->store(false);
        request.reply.reset();  // the asker sees the channel close
        return;
    }
    // The results channel is bounded; wait for room rather than lose a finished job.
    AssetJobResult r = *result;
    for (;;) {
        auto refused = links.results.try_send(r);
        if (!refused) break;
        if (refused->error == rt::SendError::disconnected) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    if (request.reply && *request.reply)
        (void)request.reply->send(AssetJobReply{request.job.track, request.job.clip, result->asset_id});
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
