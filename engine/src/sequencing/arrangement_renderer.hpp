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
inline constexpr uint32_t cc_lane_step = 16;

struct ArrangementLists {
    std::vector<std::vector<core::BlockEvent>>& events;
    std::vector<std::vector<core::ActiveNote>>& held_notes;    // note-offs still due
    std::vector<std::vector<core::ActiveNote>>& sample_holds;  // sample releases still due
    std::vector<std::vector<CcEvent>>& cc_events;
};

struct ArrangementBlock {
    const std::vector<model::Track>& tracks;
    ArrangementLists lists;
    std::span<const uint8_t> active;  // per track: the arrangement plays it
    size_t track_count = 0;            // tracks with mixer channels
    SongClock clock;
    bool continuing = false;           // the previous buffer rendered and ended at this one's start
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
