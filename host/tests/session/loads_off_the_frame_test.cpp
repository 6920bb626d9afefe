// Every way a user brings a sample file onto a track reads it on a job: while the read is held
// the frames go on, the place it lands in says that it is loading, and once the file is read the
// sample lands where the synchronous load put it.

#include "session_fixture.hpp"

#include "../../../engine/tests/backend/fake_device_layer.hpp"
#include "../support/idle_engine.hpp"
#include "../support/scripted_file_dialogs.hpp"

#include "app/refused_file.hpp"
#include "document/undo_history.hpp"
#include "main_window/browser_side_panel.hpp"
#include "session/sample_loading.hpp"
#include "session/session_drops.hpp"
#include "shell/window_shell.hpp"

#include <chrono>
#include <condition_variable>
#include <cstring>
#include <fstream>
#include <mutex>
#include <thread>

namespace plix::session::test {
namespace {

// Where the reader waits until the test lets the file be read.
struct Gate {
    std::mutex m;
    std::condition_variable cv;
    bool open = false;
    int reading = 0;
    void pass() {
        std::unique_lock l(m);
        ++reading;
        cv.notify_all();
        cv.wait(l, [&] { return open; });
    }
    void release() {
        {
            std::lock_guard l(m);
            open = true;
        }
        cv.notify_all();
    }
    bool reached(std::chrono::seconds bound) {
        std::unique_lock l(m);
        return cv.wait_for(l, bound, [&] { return reading > 0; });
    }
};

// A gate opened when it goes, so that no job of a failed case is left waiting.
struct HeldGate {
    std::shared_ptr<Gate> gate = std::make_shared<Gate>();
    ~HeldGate() { gate->release(); }
};

void write_wav(const std::filesystem::path& path, std::uint32_t frames) {
    std::ofstream out(path, std::ios::binary);
    auto u32 = [&](std::uint32_t v) { out.write(reinterpret_cast<const char*>(&v), 4); };
    auto u16 = [&](std::uint16_t v) { out.write(reinterpret_cast<const char*>(&v), 2); };
    out.write("RIFF", 4);
    u32(36 + frames * 4);
    out.write("WAVEfmt ", 8);
    u32(16);
    u16(1);
    u16(2);
    u32(48000);
    u32(48000 * 4);
    u16(4);
    u16(16);
    out.write("data", 4);
    u32(frames * 4);
    for (std::uint32_t i = 0; i < frames; ++i) u32(0x0FA00FA0u);
}

class LoadsOffTheFrame : public SessionFixture {
protected:
    void SetUp() override {
        SessionFixture::SetUp();
        app->view.session.welcome_tips_visible = false;
        app->windows.splash_started = std::chrono::steady_clock::now() - std::chrono::seconds(10);
    }
    void TearDown() override {
        // The engine's shutdown waits for answers this engine never gives.
        if (app) app->engine_link.engine.reset();
        SessionFixture::TearDown();
    }
    // An engine whose device never calls back: the timeline's clips play from its audio pool.
    void start_engine_without_output() {
        if (app->engine_link.engine) return;
        auto started = plix::test::start_idle_engine();
        ASSERT_TRUE(started.ok()) << started.error();
        auto idle = std::move(started).value();
        engine_commands = std::move(idle.commands);
        garbage = std::move(idle.garbage);
        app->engine_link.engine = std::move(idle.engine);
    }
    // The whole window's frame, frame logic included.
    std::function<void()> window() {
        return [this] {
            shell::ShellFrame f(nullptr, ui->window());
            app->update(f);
        };
    }
    bool sample_at(std::size_t track, std::size_t slot, const std::string& path) {
        const auto& tracks = app->document.state.tracks;
        return track < tracks.size() && slot < tracks[track].slots.size() &&
               tracks[track].slots[slot].clip.sampler.source_path == path && tracks[track].slots[slot].audio_cache;
    }
    const model::ArrangementClip* clip_of(std::size_t track, const std::string& path) {
        const auto& tracks = app->document.state.tracks;
        if (track >= tracks.size()) return nullptr;
        for (const auto& c : tracks[track].data.arrangement.clips)
            if (c.source_path == path && c.source_id != 0) return &c;
        return nullptr;
    }
    commands::CommandSender engine_commands;
    rt::GarbageReceiver garbage;
};

TEST_F(LoadsOffTheFrame, EachWayInReadsOnAJobWhileTheWindowDrawsAndLandsWhereItDidBefore) {
    const std::string path = (root / "Break.wav").string();
    write_wav(path, 24000);
    std::optional<bool> heard;  // what the sound window's load told it
    struct Case {
        const char* name;
        // Starts the load on the track `t` (a fresh one); the place it lands in.
        std::function<void(std::size_t t)> start;
        std::size_t track_offset;  // the landing track: t plus this
        std::size_t slot;
        bool on_timeline = false;  // a clip on the timeline's lane of `slot`, not the slot's sample
    };
    const Case cases[] = {
        {"the sound window's generated sound into a slot",
         [&](std::size_t t) { app->generation.sound_window_hooks.load_clip(t, 2, path, [&](bool loaded) { heard = loaded; }); }, 0,
         2},
        {"the track's Load Sample pick",
         [&](std::size_t t) {
             auto dialogs = std::make_unique<plix::test::ScriptedFileDialogs>();
             dialogs->answers = {path};
             app->files.file_dialogs = std::move(dialogs);
             app->view.track_requests.pending_audio_pick = app->document.state.tracks[t].id;
             run_pending_requests(ctx());
             // The chooser answers at the window's next poll; the following frame takes it.
             (void)app->files.file_picks.poll(app->files.file_dialogs.get());
             run_pending_requests(ctx());
         },
         0, 0},
        {"a double click in the browser",
         [&](std::size_t t) {
             app->files.pending_clip_load = std::make_pair(std::uint64_t{t}, path);
             main_window::take_pending_clip_load(*app);
         },
         0, 0},
        {"a file dropped on the window", [&](std::size_t) { files_dropped_on_window(ctx(), {path}); }, 1, 0},
        {"a sample dragged onto a slot",
         [&](std::size_t t) { run_session_drop(ctx(), view_state::launcher_drop::SampleOnSlot{path, t, 3}); }, 0, 3},
        {"a file dragged onto a track",
         [&](std::size_t t) { run_session_drop(ctx(), view_state::launcher_drop::AudioFileOnTrack{path, t}); }, 0, 0},
        {"a file dragged below the tracks",
         [&](std::size_t) { run_session_drop(ctx(), view_state::launcher_drop::AudioFileNewTrack{path, "Break"}); }, 1, 0},
        {"a file dropped on a track of the timeline",
         [&](std::size_t t) {
             start_engine_without_output();
             app->document.state.arrangement_mode = true;
             app->document.state.bpm = 120;
             app->view.arrangement.pending_drop = view_state::timeline_drop::AudioFileOnTrack{t, 0, 2.0, path};
             ui->frame(window());  // the window's timeline takes the drop
             auto& view = app->view.arrangement;
             view.scroll_y += view.row_tops[t] - view.lanes_min.y;  // the track's row in sight
         },
         0, 0, true},
    };
    ui->frame(window());  // the window's hooks are in place from its first frame
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t t = session::central_panel::create_track_from_button(ctx(), true);
        const std::size_t lands = t + c.track_offset;
        heard.reset();
        HeldGate held;
        session::sample_loading::set_sample_reader(ctx(), [gate = held.gate](assets::SharedAudioPool* pool, std::uint32_t rate,
                                                                    const std::string& p) {
            gate->pass();
            return session::sample_loading::read_into_pool(pool, rate, p);
        });
        const std::size_t steps = app->document.history.undo_count();
        const std::string name_before = lands < app->document.state.tracks.size()
                                            ? app->document.state.tracks[lands].data.name
                                            : std::string();

        auto landed = [&] { return c.on_timeline ? clip_of(lands, path) != nullptr : sample_at(lands, c.slot, path); };

        c.start(t);
        EXPECT_FALSE(landed()) << "the file was read on the window's thread";
        if (landed()) continue;
        ASSERT_TRUE(held.gate->reached(std::chrono::seconds(60))) << "no job reads the file";
        // The read is held: frames go on, and the place the sample goes to says it is loading.
        for (int i = 0; i < 3; ++i) ui->frame(window());
        EXPECT_EQ(session::sample_loading::loading_file(ctx(), lands, c.slot), std::optional<std::string>(path));
        EXPECT_FALSE(session::sample_loading::loading_file(ctx(), lands, c.slot + 1)) << "only that slot loads";
        EXPECT_FALSE(heard) << "the window heard of a load not yet done";
        EXPECT_FALSE(landed());
        const std::string drawn = "loading:" + std::to_string(lands) + ":" + std::to_string(c.slot);
        if (c.on_timeline) EXPECT_TRUE(widget(drawn)) << "the timeline shows where the clip will land";

        held.gate->release();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!landed() && std::chrono::steady_clock::now() < end) {
            ui->frame(window());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_TRUE(landed()) << "the sample never landed";
        EXPECT_FALSE(session::sample_loading::loading_file(ctx(), lands, c.slot));
        // A generated sound's file name is the generator's, and a clip on the timeline names only
        // itself: those tracks keep the names they had.
        const bool generated = std::strncmp(c.name, "the sound window", 16) == 0;
        EXPECT_EQ(app->document.state.tracks[lands].data.name,
                  generated || c.on_timeline ? name_before : std::string("Break"));
        EXPECT_GT(app->document.history.undo_count(), steps) << "the load is a step undo takes back";
        if (generated) EXPECT_EQ(heard, std::optional<bool>(true));
        if (c.on_timeline) {
            ui->frame(window());
            EXPECT_FALSE(widget(drawn)) << "the landed clip is drawn instead";
            const auto* clip = clip_of(lands, path);
            EXPECT_EQ(clip->start_time.samples, 48000u) << "at the drop's beat";
            EXPECT_EQ(clip->length.samples, 24000u) << "as long as the file";
            EXPECT_EQ(app->document.history.undo_count(), steps + 1);
            const auto* step = std::get_if<document::action::RecordChanges>(&app->document.history.undo_entries().back());
            ASSERT_TRUE(step) << "one step of the timeline's";
            ASSERT_EQ(step->changes.size(), 1u);
            EXPECT_EQ(step->changes[0].after.timeline_clips, app->document.state.tracks[lands].data.arrangement.clips)
                << "it takes the landed clip back";
        }
    }
}

// A dropped file the decoder refuses is said in the window, with the decoder's reason, whichever
// way it came in; the next file that comes in takes the word away.
TEST_F(LoadsOffTheFrame, ADroppedFileTheDecoderRefusesIsSaidInTheWindow) {
    const std::string bad = (root / "bad.wav").string();
    std::ofstream(bad) << "RIFF but not audio at all";
    struct Case {
        const char* name;
        std::function<void(std::size_t t)> drop;
    };
    const Case cases[] = {
        {"a file dragged onto a track",
         [&](std::size_t t) { run_session_drop(ctx(), view_state::launcher_drop::AudioFileOnTrack{bad, t}); }},
        {"a file dropped on a track of the timeline",
         [&](std::size_t t) {
             start_engine_without_output();
             app->document.state.arrangement_mode = true;
             app->view.arrangement.pending_drop = view_state::timeline_drop::AudioFileOnTrack{t, 0, 2.0, bad};
         }},
    };
    auto notice = [&]() -> std::string {
        for (const auto& w : ui->window().widgets.last_frame())
            if (w.label.starts_with("Could not load bad.wav: ")) return w.label;
        return {};
    };
    ui->frame(window());
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        app::clear_refused_file();
        const std::size_t t = session::central_panel::create_track_from_button(ctx(), true);
        c.drop(t);
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (notice().empty() && std::chrono::steady_clock::now() < end) {
            ui->frame(window());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_GT(notice().size(), std::string("Could not load bad.wav: ").size()) << "no word of the refused file";
    }
    const std::string good = (root / "Break.wav").string();
    write_wav(good, 2400);
    app->document.state.arrangement_mode = false;
    run_session_drop(ctx(), view_state::launcher_drop::AudioFileOnTrack{good, 0});
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    while (!notice().empty() && std::chrono::steady_clock::now() < end) {
        ui->frame(window());
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    EXPECT_TRUE(notice().empty());
}

// The track's Load Sample chooser stays open while the window draws: the file is read only once
// the answer arrives, into the track that asked; a cancel reads nothing.
TEST_F(LoadsOffTheFrame, TheLoadSampleChooserWaitsForItsAnswerAndACancelReadsNothing) {
    const std::string path = (root / "Break.wav").string();
    write_wav(path, 24000);
    auto owned = std::make_unique<plix::test::ScriptedFileDialogs>();
    auto* dialogs = owned.get();
    app->files.file_dialogs = std::move(owned);
    ui->frame(window());
    for (bool cancel : {true, false}) {
        SCOPED_TRACE(cancel ? "cancelled" : "answered");
        const std::size_t t = session::central_panel::create_track_from_button(ctx(), true);
        dialogs->answers.clear();
        if (!cancel) dialogs->answers.push_back(path);
        dialogs->file_polls_before_answer = 6;
        app->view.track_requests.pending_audio_pick = app->document.state.tracks[t].id;
        ui->frame(window());
        ASSERT_TRUE(dialogs->file_open) << "the chooser leaves the window drawing";
        EXPECT_EQ(dialogs->titles.back(), "Open Audio File");
        const int polls = dialogs->file_polls;
        for (int i = 0; i < 20 && dialogs->file_open; ++i) {
            EXPECT_FALSE(session::sample_loading::loading_file(ctx(), t, 0)) << "nothing read before the answer";
            EXPECT_FALSE(sample_at(t, 0, path));
            ui->frame(window());
        }
        EXPECT_FALSE(dialogs->file_open);
        EXPECT_GE(dialogs->file_polls - polls, 5) << "frames drawn while the chooser is open";
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(cancel ? 1 : 60);
        while (!sample_at(t, 0, path) && std::chrono::steady_clock::now() < end) {
            ui->frame(window());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        EXPECT_EQ(sample_at(t, 0, path), !cancel);
        if (cancel) EXPECT_FALSE(session::sample_loading::loading_file(ctx(), t, 0));
    }
}

}  // namespace
}  // namespace plix::session::test
