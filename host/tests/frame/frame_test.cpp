// The frame of the main window run headless: the close guard with its dialog, the three choices
// of the dialog, and the undo entries panels record during a frame.

#include "../support/full_filesystem.hpp"
#include "../support/memory_secret_store.hpp"
#include "without_device.hpp"
#include "../support/scripted_file_dialogs.hpp"
#include "../support/settings_fixture.hpp"
#include "../ui/headless_ui.hpp"

#include "app/detached_windows.hpp"
#include "app/plix_app.hpp"
#include "audio_engine/audio_engine.hpp"
#include "commands/engine_command.hpp"
#include "model/value_bounds.hpp"
#include "project_io/project_file.hpp"
#include "shell/window_title.hpp"
#include "ui/context.hpp"

#include "ui/icons.hpp"

#include <gtest/gtest.h>

#include <sys/resource.h>

#ifdef PLIX_TEST_CLAP_PATH
#include "plix_test_record.h"

#include "nodes/instrument_factory.hpp"

#include <dlfcn.h>

#include <atomic>
#include <chrono>
#include <thread>
#endif

#include <csignal>
#include <cstdio>
#include <optional>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <optional>

namespace plix::app {
namespace {

class Frame : public test::ConfigFolder {
protected:
    void SetUp() override {
        test::ConfigFolder::SetUp();
        StartupServices s = test::services_without_sound_device(store);
        auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
        ui = std::make_unique<ui::test::HeadlessUi>(ImVec2(1280, 800));
        app = std::make_unique<PlixApp>(tx, std::move(rx), std::move(s));
        app->prefs.app.autosave_enabled = false;
        app->files.file_dialogs = std::make_unique<test::ScriptedFileDialogs>();  // every dialog is cancelled
    }
    void TearDown() override {
        if (app) app->document.state.project_dirty = false;  // no snapshot at the end of a test
        app.reset();
        ui.reset();
        test::ConfigFolder::TearDown();
    }
    std::function<void()> body() {
        return [this] {
            shell::ShellFrame f(nullptr, ui->window());
            app->update(f);
            closed = closed || f.close_wanted() || (f.close_requested() && !f.close_cancelled());
            title = f.requested_title();
        };
    }
    void frame(bool close_request = false) {
        ui->window().input.close_requested = close_request;
        ui->frame(body());
    }
    // The close request, then one frame for the dialog to take its size.
    void request_close() {
        frame(true);
        frame();
    }

