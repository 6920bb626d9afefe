#include "app/note_steps.hpp"

#include "app/update_logic/modulator_requests.hpp"
#include "document/timeline_step.hpp"

#include <algorithm>
#include <cstddef>
#include <map>
#include <optional>
#include <string>
#include <utility>

namespace plix::app::undo_steps {

std::optional<document::action::RecordChange> clip_notes_step(const std::vector<project::TrackState>& tracks, std::size_t track,
                                                 std::size_t slot, std::vector<model::Note> notes) {
    if (track >= tracks.size()) return std::nullopt;
    // The edit has not happened yet: the clip's notes when the step is taken back stand for its after.
    return document::action::RecordChange{tracks[track].id, {.notes = {{slot, std::move(notes)}}}, {}};
}

namespace {

// What names an effect of a chain, whatever its settings.
using ChainNames = std::vector<std::pair<std::string, std::optional<std::string>>>;

ChainNames names_of(const std::vector<model::FxSlotData>& chain) {
    ChainNames out;
    out.reserve(chain.size());
    for (const auto& s : chain) out.emplace_back(s.fx_type, s.plugin_path);
    return out;
}

// The one slot `longer` holds beyond `shorter`, all else in order.
std::optional<std::size_t> one_more(const ChainNames& longer, const ChainNames& shorter) {
    if (longer.size() != shorter.size() + 1) return std::nullopt;
    std::size_t k = 0;
    while (k < shorter.size() && longer[k] == shorter[k]) ++k;
    for (std::size_t j = k; j < shorter.size(); ++j)
        if (longer[j + 1] != shorter[j]) return std::nullopt;
    return k;
}

// A step that took an effect out of a track's chain, put one back or moved one, as the engine's
// chain carried the track's modulation along: the modulators owned by the chain's slots and the
// routings to them follow, as they follow the chain's own edits.
void follow_chain_steps(std::vector<project::TrackState>& tracks, const std::map<Uuid, ChainNames>& before) {
    for (auto& t : tracks) {
        const auto it = before.find(t.id);
        if (it == before.end()) continue;
        const ChainNames& was = it->second;
        const ChainNames now = names_of(t.data.fx_slots);
        if (now == was) continue;
        if (const auto k = one_more(was, now)) {
            update_logic::renumber_after_remove(t.modulators, 0, 0, *k, true);
        } else if (const auto k = one_more(now, was)) {
            // Put back at the end of the engine's chain and moved to its place from there.
            if (*k + 1 != now.size()) update_logic::renumber_after_move(t.modulators, 0, 0, now.size() - 1, *k, true);
        } else if (was.size() == now.size()) {
            [&] {
                for (std::size_t from = 0; from < was.size(); ++from)
                    for (std::size_t to = 0; to < was.size(); ++to) {
                        if (from == to) continue;
                        auto moved = was;
                        auto slot = moved[from];
                        moved.erase(moved.begin() + static_cast<std::ptrdiff_t>(from));
                        moved.insert(moved.begin() + static_cast<std::ptrdiff_t>(to), slot);
                        if (moved != now) continue;
                        update_logic::renumber_after_move(t.modulators, 0, 0, from, to, true);
                        return;
                    }
            }();
        }
    }
}

}  // namespace

bool step_history(document::UndoHistory& history, document::EditTarget& target, bool redo) {
    const auto selection = project::selection_before(target.tracks, target.selected_track);
    std::map<Uuid, ChainNames> chains;
    for (const auto& t : target.tracks) chains.emplace(t.id, names_of(t.data.fx_slots));
    const bool stepped = redo ? history.redo(target) : history.undo(target);
    follow_chain_steps(target.tracks, chains);
    project::keep_selection(target.tracks, target.selected_track, selection);
    return stepped;
}

DeferredSteps::DeferredSteps(document::UndoHistory& history, std::function<document::EditTarget()> target)
    : history_(history), target_(std::move(target)) {}

void EditorNoteSteps::record(view_state::SlotRef clip, std::vector<model::Note> notes) {
    auto step = clip_notes_step(target_().tracks, clip.track, clip.slot, std::move(notes));
    // The edit that follows marks the project when it changes a note; a step alone does not.
    if (step) history_.push(std::move(*step), {});
}

void TimelineSteps::record(view_state::ArrangementUndo entry) {
    auto target = target_();
    // The timeline's edits mark the project nowhere else: the step that records one does.
    history_.push(document::timeline_step(entry, target.tracks), target.mark_dirty);
}

bool DeferredSteps::ask(bool redo) {
    // What the history will hold once the steps asked before this one are carried out.
    std::size_t undos = history_.undo_count(), redos = history_.redo_count();
    for (bool r : asked_) {
        std::size_t& from = r ? redos : undos;
        std::size_t& to = r ? undos : redos;
        if (from > 0) --from, ++to;
    }
    asked_.push_back(redo);
    return (redo ? redos : undos) > 0;
}

void DeferredSteps::settle() {
    if (asked_.empty()) return;
    auto target = target_();
    for (bool redo : asked_) (void)step_history(history_, target, redo);
    asked_.clear();
}

}  // namespace plix::app::undo_steps
