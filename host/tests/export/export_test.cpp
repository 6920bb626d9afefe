// The export jobs' arithmetic, the "Export to WAV" window driven headless (its choices reach the
// job and the written file), and the two progress pages.
#include "../support/full_filesystem.hpp"
#include "../ui/headless_ui.hpp"

#include "assets/shared_audio_pool.hpp"
#include "base/log.hpp"
#include "export_jobs/export_jobs.hpp"
#include "commands/engine_command.hpp"
#include "export_window/export_window.hpp"
#include "render/song_end.hpp"
#include "settings/browser_settings.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#include <cmath>
#include <csignal>
#include <cstdio>
#include <optional>
#include <cstring>
#include <fstream>
#include <iterator>
#include <span>

namespace plix::export_jobs {
namespace {

namespace fs = std::filesystem;

TEST(ExportWindowMath, RegionToSamples) {
    const model::TempoMap none;
    ExportSettings s;  // 0 to 16 beats, tail 4 s, pre-roll 0.5 s
    const auto w = render_window(s, 48000, 120.0, none);
    EXPECT_EQ(w.start, 0u);
    EXPECT_EQ(w.end, 576000u);
    EXPECT_EQ(w.preroll, 24000u);
    EXPECT_EQ(offline_reservation(w.frames()), 2u * 576000 + 576000 / 5 + 1024);
    EXPECT_EQ(realtime_reservation(w.frames()), 2u * 576000 + 576000 / 5);

    // Tail and pre-roll round up to whole samples; an end before the start still spans the tail.
    s.tail_seconds = 0.5;
    s.preroll_seconds = 0.00001;
    s.start_beat = 8.0;
    s.end_beat = 4.0;
    const auto v = render_window(s, 44100, 120.0, none);
    EXPECT_EQ(v.start, 176400u);
    EXPECT_EQ(v.end, 88200u + 22050u);
    EXPECT_EQ(v.preroll, 1u);
    EXPECT_EQ(v.frames(), 0u);
    s.end_beat = 4.0;
    s.tail_seconds = 3.0;
    EXPECT_GT(render_window(s, 44100, 120.0, none).frames(), 0u);

    model::TempoMap map;
    map.points = {{4.0, 60.0}, {8.0, 240.0}};
    struct Case {
        double beat, seconds;
    };
    for (const Case c : {Case{2.0, 1.0}, Case{4.0, 2.0}, Case{6.0, 4.0}, Case{10.0, 6.5}}) {
        EXPECT_DOUBLE_EQ(beats_to_seconds(c.beat, 120.0, map), c.seconds) << c.beat;
        EXPECT_DOUBLE_EQ(seconds_to_beats(c.seconds, 120.0, map), c.beat) << c.seconds;
    }
    model::TempoMap late;
    late.points = {{32.0, 60.0}};
    EXPECT_DOUBLE_EQ(beats_to_seconds(16.0, 120.0, late), 8.0);
    EXPECT_EQ(seconds_to_samples(-1.0, 48000), 0u);
    EXPECT_EQ(seconds_to_samples(1e300, 48000), UINT64_MAX);
}

TEST(ExportWindowMath, WriterOptionsFileNamesAndAssetNames) {
    struct Case {
        std::uint8_t depth;
        bool dither;
        std::uint8_t kind;
        std::uint8_t format, dither_byte;
    };
    for (const Case c : {Case{16, true, 0, 0, 1}, Case{24, true, 3, 1, 4}, Case{32, true, 2, 2, 3},
                         Case{20, false, 2, 1, 0}}) {
        ExportSettings s;
        s.bit_depth = c.depth;
        s.dither_enabled = c.dither;
        s.dither_kind = c.kind;
        const auto o = wav_options(s, 44100);
        EXPECT_EQ(o.sample_format, c.format) << int(c.depth);
        EXPECT_EQ(o.dither, c.dither_byte) << int(c.depth);
        EXPECT_EQ(o.sample_rate, 44100u);
        EXPECT_EQ(o.channels, 2u);
    }
    for (auto [in, out] : {std::pair{"take.mp3", "take.wav"}, std::pair{"take", "take.wav"},
                           std::pair{"take.WAV", "take.wav"}, std::pair{"take.wav", "take.wav"}})
        EXPECT_EQ(with_wav_extension(in).string(), out) << in;
    for (auto [in, out] : {std::pair{"/a/b/loop.one.wav", "loop.one"}, std::pair{"/a/.hidden", ".hidden"},
                           std::pair{"/a/b/", "Bounce"}, std::pair{"/a/\xff\xfe.wav", "Bounce"}})
        EXPECT_EQ(live_bounce_name(in), out) << in;
}

// A workstation double: records the engine commands, starts jobs on the calling thread.
struct Host {
    fs::path dir = fs::temp_directory_path() / ("plix_export_ui_" + std::to_string(::getpid()) + "_" +
                                                ::testing::UnitTest::GetInstance()->current_test_info()->name());
    std::vector<std::string> sent;
    std::vector<project::TrackState> tracks;
    settings::BrowserSettings trust;
    bool playing = false;
    bool threads_start = true;
    int refreshed = 0;
    ExportHost host;