    test::MemorySecretStore store;
    std::unique_ptr<ui::test::HeadlessUi> ui;
    std::unique_ptr<PlixApp> app;
    bool closed = false;
    std::string title;
};

TEST_F(Frame, ADirtyProjectCancelsTheCloseAndOpensTheDialog) {
    app->document.state.project_name = "Demo";
    app->document.mark_dirty();
    frame(true);
    EXPECT_FALSE(closed);
    EXPECT_TRUE(app->view.windows.show_unsaved_dialog);
    EXPECT_EQ(title, "Plix \u2014 Demo*");
    frame();
    EXPECT_NE(ui->window().widgets.find("\"Demo\" has unsaved changes."), nullptr);

    ASSERT_TRUE(ui->click("Cancel", body()));
    EXPECT_FALSE(app->view.windows.show_unsaved_dialog);
    EXPECT_TRUE(app->document.state.project_dirty);
    EXPECT_FALSE(closed) << "Cancel leaves everything as it was";
}

TEST_F(Frame, CtrlQClosesASavedProjectAtOnceAndAsksAboutUnsavedChangesAsTheCloseButtonDoes) {
    const frame_io::Modifiers ctrl{true, false, false, false};
    app->document.mark_dirty();
    ui->key(SDLK_q, ctrl);
    frame();
    frame();
    EXPECT_FALSE(closed);
    EXPECT_TRUE(app->view.windows.show_unsaved_dialog);
    ASSERT_TRUE(ui->click("Cancel", body()));
    app->document.state.project_dirty = false;
    ui->key(SDLK_q, ctrl);
    frame();
    frame();
    EXPECT_TRUE(closed);
}

TEST_F(Frame, CloseAnywayDiscardsTheChangesAndCloses) {
    app->document.mark_dirty();
    request_close();
    ASSERT_TRUE(ui->click(plix::ui::icons::prefixed(plix::ui::icons::trash, "Close Anyway"), body()));
    EXPECT_TRUE(closed);
    EXPECT_FALSE(app->document.state.project_dirty);
}

TEST_F(Frame, SaveAndCloseWritesTheProjectEvenWithoutAnEngine) {
    app->document.state.project_path = (root / "song.plix").string();
    app->document.state.project_name = "song";
    app->document.mark_dirty();
    request_close();
    ASSERT_TRUE(ui->click(plix::ui::icons::prefixed(plix::ui::icons::floppy_disk, "Save & Close"), body()));
    EXPECT_TRUE(closed);
    EXPECT_FALSE(app->document.state.project_dirty);
    EXPECT_TRUE(std::filesystem::exists(root / "song.plix"));
}

// A save the file system refuses, by the ways users meet: a file made read-only, a disk that
// fills up part way (a file-size limit makes the write fail there), and a disk already full. Save
// & Close keeps the window, says why, and the file that stood there is left whole.
TEST_F(Frame, ASaveThatCannotBeWrittenIsShownInTheWindowAndKeepsTheOldFile) {
    enum class Way { read_only, disk_full, no_space };
    struct Case {
        Way way;
        const char* reason;
    };
    for (const Case& c : {Case{Way::read_only, "Permission denied"}, Case{Way::disk_full, "File too large"},
                          Case{Way::no_space, "No space left on device"}}) {
        SCOPED_TRACE(c.reason);
        std::optional<test::FullFilesystem> disk;
        if (c.way == Way::no_space) {
            disk.emplace(root / "small-disk");
            if (!disk->mounted()) {
                std::fprintf(stderr, "no right to mount a small file system here: the full-disk case is left out\n");
                continue;
            }
        }
        const auto file = c.way == Way::no_space ? disk->folder() / "full.plix"
                                                 : root / (c.way == Way::read_only ? "locked.plix" : "full.plix");
        const std::string old_bytes = "{\"name\": \"the last good save\"}";
        { std::ofstream(file) << old_bytes; }
        if (c.way == Way::read_only) std::filesystem::permissions(file, std::filesystem::perms::owner_read);
        if (disk) disk->fill();
        app->document.state.project_path = file.string();
        app->document.state.project_name = "Demo";
        app->document.mark_dirty();
        closed = false;
        request_close();
        struct rlimit old_limit {};
        ASSERT_EQ(::getrlimit(RLIMIT_FSIZE, &old_limit), 0);
        auto old_signal = std::signal(SIGXFSZ, SIG_IGN);
        if (c.way == Way::disk_full) {
            struct rlimit small = {static_cast<rlim_t>(old_bytes.size() + 64), old_limit.rlim_max};
            ASSERT_EQ(::setrlimit(RLIMIT_FSIZE, &small), 0);
        }
        const bool clicked = ui->click(plix::ui::icons::prefixed(plix::ui::icons::floppy_disk, "Save & Close"), body());
        ::setrlimit(RLIMIT_FSIZE, &old_limit);
        std::signal(SIGXFSZ, old_signal);
        ASSERT_TRUE(clicked);
        frame();
        EXPECT_FALSE(closed) << "the window stays while the project is unsaved";
        EXPECT_TRUE(app->document.state.project_dirty);
        EXPECT_EQ(title, "Plix \u2014 Demo*");
        const std::string shown = "The project was not saved: cannot write " + file.string() + ": " + c.reason;
        EXPECT_NE(ui->window().widgets.find(shown), nullptr) << "no word in the window of why";
        std::ifstream in(file);
        EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), old_bytes);
        std::filesystem::permissions(file, std::filesystem::perms::owner_all);
    }
    // A save that works again takes the word away.
    app->document.mark_dirty();
    ASSERT_TRUE(save_project(*app, (root / "fine.plix").string()).ok());
    frame();
    EXPECT_FALSE(app->saving.save_error);
}

