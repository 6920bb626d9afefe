// Saving while the window runs, with an engine on the device layer without a device: the save
// asks a plug-in instrument for its current state and the frames go on while it has none to give;
// the file is written when the answer comes or the save's wait is over, and a quit asked for
// meanwhile waits for the file.

#include "../support/memory_secret_store.hpp"
#include "../support/scripted_file_dialogs.hpp"
#include "../support/settings_fixture.hpp"
#include "../ui/headless_ui.hpp"

#include "app/plix_app.hpp"
#include "audio_engine/audio_engine.hpp"
#include "backend/device_layer.hpp"
#include "base/log.hpp"
#include "commands/areas/track_setup.hpp"
#include "commands/engine_command.hpp"
#include "project_io/project_file.hpp"

#include "ui/icons.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <memory>
#include <thread>

namespace plix::app {
namespace {

using Clock = std::chrono::steady_clock;

// A plug-in instrument whose own thread has no state to hand over until the test lets it: then
// its state is {9, 9}.
class HeldStatePlugin final : public nodes::InstrumentNode {
public:
    explicit HeldStatePlugin(std::shared_ptr<std::atomic<bool>> ready) : ready_(std::move(ready)) {}
    void process(const nodes::ProcessArgs&) override {}
    void set_param(uint32_t, float) override {}
    std::span<const nodes::InstrumentParameter> parameters() const override { return {}; }
    Result<std::vector<uint8_t>> save_state() override {
        if (!ready_->load()) return fail("state pending");
        return std::vector<uint8_t>{9, 9};
    }
    Status load_state(std::vector<uint8_t>) override { return {}; }

private:
    std::shared_ptr<std::atomic<bool>> ready_;
};

class SaveFrame : public test::ConfigFolder {
protected:
    void SetUp() override {
        test::ConfigFolder::SetUp();
        file = root / "song.plix";
        StartupServices s;
        s.secret_store = &store;
        s.start_engine = [](commands::CommandReceiver rx, rt::GarbageSender gc, const audio_engine::EngineStartOptions& o) {
            static const auto layer = backend::make_null_layer();
            auto options = o;
            options.sample_rate = 48000;
            options.buffer_size = 256;
            return audio_engine::AudioEngine::start(std::move(rx), std::move(gc), options, *layer,
                                                    audio_engine::default_core_builder());
        };
        auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
        app = std::make_unique<PlixApp>(tx, std::move(rx), std::move(s));
        ASSERT_NE(app->engine_link.engine, nullptr) << "the engine runs without a sound device";
        app->prefs.app.autosave_enabled = false;
        // A track whose plug-in instrument's last known state is {1, 2, 3}.
        auto rec = project::new_track_state();
        rec.data.name = "Keys";
        rec.data.plugin_path = "/nowhere/keys.clap";
        rec.kept_plugin_state = std::vector<std::uint8_t>{1, 2, 3};
        const auto* rooms = app->engine_link.engine->cells ? app->engine_link.engine->cells->track_rooms.get() : nullptr;
        (void)app->engine_link.command_tx.try_send(commands::EngineCommand(commands::prepare_add_track(
            "Keys", rec.data.plugin_path, std::make_unique<HeldStatePlugin>(ready), rec.id, rooms, 0)));
        app->document.state.tracks.push_back(std::move(rec));
        app->document.state.project_name = "song";
        app->document.state.project_path = file.string();
        app->document.mark_dirty();
    }
    void TearDown() override {
        ready->store(true);  // a save still under way ends at once
        if (app) {
            wait_for_saves(*app);
            app->document.state.project_dirty = false;
        }
        app.reset();
        ui.reset();
        test::ConfigFolder::TearDown();
    }
    // One frame of the main window; whether it closed the window.
    bool frame() {
        bool closed = false;
        ui->frame([&] {
            shell::ShellFrame f(nullptr, ui->window());
            app->update(f);
            closed = f.close_wanted() || (f.close_requested() && !f.close_cancelled());
        });
        return closed;
    }
    void press(SDL_Keycode key) { ui->key(key, frame_io::Modifiers{true, false, false, false}); }
    // Frames until `done` holds, within a bound a loaded machine keeps.
    template <class Done>
    bool frames_until(Done done) {
        const auto end = Clock::now() + std::chrono::seconds(30);
        while (!done() && Clock::now() < end) {
            frame();
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
        }
        return done();
    }
    std::optional<std::vector<std::uint8_t>> saved_state() {
        auto read = project_io::read_project_file(file.string());
        if (!read.ok() || read.value().tracks.empty()) return std::nullopt;
        return read.value().tracks[0].plugin_state;
    }

