// The keyboard shortcuts: focus and the computer keyboard, a key acting once when a view holds
// the keyboard, the key map's assignments and the tracks a shortcut makes.

#include "main_window_fixture.hpp"

#include "app/shortcuts.hpp"
#include "commands/areas/mixer.hpp"
#include "commands/areas/track_setup.hpp"
#include "ui/key_claims.hpp"

#include <gtest/gtest.h>

namespace plix::app::test {
namespace {

// Feeds made-up key presses to the shortcut handling, one frame's list at a time, and checks what
// changed in the document, the transport and the views. Each call also passes whether a text field
// has the focus, and the toolkit memory in which a view holds the keyboard and claims keys. The
// key map and the settings window's capture go through the same entry point and take a chord
// before it can act as a shortcut. The plain test near the end checks the translation from toolkit
// keys to chords by itself.
class Shortcuts : public MainWindowTest {
protected:
    void press(std::vector<frame_io::KeyPress> presses, bool focus = false) {
        run_keyboard_shortcuts(*app, presses, focus, ui->shared().memory);
    }
    // Sets only Ctrl; tests that need Shift or Alt add it to the returned press.
    static frame_io::KeyPress key(SDL_Keycode k, bool ctrl = false) {
        frame_io::KeyPress p;
        p.key = k;
        p.modifiers.ctrl = ctrl;
        return p;
    }
    void undoable_tempo_change() {
        // The push only records the change from 90 to 140, so the new tempo is set by hand below.
        // One undo then brings 140 back to 90, which lets the tests read the tempo as a sign of an
        // undo.
        app->document.history.push(document::action::RecordChange{{}, {.bpm = 90}, {.bpm = 140}}, [this] { app->document.mark_dirty(); });
        app->document.state.bpm = 140;
    }
};

TEST_F(Shortcuts, AFocusedTextFieldKeepsSpaceButNotCtrlS) {
    app->document.state.project_path = (root / "song.plix").string();
    press({key(SDLK_SPACE)}, true);
    EXPECT_FALSE(app->transport.playing);
    press({key(SDLK_s, true)}, true);
    EXPECT_TRUE(app->view.windows.save_requested);
    press({key(SDLK_SPACE)});
    EXPECT_TRUE(app->transport.playing) << "without focus Space plays";
}

TEST_F(Shortcuts, WithTheComputerKeyboardOnZPlaysAndCtrlZUndoes) {
    app->windows.frame_logic.shared.qwerty_midi_enabled = true;
    undoable_tempo_change();
    press({key(SDLK_z)});
    EXPECT_FLOAT_EQ(app->document.state.bpm, 140) << "a bare Z is a note";
    press({key(SDLK_z, true)});
    EXPECT_FLOAT_EQ(app->document.state.bpm, 90);
    // The redo entry shows that the history itself was stepped back.
    EXPECT_EQ(app->document.history.redo_count(), 1u);
}

TEST_F(Shortcuts, AKeyTheArrangementHoldsActsOnlyOnce) {
    undoable_tempo_change();
    auto& memory = ui->shared().memory;
    // Claims go by chord: Z with Ctrl, and Delete without it. Other keys stay free for the
    // shortcut table.
    ui::hold_keyboard(memory, "arrangement", {{SDLK_z, true}, {SDLK_DELETE}});
    // The arrangement's stand-in: it steps the history by the keys it claims while it holds the
    // keyboard, as the view does when it draws; the table must not step it a second time.
    int arrangement_undos = 0;
    const std::vector<frame_io::KeyPress> frame = {key(SDLK_z, true)};
    press(frame);
    for (const auto& p : frame)
        if (ui::holds_keyboard(memory, "arrangement") && ui::key_claimed(memory, p)) ++arrangement_undos;
    EXPECT_EQ(arrangement_undos, 1);
    EXPECT_FLOAT_EQ(app->document.state.bpm, 140) << "the main history is not undone too";
    EXPECT_EQ(app->document.history.undo_count(), 1u);

    // Keys it does not claim still reach the table; once it lets go, so does Ctrl+Z.
    press({key(SDLK_F4)});
    EXPECT_TRUE(app->document.state.arrangement_mode);
    ui::release_keyboard(memory, "arrangement");
    press({key(SDLK_z, true)});
    EXPECT_FLOAT_EQ(app->document.state.bpm, 90);
}

TEST_F(Shortcuts, TheKeyMapRefusesAShortcutAndNamesWhatItReplaces) {
    app->view.key_map.key_map_mode = true;
    // Scenes count from zero here and from one in the messages: index 1 is the "Scene 2" named as
    // replaced further down.
    app->view.key_map.key_map_target = settings::TriggerScene{1};
    press({key(SDLK_s, true)});
    ASSERT_TRUE(app->windows.frame_logic.shared.key_map_status);
    // rfind with position 0 tests for a prefix, so the wording of what the chord is reserved for
    // may change freely.
    EXPECT_EQ(app->windows.frame_logic.shared.key_map_status->text.rfind("\u26A0 Ctrl+S is reserved for ", 0), 0u)
        << app->windows.frame_logic.shared.key_map_status->text;
    ASSERT_TRUE(app->view.key_map.key_map_target) << "the picked target stays armed";

    press({key(SDLK_9, true), key(SDLK_8, true)});  // only the first chord counts in the key map
    EXPECT_EQ(app->windows.frame_logic.shared.key_map_status->text, "\u2713 Ctrl+9 assigned");
    EXPECT_TRUE(app->document.state.project_dirty);
    EXPECT_FALSE(app->view.key_map.key_map_target);

    // The assignment before used the target up, so a new one has to be picked before the next
    // chord can be bound.
    app->view.key_map.key_map_target = settings::StopAll{};
    press({key(SDLK_9, true)});
    EXPECT_EQ(app->windows.frame_logic.shared.key_map_status->text, "\u2713 Ctrl+9 assigned (replaced: Scene 2)");

    // Escape leaves the mode and clears the status line with it, so no old message stays behind.
    press({key(SDLK_ESCAPE)});
    EXPECT_FALSE(app->view.key_map.key_map_mode);
    EXPECT_FALSE(app->windows.frame_logic.shared.key_map_status);
}

TEST_F(Shortcuts, ALaunchKeyLightsTheSlotsItLaunched) {
    // The fixture starts without tracks, so these three are all there are, and a scene launch must
    // give exactly three flashes.
    for (int i = 0; i < 3; ++i) app->document.state.tracks.push_back(project::new_track_state());
    // The fields are Ctrl, Shift, Alt and the key, so this is Ctrl+1.
    const settings::KeyChord clip{true, false, false, settings::Key::Num1};
    const settings::KeyChord scene{true, false, false, settings::Key::Num2};
    app->prefs.key_bindings.clip_launches[clip] = settings::TriggerClip{1, 4};
    app->prefs.key_bindings.clip_launches[scene] = settings::TriggerScene{2};
    press({key(SDLK_1, true)});
    ASSERT_EQ(app->view.session.launch_flashes.size(), 1u);
    EXPECT_EQ(app->view.session.launch_flashes[0].track, 1u);
    EXPECT_EQ(app->view.session.launch_flashes[0].slot, 4u);
    EXPECT_EQ(app->view.session.launch_flashes[0].start, 0.0) << "the session view stamps it";
    // Without this the flash of the clip launch could be counted among the scene's.
    app->view.session.launch_flashes.clear();
    press({key(SDLK_2, true)});
    ASSERT_EQ(app->view.session.launch_flashes.size(), 3u) << "a scene lights its slot on every track";
    for (std::size_t t = 0; t < 3; ++t) EXPECT_EQ(app->view.session.launch_flashes[t].track, t);
    EXPECT_EQ(app->view.session.launch_flashes[2].slot, 2u);
}

TEST_F(Shortcuts, ATrackMadeByAShortcutMarksTheProjectChanged) {
    // The project must start clean, or the check after the shortcut would prove nothing.
    EXPECT_FALSE(app->document.state.project_dirty);
    settings::KeyChord chord{true, true, false, settings::Key::T};
    app->prefs.key_bindings.global[chord] = settings::ShortcutAction::of(settings::ShortcutAction::Kind::AddMidiTrack);
    frame_io::KeyPress p = key(SDLK_t, true);
    p.modifiers.shift = true;
    press({p});
    ASSERT_EQ(app->document.state.tracks.size(), 1u);
    EXPECT_EQ(app->document.state.tracks[0].data.name, "Track 1");
    EXPECT_TRUE(app->document.state.project_dirty);
    auto c = sent();
    ASSERT_EQ(c.size(), 2u);
    // The track has to exist in the engine before a command can set its colour, so the order is
    // checked too.
    EXPECT_TRUE(c[0].is<commands::cmd::AddTrack>());
    EXPECT_TRUE(c[1].is<commands::cmd::SetTrackColor>());
}

TEST(ShortcutKeys, ToolkitKeysMapOntoTheTable) {
    EXPECT_EQ(key_of(SDLK_a), settings::Key::A);
    EXPECT_EQ(key_of(SDLK_7), settings::Key::Num7);
    EXPECT_EQ(key_of(SDLK_F12), settings::Key::F12);
    EXPECT_EQ(key_of(SDLK_BACKQUOTE), settings::Key::Backquote);
    // A key the table does not know gives an empty optional, not some default key that could set
    // off a shortcut.
    EXPECT_FALSE(key_of(SDLK_EQUALS).has_value());
    EXPECT_FALSE(key_of(SDLK_F13).has_value());
    // The third field marks a repeat from a key held down; such a press yields no chord at all.
    frame_io::KeyPress repeat{SDLK_a, {}, true};
    EXPECT_FALSE(chord_of(repeat).has_value()) << "a held key acts once";
    frame_io::KeyPress super{SDLK_z, {}, false};
    super.modifiers.command = true;
    // The Command modifier is folded into Ctrl, so Command+Z gives the same chord as Ctrl+Z and
    // needs no binding of its own.
    EXPECT_TRUE(chord_of(super)->ctrl);
}

TEST_F(Shortcuts, ACaptureBindsTheFirstChordAndEscapeCancelsIt) {
    using Kind = settings::ShortcutAction::Kind;
    const auto undo = settings::ShortcutAction::of(Kind::Undo);
    app->view.settings_window.rebinding_action = undo;
    press({key(SDLK_ESCAPE)});
    EXPECT_FALSE(app->view.settings_window.rebinding_action);
    EXPECT_FALSE(app->document.state.project_dirty) << "Escape assigns nothing";

    // Escape ended the first capture, so it is armed again.
    app->view.settings_window.rebinding_action = undo;
    frame_io::KeyPress chord = key(SDLK_u, true);
    chord.modifiers.alt = true;
    // Space would start the transport if it reached the table, so the silence afterwards shows
    // that the rest of the frame is dropped.
    press({chord, key(SDLK_SPACE)});
    EXPECT_FALSE(app->view.settings_window.rebinding_action);
    EXPECT_FALSE(app->transport.playing) << "a capture takes only the first chord of the frame";
    EXPECT_EQ(app->prefs.key_bindings.action_for({true, false, true, settings::Key::U}), undo);
    // The flag was still clear after Escape, so it is the new binding that marks the project
    // changed.
    EXPECT_TRUE(app->document.state.project_dirty);
}

}  // namespace
}  // namespace plix::app::test
