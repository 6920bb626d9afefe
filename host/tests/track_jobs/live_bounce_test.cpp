// The live bounce without an engine: how an arrangement clip and a session clip start (commands
// in order, reserved room, the capture file in the private folder), the cancel by a second start,
// the end at the end sample, and written bounces becoming new audio tracks.

#include "../session/session_fixture.hpp"

#include "app/update_logic/live_bounce.hpp"
#include "app/update_logic/track_jobs.hpp"
#include "base/job_registry.hpp"
#include "base/log.hpp"
#include "commands/areas/arrangement.hpp"
#include "commands/areas/clip_launch.hpp"
#include "commands/areas/clip_slot.hpp"
#include "commands/areas/recording.hpp"
#include "commands/areas/song.hpp"
#include "commands/areas/track_setup.hpp"
#include "commands/areas/transport.hpp"

#include <sys/stat.h>

#include <fmt/format.h>
#include <fmt/ranges.h>

#include <algorithm>
#include <chrono>
#include <fstream>
#include <thread>

namespace plix::session::test {
namespace {

using namespace commands;
namespace fs = std::filesystem;

// Fixture for bounces without an engine. A test places a request in the view state,
// run_track_requests starts or refuses it, and finish_live_bounce is called by hand in place of
// the running frames. The commands that would have gone to the engine are read back through kinds
// or sent, and the test sets the transport position itself.
class LiveBounce : public SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        // Puts the folder for capture files under the test's own root, before a request can create
        // it.
        env.set("XDG_RUNTIME_DIR", root.string());
        add_tracks(2);
        app->document.state.tracks[0].data.name = "Drums";
        auto c = model::ArrangementClip::make_default();
        // Clip 0 covers samples 96000 to 144000, one second at 48 kHz, and has no name of its own.
        c.start_time.samples = 96000;
        c.length.samples = 48000;
        app->document.state.tracks[0].data.arrangement.clips.push_back(c);
        // The first clip was copied into the list, so the same object can be changed and pushed
        // again. Clip 1 has zero length and serves as a request that must be refused.
        c.name = "Fill";
        c.start_time.samples = 0;
        c.length.samples = 0;
        app->document.state.tracks[0].data.arrangement.clips.push_back(c);
        app->document.state.bpm = 120;
    }
    // Lets go of the capture buffer and the path while the app still exists, before the base class
    // takes the rest down.
    void TearDown() override {
        app->exporting.live_bounce = {};
        SessionFixture::TearDown();
    }
    // The arrangement's first clip, on the first track.
    std::pair<Uuid, std::uint64_t> first_clip() const { return {app->document.state.tracks[0].id, 0}; }
    // The command kinds sent since the last call, by name.
    std::vector<std::string> kinds() {
        std::vector<std::string> out;
        // Reading takes the commands out of the queue, so a second call shows only what was sent
        // after the first.
        for (const auto& c : sent()) {
            // A command of a kind not listed here still adds an entry, "other", so an extra one
            // shows up in the size and order checks.
            if (c.get_if<cmd::Stop>()) out.push_back("Stop");
            else if (const auto* p = c.get_if<cmd::SetPlayheadPosition>()) out.push_back("Seek " + std::to_string(p->position));
            else if (const auto* l = c.get_if<cmd::LaunchClip>()) out.push_back(fmt::format("Launch {} {}", l->track, l->slot));
            else if (const auto* s = c.get_if<cmd::StartTrackCapture>())
                out.push_back(fmt::format("Capture {} {} room {}", s->track, s->end, s->buffer->samples.capacity()));
            else if (c.get_if<cmd::StopTrackCapture>()) out.push_back("StopCapture");
            else if (c.get_if<cmd::Play>()) out.push_back("Play");
            else out.push_back("other");
        }
        return out;
    }
};