    Host() {
        fs::create_directories(dir);
        host.send = [this](commands::EngineCommand c) {
            sent.push_back(c.visit([](const auto& v) { return std::string(typeid(v).name()); }));
            return true;
        };
        host.has_engine = true;
        host.sample_rate = 48000;
        host.audio_pool = std::make_shared<assets::SharedAudioPool>();
        host.trust = &trust;
        host.tracks = &tracks;
        host.is_playing = &playing;
        host.build_snapshot = [](auto) { return model::Project::make_default(); };
        host.choose_file = [this] { return std::optional<fs::path>(dir / "master.mp3"); };
        host.refresh_tracks = [this] { ++refreshed; };
        host.start_thread = [this](const char*, std::function<void()> body) {
            if (!threads_start) return false;
            body();
            return true;
        };
    }
    ~Host() { fs::remove_all(dir); }
    template <class C>
    int count() const {
        const std::string name = typeid(C).name();
        return static_cast<int>(std::count(sent.begin(), sent.end(), name));
    }
};

std::vector<std::uint8_t> bytes_of(const fs::path& p) {
    std::ifstream in(p, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), {}};
}

TEST(ExportDialog, ChoicesReachTheJobAndTheFile) {
    ui::test::HeadlessUi ui(ImVec2(1000, 800));
    Host h;
    ExportJobs jobs;
    ExportSettings s;
    jobs.dialog_open = true;
    h.host.loop_region = model::LoopRegion{0.0, 0.5, true};
    const auto now = Clock::now();
    auto body = [&] { export_window::draw_export_window(jobs, s, h.host, now); };

    ASSERT_TRUE(ui.click("16-bit", body));
    EXPECT_EQ(s.bit_depth, 16);
    ASSERT_TRUE(ui.click("Dither", body));
    EXPECT_FALSE(s.dither_enabled);
    ASSERT_TRUE(ui.click("Dither", body));
    EXPECT_TRUE(s.dither_enabled);
    s.dither_kind = 2;  // Pow-r 2
    ASSERT_TRUE(ui.click("Set to Loop Region", body));
    EXPECT_EQ(s.start_beat, 0.0);
    EXPECT_EQ(s.end_beat, 0.5);
    s.tail_seconds = 0.0;

    // Start: the file dialog's name gets the wav extension, the job renders the region and
    // writes 16-bit with the chosen dither (silence comes out as dither noise).
    log::Capture logs;
    ASSERT_TRUE(ui.click("Start Export", body));
    const auto path = h.dir / "master.wav";
    ASSERT_TRUE(fs::exists(path)) << "the job ran";
    EXPECT_TRUE(logs.contains("[FTR] Export started — window [0, 12000) (12000 frames, preroll 24000)"));
    EXPECT_TRUE(logs.contains("[FTR] OK: 12000 samples (0.2s) → " + path.string()));
    const auto file = bytes_of(path);
    ASSERT_EQ(file.size(), 44u + 12000u * 4);
    std::uint16_t bits;
    std::memcpy(&bits, file.data() + 34, 2);
    EXPECT_EQ(bits, 16);
    // The same silence written directly with Pow-r 2 at 16 bits gives the same bytes: depth, dither
    // kind and region all reached the job.
    wav_export::WavExportOptions direct;
    direct.sample_format = 0;
    direct.dither = 3;
    ASSERT_TRUE(wav_export::write_wav((h.dir / "direct.wav").string(), std::vector<float>(2 * 12000, 0.0f), direct).ok());
    EXPECT_EQ(file, bytes_of(h.dir / "direct.wav"));
    EXPECT_EQ(h.count<commands::cmd::Stop>(), 0) << "the offline render leaves the transport alone";
    EXPECT_TRUE(jobs.offline_render_running);
    poll_jobs(jobs, s, h.host, false);
    EXPECT_FALSE(jobs.offline_render_running);
    EXPECT_FALSE(jobs.bounce_in_progress);
    EXPECT_TRUE(jobs.finished_written);
    EXPECT_TRUE(jobs.finished_silent) << "the empty project rendered silence, dither aside";
    ASSERT_TRUE(ui.click("Close", body));
    EXPECT_FALSE(jobs.dialog_open);

    // 32-bit float dims the dither row: the stored switch stays and still reaches the writer.
    jobs.dialog_open = true;
    ASSERT_TRUE(ui.click("32-bit Float", body));
    ASSERT_TRUE(ui.click("Dither", body));
    EXPECT_TRUE(s.dither_enabled);
    EXPECT_EQ(wav_options(s, 48000).dither, 3);
    EXPECT_EQ(wav_options(s, 48000).sample_format, 2);
    ASSERT_TRUE(ui.click("Cancel", body));
    EXPECT_FALSE(jobs.dialog_open);
}

// A song made in the clip launcher alone has nothing on the timeline the export renders: the
// window says so, and what to do, before the export starts.
TEST(ExportDialog, AnArrangementThatIsEmptyIsNamedBeforeTheExportStarts) {
    ui::test::HeadlessUi ui(ImVec2(1000, 800));
    Host h;
    ExportJobs jobs;
    ExportSettings s;
    jobs.dialog_open = true;
    auto body = [&] { export_window::draw_export_window(jobs, s, h.host, Clock::now()); };
    auto shown = [&](const std::string& text) {
        ui.frame(body);
        const auto& drawn = ui.window().widgets.this_frame();
        return std::any_of(drawn.begin(), drawn.end(), [&](const auto& w) { return w.label == text; });
    };
    const std::string advice = "Drag the clips from the clip launcher onto the timeline to arrange them, then export.";
    project::TrackState t;
    t.slots.resize(3);
    t.slots[0].clip.notes.push_back(model::Note::make_default());
    h.tracks.push_back(std::move(t));
    EXPECT_TRUE(shown("Nothing to render: the arrangement is empty (its one clip is in the clip launcher only)."));
    EXPECT_TRUE(shown(advice));
    h.tracks[0].slots[2].clip.use_sequencer = true;
    EXPECT_TRUE(shown("Nothing to render: the arrangement is empty (its 2 clips are in the clip launcher only)."));
    h.tracks.push_back(project::TrackState{});
    h.tracks[1].data.arrangement.clips.emplace_back();
    EXPECT_FALSE(shown(advice)) << "a clip on the timeline is something to render";
    h.tracks.clear();
    EXPECT_TRUE(shown("Nothing to render: the arrangement is empty."));
}

// The export renders the timeline: a song made in the clip launcher alone would come out as one
// note and silence, so Start Export refuses it, as the render tool does, and writes nothing; once
// a clip is on the timeline the export runs.
TEST(ExportDialog, ASongInTheClipLauncherAloneIsRefused) {
    ui::test::HeadlessUi ui(ImVec2(1000, 800));
    Host h;
    ExportJobs jobs;
    ExportSettings s;
    s.end_beat = 1.0;
    s.tail_seconds = 0.0;
    jobs.dialog_open = true;
    auto body = [&] { export_window::draw_export_window(jobs, s, h.host, Clock::now()); };
    project::TrackState t;
    t.slots.resize(2);
    t.slots[0].clip.notes.push_back(model::Note::make_default());
    h.tracks.push_back(std::move(t));

    log::Capture logs;
    ASSERT_TRUE(ui.click("Start Export", body));
    EXPECT_FALSE(fs::exists(h.dir / "master.wav")) << "no file of silence";
    EXPECT_FALSE(logs.contains("[FTR] Export started"));
    EXPECT_FALSE(jobs.offline_render_running);
    EXPECT_FALSE(jobs.finished_path.has_value()) << "no page calls it finished";
    EXPECT_NE(ui.window().widgets.find("Nothing to render: the arrangement is empty (its one clip is in the clip launcher only)."),
              nullptr)
        << "the settings page stays, saying why";
    // The job refuses it too, however it is started.
    start_offline_export(jobs, s, h.host, h.dir / "master.wav");
    EXPECT_TRUE(logs.contains(
        "[FTR] Nothing to render: the arrangement is empty (its one clip is in the clip launcher only) — export not started"));
    EXPECT_FALSE(fs::exists(h.dir / "master.wav"));

    // With the clip on the timeline there is a song to export.
    model::ArrangementClip arranged;
    arranged.length.samples = 24000;
    h.tracks[0].data.arrangement.clips.push_back(arranged);
    ui.frame(body);  // the window shrinks to the page without the notice
    ui.frame(body);
    ASSERT_TRUE(ui.click("Start Export", body));
    EXPECT_TRUE(fs::exists(h.dir / "master.wav"));
}

// The real-time bounce captures what the live engine plays: a song in the clip launcher alone,
// with no clip launched or queued there, would be captured as silence, so it is refused as the
// export refuses it, from the window and from the job, and nothing reaches the engine; with a
// clip launched, or one on the timeline, the bounce plays.
TEST(ExportDialog, ARealTimeBounceOfASongInTheClipLauncherAloneIsRefusedWhereItWouldBeSilence) {
    struct Case {
        const char* name;
        bool launched, queued, arranged;
        bool refused;
    };
    const Case cases[] = {
        {"nothing launched", false, false, false, true},
        {"a clip launched", true, false, false, false},
        {"a clip queued", false, true, false, false},
        {"a clip on the timeline", false, false, true, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui::test::HeadlessUi ui(ImVec2(1000, 800));
        Host h;
        ExportJobs jobs;
        ExportSettings s;
        s.faster_than_realtime = false;
        s.end_beat = 1.0;
        jobs.dialog_open = true;
        project::TrackState t;
        t.slots.resize(2);
        t.slots[0].clip.notes.push_back(model::Note::make_default());
        if (c.launched) t.data.active_clip_index = 0;
        if (c.queued) t.data.queued_clip_index = 0;
        if (c.arranged) {
            model::ArrangementClip arranged;
            arranged.length.samples = 24000;
            t.data.arrangement.clips.push_back(arranged);
        }
        h.tracks.push_back(std::move(t));
        auto body = [&] { export_window::draw_export_window(jobs, s, h.host, Clock::now()); };

        log::Capture logs;
        ASSERT_TRUE(ui.click("Start Bounce", body));
        EXPECT_EQ(jobs.bounce_in_progress, !c.refused);
        EXPECT_EQ(h.count<commands::cmd::StartExportCapture>(), c.refused ? 0 : 1);
        EXPECT_EQ(h.count<commands::cmd::Play>(), c.refused ? 0 : 1);
        EXPECT_EQ(h.playing, !c.refused);
        EXPECT_EQ(logs.contains("[Export] Bounce started"), !c.refused);
        if (!c.refused) continue;
        // The job refuses it too, however it is started.
        start_realtime_bounce(jobs, s, h.host, h.dir / "master.wav");
        EXPECT_TRUE(logs.contains(
            "[Export] Nothing to render: the arrangement is empty (its one clip is in the clip launcher only) — bounce not started"));
        EXPECT_FALSE(jobs.bounce_in_progress);
        EXPECT_EQ(h.count<commands::cmd::StartExportCapture>(), 0);
    }
}

TEST(ExportDialog, AJobThatCannotStartIsReportedAndCleared) {
    Host h;
    h.threads_start = false;
    ExportJobs jobs;
    ExportSettings s;
    jobs.dialog_open = true;
    log::Capture logs;
    start_offline_export(jobs, s, h.host, h.dir / "x.wav");
    EXPECT_TRUE(logs.contains("[FTR] Could not start the export thread"));
    EXPECT_FALSE(jobs.offline_render_running);
    EXPECT_FALSE(jobs.bounce_in_progress);
    EXPECT_FALSE(jobs.offline_started_at.has_value());
    EXPECT_TRUE(jobs.dialog_open) << "back on the settings page";

    // Refusals: an empty window, and no engine; neither sends anything.
    const auto sent_before = h.sent.size();
    s.end_beat = 0.0;
    s.tail_seconds = 0.0;
    start_offline_export(jobs, s, h.host, h.dir / "x.wav");
    EXPECT_TRUE(logs.contains("[FTR] Empty export window — nothing to render"));
    s = ExportSettings{};
    h.host.has_engine = false;
    start_offline_export(jobs, s, h.host, h.dir / "x.wav");
    EXPECT_TRUE(logs.contains("[FTR] No engine — cannot export"));
    EXPECT_EQ(h.sent.size(), sent_before);
}

TEST(ExportProgress, RenderingPage) {
    ui::test::HeadlessUi ui(ImVec2(1000, 800));
    Host h;
    ExportJobs jobs;
    ExportSettings s;
    jobs.dialog_open = true;
    jobs.offline_render_running = true;
    jobs.bounce_in_progress = true;
    jobs.offline_total_frames = 96000;
    const auto t0 = Clock::now();
    jobs.offline_started_at = t0;
    jobs.offline_progress->store(48000);
    auto now = t0 + std::chrono::milliseconds(10);
    auto body = [&] { export_window::draw_export_window(jobs, s, h.host, now); };
    ui.frame(body);
    ui.frame(body);
    const auto& log = ui.window().widgets;
    EXPECT_NE(log.find("Rendering (faster than real-time)…"), nullptr);
    EXPECT_NE(log.find("Rendered: 1.0s / 2.0s"), nullptr);
    EXPECT_EQ(log.find("Speed: 100.0× real-time"), nullptr) << "hidden before 0.05 s have passed";
    now = t0 + std::chrono::milliseconds(100);
    ui.frame(body);
    ui.frame(body);
    EXPECT_NE(ui.window().widgets.find("Speed: 10.0× real-time"), nullptr);
    ASSERT_TRUE(ui.click("Stop & Save", body));
    EXPECT_TRUE(jobs.offline_stop->load());
    EXPECT_TRUE(jobs.dialog_open) << "the page stays until the job ends";
}

// A written file closes the window with the job; a failed or a silent one keeps it open on a page
// that says so, naming the file, with "Close" and "Open Folder": closing alike there would pass
// the failure off as a finished export.
TEST(ExportProgress, AWrittenExportClosesTheWindowAndAFailedOrSilentOneSaysSo) {
    ui::test::HeadlessUi ui(ImVec2(1000, 800));
    Host h;
    std::vector<fs::path> opened;
    h.host.open_folder = [&](const fs::path& p) { opened.push_back(p); };
    ExportJobs jobs;
    ExportSettings s;
    auto body = [&] {
        export_window::draw_export_window(jobs, s, h.host, Clock::now());
        poll_jobs(jobs, s, h.host, false);
    };
    struct Case {
        bool written, silent;
        const char* heading;  // null: the window closes
        const char* line;
    };
    for (const Case c : {Case{true, false, nullptr, "Saved song.wav"},
                         Case{false, false, "Export failed", "song.wav was not written; the log says why."},
                         Case{true, true, "Export silent",
                              "song.wav was written, but it is silent throughout: nothing played between the start and end beats."}}) {
        SCOPED_TRACE(c.line);
        jobs.dialog_open = true;
        jobs.offline_render_running = jobs.bounce_in_progress = true;
        jobs.offline_path = h.dir / "song.wav";
        jobs.offline_written->store(c.written);
        jobs.offline_silent->store(c.silent);
        jobs.offline_done->store(true);  // the job's last act
        ui.frame(body);
        ui.frame(body);
        EXPECT_FALSE(jobs.offline_render_running);
        EXPECT_FALSE(jobs.bounce_in_progress);
        EXPECT_EQ(jobs.finished_written, c.written);
        if (!c.heading) {
            EXPECT_FALSE(jobs.dialog_open) << "the window closes with the job";
            EXPECT_FALSE(jobs.finished_path.has_value());
            ui.frame(body);  // the log keeps the frame before too, the last one of the job's page
            EXPECT_EQ(ui.window().widgets.find("Export complete"), nullptr);
            EXPECT_EQ(ui.window().widgets.find(c.line), nullptr);
            EXPECT_EQ(ui.window().widgets.find("Stop & Save"), nullptr);
            // Opened again, it is on its settings page, not on the last job's result.
            jobs.dialog_open = true;
            ui.frame(body);
            EXPECT_NE(ui.window().widgets.find("Start Export"), nullptr);
            jobs.dialog_open = false;
        } else {
            EXPECT_TRUE(jobs.dialog_open) << "the window stays to say how the job ended";
            EXPECT_NE(ui.window().widgets.find(c.heading), nullptr);
            EXPECT_NE(ui.window().widgets.find(c.line), nullptr);
            ASSERT_TRUE(ui.click("Open Folder", body));
            EXPECT_EQ(opened.back(), h.dir);
            ASSERT_TRUE(ui.click("Close", body));
            EXPECT_FALSE(jobs.dialog_open);
        }
        jobs.offline_done->store(false);
    }
}

TEST(ExportProgress, BouncingPageAndStopAndSave) {
    ui::test::HeadlessUi ui(ImVec2(1000, 800));
    Host h;
    ExportJobs jobs;
    ExportSettings s;  // the default region: 12 s at 120 BPM with the tail
    s.bit_depth = 32;
    jobs.dialog_open = true;
    log::Capture logs;
    start_realtime_bounce(jobs, s, h.host, h.dir / "bounce.wav");
    EXPECT_TRUE(logs.contains(
        "[Export] Bounce started — capture [0, 576000) samples (tail 4.00s, preroll 0.50s, seek 0)"));
    EXPECT_EQ(h.sent.size(), 4u);
    EXPECT_TRUE(h.playing);
    ASSERT_TRUE(jobs.bounce_capture);
    EXPECT_EQ(jobs.bounce_capture->samples.capacity(), 2u * 576000 + 576000 / 5);
    auto body = [&] { export_window::draw_export_window(jobs, s, h.host, Clock::now()); };
    ui.frame(body);
    ui.frame(body);
    EXPECT_NE(ui.window().widgets.find("Captured: 0.0s / 12.0s (0 samples)"), nullptr);
    EXPECT_EQ(ui.window().widgets.find("ETA: ~12.0s remaining"), nullptr);

    // The engine appends one second (as its capture does: values, then the published length).
    {
        std::lock_guard lock(jobs.bounce_capture->mutex);
        jobs.bounce_capture->samples.assign(2 * 48000, 0.25f);
        jobs.bounce_capture->length.store(2 * 48000);
    }
    ui.frame(body);
    ui.frame(body);
    EXPECT_NE(ui.window().widgets.find("Captured: 1.0s / 12.0s (48000 samples)"), nullptr);
    EXPECT_NE(ui.window().widgets.find("ETA: ~11.0s remaining"), nullptr);

    ASSERT_TRUE(ui.click("Stop & Save", body));
    EXPECT_FALSE(jobs.dialog_open);
    EXPECT_FALSE(jobs.bounce_in_progress);
    EXPECT_FALSE(h.playing);
    EXPECT_EQ(h.refreshed, 1);
    EXPECT_EQ(h.count<commands::cmd::StopExportCapture>(), 1);
    EXPECT_TRUE(logs.contains("[Export] OK: Written 48000 samples (1.0s) to " + (h.dir / "bounce.wav").string()));
    EXPECT_EQ(fs::file_size(h.dir / "bounce.wav"), 68u + 2 * 48000 * 4);
}

// The bounce's file is written after the song has played: when the disk is full by then, the
// window comes back on the page that says the export failed and why, and the file that stood
// under the name is kept. A disk that fills up part way (a file-size limit makes the write fail
// there) and one already full.
TEST(ExportProgress, ABounceThatCannotBeWrittenSaysSoInItsWindowAndKeepsTheOldFile) {
    struct Case {
        bool full_disk;
        const char* reason;
    };
    for (const Case& c : {Case{false, "File too large"}, Case{true, "No space left on device"}}) {
        SCOPED_TRACE(c.reason);
        ui::test::HeadlessUi ui(ImVec2(1000, 800));
        Host h;
        ExportJobs jobs;
        ExportSettings s;
        std::optional<test::FullFilesystem> disk;
        if (c.full_disk) {
            disk.emplace(h.dir / "small-disk");
            if (!disk->mounted()) {
                std::fprintf(stderr, "no right to mount a small file system here: the full-disk case is left out\n");
                continue;
            }
        }
        const fs::path file = (disk ? disk->folder() : h.dir) / "bounce.wav";
        const std::string old_bytes = "the last good bounce";
        { std::ofstream(file) << old_bytes; }
        if (disk) disk->fill();
        jobs.dialog_open = true;
        start_realtime_bounce(jobs, s, h.host, file);
        {
            std::lock_guard lock(jobs.bounce_capture->mutex);
            jobs.bounce_capture->samples.assign(2 * 48000, 0.25f);
            jobs.bounce_capture->length.store(2 * 48000);
        }
        bool consumed = false;
        auto body = [&] {
            export_window::draw_export_window(jobs, s, h.host, Clock::now());
            poll_jobs(jobs, s, h.host, consumed);
        };
        ui.frame(body);
        struct rlimit old_limit {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
        auto old_signal = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = {4096, old_limit.rlim_max};
        if (!c.full_disk) ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        consumed = true;  // the engine's capture window is over: the file is written
        ui.frame(body);
        ::setrlimit(RLIMIT_FSIZE, &old_limit);
        std::signal(SIGXFSZ, old_signal);
        consumed = false;
        EXPECT_FALSE(jobs.bounce_in_progress);
        ui.frame(body);
        ui.frame(body);
        EXPECT_TRUE(jobs.dialog_open) << "the window closed without a word";
        EXPECT_NE(ui.window().widgets.find("Export failed"), nullptr);
        EXPECT_NE(ui.window().widgets.find("bounce.wav was not written: cannot write " + file.string() + ": " + c.reason),
                  nullptr);
        std::ifstream in(file, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), old_bytes);
        EXPECT_FALSE(fs::exists(file.string() + ".part"));
        ASSERT_TRUE(ui.click("Close", body));
        EXPECT_FALSE(jobs.dialog_open);
    }
}

TEST(ExportJobs, LiveBounceAddsTheAssetThenWritesTheFile) {
    Host h;
    auto buffer = std::make_shared<commands::CaptureBuffer>();
    buffer->samples.assign(2 * 100, 0.5f);
    std::vector<LiveBounceResult> results;
    live_bounce_writer_job([&](LiveBounceResult r) { results.push_back(r); }, h.dir / "Clip One.wav", buffer,
                           h.host.audio_pool, 0, 48000);
    ASSERT_EQ(results.size(), 1u);
    EXPECT_EQ(results[0].name, "Clip One");
    EXPECT_EQ(results[0].frames, 100u);
    const auto* asset = h.host.audio_pool->load()->find(results[0].asset_id);
    ASSERT_NE(asset, nullptr);
    EXPECT_EQ(asset->frames, 100u);
    EXPECT_EQ(fs::file_size(h.dir / "Clip One.wav"), 68u + 100u * 6);

    log::Capture logs;
    live_bounce_writer_job(nullptr, h.dir / "empty.wav", std::make_shared<commands::CaptureBuffer>(),
                           h.host.audio_pool, 0, 48000);
    EXPECT_TRUE(logs.contains("[LiveBounce] No audio captured!"));
    EXPECT_FALSE(fs::exists(h.dir / "empty.wav"));
}

TEST(ExportDialog, OpeningFromTheMasterSection) {
    ExportJobs jobs;
    ExportSettings s;
    s.start_beat = 4.0;
    MasterExportChoice c;
    c.format = 2;
    c.dither = true;
    c.dither_kind = 3;
    c.normalize = true;
    c.loudness_target = -14.0f;
    c.preset_ceiling = -1.0f;
    open_from_master(jobs, s, c);
    EXPECT_TRUE(jobs.dialog_open);
    EXPECT_EQ(s.bit_depth, 32);
    EXPECT_FALSE(s.dither_enabled) << "32-bit turns dither off";
    EXPECT_EQ(s.loudness_target, -14.0f);
    EXPECT_EQ(s.peak_ceiling, -1.0f);
    EXPECT_EQ(s.start_beat, 4.0) << "the region is kept";
    c.format = 3;
    c.normalize = false;
    open_from_master(jobs, s, c);
    EXPECT_EQ(s.bit_depth, 24);
    EXPECT_FALSE(s.dither_enabled) << "dither only for the 16- and 24-bit choices";
    EXPECT_FALSE(s.loudness_target.has_value());
    EXPECT_FALSE(s.peak_ceiling.has_value());

    // The arrangement's end: none when empty; a clip ending at beat 37.2 ends it there.
    std::vector<project::TrackState> tracks(1);
    EXPECT_EQ(export_window::arrangement_end_beats(tracks, 48000, 120.0, {}), 0.0);
    model::ArrangementClip clip;
    clip.start_time.samples = 24000 * 37;
    clip.length.samples = 4800;  // 0.2 beats at 120 BPM
    tracks[0].data.arrangement.clips.push_back(clip);
    EXPECT_NEAR(export_window::arrangement_end_beats(tracks, 48000, 120.0, {}), 37.2, 1e-9);
}


// "Select All" exports the whole song as the render tool does: to the last clip and on until its
// sound has died away, not a padded 16 beats plus the fixed tail. The transport stays the user's.
TEST(ExportDialog, SelectAllEndsWithTheSongAndLeavesTheTransport) {
    ui::test::HeadlessUi ui(ImVec2(1000, 800));
    Host h;
    ExportJobs jobs;
    ExportSettings s;
    jobs.dialog_open = true;
    h.host.timeline_rate = 48000.0;
    h.playing = true;
    model::ArrangementClip clip;
    clip.length.samples = 4 * 48000;  // 8 beats at 120 BPM
    h.tracks.resize(1);
    h.tracks[0].data.arrangement.clips.push_back(clip);
    const auto now = Clock::now();
    auto body = [&] { export_window::draw_export_window(jobs, s, h.host, now); };

    // An end set by hand is a fixed one, with the fixed tail.
    ASSERT_TRUE(ui.click("Select All (Entire Arrangement)", body));
    ASSERT_TRUE(ui.click("Set to Loop Region", body));
    EXPECT_FALSE(render_window(s, 48000, 120.0, {}).song_end.has_value());

    ASSERT_TRUE(ui.click("Select All (Entire Arrangement)", body));
    EXPECT_EQ(s.start_beat, 0.0);
    EXPECT_EQ(s.end_beat, 8.0);
    ASSERT_TRUE(ui.click("Start Export", body));
    const auto file = bytes_of(h.dir / "master.wav");
    // The song is silent: it has died away one second (the quiet the render tool waits for) after
    // its 4 s, and a 24-bit stereo frame is 6 bytes.
    const std::string text(file.begin(), file.end());
    const auto data = text.find("data");
    ASSERT_NE(data, std::string::npos);
    std::uint32_t bytes = 0;
    std::memcpy(&bytes, file.data() + data + 4, 4);
    EXPECT_EQ(bytes / 6, 5u * 48000);
    EXPECT_EQ(h.count<commands::cmd::Stop>(), 0);
    EXPECT_EQ(h.count<commands::cmd::SetPlayheadPosition>(), 0);
    EXPECT_TRUE(h.playing) << "the transport still plays";
    poll_jobs(jobs, s, h.host, false);
    EXPECT_TRUE(jobs.finished_written);
}

// The window opens on the whole song, however long: a three-minute song exports for its three
// minutes and until its sound has died away, not for the first 16 beats. A region the user cuts
// shorter says so beside the Start button.
TEST(ExportDialog, TheDefaultRegionIsTheWholeSongAndAShorterOneSaysSo) {
    ui::test::HeadlessUi ui(ImVec2(1000, 800));
    Host h;
    ExportJobs jobs;
    ExportSettings s;
    jobs.dialog_open = true;
    h.host.timeline_rate = 48000.0;
    h.host.sample_rate = 8000;  // a small file for three minutes
    h.host.loop_region = model::LoopRegion{0.0, 16.0, true};
    model::ArrangementClip last;
    last.start_time.samples = 170 * 48000;
    last.length.samples = 10 * 48000;  // ends at 3:00, beat 360 at 120 BPM
    h.tracks.resize(2);
    h.tracks[1].data.arrangement.clips.push_back(last);
    const auto now = Clock::now();
    auto body = [&] { export_window::draw_export_window(jobs, s, h.host, now); };
    auto shorter_notice = [&]() -> const ui::WidgetRecord* {
        for (const auto& w : ui.window().widgets.this_frame())
            if (w.label.rfind("Shorter than the song", 0) == 0) return &w;
        return nullptr;
    };

    ui.frame(body);
    EXPECT_EQ(s.start_beat, 0.0);
    EXPECT_DOUBLE_EQ(s.end_beat, 360.0);
    EXPECT_TRUE(s.end_when_quiet) << "rung out until the sound dies away";
    EXPECT_EQ(shorter_notice(), nullptr);

    // A clip added later lengthens the region while the user has not set one.
    h.tracks[0].data.arrangement.clips.push_back(last);
    h.tracks[0].data.arrangement.clips[0].start_time.samples = 190 * 48000;
    ui.frame(body);
    EXPECT_DOUBLE_EQ(s.end_beat, 400.0);
    h.tracks[0].data.arrangement.clips.clear();

    // The user's region stays theirs, and the window says what it leaves out.
    ASSERT_TRUE(ui.click("Set to Loop Region", body));
    EXPECT_EQ(s.end_beat, 16.0);
    ui.frame(body);
    EXPECT_EQ(s.end_beat, 16.0) << "a region the user set is not replaced";
    const auto* notice = shorter_notice();
    ASSERT_NE(notice, nullptr);
    EXPECT_EQ(notice->label, "Shorter than the song: the region holds beats 0.00 to 16.00, the song runs from 0.00 to 360.00.");
    const auto* start = ui.window().widgets.find("Start Export");
    ASSERT_NE(start, nullptr);
    EXPECT_LT(notice->min.y, start->max.y) << "beside the Start button";
    EXPECT_GT(notice->max.y, start->min.y) << "beside the Start button";
    EXPECT_GT(notice->min.x, start->max.x);
    ASSERT_TRUE(ui.click("Select All (Entire Arrangement)", body));
    EXPECT_EQ(shorter_notice(), nullptr);

    log::Capture logs;
    ASSERT_TRUE(ui.click("Start Export", body));
    EXPECT_TRUE(logs.contains("[FTR] Export started — window [0, " + std::to_string(180 * 8000 + 30 * 8000) + ")"));
    // The song is silent here: it has died away one second after its three minutes, and a
    // 24-bit stereo frame is 6 bytes.
    const auto file = bytes_of(h.dir / "master.wav");
    const std::string text(file.begin(), file.end());
    const auto data = text.find("data");
    ASSERT_NE(data, std::string::npos);
    std::uint32_t bytes = 0;
    std::memcpy(&bytes, file.data() + data + 4, 4);
    EXPECT_EQ(bytes / 6, 181u * 8000);
}

// The cut after the song: on whole seconds from the start once the sound has stayed quiet for the
// hold, the whole render when it rings to the end, nothing cut with a fixed end.
TEST(ExportWindow, CutsTheRenderWhereTheSoundDiesAway) {
    ExportSettings s;
    s.end_beat = 4.0;  // 2 s at 120 BPM
    s.end_when_quiet = true;
    const RenderWindow w = render_window(s, 1000, 120.0, {});
    ASSERT_EQ(w.song_end, 2000u);
    EXPECT_EQ(w.end, 2000u + 30000u) << "room for the longest tail";
    struct Case {
        std::size_t ringing;  // frames of sound from the start
        std::size_t frames;   // rendered
        bool quiet_end;
        std::size_t kept;
    };
    for (const Case c : {Case{2500, 8000, true, 4000}, Case{1000, 8000, true, 3000}, Case{2000, 8000, true, 3000},
                         Case{8000, 8000, true, 8000}, Case{2500, 8000, false, 8000}}) {
        std::vector<float> stereo(2 * c.frames, 0.0f);
        std::fill(stereo.begin(), stereo.begin() + 2 * c.ringing, 0.25f);
        RenderWindow cut = w;
        if (!c.quiet_end) cut.song_end.reset();
        cut_to_song_end(stereo, cut, 1000);
        EXPECT_EQ(stereo.size(), 2 * c.kept) << c.ringing << " frames of sound";
    }
}

}  // namespace
}  // namespace plix::export_jobs

