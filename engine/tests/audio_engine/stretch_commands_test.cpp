/*
 * Drives the handlers for stretch, pitch and warp marker commands without an audio thread or a
 * worker. A handler looks in the pool's cache: on a hit it changes the clip and answers at once,
 * on a miss it queues a job and raises the busy flag. The tests take the worker's place by reading
 * the job queue, filling the cache by hand and passing made-up results to apply_asset_result,
 * which updates the clip and lowers the flag.
 */
#include "commands/areas/arrangement.hpp"
#include "commands/stretch_commands.hpp"

#include <gtest/gtest.h>

#include <cmath>

namespace plix::commands {
namespace {

using assets::AssetJobKind;
using assets::AssetJobReply;
using assets::AssetJobRequest;
using assets::AssetJobResult;

struct Fixture {
    model::Project project = model::Project::make_default();
    std::shared_ptr<assets::SharedAudioPool> pool = std::make_shared<assets::SharedAudioPool>();
    rt::SnapshotReader<assets::AudioPool> reader = pool->reader();
    rt::Sender<AssetJobRequest> jobs_tx;
    rt::Receiver<AssetJobRequest> jobs_rx;
    std::atomic<bool> busy{false};
    // Bound to the members above, which must therefore be declared before it. The constructor
    // fills project and jobs_tx later, and the handlers see those changes through it.
    StretchContext ctx{project, reader, jobs_tx, busy};
    uint32_t source = 0;

