#pragma once
// Keyboard shortcuts: key combinations bound to main-window actions (`global`) and to clip-launcher
// actions (`clip_launches`). The record belongs to the project and travels in its file and in
// exported shortcuts files.

#include "settings/key_chord.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>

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

    // The settings page's reset of one action to its default combination; actions without a
    // default (device tabs above 5) keep their binding.
    void reset_to_default(const ShortcutAction& action);

    // Completes a rebinding capture of `action` with the pressed `chord`. Returns false when the
    // capture was cancelled (a plain Escape) and nothing changed; true when the bindings changed
    // and the project should be marked as modified.
    bool apply_capture(const ShortcutAction& action, const KeyChord& chord);

    bool operator==(const KeyBindings&) const = default;
};

}  // namespace plix::settings
