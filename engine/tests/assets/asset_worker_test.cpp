/*
 * Drives the asset worker through its channels, as a client would: a request goes into the job
 * queue, and the outcome is read from the results channel, the optional reply channel, the shared
 * pool and the busy flag. The tests cover a successful job and its cached repeat, failing jobs,
 * and shutdown once the request sender is gone.
 */
#include "assets/asset_worker.hpp"
#include "base/log.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <cmath>
#include <thread>

namespace plix::assets {
namespace {

using namespace std::chrono_literals;

// Holds the test's ends of the channels. The pool and busy flag are shared pointers, so the
// worker's copies stay valid even if it outlives this struct. The flag starts true, so a test can
// see the worker clear it.
struct Worker {
    std::shared_ptr<SharedAudioPool> pool = std::make_shared<SharedAudioPool>();
    std::shared_ptr<std::atomic<bool>> busy = std::make_shared<std::atomic<bool>>(true);
    rt::Sender<AssetJobRequest> jobs;
    rt::Receiver<AssetJobResult> results;
    uint32_t source = 0;

    Worker() {
        std::vector<float> s(9600 * 2);
        // i / 2 is an integer division, so both samples of a frame get the same value.
        for (size_t i = 0; i < s.size(); ++i) s[i] = 0.3f * std::sin(0.05 * static_cast<double>(i / 2));
        source = pool->update([&](AudioPool& p) { return p.insert_stereo_asset(std::move(s), "hit.wav", 48000); });
        auto [jtx, jrx] = rt::bounded<AssetJobRequest>(4);
        auto [rtx, rrx] = rt::bounded<AssetJobResult>(4);
        jobs = std::move(jtx);
        results = std::move(rrx);
        AssetWorkerLinks links{std::move(jrx), std::move(rtx), pool, busy, std::make_unique<AssetStretcher>(48000), nullptr};
        EXPECT_TRUE(spawn_asset_worker(std::move(links)).ok());
    }

    std::optional<AssetJobResult> next_result(std::chrono::milliseconds timeout = 10s) {
        return results.recv_timeout(timeout);
    }
};

TEST(AssetWorker, AnswersTheResultChannelAndTheReplyThenServesRepeatsFromTheCache) {
    Worker w;
    auto [reply_tx, reply_rx] = rt::reply_channel<AssetJobReply>();
    // try_send must return a false value here, which means the request was queued.
    ASSERT_FALSE(w.jobs.try_send(AssetJobRequest{std::move(reply_tx), {AssetJobKind::stretch, false, 2.0f, 1, 4, w.source}, {}}));
    auto r = w.next_result();
    ASSERT_TRUE(r);
    EXPECT_EQ(r->kind, 0);
    EXPECT_EQ(r->track, 1u);
    EXPECT_EQ(r->clip, 4u);
    auto answer = reply_rx.recv_timeout(5s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->asset_id, r->asset_id);
    EXPECT_EQ(answer->clip, 4u);
    EXPECT_EQ(w.pool->load()->stretch_cache.at(StretchKey{w.source, 2000}), r->asset_id);

    // The same source and ratio for another clip, this time without a reply channel, must give the
    // same asset id and add nothing to the pool.
    ASSERT_FALSE(w.jobs.try_send(AssetJobRequest{std::nullopt, {AssetJobKind::stretch, false, 2.0f, 1, 5, w.source}, {}}));
    auto again = w.next_result();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->asset_id, r->asset_id);
    EXPECT_EQ(w.pool->load()->assets.size(), 2u);
}

TEST(AssetWorker, AFailedJobLogsClearsTheBusyFlagAndClosesTheReply) {
    // Declared before the worker so that capturing is already on when the job logs its failure.
    log::Capture cap;
    Worker w;
    auto [reply_tx, reply_rx] = rt::reply_channel<AssetJobReply>();
    ASSERT_FALSE(w.jobs.try_send(AssetJobRequest{std::move(reply_tx), {AssetJobKind::pitch, false, 0.0f, 0, 0, 77}, {}}));
    rt::RecvError why{};
    auto answer = reply_rx.recv_timeout(10s, &why);
    EXPECT_FALSE(answer);
    // Disconnected, as opposed to a timeout, shows that the reply sender was dropped without an
    // answer. The flag and the log are checked straight afterwards with no further wait, so the
    // worker has to clear the one and write the other before it drops the reply.
    EXPECT_EQ(why, rt::RecvError::disconnected);
    EXPECT_FALSE(w.busy->load());
    EXPECT_TRUE(cap.contains("[Stretch] Background resample failed: Asset not found"));
    EXPECT_FALSE(w.next_result(200ms));

    // Set again, since the first failure left it false and the check below would otherwise prove
    // nothing.
    w.busy->store(true);
    ASSERT_FALSE(w.jobs.try_send(AssetJobRequest{std::nullopt, {AssetJobKind::pitch, false, 80.0f, 0, 0, w.source}, {}}));
    // With no reply to wait on, this wait also gives the worker time to finish failing the job.
    EXPECT_FALSE(w.next_result(2s));
    EXPECT_FALSE(w.busy->load());
    EXPECT_EQ(w.pool->load()->assets.size(), 1u);
}

TEST(AssetWorker, EndsWhenTheRequestSenderIsDropped) {
    Worker w;
    ASSERT_FALSE(w.jobs.try_send(AssetJobRequest{std::nullopt, {AssetJobKind::pitch, false, 3.0f, 0, 0, w.source}, {}}));
    // Assigning an empty sender drops the only one, while the request already queued must still be
    // served.
    w.jobs = rt::Sender<AssetJobRequest>();
    // The job in hand is finished, then the worker leaves and drops its results sender.
    auto r = w.next_result();
    ASSERT_TRUE(r);
    rt::RecvError why{};
    // A timeout would also return nothing, so the reason is what tells a departed worker from an
    // idle one.
    EXPECT_FALSE(w.results.recv_timeout(10s, &why));
    EXPECT_EQ(why, rt::RecvError::disconnected);
}

}  // namespace
}  // namespace plix::assets