    Fixture() {
        // Room for four jobs; the test of a full queue relies on this number.
        auto [tx, rx] = rt::bounded<AssetJobRequest>(4);
        jobs_tx = std::move(tx);
        jobs_rx = std::move(rx);
        project.bpm = 120.0f;
        model::Track track;
        track.clips.resize(2);
        model::ArrangementClip clip;
        source = pool->update([](assets::AudioPool& p) {
            return p.insert_stereo_asset(std::vector<float>(9600, 0.0f), "loop", 48000);
        });
        clip.source_id = source;
        // The arrangement clip points at the second of the track's two clips, so a mix-up of the
        // two indexes would show when markers are copied to its sampler.
        clip.source_clip_index = 1;
        track.arrangement.clips.push_back(clip);
        project.tracks.push_back(std::move(track));
    }
    model::ArrangementClip& clip() { return project.tracks[0].arrangement.clips[0]; }
};

TEST(StretchCommands, AMissQueuesAJobAndARepeatIsServedFromTheCache) {
    Fixture f;
    auto [reply_tx, reply_rx] = rt::reply_channel<AssetJobReply>();
    // From 120 BPM down to 60 the audio must last twice as long: ratio 120 / 60 = 2.0, cached
    // under 2.0 * 1000 = 2000.
    cmd::StretchArrangementClip c{std::move(reply_tx), 0, 0, 60.0f};
    handle_stretch_arrangement_clip(c, f.ctx);
    EXPECT_TRUE(f.busy.load());
    auto job = f.jobs_rx.try_recv();
    ASSERT_TRUE(job);
    EXPECT_EQ(job->job.kind, AssetJobKind::stretch);
    EXPECT_FLOAT_EQ(job->job.value, 2.0f);
    EXPECT_EQ(assets::stretch_ratio_key(job->job.value), 2000u);
    EXPECT_EQ(job->job.source_id, f.source);
    ASSERT_TRUE(job->reply.has_value());  // the worker answers it
    // The clip stays as it was until the result arrives, so it never points at audio that has not
    // been rendered.
    EXPECT_FALSE(f.clip().stretch);
    EXPECT_FALSE(f.clip().rendered_asset);

    // Plays the worker's part. No asset 42 is inserted: a hit takes the id from the cache entry
    // alone.
    f.pool->update([&](assets::AudioPool& p) { p.stretch_cache[{f.source, 2000}] = 42; });
    auto [tx2, rx2] = rt::reply_channel<AssetJobReply>();
    cmd::StretchArrangementClip again{std::move(tx2), 0, 0, 60.0f};
    handle_stretch_arrangement_clip(again, f.ctx);
    EXPECT_FALSE(f.jobs_rx.try_recv());
    EXPECT_TRUE(f.clip().stretch);
    EXPECT_FLOAT_EQ(f.clip().stretch_ratio, 2.0f);
    EXPECT_EQ(f.clip().rendered_asset, 42u);
    auto answer = rx2.try_recv();
    ASSERT_TRUE(answer);
    EXPECT_EQ(answer->asset_id, 42u);
}

TEST(StretchCommands, InvalidRequestsCloseTheReplyAndChangeNothing) {
    Fixture f;
    struct Case {
        // A tempo of zero, a negative tempo, a track that does not exist, and a clip that does not
        // exist.
        uint64_t track, clip;
        float bpm;
    } cases[] = {{0, 0, 0.0f}, {0, 0, -10.0f}, {1, 0, 120.0f}, {0, 1, 120.0f}};
    for (const auto& k : cases) {
        auto [tx, rx] = rt::reply_channel<AssetJobReply>();
        cmd::StretchArrangementClip c{std::move(tx), k.track, k.clip, k.bpm};
        handle_stretch_arrangement_clip(c, f.ctx);
        // Drops the sender if the handler left it in the command; otherwise the receiver would
        // find the channel empty but open, not disconnected.
        c.reply.reset();
        rt::RecvError why{};
        EXPECT_FALSE(rx.try_recv(&why));
        EXPECT_EQ(why, rt::RecvError::disconnected);
    }
    EXPECT_FALSE(f.busy.load());
    EXPECT_FALSE(f.jobs_rx.try_recv());
}

TEST(StretchCommands, AFullJobQueueDropsTheRequestAndLeavesTheBusyFlagClear) {
    Fixture f;
    // Takes all four places, so the handler's own request finds no room.
    for (int i = 0; i < 4; ++i) ASSERT_FALSE(f.jobs_tx.try_send(AssetJobRequest{}));
    auto [tx, rx] = rt::reply_channel<AssetJobReply>();
    cmd::PitchArrangementClip c{std::move(tx), 0, 0, 3.0f, false};
    handle_pitch_arrangement_clip(c, f.ctx);
    EXPECT_FALSE(f.busy.load());
    rt::RecvError why{};
    // Unlike the test above, nothing resets c.reply here: the handler itself must have taken the
    // sender and let it go with the refused request.
    EXPECT_FALSE(rx.try_recv(&why));
    EXPECT_EQ(why, rt::RecvError::disconnected);

    // A flag raised by an earlier, queued job stays raised.
    f.busy = true;
    // The queue is still full, so this request fails too. Lowering the flag on every failure would
    // hide the job that is still waiting.
    cmd::DetectArrangementClipWarpMarkers w{std::nullopt, 0, 0, 0.5f};
    handle_detect_warp_markers(w, f.ctx);
    EXPECT_TRUE(f.busy.load());
}

TEST(StretchCommands, PitchCacheHitStoresTruncatedSemitones) {
    Fixture f;
    // Pitch is cached in hundredths of a semitone, -12.5 * 100 = -1250, so the fraction counts for
    // the lookup though the clip stores whole semitones.
    f.pool->update([&](assets::AudioPool& p) { p.pitch_cache[{f.source, -1250}] = 9; });
    f.clip().stretch = true;
    f.clip().stretch_ratio = 1.5f;
    cmd::PitchArrangementClip c{std::nullopt, 0, 0, -12.5f, true};
    handle_pitch_arrangement_clip(c, f.ctx);
    // Cut toward zero; rounding down would give -13.
    EXPECT_EQ(f.clip().pitch_semitones, -12);
    EXPECT_EQ(f.clip().rendered_asset, 9u);
    EXPECT_TRUE(f.clip().stretch);  // left alone
    EXPECT_FLOAT_EQ(f.clip().stretch_ratio, 1.5f);
    // The result is held to the range of a signed byte. NaN needs its own answer, because
    // converting it to an integer is undefined in C++.
    EXPECT_EQ(clamp_semitones(300.0f), 127);
    EXPECT_EQ(clamp_semitones(-300.0f), -128);
    EXPECT_EQ(clamp_semitones(NAN), 0);
    EXPECT_EQ(clamp_semitones(3.9f), 3);
}

TEST(StretchCommands, WarpMarkerDetectionGoesToTheWorkerAndItsResultIsApplied) {
    Fixture f;
    f.clip().original_bpm = 0.0f;  // uses the project tempo
    f.project.tracks[0].sampler = model::SamplerData::make_default();
    cmd::DetectArrangementClipWarpMarkers c{std::nullopt, 0, 0, 0.8f};
    handle_detect_warp_markers(c, f.ctx);
    auto job = f.jobs_rx.try_recv();
    ASSERT_TRUE(job);
    EXPECT_EQ(job->job.kind, AssetJobKind::warp_markers);
    EXPECT_FLOAT_EQ(job->job.bpm, 120.0f);
    EXPECT_FLOAT_EQ(job->job.value, 0.8f);
    EXPECT_TRUE(f.busy.load());
    EXPECT_TRUE(f.clip().warp_markers.empty());  // nothing computed on the audio thread

    const std::vector<model::WarpMarker> markers{{0, 0.0}, {4800, 2.0}};
    // Kind 2 is a warp marker result, here for track 0, clip 0.
    AssetJobResult r{2, false, 0.8f, 0, 0, 0, markers, markers};
    apply_asset_result(r, f.ctx);
    EXPECT_FALSE(f.busy.load());
    EXPECT_EQ(f.clip().warp_markers, markers);
    // Index 1 comes from the clip's source_clip_index; the markers also go to the clip it was made
    // from.
    EXPECT_EQ(f.project.tracks[0].clips[1].sampler.warp_markers, markers);
    EXPECT_TRUE(f.project.tracks[0].sampler->tempo_sync);
    EXPECT_EQ(f.project.tracks[0].sampler->original_bpm, 120.0f);
    EXPECT_EQ(f.project.tracks[0].sampler->playback_mode, model::PlaybackMode::Warp);

    // A clip without audio or with an asset the pool lacks queues nothing.
    f.clip().source_id = 777;
    handle_detect_warp_markers(c, f.ctx);
    f.clip().source_id = 0;
    handle_detect_warp_markers(c, f.ctx);
    // The one job queued earlier was taken out above, so an empty queue shows that neither call
    // sent another.
    EXPECT_FALSE(f.jobs_rx.try_recv());
}

TEST(StretchCommands, ResultsForClipsThatAreGoneOnlyClearTheBusyFlag) {
    Fixture f;
    f.busy = true;
    // Clip 5 does not exist. The flag must be lowered even so, or it would stay raised with no job
    // left to clear it.
    AssetJobResult stretch{0, false, 2.0f, 0, 5, 11, {}, {}};
    apply_asset_result(stretch, f.ctx);
    EXPECT_FALSE(f.busy.load());
    EXPECT_FALSE(f.clip().rendered_asset);
    // Kind 1 is a pitch result for a clip that does exist: its value becomes the semitones and its
    // asset id the rendered asset.
    AssetJobResult pitch{1, false, -7.0f, 0, 0, 12, {}, {}};
    apply_asset_result(pitch, f.ctx);
    EXPECT_EQ(f.clip().pitch_semitones, -7);
    EXPECT_EQ(f.clip().rendered_asset, 12u);

    // The id travels with its clip when the list changes in front of it.
    auto& clips = f.project.tracks[0].arrangement.clips;
    // From here f.clip() returns the inserted clip, so both are checked by index.
    clips.insert(clips.begin(), model::ArrangementClip::make_default());
    EXPECT_FALSE(clips[0].rendered_asset);
    EXPECT_EQ(clips[1].rendered_asset, 12u);
}

}  // namespace
}  // namespace plix::commands