// A title over 16 MB ends the program under X; a name that long in a strip has every frame
// measure it. A project and a track named at 20 MB open with the window drawing and its title,
// and a detached panel's, cut to what a title bar takes.
TEST_F(Frame, AProjectAndATrackNamedAtTwentyMegabytesOpenWithTheTitleCut) {
    model::Project p = model::Project::make_default();
    p.name = std::string(20u << 20, 'P');
    auto t = model::Track::make_default();
    t.id = Uuid::new_v4();
    t.name = std::string(20u << 20, 'T');
    p.tracks = {t};
    class NoPool final : public project_io::AudioPoolSource {
    public:
        project_io::AudioPoolSnapshot snapshot() const override { return {}; }
        Status check_audio_file(const std::filesystem::path&) const override { return {}; }
        Status check_picture_file(const std::filesystem::path&) const override { return {}; }
    } pool;
    const auto path = (root / "long.plix").string();
    ASSERT_TRUE(project_io::write_project(p, path, pool).ok());
    ASSERT_TRUE(open_project(*app, path).ok());
    frame();
    frame();
    EXPECT_LE(title.size(), shell::max_title_bytes);
    EXPECT_TRUE(title.starts_with("Plix \u2014 PPPP")) << title.substr(0, 40);
    ASSERT_EQ(app->document.state.tracks.size(), 1u);
    EXPECT_LE(app->document.state.tracks[0].data.name.size(), model::value_bounds::kMaxNameBytes);
    EXPECT_NE(ui->window().widgets.find("header " + std::string(model::value_bounds::kMaxNameBytes, 'T')), nullptr)
        << "the frame draws the track's header with the name the load kept";
    const std::string detached = detached_window_title(std::string(20u << 20, 'T'));
    EXPECT_LE(detached.size(), shell::max_title_bytes);
    EXPECT_TRUE(detached.ends_with("\u2026 - Detached Panel"));
    EXPECT_EQ(detached_window_title("Mixer"), "Mixer - Detached Panel");
}

// A project named after the file it is saved as keeps its name as a loaded one does: cut at a
// character's end within 1,024 bytes, in the record as in the title.
TEST_F(Frame, AProjectNamedByTheFileItIsSavedAsIsCutAsALoadedOneIs) {
    std::string stem = "a";
    for (int i = 0; i < 800; ++i) stem += "\u00e9";  // two bytes each: 1,601 in all
    std::string kept = "a";
    for (int i = 0; i < 511; ++i) kept += "\u00e9";  // 1,023: the next character would pass 1,024
    auto dialogs = std::make_unique<test::ScriptedFileDialogs>();
    dialogs->answers.push_back((root / (stem + ".plix")).string());
    app->files.file_dialogs = std::move(dialogs);
    app->document.state.project_path.reset();
    app->document.state.project_name = "Demo";
    ASSERT_TRUE(save_project_as(*app));
    for (int i = 0; i < 100 && app->document.state.project_name == "Demo"; ++i) frame();
    EXPECT_EQ(app->document.state.project_name, kept);
    frame();
    EXPECT_TRUE(title.starts_with("Plix \u2014 a\u00e9")) << title.substr(0, 40);
    EXPECT_LE(title.size(), shell::max_title_bytes);
}