TEST_F(LiveBounce, AnArrangementClipPlaysFromItsStartIntoAReservedBuffer) {
    log::Capture logs;
    app->view.track_requests.pending_live_bounce = first_clip();
    // Stands for one frame's handling of requests: it clears the request and queues the commands
    // that start the bounce.
    app::update_logic::run_track_requests(*app);
    EXPECT_FALSE(app->view.track_requests.pending_live_bounce);
    const auto k = kinds();
    ASSERT_EQ(k.size(), 4u);
    // The order matters: playback stops before the playhead moves, and the capture is armed before
    // Play so that it does not miss the clip's first samples.
    EXPECT_EQ(k[0], "Stop");
    EXPECT_EQ(k[1], "Seek 96000");
    // Fifteen characters reach only as far as "14400", and the reserved room follows later in the
    // text. The exact end, 96000 + 48000 = 144000, is checked on end_sample below.
    EXPECT_EQ(k[2].substr(0, 15), "Capture 0 14400");
    EXPECT_EQ(k[3], "Play");
    const auto& lb = app->exporting.live_bounce;
    ASSERT_TRUE(lb.active && lb.buffer && lb.path);
    // One second of stereo is 2 x 48000 = 96000 floats, and 1024 more are required on top, so the
    // captured clip fits without the vector having to grow.
    EXPECT_GE(lb.buffer->samples.capacity(), 97024u);
    EXPECT_EQ(lb.end_sample, 144000u);
    EXPECT_TRUE(app->transport.playing);
    EXPECT_EQ(lb.label, "Bounce of Drums") << "an unnamed clip takes the track's name";
    EXPECT_TRUE(logs.contains("[LiveBounce] Started — track 0 clip 'Bounce of Drums' (96000 → 144000 samples, 1.00s)"));
    // The capture file waits in this user's own folder, created by us and nobody else's link.
    EXPECT_EQ(lb.path->filename(), "plix_bounce_0_0.wav");
    // lstat looks at the entry itself, so a link that leads to a directory would fail the check.
    // Mode 0700 leaves the folder to its owner alone.
    struct stat folder {};
    ASSERT_EQ(lstat(lb.path->parent_path().c_str(), &folder), 0);
    EXPECT_TRUE(S_ISDIR(folder.st_mode));
    EXPECT_EQ(folder.st_mode & 0777, 0700u);
    EXPECT_TRUE(fs::is_regular_file(fs::symlink_status(*lb.path)));
}

TEST_F(LiveBounce, ASessionClipLaunchesFromZeroForAtLeastAQuarterBeat) {
    log::Capture logs;
    // With no length and no notes the slot gives the bounce nothing to measure, so the lower limit
    // decides.
    app->document.state.tracks[0].slots[0].clip.length = 0.0;
    app->document.state.tracks[0].slots[0].clip.notes.clear();
    app->view.session.pending_clip_bounce = std::make_pair(app->document.state.tracks[0].id, std::size_t{0});
    app::update_logic::run_track_requests(*app);
    EXPECT_FALSE(app->view.session.pending_clip_bounce);
    const auto k = kinds();
    ASSERT_EQ(k.size(), 5u);
    // As for an arrangement clip, except that the playhead goes to 0 and the slot is launched
    // before the capture is armed.
    EXPECT_EQ(k[0], "Stop");
    EXPECT_EQ(k[1], "Seek 0");
    EXPECT_EQ(k[2], "Launch 0 0");
    // A quarter beat at 120 BPM is 0.125 s, or 6000 samples. The space at the end of the expected
    // text makes the number exact; 60000 would not match.
    EXPECT_EQ(k[3].substr(0, 15), "Capture 0 6000 ") << "a quarter beat at 120 BPM and 48 kHz";
    EXPECT_EQ(k[4], "Play");
    // The label counts slots from one, while the log line and the file name count from zero.
    EXPECT_EQ(app->exporting.live_bounce.label, "Bounce of Drums (Clip 1)");
    EXPECT_EQ(app->exporting.live_bounce.path->filename(), "plix_session_bounce_0_0.wav");
    EXPECT_TRUE(logs.contains("[LiveBounce/Session] Started — track 0 clip 0 'Bounce of Drums (Clip 1)' (6000 samples)"));
}