    test::MemorySecretStore store;
    std::unique_ptr<ui::test::HeadlessUi> ui = std::make_unique<ui::test::HeadlessUi>(ImVec2(1280, 800));
    std::unique_ptr<PlixApp> app;
    std::shared_ptr<std::atomic<bool>> ready = std::make_shared<std::atomic<bool>>(false);
    std::filesystem::path file;
};

// Frames return while the plug-in keeps the save waiting; the save ends after its wait with the
// plug-in's last known state, and says so in the log and in the window.
TEST_F(SaveFrame, APlugInThatDoesNotAnswerKeepsItsLastStateAndTheFramesGoOnMeanwhile) {
    log::Capture capture;
    press(SDLK_s);
    const auto asked = Clock::now();
    frame();
    EXPECT_TRUE(save_pending(*app)) << "the frame that began the save returned before it ended";
    EXPECT_FALSE(std::filesystem::exists(file));
    ASSERT_TRUE(frames_until([&] { return !save_pending(*app); }));
    EXPECT_GE(Clock::now() - asked, app->saving.save_wait) << "the save waited for the plug-in";
    EXPECT_EQ(saved_state(), (std::vector<std::uint8_t>{1, 2, 3}));
    EXPECT_FALSE(app->document.state.project_dirty);
    ASSERT_TRUE(app->saving.save_notice);
    EXPECT_NE(app->saving.save_notice->find("instrument '/nowhere/keys.clap' of track 0"), std::string::npos) << *app->saving.save_notice;
    frame();
    EXPECT_NE(ui->window().widgets.find(*app->saving.save_notice), nullptr) << "the window names the plug-in";
    EXPECT_TRUE(capture.contains("The instrument '/nowhere/keys.clap' of track 0 gave no current state in time"));
}

// What the user does while the answers come is neither lost nor written half: the file holds the
// project as it was when saved, with the answer that came, and the project stays unsaved after.
TEST_F(SaveFrame, ChangesMadeWhileASaveWaitsStayInTheProjectAndOutOfTheFile) {
    app->saving.save_wait = std::chrono::seconds(60);  // the answer comes when the test says
    app->document.state.bpm = 100.0f;
    press(SDLK_s);
    frame();
    ASSERT_TRUE(save_pending(*app));
    frame();
    EXPECT_NE(ui->window().widgets.find("Saving\u2026"), nullptr);
    app->document.state.bpm = 140.0f;
    app->document.mark_dirty();
    for (int i = 0; i < 3; ++i) frame();
    EXPECT_TRUE(save_pending(*app)) << "the plug-in has not answered yet";
    ready->store(true);
    ASSERT_TRUE(frames_until([&] { return !save_pending(*app); }));
    EXPECT_EQ(saved_state(), (std::vector<std::uint8_t>{9, 9})) << "the answer is saved";
    auto read = project_io::read_project_file(file.string());
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_FLOAT_EQ(read.value().bpm, 100.0f) << "the project as it was when saved";
    EXPECT_FLOAT_EQ(app->document.state.bpm, 140.0f);
    EXPECT_TRUE(app->document.state.project_dirty) << "the later change is still to be saved";
    EXPECT_EQ(app->document.state.tracks[0].kept_plugin_state, (std::vector<std::uint8_t>{9, 9}));
    EXPECT_FALSE(app->saving.save_notice);
}

// Save As names a new file: the project takes it once the file is written. A second save asked
// for while the first waits is made after it, with what changed meanwhile.
TEST_F(SaveFrame, SaveAsToANewFileAndASecondSaveWhileTheFirstWaits) {
    app->saving.save_wait = std::chrono::seconds(60);
    app->document.state.project_path.reset();
    auto dialogs = std::make_unique<test::ScriptedFileDialogs>();
    dialogs->answers.push_back((root / "other").string());
    const auto* asked = &dialogs->asked;
    app->files.file_dialogs = std::move(dialogs);
    app->document.state.bpm = 100.0f;
    log::Capture capture;
    press(SDLK_s);
    frame();
    ASSERT_TRUE(save_pending(*app));
    EXPECT_FALSE(app->document.state.project_path) << "not until the file is written";
    app->document.state.bpm = 90.0f;
    app->document.mark_dirty();
    press(SDLK_s);
    frame();
    frame();
    EXPECT_EQ(asked->size(), 1u) << "the file being written is the project's: not asked for again";
    ready->store(true);
    ASSERT_TRUE(frames_until([&] { return !save_pending(*app); }));
    const auto other = (root / "other.plix").string();
    EXPECT_EQ(app->document.state.project_path, other);
    EXPECT_EQ(app->document.state.project_name, "other");
    EXPECT_FALSE(app->document.state.project_dirty);
    auto read = project_io::read_project_file(other);
    ASSERT_TRUE(read.ok()) << read.error();
    EXPECT_FLOAT_EQ(read.value().bpm, 90.0f) << "the second save wrote the change made meanwhile";
    std::size_t writes = 0;
    for (const auto& m : capture.messages()) writes += m.find("[ProjectIO] Saved project: " + other) != std::string::npos;
    EXPECT_EQ(writes, 2u);
}

// A quit while a save waits closes the window only once the file is written: at once when
// nothing changed meanwhile, after asking when something did. Dropped while it waits, the
// workstation writes the file before it goes.
TEST_F(SaveFrame, AQuitWhileASaveWaitsWritesTheFileFirst) {
    app->saving.save_wait = std::chrono::seconds(60);
    press(SDLK_s);
    frame();
    ASSERT_TRUE(save_pending(*app));
    press(SDLK_q);
    EXPECT_FALSE(frame());
    for (int i = 0; i < 3; ++i) EXPECT_FALSE(frame()) << "the window waits for the file";
    EXPECT_FALSE(app->view.windows.show_unsaved_dialog);
    ready->store(true);
    bool closed = false;
    const auto end = Clock::now() + std::chrono::seconds(30);
    while (!closed && Clock::now() < end) closed = frame();
    EXPECT_TRUE(closed);
    EXPECT_EQ(saved_state(), (std::vector<std::uint8_t>{9, 9}));
    EXPECT_FALSE(app->document.state.project_dirty);

    // Changed while the save waits: the quit asks about the change once the file is written.
    std::filesystem::remove(file);
    ready->store(false);
    app->document.mark_dirty();
    press(SDLK_s);
    frame();
    ASSERT_TRUE(save_pending(*app));
    press(SDLK_q);
    frame();
    app->document.mark_dirty();
    ready->store(true);
    ASSERT_TRUE(frames_until([&] { return !save_pending(*app); }));
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_TRUE(app->view.windows.show_unsaved_dialog) << "the change made meanwhile is not dropped silently";
    EXPECT_FALSE(frame());

    // The workstation goes while a save waits: the file is written first.
    std::filesystem::remove(file);
    app->view.windows.show_unsaved_dialog = false;
    ready->store(false);
    app->saving.save_wait = std::chrono::milliseconds(300);
    press(SDLK_s);
    frame();
    ASSERT_TRUE(save_pending(*app));
    const auto last_known = app->document.state.tracks[0].kept_plugin_state;
    app->document.state.project_dirty = false;  // no snapshot of unsaved work in this test's folder
    app.reset();
    EXPECT_TRUE(std::filesystem::exists(file));
    EXPECT_EQ(saved_state(), last_known) << "the plug-in had no state to give: its last known one";
}

// Closing a never-saved project with "Save & Close" opens the save dialog and the frames go on
// while it is open; the window closes once the file it names is written, and stays open with the
// changes after a cancel. A second close asked for meanwhile waits on the same dialog.
TEST_F(SaveFrame, SaveAndCloseWaitsOnTheSaveDialogAndACancelKeepsTheWindow) {
    struct Case {
        const char* name;
        std::optional<std::string> answer;
    };
    for (const Case& c : {Case{"saved", std::string("named")}, Case{"cancelled", std::nullopt}}) {
        SCOPED_TRACE(c.name);
        ready->store(true);
        app->view.windows.show_unsaved_dialog = false;
        app->document.state.project_path.reset();
        app->document.mark_dirty();
        auto dialogs = std::make_unique<test::ScriptedFileDialogs>();
        if (c.answer) dialogs->answers.push_back((root / *c.answer).string());
        dialogs->file_polls_before_answer = 10;
        auto* scripted = dialogs.get();
        app->files.file_dialogs = std::move(dialogs);

        press(SDLK_q);
        EXPECT_FALSE(frame());
        EXPECT_FALSE(frame());
        ASSERT_TRUE(app->view.windows.show_unsaved_dialog);
        // A window that has just appeared takes no click in its first frames.
        EXPECT_FALSE(frame());
        EXPECT_FALSE(frame());
        bool closed = false;
        ASSERT_TRUE(ui->click(plix::ui::icons::prefixed(plix::ui::icons::floppy_disk, "Save & Close"), [&] {
            shell::ShellFrame f(nullptr, ui->window());
            app->update(f);
            closed = closed || f.close_wanted() || (f.close_requested() && !f.close_cancelled());
        }));
        EXPECT_FALSE(closed);
        ASSERT_TRUE(scripted->file_open) << "the save dialog is open";
        EXPECT_EQ(scripted->file_requests.back().action, app::FileAction::Save);
        press(SDLK_q);
        EXPECT_FALSE(frame());
        EXPECT_FALSE(frame());
        EXPECT_FALSE(app->view.windows.show_unsaved_dialog) << "the close waits on the open dialog";
        for (int i = 0; i < 2; ++i) EXPECT_FALSE(frame()) << "the frames go on while the dialog is open";
        EXPECT_FALSE(save_pending(*app));
        for (int i = 0; i < 30 && scripted->file_open; ++i) closed = frame() || closed;
        ASSERT_FALSE(scripted->file_open);
        if (c.answer) {
            const auto end = Clock::now() + std::chrono::seconds(30);
            while (!closed && Clock::now() < end) closed = frame();
            EXPECT_TRUE(closed) << "closed once the file is written";
            EXPECT_TRUE(std::filesystem::exists(root / (*c.answer + ".plix")));
            EXPECT_FALSE(app->document.state.project_dirty);
        } else {
            for (int i = 0; i < 3; ++i) closed = frame() || closed;
            EXPECT_FALSE(closed) << "a cancel cancels the close";
            EXPECT_TRUE(app->document.state.project_dirty);
            EXPECT_FALSE(save_pending(*app));
            EXPECT_FALSE(app->document.state.project_path);
        }
        EXPECT_EQ(scripted->file_requests.size(), 1u);
    }
}

}  // namespace
}  // namespace plix::app
