#pragma once
// Arrangement automation: track volume, pan and trim sample by sample on the track's audio, and
// instrument, plug-in and controller parameters as events on the automation grid of song frames.

#include "engine_base/block_events.hpp"
#include "model/automation.hpp"
#include "sequencing/arrangement_renderer.hpp"

#include <optional>
#include <span>
#include <vector>

namespace plix::sequencing {

// The lane's value at `beat`: the latest counting segment, else the base curve; none when the
// lane has nothing to say there.
std::optional<float> lane_value_at(const model::AutomationLane& lane, double beat);
// The shared curve rule over a point list (1.0 without points).
float curve_value(std::span<const model::AutomationPoint> points, double t);

struct TrackAudio {
    std::span<float> audio;        // interleaved stereo, the track's main buffer
    std::span<float> pan_curve;    // per frame, empty when the track has none
    uint8_t* pan_automated = nullptr;
    float* pan = nullptr;          // the single pan value
};

namespace automation {

// Volume, pan and trim of one lane over frames [first, first + count) of the buffer; the lane's
// beat of frame i is `origin_beat` subtracted from the song beat of that frame.
void render_automation(const model::AutomationLane& lane, TrackAudio& out, const SongClock& clock, size_t first,
                       size_t count, double origin_beat);

// Every volume, pan and trim lane of a track (track lanes, clip-scoped lanes, clip lanes); of its
// clips those that `under` lists for track `index` (all without a list).
void track_automation(const model::Track& track, TrackAudio& out, const SongClock& clock,
                      const ClipsUnderBlock* under = nullptr, size_t index = 0);

struct ParamOutputs {
    std::vector<std::vector<core::ParamChange>>& params;
    std::vector<std::vector<CcEvent>>& cc_events;
};

// Parameter and controller lanes of every track: a value for each grid step the buffer touches,
// at the step's frame (the first at frame 0).
void render_clip_automation(const std::vector<model::Track>& tracks, size_t track_count, ParamOutputs out,
                            const SongClock& clock, const ClipsUnderBlock* under = nullptr);

}  // namespace automation

}  // namespace plix::sequencing
