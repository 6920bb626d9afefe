/*
 * Samples the enabled controller lanes of a clip at fixed frame steps through cc_value_at and
 * pushes the results into the track's preallocated list, which counts whatever does not fit.
 */
#include "model/cc_render.hpp"

#include <algorithm>
#include <cmath>

#include "model/clip.hpp"

namespace plix::model {

void render_cc_lanes(std::size_t track, const Clip& clip, std::span<CcEventList> lists,
                     std::uint32_t block_frames, double clip_beat, float samples_per_beat) noexcept {
    if (clip.cc_lanes.empty() || track >= lists.size()) return;
    const double len = clip.length_beats();
    if (!(len > 0.0) || block_frames == 0) return;
    CcEventList& out = lists[track];
    const double spb = static_cast<double>(samples_per_beat);
    for (const MidiCCLane& lane : clip.cc_lanes) {
        if (!lane.enabled || lane.points.empty()) continue;
        for (std::uint32_t off = 0; off < block_frames; off += kCcEventSpacing) {
            double pos = std::fmod(clip_beat + static_cast<double>(off) / spb, len);
            // fmod keeps the dividend's sign: beat -0.5 in a 4-beat clip becomes 3.5.
            if (pos < 0.0) pos += std::fabs(len);
            out.push(CcEvent{off, lane.cc_number, cc_value_at(lane, pos)});
            // A 300-frame block emits at 0, 128 and 256, matching cc_events_per_lane.
            if (block_frames - off <= kCcEventSpacing) break;  // no wrap of the offset
        }
    }
}

std::vector<MidiCCLane> clone_cc_lanes(const std::vector<MidiCCLane>& lanes) { return lanes; }

}  // namespace plix::model
