// Every way a user brings a sample file onto a track reads it on a job: while the read is held
// the frames go on, the place it lands in says that it is loading, and once the file is read the
// sample lands where the synchronous load put it.

#include "session_fixture.hpp"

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
        app->view.welcome_tips_visible = false;
        app->splash_started = std::chrono::steady_clock::now() - std::chrono::seconds(10);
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
    };
    const Case cases[] = {
        {"the sound window's generated sound into a slot",
         [&](std::size_t t) { app->sound_window_hooks.load_clip(t, 2, path, [&](bool loaded) { heard = loaded; }); }, 0,
         2},
        {"the track's Load Sample pick",
         [&](std::size_t t) {
             app->pick_audio_file = [&] { return std::optional<std::string>(path); };
             app->view.pending_audio_pick = t;
             run_pending_requests(ctx());
         },
         0, 0},
        {"a double click in the browser",
         [&](std::size_t t) {
             app->pending_clip_load = std::make_pair(std::uint64_t{t}, path);
             main_window::take_pending_clip_load(*app);
         },
         0, 0},
        {"a file dropped on the window", [&](std::size_t) { files_dropped_on_window(ctx(), {path}); }, 1, 0},
        {"a sample dragged onto a slot",
         [&](std::size_t t) { run_session_drop(ctx(), drop::SampleOnSlot{path, t, 3}); }, 0, 3},
        {"a file dragged onto a track",
         [&](std::size_t t) { run_session_drop(ctx(), drop::AudioFileOnTrack{path, t}); }, 0, 0},
        {"a file dragged below the tracks",
         [&](std::size_t) { run_session_drop(ctx(), drop::AudioFileNewTrack{path, "Break"}); }, 1, 0},
    };
    ui->frame(window());  // the window's hooks are in place from its first frame
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::size_t t = central_panel::create_track_from_button(ctx(), true);
        const std::size_t lands = t + c.track_offset;
        heard.reset();
        HeldGate held;
        sample_loading::set_sample_reader(ctx(), [gate = held.gate](assets::SharedAudioPool* pool, std::uint32_t rate,
                                                                    const std::string& p) {
            gate->pass();
            return sample_loading::read_into_pool(pool, rate, p);
        });
        const std::size_t steps = app->document.history.undo_count();
        const std::string name_before = lands < app->document.state.tracks.size()
                                            ? app->document.state.tracks[lands].data.name
                                            : std::string();

        c.start(t);
        EXPECT_FALSE(sample_at(lands, c.slot, path)) << "the file was read on the window's thread";
        if (sample_at(lands, c.slot, path)) continue;
        ASSERT_TRUE(held.gate->reached(std::chrono::seconds(60))) << "no job reads the file";
        // The read is held: frames go on, and the place the sample goes to says it is loading.
        for (int i = 0; i < 3; ++i) ui->frame(window());
        EXPECT_EQ(sample_loading::loading_file(ctx(), lands, c.slot), std::optional<std::string>(path));
        EXPECT_FALSE(sample_loading::loading_file(ctx(), lands, c.slot + 1)) << "only that slot loads";
        EXPECT_FALSE(heard) << "the window heard of a load not yet done";
        EXPECT_FALSE(sample_at(lands, c.slot, path));

        held.gate->release();
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(60);
        while (!sample_at(lands, c.slot, path) && std::chrono::steady_clock::now() < end) {
            ui->frame(window());
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        ASSERT_TRUE(sample_at(lands, c.slot, path)) << "the sample never landed";
        EXPECT_FALSE(sample_loading::loading_file(ctx(), lands, c.slot));
        // A generated sound's file name is the generator's: its track keeps the name it had.
        const bool generated = std::strncmp(c.name, "the sound window", 16) == 0;
        EXPECT_EQ(app->document.state.tracks[lands].data.name, generated ? name_before : std::string("Break"));
        EXPECT_GT(app->document.history.undo_count(), steps) << "the load is a step undo takes back";
        if (generated) EXPECT_EQ(heard, std::optional<bool>(true));
    }
}

}  // namespace
}  // namespace plix::session::test
