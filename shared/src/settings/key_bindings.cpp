/*
 * Maps key chords to application shortcuts and clip launches, and decides what a key press does.
 * Two maps are involved: global for shortcuts and clip_launches for clips. A shortcut is looked up
 * before a clip launch, so the editing functions keep a chord out of both maps at once:
 * apply_capture removes the clip launch on a chord it takes, and assign_clip_launch refuses a
 * chord that a shortcut holds. rebind does not look at clip_launches, so code calling it directly
 * has to see to that itself.
 */
#include "settings/key_bindings.hpp"

#include <algorithm>
#include <array>
#include <utility>

#include <fmt/core.h>

namespace plix::settings {

namespace {

using K = ShortcutAction::Kind;

// This table and the two after it are indexed by the numeric value of ShortcutAction::Kind, so all
// three must follow the enum's order. An entry put in the wrong place still compiles and merely
// gives the actions wrong texts.
constexpr std::array<std::string_view, ShortcutAction::kind_count> action_names = {
    "OpenDeviceFx", "OpenEditor", "ToggleBrowser", "ToggleArrangement", "ToggleMasterExpanded",
    "CloseBottomPanel", "DeviceTab", "DeviceTabPrev", "DeviceTabNext", "EditorPianoRoll",
    "EditorStepSeq", "EditorEuclidean", "PlayStop", "Undo", "Redo", "Save", "ToggleKeyMapMode",
    "ShowShortcutsHelp", "ShowPluginGui", "NewProject", "OpenProject", "AddMidiTrack", "AddAudioTrack",
};

constexpr std::array<std::string_view, ShortcutAction::kind_count> action_labels = {
    "Open Device & FX", "Open Editor", "Toggle Browser", "Toggle Arrangement",
    "Toggle Master Console", "Close Bottom Panel", "", "Device Tab \u2190", "Device Tab \u2192",
    "Editor: Piano Roll", "Editor: Step Sequencer", "Editor: Euclidean", "Play / Stop", "Undo",
    "Redo", "Save", "Toggle Key Map Mode", "Shortcuts Help", "Show Plugin GUI", "New Project",
    "Open Project", "Add MIDI Track", "Add Audio Track",
};

constexpr std::array<std::string_view, ShortcutAction::kind_count> action_descriptions = {
    "Open or toggle the Device & FX panel",
    "Open or toggle the clip editor panel",
    "Show or hide the file/sample browser",
    "Switch between Session and Arrangement view",
    "Expand or collapse the full-height Master Console",
    "Close the bottom panel (or exit key map mode)",
    "Jump to a specific Device sub-tab",
    "Navigate to the previous device sub-tab",
    "Navigate to the next device sub-tab",
    "Switch the active clip editor to Piano Roll",
    "Switch the active clip editor to Step Sequencer",
    "Switch the active clip editor to Euclidean mode",
    "Start or stop playback",
    "Undo the last action",
    "Redo the last undone action",
    "Save the current project",
    "Enter/exit clip-key mapping mode",
    "Show the keyboard shortcuts help overlay",
    "Toggle the plugin GUI window for the selected track",
    "Create a new empty project",
    "Open a project from disk",
    "Add a new MIDI track",
    "Add a new audio track",
};

// Takes the key first so that the modifiers can be left out; the flags then follow in the order
// ctrl, shift, alt, as in KeyChord.
KeyChord chord(Key key, bool ctrl = false, bool shift = false, bool alt = false) {
    return KeyChord{ctrl, shift, alt, key};
}

}  // namespace

std::string_view shortcut_action_name(ShortcutAction::Kind kind) {
    return action_names[static_cast<std::size_t>(kind)];
}

std::string ShortcutAction::label() const {
    // The label counts from 1 and the identifier from 0: tab 0 is shown as "Device Tab 1" and
    // identified as "DeviceTab(0)". The label table holds an empty text for this kind, which is
    // why it is handled before the lookup.
    if (kind == K::DeviceTab) return fmt::format("Device Tab {}", unsigned(tab) + 1);
    return std::string(action_labels[static_cast<std::size_t>(kind)]);
}

std::string ShortcutAction::identifier_text() const {
    if (kind == K::DeviceTab) return fmt::format("DeviceTab({})", unsigned(tab));
    return std::string(shortcut_action_name(kind));
}

std::string_view ShortcutAction::description() const {
    return action_descriptions[static_cast<std::size_t>(kind)];
}

GlobalBindings default_global_bindings() {
    GlobalBindings m;
    // emplace keeps the entry already there, so if a chord were listed twice, the later line would
    // have no effect.
    auto bind = [&](KeyChord c, ShortcutAction a) { m.emplace(c, a); };
    bind(chord(Key::F1), ShortcutAction::of(K::OpenDeviceFx));
    bind(chord(Key::F2), ShortcutAction::of(K::OpenEditor));
    bind(chord(Key::F3), ShortcutAction::of(K::ToggleBrowser));
    bind(chord(Key::F4), ShortcutAction::of(K::ToggleArrangement));
    bind(chord(Key::M), ShortcutAction::of(K::ToggleMasterExpanded));
    bind(chord(Key::Escape), ShortcutAction::of(K::CloseBottomPanel));
    // Alt+1 to Alt+6 open tabs 0 to 5. The sum relies on the enumerators from Num1 to Num6 being
    // consecutive.
    for (std::uint8_t t = 0; t < 6; ++t)
        bind(chord(static_cast<Key>(static_cast<int>(Key::Num1) + t), false, false, true),
             ShortcutAction::device_tab(t));
    bind(chord(Key::Left, false, false, true), ShortcutAction::of(K::DeviceTabPrev));
    bind(chord(Key::Right, false, false, true), ShortcutAction::of(K::DeviceTabNext));
    bind(chord(Key::P, false, false, true), ShortcutAction::of(K::EditorPianoRoll));
    bind(chord(Key::S, false, false, true), ShortcutAction::of(K::EditorStepSeq));
    bind(chord(Key::E, false, false, true), ShortcutAction::of(K::EditorEuclidean));
    bind(chord(Key::Space), ShortcutAction::of(K::PlayStop));
    bind(chord(Key::Z, true), ShortcutAction::of(K::Undo));
    bind(chord(Key::Y, true), ShortcutAction::of(K::Redo));
    bind(chord(Key::Z, true, true), ShortcutAction::of(K::Redo));
    bind(chord(Key::S, true), ShortcutAction::of(K::Save));
    bind(chord(Key::K, true), ShortcutAction::of(K::ToggleKeyMapMode));
    bind(chord(Key::F12), ShortcutAction::of(K::ShowShortcutsHelp));
    bind(chord(Key::F9), ShortcutAction::of(K::ShowPluginGui));
    bind(chord(Key::N, true), ShortcutAction::of(K::NewProject));
    bind(chord(Key::O, true), ShortcutAction::of(K::OpenProject));
    bind(chord(Key::M, true, true), ShortcutAction::of(K::AddMidiTrack));
    bind(chord(Key::A, true, true), ShortcutAction::of(K::AddAudioTrack));
    return m;
}

KeyBindings KeyBindings::make_default() { return KeyBindings{default_global_bindings(), {}}; }

std::optional<ShortcutAction> KeyBindings::action_for(const KeyChord& c) const {
    auto it = global.find(c);
    if (it == global.end()) return std::nullopt;
    return it->second;
}

std::optional<ClipAction> KeyBindings::clip_action_for(const KeyChord& c) const {
    auto it = clip_launches.find(c);
    if (it == clip_launches.end()) return std::nullopt;
    return it->second;
}

// With several chords on one action, as Redo has by default, the one returned is whichever the map
// yields first.
std::optional<KeyChord> KeyBindings::key_for_action(const ShortcutAction& action) const {
    for (const auto& [c, a] : global)
        if (a == action) return c;
    return std::nullopt;
}

// Removes one chord of the action, the first the map yields, and then whatever action sits on c.
// An action with two chords therefore keeps the other one. The loop has to stop after the erase,
// which invalidates the iterator.
void KeyBindings::rebind(const KeyChord& c, const ShortcutAction& action) {
    for (auto it = global.begin(); it != global.end(); ++it) {
        if (it->second == action) {
            global.erase(it);
            break;
        }
    }
    // Needed because emplace would leave an existing entry for c untouched.
    global.erase(c);
    global.emplace(c, action);
}

std::vector<KeyChord> default_keys(const ShortcutAction& action) {
    std::vector<std::pair<std::string, KeyChord>> keys;
    for (const auto& [c, a] : default_global_bindings())
        if (a == action) keys.emplace_back(key_chord_text(c), c);
    // Byte order, so that an action with two defaults (Redo) gets the same one back on every run,
    // whatever order the map yields them in.
    std::sort(keys.begin(), keys.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    std::vector<KeyChord> out;
    for (auto& k : keys) out.push_back(k.second);
    return out;
}

// Gives back the first default chord in byte order of its text. Another action on that chord loses
// it and gets nothing in exchange, unlike in apply_capture; an action without a default is left as
// it is.
void KeyBindings::reset_to_default(const ShortcutAction& action) {
    const auto keys = default_keys(action);
    if (!keys.empty()) rebind(keys.front(), action);
}

// Plain Escape is never captured: the result is false and nothing changes. If another action holds
// c, the two swap. Capturing Ctrl+Z for Save with the defaults first moves Undo to Ctrl+S, then
// puts Save on Ctrl+Z. When the action has no chord to offer, the other one just loses c. The
// other action is held as a copy, so it outlives the changes to the map.
bool KeyBindings::apply_capture(const ShortcutAction& action, const KeyChord& c) {
    if (c == KeyChord{false, false, false, Key::Escape}) return false;
    if (auto other = action_for(c); other && !(*other == action)) {
        if (auto own = key_for_action(action)) rebind(*own, *other);
        else global.erase(c);
    }
    // The shortcut would win over a clip launch on the same chord, leaving that launch out of
    // reach.
    clip_launches.erase(c);
    rebind(c, action);
    return true;
}

// A modifier rules a chord out, so Ctrl+S still reaches its shortcut while plain S counts as a
// note.
bool is_note_key(const KeyChord& c) {
    if (c.ctrl || c.shift || c.alt) return false;
    switch (c.key) {
        case Key::Q: case Key::W: case Key::E: case Key::R: case Key::T: case Key::Y: case Key::U: case Key::I:
        case Key::Num2: case Key::Num3: case Key::Num5: case Key::Num6: case Key::Num7:
        case Key::Z: case Key::X: case Key::C: case Key::V: case Key::B: case Key::N: case Key::M:
        case Key::S: case Key::D: case Key::G: case Key::H: case Key::J:
            return true;
        default:
            return false;
    }
}

KeyDispatch dispatch_key_press(const KeyBindings& bindings, const KeyChord& chord, bool widget_has_focus,
                               bool note_keyboard_on) {
    KeyDispatch d;
    const bool has_modifier = chord.ctrl || chord.shift || chord.alt;
    // A focused widget keeps plain keys for itself, so typing a space does not start playback.
    // Chords with a modifier, Shift included, can still trigger a shortcut but not a clip launch.
    if (widget_has_focus) {
        if (has_modifier) d.action = bindings.action_for(chord);
        return d;
    }
    // An empty result leaves the key to the note keyboard. Plain M, by default a shortcut, does
    // not trigger it while that keyboard is on.
    if (note_keyboard_on && is_note_key(chord)) return d;
    // Returning here means that at most one of action and clip_action is set.
    if ((d.action = bindings.action_for(chord))) return d;
    d.clip_action = bindings.clip_action_for(chord);
    return d;
}

// A note key is only flagged, not refused: the launch is stored, though dispatch_key_press passes
// over it while the note keyboard is on. A chord held by a shortcut is refused, with refused_by
// naming that action and the bindings unchanged. Assigning a chord again replaces its clip.
KeyMapAssignment assign_clip_launch(KeyBindings& bindings, const KeyChord& chord, const ClipAction& target) {
    KeyMapAssignment a;
    a.note_key = is_note_key(chord);
    if ((a.refused_by = bindings.action_for(chord))) return a;
    bindings.clip_launches.insert_or_assign(chord, target);
    return a;
}

}  // namespace plix::settings
