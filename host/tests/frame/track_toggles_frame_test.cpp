// A track's mute, solo and arm toggles in the whole frame, in the clip launcher's headers and in
// the timeline's: the same order and the same colours in both, on and off, so that a muted track
// looks muted wherever it is seen.

#include "../support/memory_secret_store.hpp"
#include "../support/settings_fixture.hpp"
#include "../ui/headless_ui.hpp"
#include "without_device.hpp"

#include "app/plix_app.hpp"
#include "audio_engine/audio_engine.hpp"
#include "commands/engine_command.hpp"
#include "project/project_state.hpp"
#include "ui/track_toggles.hpp"

#include <gtest/gtest.h>

#include <chrono>
#include <string>

namespace plix::app {
namespace {

// Draws the whole application window without a screen or a sound device, once with the clip
// launcher and once with the timeline, and compares the mute, solo and arm toggles of two tracks
// with one shared set of colours. The fixture builds the app and a headless window; the test
// writes the track records directly, draws frames, then finds each toggle by its label and
// examines the area it covers.
class TrackToggles : public test::ConfigFolder {
protected:
    void SetUp() override {
        test::ConfigFolder::SetUp();
        StartupServices s = test::services_without_sound_device(store);
        auto [tx, rx] = rt::unbounded<commands::EngineCommand>();
        ui = std::make_unique<ui::test::HeadlessUi>(ImVec2(1280, 800));
        app = std::make_unique<PlixApp>(tx, std::move(rx), std::move(s));
        app->prefs.app.autosave_enabled = false;
        // Backdates the splash by ten seconds, so its age is not counted from the start of the
        // test.
        app->windows.splash_started = std::chrono::steady_clock::now() - std::chrono::seconds(10);
        app->view.session.welcome_tips_visible = false;
    }
    void TearDown() override {
        app->document.state.project_dirty = false;
        app.reset();
        ui.reset();
        test::ConfigFolder::TearDown();
    }
    void frame() {
        ui->frame([this] {
            shell::ShellFrame f(nullptr, ui->window());
            app->update(f);
        });
    }
    // Declared before the app, so it is destroyed after it: the start-up services hold this
    // store's address, not a copy.
    test::MemorySecretStore store;
    std::unique_ptr<ui::test::HeadlessUi> ui;
    std::unique_ptr<PlixApp> app;
};

TEST_F(TrackToggles, TheLaunchersAndTheTimelinesHeadersShowMuteSoloAndArmAlike) {
    for (int i = 0; i < 2; ++i) app->document.state.tracks.push_back(project::new_track_state());
    // Taken after both tracks are added, as a later push_back could leave the reference dangling.
    auto& on = app->document.state.tracks[0].data;
    // Track 0 has all three switched on; track 1 keeps a new track's values and stands for the off
    // state.
    on.mute = on.solo = on.record_armed = true;
    struct View {
        const char* name;
        bool timeline;
        const char* format;  // of a toggle's label: its kind, then the track
    };
    struct Toggle {
        const char* kind;
        const ui::track_toggles::Colours& colours;
        const char* letter;
    };
    const Toggle toggles[] = {{"mute", ui::track_toggles::mute, "M"},
                              {"solo", ui::track_toggles::solo, "S"},
                              {"arm", ui::track_toggles::arm, "R"}};
    for (const View view : {View{"the clip launcher", false, " "}, View{"the timeline", true, ":"}}) {
        SCOPED_TRACE(view.name);
        app->document.state.arrangement_mode = view.timeline;
        // The mode changes between frames, so the chosen view must be drawn before its widgets are
        // looked up.
        for (int i = 0; i < 4; ++i) frame();
        // Starts again for each view; -1 lets a first toggle at x = 0 pass the strict comparison.
        float left_before = -1;
        for (const Toggle& t : toggles) {
            SCOPED_TRACE(t.kind);
            for (int track = 0; track < 2; ++track) {
                // For track 0 this gives "mute 0" in the launcher and "mute:0" in the timeline.
                const std::string label = std::string(t.kind) + view.format + std::to_string(track);
                const auto* w = ui->window().widgets.find(label);
                ASSERT_NE(w, nullptr) << label;
                const bool lit = track == 0;
                EXPECT_TRUE(ui->has_fill(lit ? t.colours.fill_on : t.colours.fill_off, w->min, w->max)) << label;
                EXPECT_TRUE(ui->ink(lit ? t.colours.text_on : t.colours.text_off, w->min, w->max).any) << label;
                // Order is compared within track 0's header alone; a position from track 1's
                // header would upset left_before.
                if (track != 0) continue;
                // Mute, then solo, then arm, from left to right.
                EXPECT_GT(w->min.x, left_before) << label;
                left_before = w->min.x;
            }
        }
    }
}

}  // namespace
}  // namespace plix::app
