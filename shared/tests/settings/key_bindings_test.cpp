/*
 * Checks the rules for changing and looking up key bindings in memory. Most tests start from a
 * fresh default set, make a change, and then look at both the chord that gained an action and the
 * one that lost it. Global shortcuts and clip launches live in separate maps, so the later tests
 * cover what happens when both want the same chord: while capturing a key, while handling a key
 * press, and while assigning a launch.
 */
#include "settings/key_bindings.hpp"

#include <gtest/gtest.h>

namespace plix::settings {
namespace {

using K = ShortcutAction::Kind;

KeyChord kc(const char* text) { return parse_key_chord(text).value(); }

TEST(KeyBindings, DefaultsHaveTwentyNineGlobalEntries) {
    auto b = KeyBindings::make_default();
    // The rebinding tests below count from this number, so a new default shortcut changes their
    // totals too.
    EXPECT_EQ(b.global.size(), 29u);
    EXPECT_TRUE(b.clip_launches.empty());
    EXPECT_EQ(b.action_for(kc("Ctrl+Y")), ShortcutAction::of(K::Redo));
    EXPECT_EQ(b.action_for(kc("Ctrl+Shift+Z")), ShortcutAction::of(K::Redo));
    auto tab = b.action_for(kc("Alt+3"));
    ASSERT_TRUE(tab);
    // Tabs are numbered from 0 in the action and its identifier, but from 1 in the label: Alt+3
    // gives device_tab(2), shown as "Device Tab 3".
    EXPECT_EQ(*tab, ShortcutAction::device_tab(2));
    EXPECT_EQ(tab->label(), "Device Tab 3");
    EXPECT_EQ(tab->identifier_text(), "DeviceTab(2)");
    EXPECT_EQ(b.action_for(kc("Ctrl+Shift+A")), ShortcutAction::of(K::AddAudioTrack));
    EXPECT_EQ(KeyBindings::make_default(), b);
}

TEST(KeyBindings, LabelsOfEveryAction) {
    const std::pair<K, const char*> cases[] = {
        {K::OpenDeviceFx, "Open Device & FX"}, {K::ToggleMasterExpanded, "Toggle Master Console"},
        {K::DeviceTabPrev, "Device Tab \u2190"}, {K::DeviceTabNext, "Device Tab \u2192"},
        {K::EditorStepSeq, "Editor: Step Sequencer"}, {K::PlayStop, "Play / Stop"},
        {K::ShowShortcutsHelp, "Shortcuts Help"}, {K::AddMidiTrack, "Add MIDI Track"},
    };
    for (auto [kind, label] : cases) EXPECT_EQ(ShortcutAction::of(kind).label(), label);
    EXPECT_EQ(ShortcutAction::device_tab(0).label(), "Device Tab 1");
}

TEST(KeyBindings, RebindMovesOneCombinationOnly) {
    auto b = KeyBindings::make_default();
    // Ctrl+Y belonged to Redo. Undo takes it and gives up Ctrl+Z, while Redo lives on under its
    // other chord, Ctrl+Shift+Z. One chord is freed and none is added, so 29 entries become 28.
    b.rebind(kc("Ctrl+Y"), ShortcutAction::of(K::Undo));
    EXPECT_FALSE(b.action_for(kc("Ctrl+Z")));
    EXPECT_EQ(b.action_for(kc("Ctrl+Y")), ShortcutAction::of(K::Undo));
    EXPECT_EQ(b.key_for_action(ShortcutAction::of(K::Redo)), kc("Ctrl+Shift+Z"));
    EXPECT_EQ(b.global.size(), 28u);
}

TEST(KeyBindings, CaptureSwapsKeysWithTheDisplacedAction) {
    auto b = KeyBindings::make_default();
    // F1 held OpenDeviceFx and Save held Ctrl+S. The displaced action receives the chord Save gave
    // up, so neither is left without a key and the count stays at 29.
    EXPECT_TRUE(b.apply_capture(ShortcutAction::of(K::Save), kc("F1")));
    EXPECT_EQ(b.action_for(kc("Ctrl+S")), ShortcutAction::of(K::OpenDeviceFx));
    EXPECT_EQ(b.action_for(kc("F1")), ShortcutAction::of(K::Save));
    EXPECT_EQ(b.global.size(), 29u);
}

TEST(KeyBindings, CaptureOfUnboundActionTakesTheKeyAway) {
    auto b = KeyBindings::make_default();
    // Without F9, ShowPluginGui has no chord to hand over in exchange, so OpenEditor, which held
    // F2, ends up with none.
    b.remove_global(kc("F9"));
    EXPECT_TRUE(b.apply_capture(ShortcutAction::of(K::ShowPluginGui), kc("F2")));
    EXPECT_EQ(b.action_for(kc("F2")), ShortcutAction::of(K::ShowPluginGui));
    EXPECT_FALSE(b.key_for_action(ShortcutAction::of(K::OpenEditor)));
}

TEST(KeyBindings, CaptureEscapeAndClipLaunches) {
    auto b = KeyBindings::make_default();
    auto before = b;
    // Plain Escape is refused and must leave the bindings untouched; with a modifier it is a chord
    // like others.
    EXPECT_FALSE(b.apply_capture(ShortcutAction::of(K::Save), kc("Escape")));
    EXPECT_EQ(b, before);
    b.clip_launches[kc("Ctrl+Escape")] = StopAll{};
    // A captured chord is also removed from the clip launches, so it cannot stand in both maps. No
    // global action was displaced, so nothing takes over Ctrl+S.
    EXPECT_TRUE(b.apply_capture(ShortcutAction::of(K::Save), kc("Ctrl+Escape")));
    EXPECT_EQ(b.action_for(kc("Ctrl+Escape")), ShortcutAction::of(K::Save));
    EXPECT_TRUE(b.clip_launches.empty());
    EXPECT_FALSE(b.action_for(kc("Ctrl+S")));
}

TEST(KeyBindings, ResetRestoresTheDefaultCombination) {
    auto b = KeyBindings::make_default();
    b.rebind(kc("Ctrl+Q"), ShortcutAction::of(K::Save));
    // The reset also has to drop Ctrl+Q, or Save would answer to two chords.
    b.reset_to_default(ShortcutAction::of(K::Save));
    EXPECT_EQ(b.action_for(kc("Ctrl+S")), ShortcutAction::of(K::Save));
    EXPECT_FALSE(b.action_for(kc("Ctrl+Q")));

    b.rebind(kc("Alt+9"), ShortcutAction::device_tab(8));
    b.reset_to_default(ShortcutAction::device_tab(8));
    EXPECT_EQ(b.action_for(kc("Alt+9")), ShortcutAction::device_tab(8));

    // Redo has the defaults Ctrl+Shift+Z and Ctrl+Y, and the first sorts earlier because S comes
    // before Y.
    b.rebind(kc("F5"), ShortcutAction::of(K::Redo));
    b.reset_to_default(ShortcutAction::of(K::Redo));
    // Of its two defaults the one first in key text order, whatever order the map yields them in.
    EXPECT_EQ(b.action_for(kc("Ctrl+Shift+Z")), ShortcutAction::of(K::Redo));
}

TEST(KeyBindings, KeyPressDispatch) {
    auto b = KeyBindings::make_default();
    b.clip_launches[kc("Q")] = TriggerClip{0, 1};
    // F1 is also a global shortcut, which lets the table show that the global action wins over the
    // launch.
    b.clip_launches[kc("F1")] = StopAll{};
    b.clip_launches[kc("P")] = TriggerScene{2};
    // One key press: the chord, the two flags handed to dispatch_key_press, and the expected
    // outcome. Both optionals empty means that the press does nothing.
    struct Case {
        const char* chord;
        bool focus;
        bool notes;
        std::optional<ShortcutAction> action;
        std::optional<ClipAction> clip;
    };
    // With focus set, Space and Q do nothing but Ctrl+S still works. With notes set, M and Q give
    // way while P still launches its scene and Ctrl+Shift+M still acts, so that flag holds back
    // only certain plain keys.
    const Case cases[] = {
        {"M", false, false, ShortcutAction::of(K::ToggleMasterExpanded), std::nullopt},
        {"M", false, true, std::nullopt, std::nullopt},
        {"Ctrl+Shift+M", false, true, ShortcutAction::of(K::AddMidiTrack), std::nullopt},
        {"Space", true, false, std::nullopt, std::nullopt},
        {"Ctrl+S", true, false, ShortcutAction::of(K::Save), std::nullopt},
        {"F1", false, false, ShortcutAction::of(K::OpenDeviceFx), std::nullopt},
        {"Q", false, false, std::nullopt, ClipAction(TriggerClip{0, 1})},
        {"Q", false, true, std::nullopt, std::nullopt},
        {"Q", true, false, std::nullopt, std::nullopt},
        {"P", false, true, std::nullopt, ClipAction(TriggerScene{2})},
    };
    for (const auto& c : cases) {
        auto d = dispatch_key_press(b, kc(c.chord), c.focus, c.notes);
        EXPECT_EQ(d.action, c.action) << c.chord;
        EXPECT_EQ(d.clip_action, c.clip) << c.chord;
    }
}

TEST(KeyBindings, KeyMapModeRefusesGlobalCombinations) {
    auto b = KeyBindings::make_default();
    auto refused = assign_clip_launch(b, kc("Ctrl+S"), StopAll{});
    // Must be an ASSERT, since the next line reads through the optional.
    ASSERT_TRUE(refused.refused_by);
    EXPECT_EQ(refused.refused_by->identifier_text(), "Save");
    EXPECT_TRUE(b.clip_launches.empty());
    // A note key is only reported, not refused. A second assignment to the same chord replaces the
    // first, and adding Shift means it no longer counts as a note key.
    auto noted = assign_clip_launch(b, kc("Q"), TriggerScene{1});
    EXPECT_FALSE(noted.refused_by);
    EXPECT_TRUE(noted.note_key);
    assign_clip_launch(b, kc("Q"), StopTrack{3});
    EXPECT_EQ(b.clip_action_for(kc("Q")), ClipAction(StopTrack{3}));
    EXPECT_FALSE(assign_clip_launch(b, kc("Shift+Q"), StopAll{}).note_key);
    EXPECT_EQ(assign_clip_launch(b, kc("Alt+2"), StopAll{}).refused_by->identifier_text(), "DeviceTab(1)");
}

}  // namespace
}  // namespace plix::settings
