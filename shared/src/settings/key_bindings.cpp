#include "settings/key_bindings.hpp"

#include <array>

#include <fmt/core.h>

namespace plix::settings {

namespace {

using K = ShortcutAction::Kind;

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

KeyChord chord(Key key, bool ctrl = false, bool shift = false, bool alt = false) {
    return KeyChord{ctrl, shift, alt, key};
}

}  // namespace

std::string_view shortcut_action_name(ShortcutAction::Kind kind) {
    return action_names[static_cast<std::size_t>(kind)];
}

std::string ShortcutAction::label() const {
    if (kind == K::DeviceTab) return fmt::format("Device Tab {}", unsigned(tab) + 1);
    return std::string(action_labels[static_cast<std::size_t>(kind)]);
}

std::string ShortcutAction::identifier_text() const {
    if (kind == K::DeviceTab) return fmt::format("DeviceTab({})", unsigned(tab));
    return std::string(shortcut_action_name(kind));
}

GlobalBindings default_global_bindings() {
    GlobalBindings m;
    auto bind = [&](KeyChord c, ShortcutAction a) { m.emplace(c, a); };
    bind(chord(Key::F1), ShortcutAction::of(K::OpenDeviceFx));
    bind(chord(Key::F2), ShortcutAction::of(K::OpenEditor));
    bind(chord(Key::F3), ShortcutAction::of(K::ToggleBrowser));
    bind(chord(Key::F4), ShortcutAction::of(K::ToggleArrangement));
    bind(chord(Key::M), ShortcutAction::of(K::ToggleMasterExpanded));
    bind(chord(Key::Escape), ShortcutAction::of(K::CloseBottomPanel));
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

std::optional<KeyChord> KeyBindings::key_for_action(const ShortcutAction& action) const {
    for (const auto& [c, a] : global)
        if (a == action) return c;
    return std::nullopt;
}

void KeyBindings::rebind(const KeyChord& c, const ShortcutAction& action) {
    for (auto it = global.begin(); it != global.end(); ++it) {
        if (it->second == action) {
            global.erase(it);
            break;
        }
    }
    global.erase(c);
    global.emplace(c, action);
}

void KeyBindings::reset_to_default(const ShortcutAction& action) {
    KeyBindings defaults = make_default();
    if (auto c = defaults.key_for_action(action)) rebind(*c, action);
}

bool KeyBindings::apply_capture(const ShortcutAction& action, const KeyChord& c) {
    if (c == KeyChord{false, false, false, Key::Escape}) return false;
    if (auto other = action_for(c); other && !(*other == action)) {
        if (auto own = key_for_action(action)) rebind(*own, *other);
        else global.erase(c);
    }
    clip_launches.erase(c);
    rebind(c, action);
    return true;
}

}  // namespace plix::settings
