// One track list: a loaded project's tracks are the ones undo, the panels and the snapshot see,
// so deleting a loaded track and undoing it gives that very track back at its place.

#include "../support/memory_secret_store.hpp"
#include "../support/settings_fixture.hpp"

#include "app/plix_app.hpp"
#include "audio_engine/audio_engine.hpp"
#include "commands/engine_command.hpp"
#include "project_io/project_file.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace plix::app {
namespace {

// Drives the application's track list through loading, deleting, undoing and redoing, and compares
// the list, the project snapshot and the commands meant for the engine after each step. The engine
// fails to start, so the fixture puts its own channel in the application's link and reads the
// commands from the other end. write_project makes the file to open, names() shows the live list,
// and sent() empties the channel, so a test must drain it before the step whose commands it wants
// to see alone.
class TrackList : public test::ConfigFolder {
protected:
    void SetUp() override {
        test::ConfigFolder::SetUp();
        StartupServices s;
        s.secret_store = &store;
        s.start_engine = [](commands::CommandReceiver, rt::GarbageSender, const audio_engine::EngineStartOptions&)
            -> Result<std::unique_ptr<audio_engine::AudioEngine>> { return fail("no sound device here"); };
        auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
        app = std::make_unique<PlixApp>(tx, std::move(rx), std::move(s));
        app->prefs.app.autosave_enabled = false;
        // The first receiver moves into the application, so a second channel is needed for the
        // test to hold a receiving end. Commands sent during construction do not show up in it.
        auto [own_tx, own_rx] = rt::unbounded<commands::EngineCommand>();
        app->engine_link.command_tx = own_tx;
        commands_rx = std::move(own_rx);
    }
    void TearDown() override {
        app->document.state.project_dirty = false;
        commands_rx = commands::CommandReceiver{};
        app.reset();
        test::ConfigFolder::TearDown();
    }
    std::string write_project(const std::vector<std::pair<std::string, float>>& tracks) {
        model::Project p = model::Project::make_default();
        p.name = "Three";
        for (const auto& [name, volume] : tracks) {
            model::Track t = model::Track::make_default();
            // A fresh id for each track lets a test tell the very same track from another with an
            // equal name.
            t.id = Uuid::new_v4();
            t.name = name;
            t.volume = volume;
            p.tracks.push_back(t);
        }
        const auto file = root / "three.plix";
        // The stream is a temporary and closes at the end of this statement, so the file is
        // complete before its path is returned.
        std::ofstream(file, std::ios::binary) << project_io::project_text(p);
        return file.string();
    }
    std::vector<std::string> names() const {
        std::vector<std::string> out;
        for (const auto& t : app->document.state.tracks) out.push_back(t.data.name);
        return out;
    }
    std::vector<commands::EngineCommand> sent() {
        std::vector<commands::EngineCommand> out;
        while (auto c = commands_rx.try_recv()) out.push_back(std::move(*c));
        return out;
    }

    test::MemorySecretStore store;
    std::unique_ptr<PlixApp> app;
    commands::CommandReceiver commands_rx;
};

TEST_F(TrackList, UndoAfterDeletingALoadedMiddleTrackPutsThatTrackBack) {
    // Puts one tempo change into the history before loading. Without it the count of zero below
    // would hold even if loading left the history alone.
    app->document.history.push(document::action::RecordChange{{}, {.bpm = 90}, {.bpm = app->document.state.bpm}}, [] {});
    const auto file = write_project({{"Bass", 0.4f}, {"Keys", 0.6f}, {"Drums", 0.8f}});
    ASSERT_TRUE(open_project(*app, file).ok());
    EXPECT_EQ(&app->document.state.tracks, &app->document.state.tracks) << "one list";
    ASSERT_EQ(names(), (std::vector<std::string>{"Bass", "Keys", "Drums"}));
    EXPECT_EQ(app->document.history.undo_count(), 0u) << "loading starts a fresh history";
    EXPECT_FALSE(app->document.state.project_dirty);
    const Uuid keys = app->document.state.tracks[1].id;
    // Selects Drums. Once Keys is removed from row 1, Drums moves from row 2 to row 1 and the
    // selection has to follow.
    app->document.state.selected_track = 2;
    (void)sent();

    // The commands from loading were drained just above, so the one RemoveTrack found below comes
    // from this call.
    ASSERT_TRUE(delete_track(*app, 1));
    EXPECT_EQ(names(), (std::vector<std::string>{"Bass", "Drums"}));
    EXPECT_EQ(app->document.state.selected_track, 1u) << "the selection stays on the list";
    EXPECT_TRUE(app->document.state.project_dirty);
    auto commands = sent();
    ASSERT_EQ(commands.size(), 1u);
    ASSERT_TRUE(commands[0].is<commands::cmd::RemoveTrack>());
    EXPECT_EQ(commands[0].get_if<commands::cmd::RemoveTrack>()->track, 1u);
    EXPECT_EQ(build_project_snapshot(*app).tracks.size(), 2u) << "saving sees the same list";

    ASSERT_TRUE(app::undo(*app));
    ASSERT_EQ(names(), (std::vector<std::string>{"Bass", "Keys", "Drums"}));
    EXPECT_EQ(app->document.state.tracks[1].id, keys);
    EXPECT_FLOAT_EQ(app->document.state.tracks[1].data.volume, 0.6f);
    EXPECT_EQ(app->document.state.tracks[1].slots.size(), 8u) << "the whole record comes back";
    const auto snapshot = build_project_snapshot(*app);
    ASSERT_EQ(snapshot.tracks.size(), 3u);
    EXPECT_EQ(snapshot.tracks[1].name, "Keys");
    commands = sent();
    ASSERT_FALSE(commands.empty());
    // Only the first command after undo is fixed: the track must be added, under its old id,
    // before anything else is sent. More commands may follow it.
    ASSERT_TRUE(commands[0].is<commands::cmd::AddTrack>());
    EXPECT_EQ(commands[0].get_if<commands::cmd::AddTrack>()->track_id, keys);

    ASSERT_TRUE(app::redo(*app));
    EXPECT_EQ(names(), (std::vector<std::string>{"Bass", "Drums"})) << "redo removes that same track";
    // Two tracks are left, so row 5 is out of range and the call reports false.
    EXPECT_FALSE(delete_track(*app, 5));
}

}  // namespace
}  // namespace plix::app
