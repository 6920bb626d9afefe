#pragma once
// Keyboard shortcuts: key combinations bound to main-window actions (`global`) and to clip-launcher
// actions (`clip_launches`). The record belongs to the project and travels in its file and in
// exported shortcuts files.

#include "base/result.hpp"
#include "settings/key_chord.hpp"

#include <filesystem>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace plix::settings {

// The 23 main-window actions; only DeviceTab carries data (a tab number counted from 0).
struct ShortcutAction {
    enum class Kind : std::uint8_t {
        OpenDeviceFx, OpenEditor, ToggleBrowser, ToggleArrangement, ToggleMasterExpanded,
        CloseBottomPanel, DeviceTab, DeviceTabPrev, DeviceTabNext, EditorPianoRoll, EditorStepSeq,
        EditorEuclidean, PlayStop, Undo, Redo, Save, ToggleKeyMapMode, ShowShortcutsHelp,
        ShowPluginGui, NewProject, OpenProject, AddMidiTrack, AddAudioTrack,
    };
    static constexpr std::size_t kind_count = 23;

    Kind kind = Kind::OpenDeviceFx;
    std::uint8_t tab = 0;  // meaningful for DeviceTab only

    static ShortcutAction of(Kind k) { return ShortcutAction{k, 0}; }
    static ShortcutAction device_tab(std::uint8_t t) { return ShortcutAction{Kind::DeviceTab, t}; }

    bool operator==(const ShortcutAction& o) const {
        return kind == o.kind && (kind != Kind::DeviceTab || tab == o.tab);
    }

    // The label shown in the shortcut table and the help window ("Device Tab 3" for tab 2).
    std::string label() const;
    // The variant name; for DeviceTab the tab number follows in parentheses.
    std::string identifier_text() const;
    // What the action does, one line for the shortcuts page (the same for every device tab).
    std::string_view description() const;
};

std::string_view shortcut_action_name(ShortcutAction::Kind kind);

struct TriggerClip {
    std::uint64_t track_idx = 0;
    std::uint64_t clip_idx = 0;
    bool operator==(const TriggerClip&) const = default;
};
struct TriggerScene {
    std::uint64_t scene_idx = 0;
    bool operator==(const TriggerScene&) const = default;
};
struct StopTrack {
    std::uint64_t track_idx = 0;
    bool operator==(const StopTrack&) const = default;
};
struct StopAll {
    bool operator==(const StopAll&) const = default;
};
using ClipAction = std::variant<TriggerClip, TriggerScene, StopTrack, StopAll>;

using GlobalBindings = std::unordered_map<KeyChord, ShortcutAction, KeyChordHash>;
using ClipLaunchBindings = std::unordered_map<KeyChord, ClipAction, KeyChordHash>;

// The 29 default main-window bindings.
GlobalBindings default_global_bindings();
// The default combinations of `action`, sorted by key text in byte order (none for device tabs
// above 5).
std::vector<KeyChord> default_keys(const ShortcutAction& action);

struct KeyBindings {
    GlobalBindings global;
    ClipLaunchBindings clip_launches;

    static KeyBindings make_default();

    std::optional<ShortcutAction> action_for(const KeyChord& chord) const;
    std::optional<ClipAction> clip_action_for(const KeyChord& chord) const;
    // The combination of the first `global` entry bound to `action` (which one, when several are,
    // is unspecified).
    std::optional<KeyChord> key_for_action(const ShortcutAction& action) const;
    // Moves `action` (one of its combinations only) onto `chord`, replacing what `chord` held.
    void rebind(const KeyChord& chord, const ShortcutAction& action);
    void remove_global(const KeyChord& chord) { global.erase(chord); }
    void remove_clip_launch(const KeyChord& chord) { clip_launches.erase(chord); }

    // The settings page's reset of one action to the first of its default combinations in key
    // text order; actions without a default (device tabs above 5) keep their binding.
    void reset_to_default(const ShortcutAction& action);

    // Completes a rebinding capture of `action` with the pressed `chord`. Returns false when the
    // capture was cancelled (a plain Escape) and nothing changed; true when the bindings changed
    // and the project should be marked as modified.
    bool apply_capture(const ShortcutAction& action, const KeyChord& chord);

    bool operator==(const KeyBindings&) const = default;
};

// The 25 keys that play notes when the computer keyboard is a MIDI keyboard.
bool is_note_key(const KeyChord& chord);

// What one key press does outside the capture state and the key-map mode.
struct KeyDispatch {
    std::optional<ShortcutAction> action;    // a main-window action to run
    std::optional<ClipAction> clip_action;   // or a clip-launcher action
};
// While a widget has the keyboard focus only combinations with a modifier count, and only against
// `global`; `global` wins over `clip_launches`; with the note keyboard on, plain note keys play
// notes and run nothing.
KeyDispatch dispatch_key_press(const KeyBindings& bindings, const KeyChord& chord, bool widget_has_focus,
                               bool note_keyboard_on);

// The key-map mode's assignment of a pressed combination to a clip-launcher target.
struct KeyMapAssignment {
    std::optional<ShortcutAction> refused_by;  // `global` binds the combination: nothing changed
    bool note_key = false;                      // the combination is a plain note key
};
KeyMapAssignment assign_clip_launch(KeyBindings& bindings, const KeyChord& chord, const ClipAction& target);

// The shortcuts file: the record alone as an indented JSON document.
inline constexpr std::string_view shortcuts_file_name = "plix_shortcuts.json";
Result<KeyBindings> parse_key_bindings(std::string_view text);
std::string key_bindings_text(const KeyBindings& bindings);
Status export_shortcuts(const std::filesystem::path& file, const KeyBindings& bindings);
// The bindings of the file when the whole file reads; the caller keeps its own otherwise.
Result<KeyBindings> import_shortcuts(const std::filesystem::path& file);

}  // namespace plix::settings