TEST_F(LiveBounce, RefusedRequestsLeaveARunningBounceAlone) {
    app->view.track_requests.pending_live_bounce = first_clip();
    app::update_logic::run_track_requests(*app);
    (void)sent();
    // Kept to compare by identity: a refused request must leave this very buffer in place, not an
    // equal new one.
    const auto running = app->exporting.live_bounce.buffer;
    // One request, of either kind, and the log line that must refuse it. The other kind stays
    // empty.
    struct Case {
        std::optional<std::pair<Uuid, std::uint64_t>> arrangement;
        std::optional<std::pair<Uuid, std::size_t>> session;
        const char* line;
    };
    const Uuid gone = Uuid::new_v4();
    // These strings are named here because the cases keep only pointers to their text, which has
    // to live through the loop.
    const std::string no_track = "[LiveBounce/Session] No track " + gone.to_string() + " in the project";
    const std::string no_arrangement_track = "[LiveBounce] No track " + gone.to_string() + " in the project";
    const Uuid first = app->document.state.tracks[0].id;
    const Uuid second = app->document.state.tracks[1].id;
    // An id no track has, index 5 with only two clips on the track, the zero-length clip at index
    // 1, and then the session's own unknown track and slot.
    for (const Case& c : {Case{std::make_pair(gone, std::uint64_t{0}), {}, no_arrangement_track.c_str()},
                          Case{std::make_pair(first, std::uint64_t{5}), {}, "[LiveBounce] Invalid clip index 5"},
                          Case{std::make_pair(first, std::uint64_t{1}), {}, "[LiveBounce] Clip has zero length — nothing to bounce"},
                          Case{{}, std::make_pair(gone, std::size_t{0}), no_track.c_str()},
                          Case{{}, std::make_pair(second, std::size_t{99}), "[LiveBounce/Session] Invalid clip index 99"}}) {
        // Made anew for each case, so that a line logged by an earlier case cannot satisfy this
        // one.
        log::Capture logs;
        app->view.track_requests.pending_live_bounce = c.arrangement;
        app->view.session.pending_clip_bounce = c.session;
        app::update_logic::run_track_requests(*app);
        EXPECT_TRUE(logs.contains(c.line)) << c.line;
        // No command at all, not even a stop: a request has to be checked before the running
        // bounce is touched.
        EXPECT_TRUE(sent().empty()) << c.line;
        EXPECT_TRUE(app->exporting.live_bounce.active);
        EXPECT_EQ(app->exporting.live_bounce.buffer, running);
    }
}

TEST_F(LiveBounce, ASecondStartEndsTheFirstWithoutAFile) {
    app->view.track_requests.pending_live_bounce = first_clip();
    app::update_logic::run_track_requests(*app);
    const auto first_path = *app->exporting.live_bounce.path;
    // Watches the first buffer without owning it, to show when the last handle is gone.
    std::weak_ptr<CaptureBuffer> first = app->exporting.live_bounce.buffer;
    auto engine_handle = app->exporting.live_bounce.buffer;  // what the engine would still hold
    (void)sent();
    // The second start is a session clip on another track, which shows that both kinds of bounce
    // share one running slot.
    app->view.session.pending_clip_bounce = std::make_pair(app->document.state.tracks[1].id, std::size_t{2});
    app::update_logic::run_track_requests(*app);
    const auto k = kinds();
    ASSERT_GE(k.size(), 3u);
    // The cancel sends StopCapture and Stop, then the new start sends its own Stop, seek and
    // launch, so the old capture has ended before the new one is set up.
    EXPECT_EQ(k[0], "StopCapture");
    EXPECT_EQ(k[1], "Stop");
    EXPECT_EQ(k[2], "Stop");
    EXPECT_EQ(k[4], "Launch 1 2");
    EXPECT_FALSE(fs::exists(first_path)) << "the first bounce leaves nothing behind";
    EXPECT_NE(app->exporting.live_bounce.buffer, engine_handle);
    // The cancelled buffer is kept until the engine lets go, so its free never falls to the
    // audio thread; then the next frame drops it.
    app::update_logic::finish_live_bounce(*app);
    EXPECT_FALSE(first.expired());
    engine_handle.reset();
    app::update_logic::finish_live_bounce(*app);
    EXPECT_TRUE(first.expired());
}