#ifdef PLIX_TEST_CLAP_PATH  // built with the test plug-ins
// The CLAP test plug-ins' own record of calls, through the same (never unloaded) library that the
// in-process host opens.
plix_test_record& clap_record() {
    static plix_test_record* r = [] {
        void* lib = dlopen(PLIX_TEST_CLAP_PATH, RTLD_NOW | RTLD_NODELETE);
        EXPECT_NE(lib, nullptr) << dlerror();
        return reinterpret_cast<plix_test_record* (*)()>(dlsym(lib, "plix_test_record_get"))();
    }();
    return *r;
}
int seen(const int& counter) { return __atomic_load_n(&counter, __ATOMIC_ACQUIRE); }

// A plug-in that hangs in its start, in a project opened: the open does not wait for it, the
// window draws while the plug-in is held in its init and the track plays through its silent
// stand-in; let go, the plug-in takes the track's place. One that does not finish within its
// time leaves the track silent, and the window says so.
TEST_F(Frame, APlugInThatHangsInItsStartLeavesTheWindowDrawingAndItsTrackSilentWithAMessage) {
    auto& record = clap_record();
    const std::string synth = std::string(PLIX_TEST_CLAP_PATH) + "::plix.test.synth";
    app->prefs.browser.allow(PLIX_TEST_CLAP_PATH);
    app->prefs.plugin_host_mode = settings::app::PluginHostMode::InProcess;
    model::Project p = model::Project::make_default();
    p.name = "Hang";
    auto t = model::Track::make_default();
    t.id = Uuid::new_v4();
    t.name = "Keys";
    t.plugin_path = synth;
    p.tracks = {t};
    const auto path = (root / "hang.plix").string();
    { std::ofstream(path, std::ios::binary) << project_io::project_text(p); }

    auto& limit = nodes::instrument_constructors().load_limit;
    const auto held = [&](bool on) { __atomic_store_n(&record.init_held, on ? 1 : 0, __ATOMIC_RELEASE); };
    struct Restore {
        std::chrono::milliseconds& limit;
        std::chrono::milliseconds was;
        std::function<void(bool)> held;
        ~Restore() {
            held(false);
            limit = was;
        }
    } restore{limit, limit, held};
    // Draws frames until `done`, for as long as a loaded machine may need.
    const auto frames_until = [&](const std::function<bool()>& done) {
        for (int i = 0; i < 6000 && !done(); ++i) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        return done();
    };
    const auto& track = [&]() -> const project::TrackState& { return app->document.state.tracks.at(0); };

    // A time longer than the test: an open that waited for the plug-in would wait until the
    // watchdog lets it go (or the plug-in host gives up its own wait, after a minute).
    limit = std::chrono::hours(1);
    held(true);
    const int inits = seen(record.plugin_init_calls);
    std::atomic<bool> opened{false}, let_go{false};
    std::thread watchdog([&] {
        for (int i = 0; i < 450 && !opened.load(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(100));
        if (!opened.load()) {
            let_go = true;
            held(false);
        }
    });
    const bool open_ok = open_project(*app, path).ok();
    opened = true;
    watchdog.join();
    ASSERT_TRUE(open_ok);
    ASSERT_FALSE(let_go.load()) << "the open waited for the plug-in's start";
    ASSERT_TRUE(app->document.state.silent_instruments.empty())
        << "the open gave up on the plug-in: " << ::testing::PrintToString(app->document.state.silent_instruments);
    ASSERT_TRUE(frames_until([&] { return seen(record.plugin_init_calls) > inits; })) << "the plug-in was never started";
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_EQ(title, "Plix \u2014 Hang") << "the window draws while the plug-in starts";
    ASSERT_EQ(app->document.state.tracks.size(), 1u);
    EXPECT_TRUE(track().instrument_stand_in) << "the track is silent until its plug-in is ready";
    EXPECT_TRUE(app->document.state.silent_instruments.empty())
        << ::testing::PrintToString(app->document.state.silent_instruments);

    held(false);
    EXPECT_TRUE(frames_until([&] { return !track().instrument_stand_in; })) << "the plug-in that started never came";
    EXPECT_TRUE(app->document.state.silent_instruments.empty());

    // Past its time the load is given up: the window says so, and the track stays silent.
    limit = std::chrono::milliseconds(200);
    held(true);
    const int destroyed = seen(record.destroy_calls);
    ASSERT_TRUE(open_project(*app, path).ok());
    const std::string line = "Track 'Keys' is silent: its instrument " + synth +
                             " could not be loaded (the plug-in did not finish loading within 0.2 s)";
    EXPECT_TRUE(frames_until([&] { return ui->window().widgets.find(line) != nullptr; })) << "no word in the window";
    EXPECT_TRUE(track().instrument_stand_in);
    // The plug-in's thread, let go, ends by itself and drops what it made there.
    held(false);
    EXPECT_TRUE(frames_until([&] { return seen(record.destroy_calls) > destroyed; }));
    EXPECT_TRUE(track().instrument_stand_in);
}
#endif  // PLIX_TEST_CLAP_PATH

// The piano roll's note steps name clips by track and slot: kept across an open or a new
// project, an undo would write the old song's notes into the new one's clip.
TEST_F(Frame, OpeningOrStartingAProjectForgetsThePianoRollsHistory) {
    app->document.state.project_path = (root / "song.plix").string();
    ASSERT_TRUE(save_project(*app, *app->document.state.project_path));
    auto remember = [&] {
        app->document.history.push(
            document::action::RecordChange{Uuid::new_v4(), {.notes = {{0, {model::Note::make_default()}}}}, {}}, {});
        app->document.history.push(document::action::RecordChange{{}, {.bpm = 100}, {.bpm = app->document.state.bpm}}, {});
        ASSERT_TRUE(app::undo(*app));  // the tempo step waits in redo
        ASSERT_EQ(app->document.history.redo_count(), 1u);
        app->document.note_rooms.set(Uuid::new_v4(), 0, 100);
    };
    auto forgotten = [&] {
        return app->document.history.undo_count() == 0 && app->document.history.redo_count() == 0 &&
               app->document.note_rooms.empty();
    };
    remember();
    ASSERT_TRUE(open_project(*app, (root / "song.plix").string()));
    EXPECT_TRUE(forgotten()) << "opened";
    remember();
    new_project(*app);
    EXPECT_TRUE(forgotten()) << "new";
}

// A project started here shows the console strips' trim row; an opened one shows it as it was saved.
TEST_F(Frame, TheConsolesTrimRowIsShownInANewProjectAndAsSavedInAnOpenedOne) {
    EXPECT_TRUE(app->document.state.master_console.strip_show_trim) << "start-up";
    const auto path = (root / "trimless.plix").string();
    app->document.state.master_console.strip_show_trim = false;
    ASSERT_TRUE(save_project(*app, path));
    new_project(*app);
    EXPECT_TRUE(app->document.state.master_console.strip_show_trim) << "new";
    ASSERT_TRUE(open_project(*app, path));
    EXPECT_FALSE(app->document.state.master_console.strip_show_trim) << "opened";
}

TEST_F(Frame, AProjectSavedInTheArrangementViewOpensThereUnderItsName) {
    const auto path = (root / "mysong.plix").string();
    app->document.state.project_name = "mysong";
    app->document.state.arrangement_mode = true;  // as the F4 key leaves it
    ASSERT_TRUE(save_project(*app, path));
    new_project(*app);
    frame();
    ASSERT_FALSE(app->document.state.arrangement_mode);
    ASSERT_TRUE(open_project(*app, path));
    frame();
    EXPECT_TRUE(app->document.state.arrangement_mode);
    EXPECT_EQ(title, "Plix \u2014 mysong");
    // And one saved in the clip launcher opens in the clip launcher.
    app->document.state.arrangement_mode = false;
    ASSERT_TRUE(save_project(*app, path));
    app->document.state.arrangement_mode = true;
    ASSERT_TRUE(open_project(*app, path));
    EXPECT_FALSE(app->document.state.arrangement_mode);
}

// The bottom panel's height as the user drags it goes with the project: saving and opening again
// brings it back, a new project starts at the window's default, and dragging is no edit.
TEST_F(Frame, TheBottomPanelsDraggedHeightComesBackWhenTheProjectIsOpenedAgain) {
    // The panel as the window shows it for the project's first track.
    auto shown_height = [&] {
        if (app->document.state.tracks.empty()) app->document.state.tracks.push_back(project::new_track_state());
        app->document.state.selected_track = 0;
        app->view.panels.bottom_panel_open = true;
        frame();
        frame();
        const float* h = ui->shared().memory.get_persisted<float>(ui::memory_id("panel_size/bottom_panel"));
        return h ? *h : -1.0f;
    };
    auto drag_handle_by = [&](float dy) {
        const auto* handle = ui->window().widgets.find("bottom_panel handle");
        ASSERT_NE(handle, nullptr);
        const ImVec2 at = handle->center();
        ui->move_pointer(at);
        frame();
        ui->press(true);
        frame();
        ui->move_pointer(ImVec2(at.x, at.y + dy));
        frame();
        ui->press(false);
        frame();
    };
    const float first = shown_height();
    drag_handle_by(-120);
    const float dragged = shown_height();
    ASSERT_NEAR(dragged, first + 120, 0.5f);
    EXPECT_FALSE(app->document.state.project_dirty) << "the panel's height is the view's, as its mode is";
    const auto path = (root / "tall.plix").string();
    ASSERT_TRUE(save_project(*app, path));

    new_project(*app);
    EXPECT_EQ(shown_height(), first) << "new";
    drag_handle_by(60);  // the new project's own height, which the open replaces
    ASSERT_NE(shown_height(), dragged);
    ASSERT_TRUE(open_project(*app, path));
    EXPECT_EQ(shown_height(), dragged) << "opened";

    // A kept height outside what the panel takes in this window opens at the nearest it takes,
    // and a file without one at the window's default.
    drag_handle_by(-5000);
    const float tallest = shown_height();
    ASSERT_GT(tallest, dragged);
    struct Case {
        std::optional<float> kept;
        float opens_at;
    };
    for (const Case& c : {Case{std::nullopt, first}, Case{10.0f, 100.0f}, Case{5000.0f, tallest}, Case{330.0f, 330.0f}}) {
        app->document.state.bottom_panel_height = c.kept;
        ASSERT_TRUE(save_project(*app, path));
        drag_handle_by(-30);  // what the window shows before the open
        ASSERT_TRUE(open_project(*app, path));
        EXPECT_EQ(shown_height(), c.opens_at) << (c.kept ? *c.kept : -1.0f);
    }
}

TEST_F(Frame, SaveAndCloseOfANeverSavedProjectKeepsTheWindowAndTheChanges) {
    app->document.mark_dirty();
    request_close();
    ASSERT_TRUE(ui->click(plix::ui::icons::prefixed(plix::ui::icons::floppy_disk, "Save & Close"), body()));
    EXPECT_FALSE(closed);
    EXPECT_TRUE(app->document.state.project_dirty);
    EXPECT_FALSE(app->view.windows.show_unsaved_dialog);
    frame(true);
    EXPECT_TRUE(app->view.windows.show_unsaved_dialog) << "closing again asks again";
}

TEST_F(Frame, EntriesRecordedByPanelsBecomeUndoableNextFrameAndMarkTheProjectDirty) {
    app->document.pending_undo.emplace_back(document::action::RecordChange{{}, {.bpm = 90}, {.bpm = app->document.state.bpm}});
    frame();
    EXPECT_TRUE(app->document.state.project_dirty);
    EXPECT_EQ(app->document.history.undo_count(), 1u);
    EXPECT_TRUE(app::undo(*app));
    EXPECT_FLOAT_EQ(app->document.state.bpm, 90);
    EXPECT_EQ(app->document.history.redo_count(), 1u);
}

}  // namespace
}  // namespace plix::app
