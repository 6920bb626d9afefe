/*
 * Checks the JSON text of the key bindings in both directions. Bindings built in code are written,
 * read back and written again, and the two texts must match to the character. Hand-written texts
 * then fix which shapes the parser takes and the wording and position of its errors. The last test
 * takes the same data through files with export_shortcuts and import_shortcuts.
 */
#include "settings/key_bindings.hpp"

#include "../support/env_guard.hpp"

#include <gtest/gtest.h>

#include <fstream>

namespace plix::settings {
namespace {

using K = ShortcutAction::Kind;

KeyChord kc(const char* text) { return parse_key_chord(text).value(); }

TEST(KeyBindingsJson, DefaultRoundTripsAndWritesInStableOrder) {
    auto d = KeyBindings::make_default();
    // One launch of each clip action kind, so that every written shape goes through the round
    // trip.
    d.clip_launches[kc("Q")] = TriggerClip{1, 2};
    d.clip_launches[kc("Ctrl+1")] = TriggerScene{3};
    d.clip_launches[kc("Shift+W")] = StopTrack{4};
    d.clip_launches[kc("F5")] = StopAll{};
    std::string text = key_bindings_text(d);
    auto back = parse_key_bindings(text);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, d);
    // Comparing the texts as well as the values catches an output order that changes from one map
    // to another.
    EXPECT_EQ(key_bindings_text(*back), text);
    // The stored tab number counts from 0, so Alt+3 carries 2.
    EXPECT_NE(text.find("\"Alt+3\": {\n      \"DeviceTab\": 2\n    }"), std::string::npos) << text;
    EXPECT_NE(text.find("\"Q\": {\n      \"TriggerClip\": {\n        \"track_idx\": 1,\n        \"clip_idx\": 2\n"),
              std::string::npos)
        << text;
    EXPECT_NE(text.find("\"F5\": \"StopAll\""), std::string::npos);
    EXPECT_NE(text.find("\"Ctrl+Shift+Z\": \"Redo\""), std::string::npos);
}

TEST(KeyBindingsJson, AcceptedForms) {
    // Five members give four bindings, because "S+Ctrl" and "Ctrl+S" are the same chord. An action
    // may be a bare name or an object holding null, may sit on two chords at once, and may take
    // its fields as an array. Unknown members are skipped at both levels.
    auto r = parse_key_bindings(R"({"global": {"Ctrl+Z": "Undo", "Ctrl+U": {"Undo": null}, "S+Ctrl": "Save",
                                               "Ctrl+S": "Redo", "Alt+9": {"DeviceTab": 8}},
                                    "clip_launches": {"A": {"TriggerClip": [5, 6]}, "B": {"StopAll": null},
                                                      "C": {"StopTrack": {"track_idx": 1, "junk": [1]}}},
                                    "other": 1})");
    ASSERT_TRUE(r) << r.error();
    EXPECT_EQ(r->global.size(), 4u);
    EXPECT_EQ(r->action_for(kc("Ctrl+U")), ShortcutAction::of(K::Undo));
    EXPECT_EQ(r->action_for(kc("Ctrl+S")), ShortcutAction::of(K::Redo));  // the later member wins
    EXPECT_EQ(r->action_for(kc("Alt+9")), ShortcutAction::device_tab(8));
    EXPECT_EQ(r->clip_action_for(kc("A")), ClipAction(TriggerClip{5, 6}));
    EXPECT_EQ(r->clip_action_for(kc("B")), ClipAction(StopAll{}));
    EXPECT_EQ(r->clip_action_for(kc("C")), ClipAction(StopTrack{1}));
    // The array form takes the global bindings first and the clip launches second.
    auto positional = parse_key_bindings(R"([{"F1": "Save"}, {}])");
    ASSERT_TRUE(positional) << positional.error();
    EXPECT_EQ(positional->global.size(), 1u);
}

TEST(KeyBindingsJson, Failures) {
    // Columns count from 1 and point at the last character read. In the first text that is the
    // closing brace, the 14th character; for "Esc" it is the quote that ends the key, the 17th.
    // Names of actions and modifiers are case sensitive. A repeated top-level field is an error,
    // unlike a repeated chord inside it.
    const std::pair<const char*, const char*> cases[] = {
        {R"({"global": {}})", "missing field `clip_launches` at line 1 column 14"},
        {R"({"clip_launches": {}, "global": {}, "global": {}})", "duplicate field `global`"},
        {R"({"global": {"F1": "undo"}, "clip_launches": {}})",
         "unknown variant `undo`, expected one of `OpenDeviceFx`, `OpenEditor`, `ToggleBrowser`, "
         "`ToggleArrangement`, `ToggleMasterExpanded`, `CloseBottomPanel`, `DeviceTab`, `DeviceTabPrev`, "
         "`DeviceTabNext`, `EditorPianoRoll`, `EditorStepSeq`, `EditorEuclidean`, `PlayStop`, `Undo`, `Redo`, "
         "`Save`, `ToggleKeyMapMode`, `ShowShortcutsHelp`, `ShowPluginGui`, `NewProject`, `OpenProject`, "
         "`AddMidiTrack`, `AddAudioTrack`"},
        {R"({"global": {"F1": "DeviceTab"}, "clip_launches": {}})", "invalid type: unit variant, expected newtype variant"},
        {R"({"global": {"F1": {"DeviceTab": 256}}, "clip_launches": {}})", "invalid value"},
        {R"({"global": {}, "clip_launches": {"A": "TriggerClip"}})", "invalid type: unit variant"},
        {R"({"global": {}, "clip_launches": {"A": "Stop"}})",
         "unknown variant `Stop`, expected one of `TriggerClip`, `TriggerScene`, `StopTrack`, `StopAll`"},
        {R"({"global": {}, "clip_launches": {"A": {"TriggerClip": {"track_idx": 1}}}})", "missing field `clip_idx`"},
        {R"({"global": {}, "clip_launches": {"A": {"StopTrack": {"track_idx": -1}}}})", "invalid value"},
        {R"({"global": {"Esc": "Save"}, "clip_launches": {}})", "invalid key combo: Esc at line 1 column 17"},
        {R"({"global": {"ctrl+s": "Save"}, "clip_launches": {}})", "invalid key combo: ctrl+s"},
    };
    for (auto [text, want] : cases) {
        auto r = parse_key_bindings(text);
        ASSERT_FALSE(r) << text;
        EXPECT_NE(r.error().find(want), std::string::npos) << r.error();
    }
}

TEST(KeyBindingsJson, ExportAndImport) {
    test::TempDir dir;
    auto file = dir.path() / std::string(shortcuts_file_name);
    auto b = KeyBindings::make_default();
    // Moves the bindings away from the defaults, so an import that merely returned the defaults
    // would not pass.
    b.rebind(kc("Ctrl+Q"), ShortcutAction::of(K::Save));
    ASSERT_TRUE(export_shortcuts(file, b));
    auto back = import_shortcuts(file);
    ASSERT_TRUE(back) << back.error();
    EXPECT_EQ(*back, b);

    // An incomplete file fails as a whole instead of having its absent half filled in, and a file
    // that does not exist is a failure as well.
    std::ofstream(dir.path() / "partial.json") << R"({"global": {}})";
    EXPECT_FALSE(import_shortcuts(dir.path() / "partial.json"));
    EXPECT_FALSE(import_shortcuts(dir.path() / "missing.json"));
}

}  // namespace
}  // namespace plix::settings
