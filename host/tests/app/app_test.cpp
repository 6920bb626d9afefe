// The application state's start-up and shutdown, the garbage-collection thread, and the small
// rules of the program's entry (renderer list, window title).

#include "../support/memory_secret_store.hpp"
#include "../support/settings_fixture.hpp"
#include "../ui/headless_ui.hpp"

#include "commands/engine_command.hpp"
#include "engine_link/gc_thread.hpp"
#include "app/instrument_menu_services.hpp"
#include "app/plix_app.hpp"
#include "audio_engine/audio_engine.hpp"
#include "base/log.hpp"
#include "rt/thread.hpp"
#include "settings/app_settings.hpp"
#include "shell/renderer.hpp"

#include <gtest/gtest.h>

#include <sys/inotify.h>
#include <unistd.h>

#include <algorithm>

#include <atomic>
#include <memory>
#include <mutex>
#include <vector>

namespace plix::app {
namespace {

// Notes on which thread, and in which order, it was destroyed.
struct Tracked {
    // Objects are destroyed on the collection thread while the test reads the list on its own, so
    // both sides take this lock.
    static inline std::mutex mutex;
    // Static, so entries outlive a single test; a test that counts them has to clear the list
    // first.
    static inline std::vector<std::pair<int, std::string>> destroyed;
    int id;
    explicit Tracked(int i) : id(i) {}
    ~Tracked() {
        std::lock_guard lock(mutex);
        destroyed.emplace_back(id, rt::current_thread_name());
    }
};

TEST(GcThread, DestroysInArrivalOrderOnItsOwnThreadAndStopsWhenSendersAreGone) {
    Tracked::destroyed.clear();
    // Capturing starts before the thread does, so that its first log line is caught.
    log::Capture capture;
    auto [tx, rx] = rt::unbounded<rt::Garbage>();
    auto gc = engine_link::GcThread::start(std::move(rx));
    ASSERT_TRUE(gc.ok()) << gc.error();
    for (int i = 0; i < 100; ++i) ASSERT_TRUE(rt::retire(tx, std::make_unique<Tracked>(i)));
    auto second = tx;  // a clone keeps the channel open
    // Assigning an empty sender drops the original. Only the clone now keeps the thread from
    // stopping.
    tx = rt::GarbageSender{};
    // With a sender left, finish gives up after 50 ms and returns false instead of blocking for
    // good.
    EXPECT_FALSE(gc->finish(std::chrono::milliseconds(50))) << "a sender is left: the thread goes on";
    (void)rt::retire(second, std::make_unique<Tracked>(100));
    // Number 100 is already queued when the last sender goes. The thread has to destroy it before
    // it stops.
    second = rt::GarbageSender{};
    // The thread was let go above; wait for its work by the log line instead.
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!capture.contains("[GC] Thread stopped.") && std::chrono::steady_clock::now() < end)
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    ASSERT_TRUE(capture.contains("[GC] Thread stopped."));
    std::lock_guard lock(Tracked::mutex);
    // Ids 0 to 99 from the loop and 100 from the clone make 101.
    ASSERT_EQ(Tracked::destroyed.size(), 101u) << "everything queued before the last sender went";
    for (int i = 0; i <= 100; ++i) {
        EXPECT_EQ(Tracked::destroyed[i].first, i);
        EXPECT_EQ(Tracked::destroyed[i].second, engine_link::gc_thread_name);
    }
    // On a busy machine the warning of the timed-out finish can come before the thread's first line.
    const auto lines = capture.lines();
    // Searched for instead of taken as the first line, since another thread's warning may come
    // before it.
    const auto started = std::find_if(lines.begin(), lines.end(),
                                      [](const log::CapturedLine& l) { return l.message == "[GC] Thread started."; });
    ASSERT_NE(started, lines.end());
    EXPECT_EQ(started->level, log::Level::debug);
    for (auto l = lines.begin(); l != started; ++l) EXPECT_NE(l->message, "[GC] Thread stopped.");
}

TEST(GcThread, FinishJoinsOnceTheLastSenderIsGone) {
    auto [tx, rx] = rt::unbounded<rt::Garbage>();
    auto gc = engine_link::GcThread::start(std::move(rx));
    ASSERT_TRUE(gc.ok());
    (void)rt::retire(tx, std::make_unique<Tracked>(1));
    // Without this the channel would stay open, and finish would time out as in the test above.
    tx = rt::GarbageSender{};
    EXPECT_TRUE(gc->finish(std::chrono::seconds(10)));
    EXPECT_FALSE(gc->running());
}

TEST(ProgramEntry, RendererListFromTheVariable) {
    using shell::RendererKind;
    // The order counts, as the vectors are compared element by element: OpenGl comes first when
    // nothing usable was asked for.
    const std::vector<RendererKind> both = {RendererKind::OpenGl, RendererKind::Gpu};
    EXPECT_EQ(shell::renderer_list(nullptr), both);
    EXPECT_EQ(shell::renderer_list("opengl"), std::vector<RendererKind>{RendererKind::OpenGl});
    EXPECT_EQ(shell::renderer_list("vulkan"), std::vector<RendererKind>{RendererKind::Gpu});
    // The match is exact. Other capitals, a stray blank or an empty value are treated as if the
    // variable were not set, not as an error.
    for (const char* other : {"OpenGL", "vulkan ", "", "gl", " opengl"}) EXPECT_EQ(shell::renderer_list(other), both) << other;
    EXPECT_EQ(shell::renderer_name(RendererKind::OpenGl), "opengl");
    EXPECT_EQ(shell::renderer_name(RendererKind::Gpu), "vulkan");
}

// A plug-in chosen from a file takes the file's name without its last extension, or "Plugin".
TEST(InstrumentLoad, APluginFileNamesItsTrack) {
    const struct {
        const char* path;
        const char* name;
    } cases[] = {{"/p/Lead.Pad.clap", "Lead.Pad"}, {"/p/.hidden", ".hidden"}, {"/p/Keys.so", "Keys"},
                 {"/p/plain", "plain"},           {"/p/..", "Plugin"},       {"/p/", "Plugin"},
                 {"", "Plugin"},                  {"/p/bad\xff.clap", "Plugin"}};
    // Only the last extension goes, and a leading dot does not start one, so ".hidden" stays
    // whole. Paths without a file name fall back to "Plugin", and so does a name with the byte
    // 0xff, which is not valid UTF-8.
    for (const auto& c : cases) EXPECT_EQ(plugin_display_name(c.path), c.name) << c.path;
}

TEST(ProgramEntry, WindowTitle) {
    // Without a project name the star follows a space; with a name it is attached directly to it.
    EXPECT_EQ(window_title("", false), "Plix DAW");
    EXPECT_EQ(window_title("", true), "Plix DAW *");
    EXPECT_EQ(window_title("Demo", false), "Plix \u2014 Demo");
    EXPECT_EQ(window_title("Demo", true), "Plix \u2014 Demo*");
}

class Application : public test::ConfigFolder {
protected:
    // Builds what PlixApp needs to start. Without an engine, the start function is replaced by one
    // that fails with a known text, which the tests look for again in the log and in the window.
    // With an engine, the default start function stays.
    StartupServices services(bool with_engine) {
        StartupServices s;
        // The application gets a pointer to the fixture's store. The tests' PlixApp objects end
        // with the test body, before the fixture and its store are destroyed.
        s.secret_store = &store;
        if (!with_engine) {
            s.start_engine = [](commands::CommandReceiver, rt::GarbageSender, const audio_engine::EngineStartOptions&)
                -> Result<std::unique_ptr<audio_engine::AudioEngine>> { return fail("no sound device here"); };
        }
        return s;
    }
    static std::vector<std::string> shutdown_lines(const log::Capture& c) {
        std::vector<std::string> out;
        // rfind with position 0 can match only at the start, which makes it a prefix test.
        // Start-up messages with this prefix would be collected too, not just those of the
        // shutdown.
        for (const auto& l : c.messages())
            if (l.rfind("[PlixApp]", 0) == 0) out.push_back(l);
        return out;
    }
    void settings_dir_layout_with_detached_mixer() {
        write(config() / "app_settings.json", R"({"detached_panel_layout": {"Mixer": {"detached": true}}})");
    }
    test::MemorySecretStore store;
};

TEST_F(Application, WithoutAnEngineStartsOnSettingsAndShutsDownWithNothingToDrain) {
    // Both settings files must be on disk before PlixApp is constructed, which is when they are
    // read.
    write(config() / "audio_settings.json", R"({"sample_rate": 44100, "buffer_size": 256})");
    settings_dir_layout_with_detached_mixer();
    log::Capture capture;
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    {
        PlixApp app(tx, std::move(rx), services(false));
        EXPECT_EQ(app.engine_link.engine, nullptr);
        EXPECT_EQ(app.engine_link.sample_rate, 44100u) << "the settings' rate without an engine";
        EXPECT_EQ(app.engine_link.buffer_size, 256u);
        EXPECT_TRUE(capture.contains("Failed to init engine: no sound device here"));
        EXPECT_FALSE(app.document.state.project_dirty);
        EXPECT_FALSE(app.prefs.key_bindings.global.empty());
        ASSERT_EQ(app.prefs.detached_panels.count(settings::app::DetachablePanel::Mixer), 1u);
        // The file still says that the mixer is detached, so the empty layout read back below can
        // only come from a write at shutdown.
        app.prefs.detached_panels.clear();  // the user re-attached the mixer
    }
    EXPECT_TRUE(shutdown_lines(capture).empty()) << "no engine: no drain, and no drain error";
    EXPECT_FALSE(capture.contains("[PlixApp] \u2717 Shutdown drain timed out"));
    // Read back after the scope has ended, because the destructor does the writing.
    auto saved = settings::app::load_app_settings(config());
    EXPECT_TRUE(saved.detached_panel_layout.empty()) << "the layout was written at shutdown";
}

// Closing writes the two files the user changes outside a project, the learned controller map
// first, then the panel layout; the directory's change events tell the order of the writes.
TEST_F(Application, ShutdownWritesTheMidiMapAndThenThePanelLayout) {
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    auto app = std::make_unique<PlixApp>(tx, std::move(rx), services(false));
    app->windows.frame_logic.shared.midi_learn.changed = true;  // a binding learned, not yet written
    // Opened after the constructor, so files written at start-up leave no events. Being
    // non-blocking, it lets the read loop below end when no event is left.
    const int watch = inotify_init1(IN_NONBLOCK | IN_CLOEXEC);
    ASSERT_GE(watch, 0);
    // IN_CLOSE_WRITE reports a file written in place and IN_MOVED_TO one renamed into place, so
    // the test does not depend on how the files are saved.
    ASSERT_GE(inotify_add_watch(watch, config().c_str(), IN_CLOSE_WRITE | IN_MOVED_TO), 0);
    // Runs the shutdown while the watch is open. The events then wait in the kernel's queue in the
    // order they happened.
    app.reset();
    std::vector<std::string> written;
    // The buffer is read through inotify_event pointers, so it needs that type's alignment.
    alignas(inotify_event) char events[64 * 1024];
    for (ssize_t n; (n = ::read(watch, events, sizeof events)) > 0;)
        for (char* at = events; at < events + n;) {
            const auto* e = reinterpret_cast<const inotify_event*>(at);
            const std::string name = e->len ? e->name : "";
            // A file can cause several events; only its first is noted, which is enough to tell
            // the order.
            if ((name == "midi_map.json" || name == "app_settings.json") &&
                std::find(written.begin(), written.end(), name) == written.end())
                written.push_back(name);
            // Records differ in length: the fixed header is followed by len bytes of name, which
            // include the padding.
            at += sizeof(inotify_event) + e->len;
        }
    ::close(watch);
    EXPECT_EQ(written, (std::vector<std::string>{"midi_map.json", "app_settings.json"}));
}

TEST_F(Application, ASecondInstanceIsToldAtStartThatAnotherRuns) {
    // Held until the test ends, so the lock is taken both when PlixApp starts and while it runs.
    // The second instance still starts; it only reports the first.
    InstanceLock first(config());  // a workstation already running on these folders
    log::Capture capture;
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    PlixApp app(tx, std::move(rx), services(false));
    ASSERT_TRUE(app.services.other_instance_notice);
    EXPECT_NE(app.services.other_instance_notice->find("Another Plix is running"), std::string::npos) << *app.services.other_instance_notice;
    EXPECT_TRUE(capture.contains("[PlixApp] Another instance is running on " + config().string()));
}

TEST_F(Application, RunningEngineIsDrainedAfterUnsavedWorkIsSnapshot) {
    // Set before the application starts its engine, so the real engine runs without sound
    // hardware.
    env.set("PLIX_AUDIO_BACKEND", "null");
    log::Capture capture;
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    {
        PlixApp app(tx, std::move(rx), services(true));
        ASSERT_NE(app.engine_link.engine, nullptr) << "the null back end starts";
        EXPECT_EQ(app.engine_link.sample_rate, app.engine_link.engine->sample_rate);
        app.document.state.project_name = "My Song: take 2";
        // Only the unsaved flag is set; nothing is saved by hand, so the autosave file found below
        // comes from the shutdown.
        app.document.state.project_dirty = true;
    }
    const auto lines = shutdown_lines(capture);
    ASSERT_GE(lines.size(), 4u);
    // The snapshot must be the first step, so that the unsaved work is on disk before the drain,
    // which may time out.
    EXPECT_EQ(lines[0].rfind("[PlixApp] Unsaved changes kept in ", 0), 0u) << lines[0];
    EXPECT_EQ(lines[1], "[PlixApp] Shutdown: draining plugins from audio graph...");
    // The engine answers the drain once its command processor handles it; an engine that drops
    // the reply unanswered is reported like a timeout, and shutdown goes on either way.
    EXPECT_TRUE(lines[2] == "[PlixApp] \u2713 Plugins drained to GC thread" ||
                lines[2] == "[PlixApp] \u2717 Shutdown drain timed out")
        << lines[2];
    EXPECT_EQ(lines[3], "[PlixApp] Shutdown complete, dropping engine...");
    bool found = false;
    // The blank and the colon in the project name each become an underscore, so "My Song: take 2"
    // gives "My_Song__take_2". What follows "_autosave_" is left open.
    for (const auto& e : std::filesystem::directory_iterator(config() / "autosave"))
        found = found || e.path().filename().string().rfind("My_Song__take_2_autosave_", 0) == 0;
    EXPECT_TRUE(found);
    EXPECT_TRUE(std::filesystem::exists(config() / "app_settings.json"));
}

}  // namespace
}  // namespace plix::app


