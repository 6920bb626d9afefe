/*
 * Checks how a stereo buffer and a tempo become warp markers, first by direct calls and then
 * through a running asset worker. The direct calls cover the arithmetic and the inputs that yield
 * nothing. The worker test sends jobs over bounded channels and reads one answer twice: as a
 * result addressed to a track and clip, and as a reply to whoever asked.
 */
#include "assets/asset_worker.hpp"
#include "assets/warp_markers.hpp"

#include <gtest/gtest.h>

#include <chrono>

namespace plix::assets {
namespace {

using namespace std::chrono_literals;
using model::WarpMarker;

TEST(WarpMarkers, StartAndEndFramesFrameTheTransientsInOrder) {
    const std::vector<float> samples(48000 * 2, 0.0f);  // one second of stereo at 48 kHz
    // Frames per beat: 48000 * 60 / 120 = 24000, so frame 12000 lies at beat 0.5 and the end of
    // the buffer at beat 2.0.
    const double spb = 48000.0 * 60.0 / 120.0;
    auto none = compute_warp_markers(samples, 48000, 120.0f, 0.5f, nullptr);
    EXPECT_EQ(none, (std::vector<WarpMarker>{{0, 0.0}, {48000, 48000 / spb}}));

    TransientDetector detect = [](std::span<const float> s, uint32_t rate, float sensitivity) {
        EXPECT_EQ(s.size(), 96000u);
        EXPECT_EQ(rate, 48000u);
        EXPECT_FLOAT_EQ(sensitivity, 0.5f);
        return std::vector<uint64_t>{0, 12000, 36000};  // in time order, as the detector gives them
    };
    // The detector reports a transient at frame 0 too, yet the start marker appears once.
    auto found = compute_warp_markers(samples, 48000, 120.0f, 0.5f, detect);
    EXPECT_EQ(found, (std::vector<WarpMarker>{{0, 0.0}, {12000, 0.5}, {36000, 1.5}, {48000, 2.0}}));

    // A tempo of zero gives no beat length, and one float is less than a stereo frame. The second
    // call must return before it reaches the detector, whose size check would fail.
    EXPECT_TRUE(compute_warp_markers(samples, 48000, 0.0f, 0.5f, detect).empty());
    EXPECT_TRUE(compute_warp_markers(std::vector<float>{0.0f}, 48000, 120.0f, 0.5f, detect).empty());
}

TEST(WarpMarkers, TheWorkerComputesThemAndAnswersBothWays) {
    auto pool = std::make_shared<SharedAudioPool>();
    const uint32_t src = pool->update([](AudioPool& p) {
        return p.insert_stereo_asset(std::vector<float>(24000 * 2, 0.0f), "drums", 48000);
    });
    // Starts raised, as if a job were pending, so that finding it clear at the end shows the
    // worker lowered it.
    auto busy = std::make_shared<std::atomic<bool>>(true);
    auto [jtx, jrx] = rt::bounded<AssetJobRequest>(4);
    auto [rtx, rrx] = rt::bounded<AssetJobResult>(4);
    AssetWorkerLinks links{std::move(jrx), std::move(rtx), pool, busy, std::make_unique<AssetStretcher>(48000),
                           [](std::span<const float>, uint32_t, float) { return std::vector<uint64_t>{6000}; }};
    ASSERT_TRUE(spawn_asset_worker(std::move(links)).ok());

    auto [mtx, mrx] = rt::reply_channel<std::vector<WarpMarker>>();
    AssetJobRequest req;
    req.job = AssetJob{AssetJobKind::warp_markers, false, 0.7f, 2, 3, src, 60.0f};
    req.markers_reply = std::move(mtx);
    ASSERT_FALSE(jtx.try_send(std::move(req)));
    auto result = rrx.recv_timeout(10s);
    ASSERT_TRUE(result);
    EXPECT_EQ(result->kind, 2);
    EXPECT_EQ(result->track, 2u);
    EXPECT_EQ(result->clip, 3u);
    // At 60 BPM a beat is 48000 frames: 6000 / 48000 = 0.125, and the end at 24000 is beat 0.5.
    const std::vector<WarpMarker> expected{{0, 0.0}, {6000, 0.125}, {24000, 0.5}};
    EXPECT_EQ(result->markers, expected);
    auto answer = mrx.recv_timeout(5s);
    ASSERT_TRUE(answer);
    EXPECT_EQ(*answer, expected);

    auto [mtx2, mrx2] = rt::reply_channel<std::vector<WarpMarker>>();
    AssetJobRequest missing;
    // The pool has no asset 999: the reply closes without a value and no result is sent.
    missing.job = AssetJob{AssetJobKind::warp_markers, false, 0.7f, 0, 0, 999, 120.0f};
    missing.markers_reply = std::move(mtx2);
    ASSERT_FALSE(jtx.try_send(std::move(missing)));
    rt::RecvError why{};
    EXPECT_FALSE(mrx2.recv_timeout(10s, &why));
    EXPECT_EQ(why, rt::RecvError::disconnected);
    EXPECT_FALSE(busy->load());
    EXPECT_FALSE(rrx.recv_timeout(200ms));
}

}  // namespace
}  // namespace plix::assets
