#pragma once
// The project's tracks as a panel edits them: each record in place, found by its row or by the
// track's identity, and the row the selection names. Which tracks there are, and in what order,
// stays with whoever owns the list: a panel handed these adds no track but through its owner. The
// view holds the list, not its storage, so a track added after the view was made is seen by it.

#include "base/uuid.hpp"
#include "project/project_state.hpp"

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace plix::project {

class TrackRecords {
public:
    TrackRecords(std::vector<TrackState>& tracks, std::uint64_t& selected) : tracks_(&tracks), selected_(&selected) {}

    std::size_t size() const { return tracks_->size(); }
    bool empty() const { return tracks_->empty(); }
    TrackState& operator[](std::size_t row) const { return (*tracks_)[row]; }
    std::span<TrackState> all() const { return *tracks_; }
    auto begin() const { return tracks_->begin(); }
    auto end() const { return tracks_->end(); }

    std::optional<std::size_t> row_of(const Uuid& id) const { return track_index(*tracks_, id); }
    // Null when no track has that identity.
    TrackState* find(const Uuid& id) const {
        const auto row = row_of(id);
        return row ? &(*tracks_)[*row] : nullptr;
    }

    // The selected row, as the project keeps it: it may name a row past the last track (none yet,
    // or the last one deleted).
    std::uint64_t& selected_row() const { return *selected_; }
    // Null when the selection names no track.
    TrackState* selected() const { return *selected_ < tracks_->size() ? &(*tracks_)[*selected_] : nullptr; }

private:
    std::vector<TrackState>* tracks_;
    std::uint64_t* selected_;
};

// The owner's reorder of its list: the track at `from` ends at row `to`, the rows between move
// one toward the row it left. Nothing moves when either row is past the last.
inline void move_track(std::vector<TrackState>& tracks, std::size_t from, std::size_t to) {
    if (from >= tracks.size() || to >= tracks.size() || from == to) return;
    const auto at = [&](std::size_t row) { return tracks.begin() + static_cast<std::ptrdiff_t>(row); };
    if (from < to) std::rotate(at(from), at(from + 1), at(to + 1));
    else std::rotate(at(to), at(from), at(from + 1));
}

}  // namespace plix::project
