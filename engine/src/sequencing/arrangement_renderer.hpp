#pragma once
// The arrangement renderer: turns the arranged MIDI clips, their controller lanes and the
// sample-triggering audio clips of sampler tracks into block events for one buffer. It keeps no
// state between buffers: what carries over lives in the held-note and held-sample lists.

#include "engine_base/block_events.hpp"
#include "sequencing/song_clock.hpp"

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace plix::model {
struct Track;
struct ArrangementClip;
}  // namespace plix::model

namespace plix::sequencing {

using CcEvent = core::CcEvent;

inline constexpr size_t cc_event_room = 32;
// A play that starts this few frames after a pass of a clip begins sounds the notes begun there
// and still held; one further in stays silent until the next note. A fixed length, not the
// block's: a play starts alike at every period and in the export (whose blocks are this long).
inline constexpr uint64_t note_catch_frames = 512;
inline constexpr uint32_t cc_lane_step = 16;

struct ArrangementLists {
    std::vector<std::vector<core::BlockEvent>>& events;
    std::vector<std::vector<core::ActiveNote>>& held_notes;    // note-offs still due
    std::vector<std::vector<core::ActiveNote>>& sample_holds;  // sample releases still due
    std::vector<std::vector<CcEvent>>& cc_events;
};

// Which of a track's clips a pass of the block visits, by index into its clip list, in list
// order: those that reach into the block, or (`listed` null) all of them.
struct ClipRange {
    const uint32_t* listed = nullptr;
    size_t count = 0;
    size_t operator[](size_t k) const { return listed ? listed[k] : k; }
};

// The clips of each track that reach into one block, found once when the block begins. Each of
// the block's passes (notes, controller lanes, sampler triggers, audio clips, automation) visits
// a track's clips, and in a long song walking every track's whole arrangement once per pass cost
// more than the passes' own work. A track whose list did not fit the room, or whose clip list is
// not the one found (another length or storage), is visited whole.
class ClipsUnderBlock {
public:
    // Room for `tracks` tracks and `clips` listed clips in all: off the audio thread.
    void reserve(size_t tracks, size_t clips);
    // The clips that overlap frames [from, to) (a block of no frames: the frame at `from`).
    void find(const std::vector<model::Track>& tracks, uint64_t from, uint64_t to);
    // Whether the clips found last reach into [from, to) and no others do, for the same tracks
    // unedited: the block lies on or after the last one, before any clip found ends and before any
    // other starts. A playing song's blocks mostly do, and finding again walks every clip.
    bool still_holds(uint64_t from, uint64_t to) const;
    ClipRange of(const std::vector<model::ArrangementClip>& clips, size_t track) const;

private:
    struct Found {
        const model::ArrangementClip* data = nullptr;
        size_t size = 0;
        uint32_t first = 0, count = 0;
        bool listed = false;
    };
    std::vector<Found> tracks_;
    std::vector<uint32_t> indices_;
    size_t found_ = 0;
    // The last block found, the earliest end of a clip found and the earliest start of a clip
    // after the block.
    uint64_t from_ = 0, end_ = 0, first_end_ = 0, next_start_ = 0;
};

// The clips of track `track` that a pass visits: all of them without a list.
ClipRange clips_to_visit(const ClipsUnderBlock* under, const std::vector<model::ArrangementClip>& clips, size_t track);

struct ArrangementBlock {
    const std::vector<model::Track>& tracks;
    ArrangementLists lists;
    std::span<const uint8_t> active;  // per track: the arrangement plays it
    size_t track_count = 0;            // tracks with mixer channels
    SongClock clock;
    bool continuing = false;           // the previous buffer rendered and ended at this one's start
    const ClipsUnderBlock* under = nullptr;  // none: every clip of every track is visited
};

namespace arrangement {

// A track that plays its own sampler's sample (the arrangement's notion of a sampler track).
bool is_sampler_track(const model::Track& t);

void release_held_samples(ArrangementBlock& b);
void render_midi_clips(ArrangementBlock& b);
void render_notes(ArrangementBlock& b);
// Flags (one per track below the count) of tracks that have MIDI material under the buffer.
void mark_midi_tracks(const ArrangementBlock& b, std::span<uint8_t> flags);

}  // namespace arrangement

}  // namespace plix::sequencing