namespace plix::export_jobs {
namespace {

// The cut taken block by block, as the export writes its file while it renders, keeps the frames
// the cut of the whole render keeps, and finds the same quiet, whatever the blocks' sizes:
// sounds that stop before, at and after the song's end, quiet stretches one frame short of the
// hold, a sound that never dies away, a song end past the render.
TEST(ExportWindow, TheCutTakenBlockByBlockKeepsWhatTheWholeCutKeeps) {
    constexpr std::uint32_t rate = 1000;
    struct Case {
        const char* what;
        std::size_t frames, song;
        std::vector<std::pair<std::size_t, std::size_t>> sounding;  // [from, to) frames
    };
    const Case cases[] = {
        {"dies away after the song", 8000, 2000, {{0, 2500}}},
        {"dies away before the song ends", 8000, 2000, {{0, 1000}}},
        {"silent at the song's end", 8000, 2000, {{0, 2000}}},
        {"quiet one frame short of the hold", 9000, 2000, {{0, 2100}, {3099, 3200}, {4199, 4300}}},
        {"quiet for the hold exactly", 9000, 2000, {{0, 2100}, {3100, 3200}}},
        {"rings to the end", 8000, 2000, {{0, 8000}}},
        {"song ends past the render", 3000, 5000, {{0, 100}}},
        {"quiet ends on a whole second", 8000, 1000, {{0, 2000}}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        std::vector<float> stereo(2 * c.frames, 0.0f);
        for (const auto& [from, to] : c.sounding)
            for (std::size_t f = from; f < to; ++f) stereo[2 * f + (f % 2)] = f % 3 ? 0.25f : -0.001f;
        const std::uint64_t whole = song_end::heard_frames(stereo, c.song, rate);
        const auto quiet = song_end::quiet_end(stereo, c.song, rate, std::pow(10.0f, song_end::quiet_dbfs / 20.0f));
        for (const std::size_t block : {std::size_t{1}, std::size_t{7}, std::size_t{512}, std::size_t{100000}}) {
            SCOPED_TRACE("blocks of " + std::to_string(block));
            song_end::HeardFrames heard(c.song, rate);
            std::uint64_t kept = 0;
            bool cut = false;
            for (std::size_t at = 0; at < c.frames; at += block) {
                const std::size_t n = std::min(block, c.frames - at);
                const std::uint64_t k = heard.keep(std::span<const float>(stereo).subspan(2 * at, 2 * n));
                EXPECT_FALSE(cut && k > 0) << "frames kept after a block was cut short, at " << at;
                cut = cut || k < n;
                kept += k;
            }
            EXPECT_EQ(kept, whole);
            EXPECT_EQ(heard.kept(), whole);
            EXPECT_EQ(heard.quiet(), quiet);
        }
    }
}

// A file at another rate than the engine's is rendered whole and converted: its format chunk has
// the chosen rate and its second of audio lasts a second there.
TEST(ExportJobs, AnOfflineExportAtAnotherRateIsConvertedToIt) {
    Host h;
    ExportJobs jobs;
    ExportSettings s;
    s.end_beat = 2.0;  // 1 s at 120 BPM
    s.tail_seconds = 0.0;
    s.file_rate = 44100;
    const fs::path file = h.dir / "song.wav";
    start_offline_export(jobs, s, h.host, file);
    poll_jobs(jobs, s, h.host, false);
    ASSERT_TRUE(jobs.finished_written) << jobs.finished_error;
    const auto bytes = bytes_of(file);
    ASSERT_GT(bytes.size(), 44u);
    std::uint32_t rate = 0;
    std::memcpy(&rate, bytes.data() + 24, 4);
    EXPECT_EQ(rate, 44100u);
    const std::string text(bytes.begin(), bytes.end());
    const auto data = text.find("data");
    ASSERT_NE(data, std::string::npos);
    std::uint32_t size = 0;
    std::memcpy(&size, bytes.data() + data + 4, 4);
    EXPECT_NEAR(size / 6.0, 44100.0, 2.0) << "24-bit stereo frames";
}

// An export whose file cannot be written to its end (the disk fills while the render goes on)
// says why and leaves the folder as it was: the old file of that name untouched, no part of the
// new one, nothing of the floats a loudness target keeps until the song's end.
TEST(ExportJobs, AnOfflineExportThatCannotBeWrittenLeavesTheFolderAsItWas) {
    for (const bool loudness : {false, true}) {
        SCOPED_TRACE(loudness ? "with a loudness target" : "written as it renders");
        Host h;
        ExportJobs jobs;
        ExportSettings s;
        s.end_beat = 8.0;  // 4 s at 120 BPM: far beyond the limit below
        s.tail_seconds = 0.0;
        if (loudness) s.loudness_target = -14.0f;
        const fs::path file = h.dir / "song.wav";
        const std::string old_bytes = "the last good export";
        { std::ofstream(file) << old_bytes; }
        struct rlimit old_limit {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
        auto old_signal = std::signal(SIGXFSZ, SIG_IGN);
        struct rlimit small = {64 * 1024, old_limit.rlim_max};
        ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        log::Capture logs;
        start_offline_export(jobs, s, h.host, file);
        ::setrlimit(RLIMIT_FSIZE, &old_limit);
        std::signal(SIGXFSZ, old_signal);
        EXPECT_TRUE(logs.contains("[FTR] WAV write failed: cannot write " + file.string() + ": File too large"));
        poll_jobs(jobs, s, h.host, false);
        EXPECT_FALSE(jobs.offline_render_running);
        EXPECT_FALSE(jobs.finished_written);
        EXPECT_EQ(jobs.finished_error, "cannot write " + file.string() + ": File too large");
        std::ifstream in(file, std::ios::binary);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), old_bytes);
        std::vector<std::string> names;
        for (const auto& e : fs::directory_iterator(h.dir)) names.push_back(e.path().filename().string());
        EXPECT_EQ(names, std::vector<std::string>{"song.wav"});
    }
}

}  // namespace
}  // namespace plix::export_jobs
