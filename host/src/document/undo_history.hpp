#pragma once
// One linear undo history of the main window. An entry describes a change still to be made;
// applying it makes the change in the user-interface state, brings the engine's copy in line
// and yields the entry that reverses it, which goes onto the opposite stack. Tracks are named
// by their identifier, not by their position, so that an entry still finds its track after
// other tracks were deleted or restored before it.

#include "base/uuid.hpp"
#include "model/scratch.hpp"
#include "base/result.hpp"
#include "commands/command_channel.hpp"
#include "nodes/instrument_node.hpp"
#include "project/project_state.hpp"
#include "rt/reply.hpp"
#include "devices/param_gestures.hpp"
#include "document/record_difference.hpp"
#include "document/scratch_curve_slots.hpp"
#include "view_state/timeline_entries.hpp"

#include <array>
#include <cstddef>
#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace plix::commands {
class TrackRoomMaker;
}

namespace plix::piano_roll {
struct ClipEditorState;
}
namespace plix::master_chain {
struct ParkedEffects;
}
namespace plix::arrangement {
struct ArrangementViewState;
}

namespace plix::project_convert::step {
struct PluginEffect;
}

namespace plix::undo {

namespace action {
// An edit of fields of the record, the project's or one track's (`track` nil: the project's):
// applying it puts `before` back where it differs from `after`.
struct RecordChange {
    Uuid track;
    RecordFields before;
    RecordFields after;
};
// The reverse of a restore: takes that very track out again.
struct RemoveTrack {
    Uuid track;
};
// Puts a deleted track back at the index it had (at the end when the list has become shorter).
struct RestoreTrack {
    std::unique_ptr<project::TrackState> track;
    std::size_t index{};
};
// The master chain as a whole goes back to what it held before a comparison slot or a chain
// preset replaced it; effects present on both sides keep their nodes.
struct MasterFxChain {
    std::vector<model::FxSlotData> slots;
};
// Piano roll: one clip's notes go back to what they were before an edit, selection included. The
// clip is named by its track and slot, so that the notes never land in another clip.
struct ClipNotes {
    Uuid track;
    std::size_t slot{};
    std::vector<model::Note> notes;
};
// Timeline: one finished edit of clips, fades or automation, taken back (`forward` false) or made
// again. It moves between the lists as it is, even when its clips are gone.
struct TimelineEdit {
    arrangement::ArrangementUndo entry;
    bool forward = false;
};
// Step editor: one clip's step pattern (and its banks) go back to what they were before a
// gesture or a keyboard edit.
struct StepPattern {
    Uuid track;
    std::size_t slot{};
    model::StepSequencerData pattern;
    std::optional<model::PatternBankData> banks;
};
// Drum-mode track: the step patterns (and banks) of some of its clips, its lanes, go back
// together, since one stroke over the lane grid may cross several of them.
struct LanePatterns {
    struct Lane {
        std::size_t slot{};
        model::StepSequencerData pattern;
        std::optional<model::PatternBankData> banks;
    };
    Uuid track;
    std::vector<Lane> lanes;
};
// Drum machine: one clip's pads and active pad go back to what they were.
struct DrumPads {
    Uuid track;
    std::size_t slot{};
    std::vector<model::DrumPad> pads;
    std::uint64_t active_pad{};
};
// Euclidean editor: one clip's Euclidean sequencer goes back to what it was before an edit that
// replaced it whole (a reset, a preset, a rotation). After a bake into notes the clip's notes and
// mode go back with it, so the clip plays its pattern again.
struct EuclidPattern {
    struct Notes {
        std::vector<model::Note> notes;
        model::SequencerMode mode = model::SequencerMode::Euclidean;
        bool use_sequencer = true;
    };
    Uuid track;
    std::size_t slot{};
    model::EuclideanSequencerData data;
    std::optional<Notes> notes;
};
// Scratch deck: one bank slot's gesture curve goes back to `before` (the slot's factory gesture
// when absent). The track is named by its index, as the deck's editor names it.
struct ScratchCurve {
    std::optional<model::ScratchCurveSpec> before;
    model::ScratchCurveSpec after;
    std::uint64_t track{};
    std::uint8_t slot{};
};
// An instrument chosen over another: the track's name, its instrument, that instrument's saved
// state and its parameter values go back together. The state is the engine's answer, asked for
// just before the instrument went, once it has come; until then the last one the track knew.
struct Instrument {
    using StateAnswer = rt::ReplyReceiver<std::optional<std::vector<std::uint8_t>>>;
    Uuid track;
    std::string name;
    std::string plugin_path;
    std::optional<std::vector<std::uint8_t>> state;
    std::map<std::uint32_t, float> parameters;
    std::optional<StateAnswer> engine_state;
};
}  // namespace action

using UndoAction = std::variant<action::RecordChange, action::RemoveTrack, action::RestoreTrack,
                                action::MasterFxChain, action::ClipNotes, action::TimelineEdit, action::StepPattern,
                                action::LanePatterns, action::DrumPads, action::EuclidPattern, action::ScratchCurve,
                                action::Instrument>;

inline constexpr std::size_t history_limit = 200;
// Each note step copies a whole clip's notes: beyond this many the oldest of them goes, whatever
// other entries lie between.
inline constexpr std::size_t note_step_limit = 50;

// The state an entry changes, borrowed for one call.
struct EditTarget {
    std::vector<project::TrackState>& tracks;
    std::size_t& selected_track;
    float& bpm;
    float& master_volume;
    commands::CommandSender& command_tx;
    std::function<void()> mark_dirty;  // the one way a change reaches the close guard and autosave
    // The engine's maker of new tracks' records; null: the engine makes them itself.
    std::shared_ptr<const commands::TrackRoomMaker> track_rooms = nullptr;
    // The engine's rate, at which effects restored by an entry are built.
    float sample_rate = 48000.0f;
    // What the clip editor knows of the engine's copies of clips, through which restored notes
    // reach the engine as the editor's own edits do; null: they go as whole clips.
    piano_roll::ClipEditorState* clip_editor = nullptr;
    // The timeline, whose frame's rate and tempo a split made again uses; null: the engine's rate
    // and the project's tempo.
    const arrangement::ArrangementViewState* timeline = nullptr;
    // The master effect chain; null: entries on it are dropped.
    std::vector<model::FxSlotData>* master_fx = nullptr;
    // The plug-in inserts the engine holds outside the master chain, through which an entry
    // brings back the instances a comparison slot's recall left; null: none are held or taken.
    master_chain::ParkedEffects* master_parked = nullptr;
    // Builds an instrument an entry brings back, with its saved state and parameter values, and
    // hands it to the engine (built-in ones at once, plug-ins through their background loader);
    // null: only the track's record changes.
    std::function<void(std::size_t track, const std::string& path, const std::string& name,
                       std::optional<std::vector<std::uint8_t>> state, std::map<std::uint32_t, float> parameters)>
        restore_instrument = nullptr;
    // Makes the built-in instrument `path` names, for a track an entry brings back (its saved state
    // and values are given it after); null: built-in instruments come back through
    // `restore_instrument` as plug-ins do.
    std::function<Result<nodes::InstrumentNodePtr>(const std::string& path)> make_instrument = nullptr;
    // What a track brought back is given the engine as a load gives it each track: the project's
    // seed for its random sources, and the folder where the sounds it names by file name lie.
    std::uint64_t random_seed = model::kDefaultRandomSeed;
    std::filesystem::path audio_dir;
    // Makes a plug-in effect of a track brought back and puts it at its slot, whose placeholder the
    // engine's chain holds meanwhile; null: the placeholder stays.
    std::function<void(const project_convert::step::PluginEffect& effect)> place_plugin_effect = nullptr;
    // The scratch deck editors' working copies, which a curve entry puts its curve back into;
    // null: only the engine hears of it.
    synths::curve_editor::WorkingCopies* scratch_curves = nullptr;
    // Told that an entry gave the track of `id` back the instrument at `path` with that
    // instrument's own parameter values, so that what the window keeps of the parameters it saw
    // starts again from that instrument; null: nothing is told.
    std::function<void(const Uuid& id, const std::string& path)> instrument_returned = nullptr;
};

class UndoHistory {
public:
    // Records an entry: the project is dirty, redo is emptied, the oldest beyond the limit go.
    void push(UndoAction action, const std::function<void()>& mark_dirty);
    // Moves what panels recorded during a frame into the history, oldest first.
    void drain(std::vector<UndoAction>& pending, const std::function<void()>& mark_dirty);
    // False when there was nothing to undo (the project is then left as it was).
    bool undo(EditTarget& target);
    bool redo(EditTarget& target);
    void clear();

    std::size_t undo_count() const { return undo_.size(); }
    std::size_t redo_count() const { return redo_.size(); }
    // What undo would take back, oldest first.
    const std::deque<UndoAction>& undo_entries() const { return undo_; }

private:
    void record(UndoAction action);
    std::deque<UndoAction> undo_;  // oldest first
    std::deque<UndoAction> redo_;
};

// The step that brings back `track`'s instrument as it is now. The engine is asked on `tx` for that
// instrument's state at `index`, the track's place, ahead of whatever replaces it.
action::Instrument instrument_step(const project::TrackState& track, std::size_t index, commands::CommandSender& tx);

// The step that takes back a finished gesture: its value before and after, its track named by
// identity; none when the track is gone.
std::optional<action::RecordChange> parameter_step(const widgets::ParamGesture& gesture,
                                                const std::vector<project::TrackState>& tracks);

// Applies one entry; its reverse goes onto `opposite`. An entry whose track is gone is dropped.
void apply_action(UndoAction action, std::deque<UndoAction>& opposite, EditTarget& target);

}  // namespace plix::undo
