#pragma once
// The records the clip launcher shares with the rest of the window: what a launch key triggers,
// the short highlight of a slot launched from elsewhere, which chain editor is open, and the one
// kind of drop request every drop target of the session leaves for the session view to carry out.

#include "model/note.hpp"
#include "settings/key_bindings.hpp"
#include "settings/key_chord.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <unordered_map>
#include <variant>
#include <vector>

namespace plix::view_state {

// What a launch key (or a key-map pick) triggers: the key map's own records.
namespace clip_action {
using settings::StopAll;
using settings::StopTrack;
using settings::TriggerClip;
using settings::TriggerScene;
}  // namespace clip_action
using ClipAction = settings::ClipAction;
using ClipLaunchBindings = settings::ClipLaunchBindings;

// The text of one chord bound to `action` (the first the map yields), if any.
std::optional<std::string> bound_chord_text(const ClipLaunchBindings& bindings, const ClipAction& action);
// Removes every binding of `action`.
void remove_bindings(ClipLaunchBindings& bindings, const ClipAction& action);

// A slot launched by a key; start 0.0 means not yet stamped with the toolkit's clock.
struct LaunchFlash {
    std::size_t track = 0;
    std::size_t slot = 0;
    double start = 0.0;
};

// Which chain editor window is open.
namespace chain_editor {
struct None {
    bool operator==(const None&) const = default;
};
struct SceneChain {
    bool operator==(const SceneChain&) const = default;
};
struct ClipChain {
    std::size_t track = 0;
    bool operator==(const ClipChain&) const = default;
};
}  // namespace chain_editor
using ChainEditorTarget = std::variant<chain_editor::None, chain_editor::SceneChain, chain_editor::ClipChain>;

// One drop on the clip launcher, carried out by the session view after the grid is drawn.
namespace launcher_drop {
struct AudioFileOnTrack {
    std::string path;
    std::size_t track = 0;
};
struct SampleOnSlot {
    std::string path;
    std::size_t track = 0;
    std::size_t slot = 0;
};
// A file from outside the program dropped on a slot: an audio file fills the slot, a MIDI file
// becomes its clip.
struct FileOnSlot {
    std::string path;
    std::size_t track = 0;
    std::size_t slot = 0;
};
struct AudioFileNewTrack {
    std::string path;
    std::string track_name;
};
struct InstrumentOnTrack {
    std::string path;
    std::string name;
    std::size_t track = 0;
    bool immediate = false;
};
struct InstrumentNewTrack {
    std::string path;
    std::string name;
    bool immediate = false;
};
struct EffectOnTrack {
    std::string path;
    std::string name;
    std::size_t track = 0;
};
struct MidiClipOnTrack {
    std::vector<model::Note> notes;
    std::string name;
    std::size_t track = 0;
    double length_beats = 0;
};
struct MidiClipOnSlot {
    std::vector<model::Note> notes;
    std::string name;
    std::size_t track = 0;
    std::size_t slot = 0;
    double length_beats = 0;
};
struct ChordProgressionNewTrack {
    std::vector<model::Note> notes;
    std::string name;
    double length_beats = 0;
};
}  // namespace launcher_drop
using SessionDropAction =
    std::variant<launcher_drop::AudioFileOnTrack, launcher_drop::SampleOnSlot, launcher_drop::AudioFileNewTrack,
                 launcher_drop::InstrumentOnTrack, launcher_drop::InstrumentNewTrack, launcher_drop::EffectOnTrack,
                 launcher_drop::MidiClipOnTrack, launcher_drop::MidiClipOnSlot, launcher_drop::ChordProgressionNewTrack,
                 launcher_drop::FileOnSlot>;

}  // namespace plix::view_state
