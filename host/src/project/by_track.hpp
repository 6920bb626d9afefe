#pragma once
// A record per track kept beside the project rather than in it, found by the track's identity,
// not its row: a track that moves, or is deleted and brought back by undo, finds its own again.

#include "base/uuid.hpp"

#include <unordered_map>

namespace plix::project {

template <typename Record>
class ByTrack {
public:
    // The track's record, made with the defaults on first use. References stay valid while
    // other records are made.
    Record& of(const Uuid& track) { return by_track_[track]; }
    // The record as it is, the defaults for a track that has none. Valid until the next clear.
    const Record& get(const Uuid& track) const {
        static const Record none{};
        const auto it = by_track_.find(track);
        return it == by_track_.end() ? none : it->second;
    }
    // The track's record, null when it has none (nothing is made).
    const Record* find(const Uuid& track) const {
        const auto it = by_track_.find(track);
        return it == by_track_.end() ? nullptr : &it->second;
    }
    // A project replaced: its tracks' records go with it.
    void clear() { by_track_.clear(); }

private:
    std::unordered_map<Uuid, Record> by_track_;
};

}  // namespace plix::project