TEST_F(LiveBounce, TheCaptureEndsAtItsEndSampleOnlyWhilePlaying) {
    app->view.track_requests.pending_live_bounce = first_clip();
    app::update_logic::run_track_requests(*app);
    (void)sent();
    // Fills in what the engine would have captured: 48000 stereo frames at a constant level.
    app->exporting.live_bounce.buffer->samples.assign(2 * 48000, 0.25f);
    // Copied now, because the end of the capture clears the path in the app's state.
    const fs::path file = *app->exporting.live_bounce.path;
    struct Step {
        bool playing;
        std::uint64_t position;
        bool ends;
    };
    // One sample short of the end goes on, and a position past the end with the transport stopped
    // goes on too. Reaching 144000 exactly while playing ends it. The ending step has to come
    // last, since nothing is active after it.
    for (const Step s : {Step{true, 143999, false}, Step{false, 200000, false}, Step{true, 144000, true}}) {
        log::Capture logs;
        app->transport.playing = s.playing;
        app->transport.transport_samples = s.position;
        app::update_logic::finish_live_bounce(*app);
        EXPECT_EQ(app->exporting.live_bounce.active, !s.ends) << s.position;
        if (!s.ends) continue;
        EXPECT_TRUE(logs.contains("[LiveBounce] Reached end sample 144000, finishing capture."));
        EXPECT_FALSE(app->transport.playing);
        EXPECT_FALSE(app->exporting.live_bounce.buffer || app->exporting.live_bounce.path);
        const auto k = kinds();
        EXPECT_EQ(k, (std::vector<std::string>{"StopCapture", "Stop"}));
    }
    // The writer thread fills the reserved file: 24-bit stereo at 48 kHz without an engine.
    const auto until = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    std::error_code ec;
    // With an error code, file_size answers a failure with the largest value instead of throwing,
    // so a missing file ends the wait at once and fails the next check.
    while (fs::file_size(file, ec) < 68u + 48000u * 6 && std::chrono::steady_clock::now() < until)
        std::this_thread::sleep_for(std::chrono::milliseconds(10));
    // 24-bit stereo takes 3 x 2 = 6 bytes a frame, so 48000 frames make 288000 bytes, and 68 more
    // bytes are not samples: 288068 in all.
    EXPECT_EQ(fs::file_size(file, ec), 68u + 48000u * 6);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));  // the writer's last log line
    EXPECT_FALSE(app->exporting.live_bounce.results.second.try_recv()) << "no engine, no pool: no track";
}

// The writer runs as a job of the program under its own name, the one a quit that has to leave
// it running writes in the log.
TEST_F(LiveBounce, TheWriterIsTheProgramsJobLiveBounceWrite) {
    app->view.track_requests.pending_live_bounce = first_clip();
    app::update_logic::run_track_requests(*app);
    (void)sent();
    // A handle of the test's own keeps the buffer, and the mutex in it, alive after the app gives
    // its handle to the writer.
    auto buffer = app->exporting.live_bounce.buffer;
    ASSERT_TRUE(buffer);
    std::vector<std::string> running;
    {
        // The lock holds the writer up, so the job is certain not to have finished when the
        // running jobs are asked for. The inner block releases it before buffer is reset, as the
        // mutex lives in that buffer.
        std::lock_guard hold(buffer->mutex);  // the writer waits here for the captured samples
        app->transport.playing = true;
        app->transport.transport_samples = app->exporting.live_bounce.end_sample;
        app::update_logic::finish_live_bounce(*app);
        // Gives up after 20 ms and returns the names of the jobs still running.
        running = jobs::program_jobs().cancel_and_wait(std::chrono::milliseconds(20));
    }
    // The writer can wait to be the buffer's only owner, so the test's handle has to go before the
    // long wait below.
    buffer.reset();
    EXPECT_NE(std::find(running.begin(), running.end(), "live-bounce-write"), running.end()) << fmt::format("{}", fmt::join(running, ", "));
    (void)jobs::program_jobs().cancel_and_wait(std::chrono::seconds(30));  // it ends before the folders go
}