namespace plix::app {
namespace {

TEST_F(Application, FrameAsksForMaximisedWindowSetsTheTitleAndGuardsUnsavedWork) {
    auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
    ui::test::HeadlessUi ui(ImVec2(1280, 800));
    PlixApp app(tx, std::move(rx), services(false));
    int maximised = 0;
    std::string title;
    bool cancelled = false;
    // Runs one whole frame. The ShellFrame exists only inside it, so its answers are copied out;
    // the title and the cancel flag are those of the latest frame, while the maximise requests add
    // up.
    auto frame = [&](bool close) {
        ui.window().input.close_requested = close;
        ui.frame([&] {
            shell::ShellFrame f(nullptr, ui.window());
            app.update(f);
            maximised += f.maximize_requested();
            title = f.requested_title();
            cancelled = f.close_cancelled();
        });
    };
    // Twelve frames, two more than the ten that may ask, so a request that never stopped would
    // show as 12.
    for (int i = 0; i < 12; ++i) frame(false);
    EXPECT_EQ(maximised, 10) << "the first ten frames ask for a maximised window";
    EXPECT_EQ(title, "Plix DAW");
    // The window says why no engine runs, in the back end's own words, and where the log is.
    EXPECT_NE(ui.window().widgets.find(no_engine_notice(std::string("no sound device here"))), nullptr);
    EXPECT_NE(no_engine_notice(std::string("no sound device here")).find("terminal"), std::string::npos);

    frame(true);
    EXPECT_FALSE(cancelled) << "a clean project closes at once";
    app.document.state.project_dirty = true;
    // With unsaved work the same request is turned down and the dialog opens in its place. The
    // title of this frame already carries the star.
    frame(true);
    EXPECT_TRUE(cancelled);
    EXPECT_TRUE(app.view.windows.show_unsaved_dialog);
    EXPECT_EQ(title, "Plix DAW *");
    app.document.state.project_dirty = false;  // nothing to snapshot at the end of this test
}

}  // namespace
}  // namespace plix::app
