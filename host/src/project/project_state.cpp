#include "project/project_state.hpp"

#include "model/step_sequencer.hpp"

#include <atomic>

namespace plix::project {

TrackState new_track_state() {
    TrackState t;
    t.id = Uuid::new_v4();
    // The record carries the same identity from the start, not only once a save has written it:
    // the instrument's seed and the panels' state are drawn from it, and two new tracks must not
    // share them.
    t.data.id = t.id;
    t.data.name = "New Track";
    t.data.volume = 1.0f;
    t.data.pan = 0.0f;
    t.data.trim = 1.0f;
    t.data.color = {100, 150, 200};
    t.data.height = 80.0f;
    t.data.is_expanded = true;
    t.data.clip_chain = model::ClipChain::make_default();
    t.data.automation = model::TrackAutomation::make_default();
    model::Clip empty = model::Clip::make_default();
    empty.name.clear();
    t.slots.assign(8, ClipState{empty, nullptr});
    return t;
}

void take_builtin_instrument(TrackState& track, std::string name, std::string uri) {
    track.data.name = std::move(name);
    track.data.plugin_path = std::move(uri);
    track.data.plugin_state.reset();
    track.kept_plugin_state.reset();
    track.instrument_stand_in = false;
    track.data.parameters.clear();
}

double beats_per_step(std::uint8_t resolution_index) {
    if (resolution_index > 8) return 0.25;
    return model::step_length_beats(static_cast<model::StepResolution>(resolution_index));
}

double clip_pattern_length_beats(const ClipState& slot) { return slot.clip.length_beats(); }

namespace {
std::atomic<std::uint64_t> segment_counter{1};
}

std::uint64_t next_segment_id() { return segment_counter.fetch_add(1, std::memory_order_relaxed); }

void note_segment_id(std::uint64_t used) {
    if (used == UINT64_MAX) return;
    std::uint64_t now = segment_counter.load(std::memory_order_relaxed);
    while (now <= used && !segment_counter.compare_exchange_weak(now, used + 1, std::memory_order_relaxed)) {
    }
}

SelectionBefore selection_before(const std::vector<TrackState>& tracks, std::uint64_t selected) {
    SelectionBefore out;
    out.count = tracks.size();
    if (selected < tracks.size()) out.track = tracks[selected].id;
    return out;
}

void keep_selection(const std::vector<TrackState>& tracks, std::uint64_t& selected, const SelectionBefore& before) {
    // A track added above is no removal: the selection stays at its row then, as it always has.
    if (tracks.size() < before.count && before.track)
        if (const auto row = track_index(tracks, *before.track)) selected = *row;
    if (!tracks.empty() && selected >= tracks.size()) selected = tracks.size() - 1;
}

}  // namespace plix::project
