#pragma once
// Where the notes of one clip are, by key and start, so that a note AddNote brings is told from
// the clip's own in a few probes rather than a pass over the clip. A flood of notes into one
// clip otherwise costs a pass over a clip that grows with every batch: the clip's length times
// the number of batches.
//
// The table is allocated (and its pages touched) off the audio thread; the audio thread only
// fills and empties it. It describes the clip it was last filled from as that clip then was: the
// caller asks `describes` before trusting it, and fills it again otherwise.

#include "model/clip.hpp"

#include <cstddef>
#include <cstdint>
#include <vector>

namespace plix::commands {

class NoteIndex {
public:
    // Room for `slots` (a power of two) entries, filled to three quarters at most.
    explicit NoteIndex(std::size_t slots);

    // Notes the table holds at most.
    std::size_t room() const { return slots_ / 4 * 3; }
    // True when the table still tells the notes of `clip` as they are, `edits` being the engine's
    // edit count now.
    bool describes(const model::Clip& clip, std::uint64_t edits) const;
    // Fills the table from the notes of `clip`; false (and the table empty) when they do not fit.
    bool fill(const model::Clip& clip);
    // The clip as it is now (its notes changed only through `add` and `remove`), at `edits`.
    void settle(const model::Clip& clip, std::uint64_t edits);
    // An edit that left every clip's notes as they were moved the engine's edit count from
    // `before` to `after`: the table still tells what it told.
    void passed(std::uint64_t before, std::uint64_t after) {
        if (edits_ == before) edits_ = after;
    }
    // Forgets the clip it described.
    void forget();

    // True when a note of the clip is one with `note` to AddNote (the same key, a start within
    // the tolerance).
    bool meets(const model::Note& note) const;
    // Counts a note appended to the clip; false when the table is full (and then forgotten).
    bool add(const model::Note& note);
    // Takes out the entry of a note removed from the clip.
    void remove(const model::Note& note);

private:
    // One probe is one cache line: the start and the key side by side.
    struct Slot {
        double start = 0.0;
        std::uint16_t key = 0;  // key + 1; 0: empty
    };

    std::size_t home(std::uint16_t key, std::int64_t bucket) const;
    static std::int64_t bucket(double start);

    std::size_t slots_;
    std::size_t mask_;
    std::size_t count_ = 0;
    std::vector<Slot> table_;
    const model::Clip* clip_ = nullptr;
    const model::Note* data_ = nullptr;
    std::size_t size_ = 0;
    std::uint64_t edits_ = 0;
};

}  // namespace plix::commands
