// The clip launcher with a running engine (on the device layer without a device, which runs the
// audio callback on its own clock): a new track, a built-in instrument, a MIDI clip dropped on a
// slot and launched, the engine reporting the slot playing, undo of the drop, and a saved project
// that reopens with the same clips, scenes and chains.

#include "../support/memory_secret_store.hpp"
#include "../support/settings_fixture.hpp"
#include "../ui/headless_ui.hpp"

#include "app/drag_label.hpp"
#include "app/plix_app.hpp"
#include "audio_engine/audio_engine.hpp"
#include "backend/device_layer.hpp"
#include "commands/engine_command.hpp"
#include "nodes/instrument_factory.hpp"
#include "shell/window_shell.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <thread>

namespace plix::session::test {
namespace {

namespace cmd = commands::cmd;

class SessionViewEndToEnd : public plix::test::ConfigFolder {
protected:
    void SetUp() override {
        plix::test::ConfigFolder::SetUp();
        app = make_app();
        ASSERT_NE(app->engine_link.engine, nullptr) << "the engine runs without a sound device";
    }
    void TearDown() override {
        for (auto* a : {app.get(), reopened.get()})
            if (a) a->document.state.project_dirty = false;
        reopened.reset();
        app.reset();
        ui.reset();
        plix::test::ConfigFolder::TearDown();
    }
    std::unique_ptr<app::PlixApp> make_app() {
        app::StartupServices s;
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
        auto a = std::make_unique<app::PlixApp>(tx, std::move(rx), std::move(s));
        a->prefs.app.autosave_enabled = false;
        return a;
    }
    std::function<void()> body(app::PlixApp& a) {
        return [&a, this] {
            shell::ShellFrame f(nullptr, ui->window());
            a.update(f);
        };
    }
    // Frames for a while of real time, so that the engine runs buffers in between.
    // Frames until `done` holds or five seconds pass: a loaded machine delays the engine's reports.
    template <class Done>
    bool run_until(Done done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (!done() && std::chrono::steady_clock::now() < end) {
            ui->frame(body(*app));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
        return done();
    }
    void run_for(std::chrono::milliseconds ms) {
        const auto end = std::chrono::steady_clock::now() + ms;
        while (std::chrono::steady_clock::now() < end) {
            ui->frame(body(*app));
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    plix::test::MemorySecretStore store;
    std::unique_ptr<ui::test::HeadlessUi> ui = std::make_unique<ui::test::HeadlessUi>(ImVec2(1600, 900));
    std::unique_ptr<app::PlixApp> app;
    std::unique_ptr<app::PlixApp> reopened;
};

TEST_F(SessionViewEndToEnd, ADroppedClipLaunchesPlaysUndoesAndSurvivesASave) {
    ASSERT_TRUE(ui->click("+ MIDI", body(*app)));
    ASSERT_EQ(app->document.state.tracks.size(), 1u);
    // A built-in instrument on the new track, as the device chain installs one.
    const auto& builtins = nodes::instrument_constructors().builtins;
    ASSERT_FALSE(builtins.empty());
    const std::string uri(builtins.begin()->first);
    std::string name = "Synth";
    for (const auto& b : nodes::builtin_instruments())
        if (b.uri == uri) name = std::string(b.name);
    auto node = nodes::create_plugin_node(uri, nodes::PluginHostMode::InProcess, 48000.0);
    ASSERT_TRUE(node.ok()) << node.error();
    app->document.state.tracks[0].data.plugin_path = uri;
    (void)app->engine_link.command_tx.try_send(commands::EngineCommand(commands::prepare_replace_instrument(name, uri, std::move(node.value()), 0)));

    // The MIDI clip dropped on slot 0.
    ui->frame(body(*app));
    const ui::WidgetRecord* slot = ui->window().widgets.find("slot 0 0");
    ASSERT_NE(slot, nullptr);
    const ImVec2 at = slot->center();
    ui->frame([] {
        std::vector<model::Note> notes;
        for (int i = 0; i < 4; ++i) {
            model::Note n;
            n.start = i;
            n.duration = 0.5;
            n.key = static_cast<std::uint8_t>(60 + i);
            n.velocity = 100;
            notes.push_back(n);
        }
        app::set_drag_payload(app::drag::Chords{4.0, notes, "Riff"});
    });
    ui->move_pointer(at);
    ui->press(true);
    ui->frame(body(*app));
    ui->press(false);
    ui->frame(body(*app));
    ASSERT_EQ(app->document.state.tracks[0].slots[0].clip.notes.size(), 4u);

    // Launched and played: the engine's own report keeps the slot playing and time moves on.
    app->document.state.clip_launch_mode = model::ClipLaunchMode::Immediate;
    toggle_play(*app);
    run_for(std::chrono::milliseconds(100));
    // The toolkit's clock moves 1/60 s a frame: enough frames that the click is not taken for the
    // second half of a double click with the drop's release, however slowly the frames ran.
    for (int i = 0; i < 30; ++i) ui->frame(body(*app));
    ASSERT_TRUE(ui->click("slot 0 0", body(*app)));
    EXPECT_TRUE(run_until([&] { return app->document.state.tracks[0].data.active_clip_index == 0u; }))
        << "mirrored from the engine's session status";
    const double beat_then = app->windows.frame_logic.shared.playhead_beat;
    run_for(std::chrono::milliseconds(300));
    EXPECT_EQ(app->document.state.tracks[0].data.active_clip_index, 0u) << "still playing";
    EXPECT_GT(app->windows.frame_logic.shared.playhead_beat, beat_then) << "the progress bar advances with the transport";
    EXPECT_GT(app->windows.frame_logic.shared.playhead_beat - app->engine_link.track_mirrors.get(app->document.state.tracks[0].id).launch_beat, 0.0);
    toggle_play(*app);

    // Undo of the drop empties the slot.
    ASSERT_TRUE(app::undo(*app));
    EXPECT_TRUE(app->document.state.tracks[0].slots[0].clip.notes.empty());
    ASSERT_TRUE(app::redo(*app));
    ASSERT_EQ(app->document.state.tracks[0].slots[0].clip.notes.size(), 4u);

    // Scenes and a chain, then save and reopen.
    app->document.state.scenes[2].name = "Verse";
    app->document.state.scenes[2].color = std::array<std::uint8_t, 3>{200, 40, 40};
    app->document.state.tracks[0].data.clip_chain.enabled = true;
    app->document.state.tracks[0].data.clip_chain.steps = {model::chain_step::Clip{0}, model::chain_step::Rest{}};
    app->document.state.scene_chain.steps = {model::chain_step::Scene{2}};
    const std::string path = (root / "song.plix").string();
    ASSERT_TRUE(save_project(*app, path).ok());
    EXPECT_FALSE(app->document.state.project_dirty);

    reopened = make_app();
    ASSERT_TRUE(open_project(*reopened, path).ok());
    ASSERT_EQ(reopened->document.state.tracks.size(), 1u);
    EXPECT_EQ(reopened->document.state.tracks[0].slots[0].clip.notes, app->document.state.tracks[0].slots[0].clip.notes);
    EXPECT_EQ(reopened->document.state.tracks[0].data.clip_chain, app->document.state.tracks[0].data.clip_chain);
    EXPECT_EQ(reopened->document.state.scene_chain, app->document.state.scene_chain);
    ASSERT_GE(reopened->document.state.scenes.size(), 3u);
    EXPECT_EQ(reopened->document.state.scenes[2], app->document.state.scenes[2]);
}

}  // namespace
}  // namespace plix::session::test
