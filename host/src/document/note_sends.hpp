#pragma once
// How the engine hears of a clip's notes changing, for the piano roll's edits and for the undo
// history's putting notes back alike: the engine merges two notes of one key on one start, so the
// record never holds such a pair either, and it hears of removals first, then changed notes, then
// new ones, or of the whole clip at once when many notes changed or its note list has no room
// left for the new ones.

#include "base/uuid.hpp"
#include "commands/command_channel.hpp"
#include "model/clip.hpp"
#include "model/note.hpp"

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace plix::document {

// Two notes of one key are one note to the engine when their starts are closer than this.
inline constexpr double kSameStart = model::note_match_tolerance;
// More changed notes than this go to the engine as one whole-clip replacement.
inline constexpr std::size_t kBatchLimit = 32;

// Merges every pair of one key whose starts are within `kSameStart`, keeping the longer note in
// the place of the earlier one. True when anything merged.
bool merge_same_key_start(std::vector<model::Note>& notes);

// The single note commands that turn `before` into `after`.
struct NoteDiff {
    std::vector<std::pair<double, std::uint8_t>> removed;                          // start, key
    std::vector<std::pair<std::pair<double, std::uint8_t>, model::Note>> updated;  // old start, old key; new note
    std::vector<model::Note> added;
    bool whole_clip = false;  // `before` itself held a merged pair: only a replacement is exact
    std::size_t size() const { return removed.size() + updated.size() + added.size(); }
};
NoteDiff diff_notes(const std::vector<model::Note>& before, const std::vector<model::Note>& after);

// How many notes the engine's copy of each clip can still take one by one, by the clip's track
// identity and slot. Adding beyond that room would grow the engine's list on the audio thread; a
// clip not listed (not sent whole since it was loaded) gets its next additions as a whole clip.
class NoteRooms {
public:
    std::optional<std::size_t> room(const Uuid& track, std::size_t slot) const;
    void set(const Uuid& track, std::size_t slot, std::size_t room);
    // The clip went to the engine by another way (whole, with other fields): its room is unknown.
    void forget(const Uuid& track, std::size_t slot);
    // Another project: every clip known here is gone.
    void clear() { rooms_.clear(); }
    bool empty() const { return rooms_.empty(); }

private:
    struct Entry {
        Uuid track;
        std::size_t slot;
        std::size_t room;
    };
    std::vector<Entry> rooms_;
};

// Tells the engine, whose copy of the clip at (`track`, `slot`) holds `before`, of the notes the
// record's clip `clip` holds now (on the track of identity `track_id`): as single note commands, or
// as the whole clip when the change is large, `before` holds a pair the engine merged, or the
// additions do not fit the room `rooms` knows of. False when the notes are the same to the engine.
bool send_notes(commands::CommandSender& tx, NoteRooms& rooms, const model::Clip& clip, std::uint64_t track,
                std::uint64_t slot, const Uuid& track_id, const std::vector<model::Note>& before);

}  // namespace plix::document