TEST_F(LiveBounce, WrittenBouncesBecomeAudioTracksOnBothViews) {
    log::Capture logs;
    const std::size_t before = app->document.state.tracks.size();
    (void)app->exporting.live_bounce.results.first.try_send(export_jobs::LiveBounceResult{"Bounce of Drums", 96000, 48000, 7});
    (void)app->exporting.live_bounce.results.first.try_send(export_jobs::LiveBounceResult{"Bounce of Bass (Clip 2)", 0, 6000, 8});
    // Cleared so that the check below sees the flag being set by the new tracks.
    app->document.state.project_dirty = false;
    app::update_logic::run_track_requests(*app);
    // One call takes both waiting results, and the last track added ends up selected.
    ASSERT_EQ(app->document.state.tracks.size(), before + 2);
    EXPECT_EQ(app->document.state.selected_track, before + 1);
    EXPECT_TRUE(app->document.state.project_dirty);
    const auto& t = app->document.state.tracks[before];
    EXPECT_EQ(t.data.name, "Bounce of Drums");
    ASSERT_TRUE(t.data.sampler);
    // The same asset has to be named in three places: the track's sampler, the first slot's clip
    // and the arrangement clip. Otherwise one of the two views would play something else.
    EXPECT_EQ(t.data.sampler->source_id, 7u);
    EXPECT_EQ(t.slots[0].clip.sampler.source_id, 7u);
    EXPECT_EQ(t.slots[0].clip.clip_type, model::ClipType::Audio) << "the first slot plays the bounce";
    EXPECT_EQ(t.slots[0].audio_cache, nullptr) << "no engine, no pool to show";
    ASSERT_EQ(t.data.arrangement.clips.size(), 1u);
    const auto& c = t.data.arrangement.clips[0];
    EXPECT_EQ(c.start_time.samples, 96000u);
    EXPECT_EQ(c.length.samples, 48000u);
    EXPECT_EQ(c.source_id, 7u);
    EXPECT_EQ(c.clip_type, model::ArrangementClipType::Audio);
    EXPECT_FLOAT_EQ(c.stretch_ratio, 1.0f);
    EXPECT_TRUE(c.dry);
    EXPECT_TRUE(logs.contains(fmt::format("[Bounce] Created new audio track 'Bounce of Drums' at index {} (asset 7)", before)));
    const auto cmds = sent();
    ASSERT_EQ(of<cmd::AddTrack>(cmds).size(), 2u);
    EXPECT_EQ(of<cmd::AddTrack>(cmds)[0]->name, "Bounce of Drums");
    const auto clips = of<cmd::AddArrangementClip>(cmds);
    ASSERT_EQ(clips.size(), 2u);
    // The second result came from a session clip and still gets an arrangement clip, addressed to
    // its own new track.
    EXPECT_EQ(clips[1]->track, before + 1);
    EXPECT_EQ(of<cmd::SetTrackSampler>(cmds).size(), 2u);
    const auto slot = of<cmd::SetClipSampler>(cmds);
    ASSERT_EQ(slot.size(), 2u);
    EXPECT_EQ(slot[0]->slot, 0u);
    EXPECT_EQ(slot[0]->sampler->source_id, 7u);
}

TEST(LiveBounceFiles, CaptureFilesAreNewAndNeverFollowALink) {
    // mkdtemp writes the chosen name over the X characters, so this has to be a writable array and
    // not a pointer to a literal.
    char tmpl[] = "/tmp/plix-capture-XXXXXX";
    const fs::path dir = mkdtemp(tmpl);
    // Reserving creates the file, which is what makes the bare name taken for the next call.
    const auto first = app::update_logic::reserve_capture_file(dir, "plix_bounce_0_0");
    ASSERT_TRUE(first);
    EXPECT_EQ(first->filename(), "plix_bounce_0_0.wav");
    // A link planted under the next name is skipped, and what it points at is left untouched.
    { std::ofstream(dir / "victim") << "keep"; }
    fs::create_symlink(dir / "victim", dir / "plix_bounce_0_0-2.wav");
    const auto second = app::update_logic::reserve_capture_file(dir, "plix_bounce_0_0");
    ASSERT_TRUE(second);
    // The bare name belongs to the first reservation and -2 is the link, so -3 is the first free
    // one.
    EXPECT_EQ(second->filename(), "plix_bounce_0_0-3.wav");
    // The four bytes are "keep". Opening the link for writing would have emptied the file behind
    // it.
    EXPECT_EQ(fs::file_size(dir / "victim"), 4u);
    // A missing folder is not created; the call returns nothing.
    EXPECT_FALSE(app::update_logic::reserve_capture_file(dir / "missing", "x"));
    fs::remove_all(dir);
}

TEST(LiveBounceFiles, TheWriterKeepsTheBufferUntilTheEngineLetsGo) {
    auto engine = std::make_shared<CaptureBuffer>();
    std::weak_ptr<CaptureBuffer> watch = engine;
    // engine is a second owner throughout, so the wait runs out after 20 ms and reports false.
    EXPECT_FALSE(export_jobs::wait_for_sole_owner(std::shared_ptr<CaptureBuffer>(engine), std::chrono::milliseconds(20)));
    auto writer = engine;
    // Plays the engine letting go after 30 ms. The wait of up to 5 s below can then end early with
    // true.
    std::thread release([&engine] {
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        engine.reset();
    });
    EXPECT_TRUE(export_jobs::wait_for_sole_owner(writer, std::chrono::seconds(5)));
    // The thread holds engine by reference, so it has to be finished before that variable goes out
    // of scope.
    release.join();
}

}  // namespace
}  // namespace plix::session::test
