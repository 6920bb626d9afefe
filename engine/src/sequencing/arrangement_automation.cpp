/*
 * Evaluates automation lanes at song beats and applies them along two paths. track_automation()
 * works per frame on volume, pan and trim, while render_clip_automation() queues synth, plugin and
 * controller values per grid step. Both read a lane through lane_value_at(), which picks a segment
 * or the lane's own points and lets curve_value() interpolate. Lanes stored on a clip count beats
 * from the clip's start; track lanes count from the song's start, even where clip_scope limits
 * them to certain clips.
 */
#include "sequencing/arrangement_automation.hpp"

#include "model/track.hpp"

#include <algorithm>
#include <cmath>
#include <numbers>

namespace plix::sequencing {

namespace {

using model::AutomationLane;

// Of the segments that cover beat b, the one with the latest start wins, and the first in the list
// on a tie. A looping segment has no end here, and a plain one includes its end beat. With a loop
// from beat 0 and a plain segment of 4 beats at 8, beats 10 and 12 use the second and beat 13 is
// back in the loop.
const model::AutomSegment* counting_segment(const AutomationLane& lane, double b) {
    const model::AutomSegment* win = nullptr;
    for (const auto& s : lane.segments) {
        if (s.start_beat > b) continue;
        if (!s.looping && b > s.start_beat + s.length_beats) continue;
        if (!win || s.start_beat > win->start_beat) win = &s;
    }
    return win;
}

bool has_points(const AutomationLane& lane) {
    return !lane.points.empty() ||
           std::any_of(lane.segments.begin(), lane.segments.end(), [](const model::AutomSegment& s) { return !s.points.empty(); });
}

bool is_mix_target(const AutomationLane& l) {
    return std::holds_alternative<model::autom_target::TrackVolume>(l.target) ||
           std::holds_alternative<model::autom_target::TrackPan>(l.target) ||
           std::holds_alternative<model::autom_target::TrackTrim>(l.target);
}

// The exclusive end, held at the largest value when the sum would overflow; a wrapped end could
// lie before the start and the clip would seem to cover nothing.
uint64_t clip_end(const model::ArrangementClip& c) {
    const uint64_t s = c.start_time.samples, l = c.length.samples;
    return l > UINT64_MAX - s ? UINT64_MAX : s + l;
}

}  // namespace

// Expects points in ascending time order. Before the first and after the last point the end values
// hold, and an empty list gives 1.
float curve_value(std::span<const model::AutomationPoint> p, double t) {
    if (p.empty()) return 1.0f;
    if (p.size() == 1 || t <= p.front().time_beats) return p.front().value;
    if (t >= p.back().time_beats) return p.back().value;
    // Finds the first point later than t, so the last of several points at one time takes over:
    // with times 0, 4, 4, 8 and t = 4, the second point at 4 is the left one, which makes a clean
    // jump possible.
    auto it = std::upper_bound(p.begin(), p.end(), t, [](double x, const model::AutomationPoint& q) { return x < q.time_beats; });
    // Point times that are not numbers or out of order can leave the search at either end; the
    // value is then that end's, never one read from outside the list.
    if (it == p.begin()) return p.front().value;
    if (it == p.end()) return p.back().value;
    const auto& a = *(it - 1);
    const auto& z = *it;
    // Avoids dividing by a gap of almost zero.
    if (z.time_beats - a.time_beats < 1e-9) return a.value;
    double u = std::clamp((t - a.time_beats) / (z.time_beats - a.time_beats), 0.0, 1.0);
    double v = a.value;
    // The left point's curve kind shapes the stretch up to the next point.
    switch (a.curve_kind) {
        case model::CurveKind::Step: return a.value;
        case model::CurveKind::Sine: v = a.value + (z.value - a.value) * (0.5 - 0.5 * std::cos(std::numbers::pi * u)); break;
        case model::CurveKind::Linear: v = a.value + (z.value - a.value) * u; break;
        case model::CurveKind::Bezier: {
            const double c = std::clamp(static_cast<double>(a.curve), -1.0, 1.0);
            // A positive curve starts slowly and a negative one quickly. At u = 0.5 the curve 0.5
            // has exponent 4 and gives 0.0625, while -0.5 gives 0.9375. A curve near 0, or NaN,
            // leaves u linear.
            if (std::fabs(c) >= 1e-4) u = c > 0.0 ? std::pow(u, 1.0 + 6.0 * c) : 1.0 - std::pow(1.0 - u, 1.0 - 6.0 * c);
            v = a.value + (z.value - a.value) * u;
            break;
        }
    }
    return std::isfinite(v) ? static_cast<float>(v) : a.value;
}

std::optional<float> lane_value_at(const AutomationLane& lane, double b) {
    // A segment found here takes precedence over the lane's own points, even if it has none
    // itself; curve_value() then gives 1.
    if (const auto* s = counting_segment(lane, b)) {
        double local = b - s->start_beat;
        const double last = s->points.empty() ? 0.0 : s->points.back().time_beats;
        // The loop repeats at the time of the last point, not at length_beats: a segment starting
        // at 8 with its last point at 4 reads beat 18 as local beat 2. The test on last keeps fmod
        // from a zero divisor, which would give NaN.
        if (s->looping && last > 1e-9) local = std::fmod(local, last);
        return curve_value(s->points, local);
    }
    // No value differs from a value of 0: the callers then leave the audio and the parameter lists
    // alone.
    if (lane.points.empty()) return std::nullopt;
    return curve_value(lane.points, b);
}

namespace automation {

// Takes first and count as frames relative to the block. origin_beat is subtracted from the song
// beat, so a clip's start beat makes the lane relative to the clip and 0 keeps song time.
void render_automation(const AutomationLane& lane, TrackAudio& out, const SongClock& clock, size_t first, size_t count,
                       double origin_beat) {
    if (!is_mix_target(lane)) return;
    const bool volume = std::holds_alternative<model::autom_target::TrackVolume>(lane.target);
    const bool pan = std::holds_alternative<model::autom_target::TrackPan>(lane.target);
    for (size_t i = 0; i < count; ++i) {
        const size_t f = first + i;
        const auto v = lane_value_at(lane, clock.beat_of_frame(f) - origin_beat);
        if (!v) continue;
        // Maps 0..1 to -1..1, so 0.25 becomes -0.5. Pan is overwritten, so a later lane wins,
        // whereas gains multiply and add up over lanes. Without a curve buffer the single pan
        // value ends as that of the last frame with a value.
        if (pan) {
            if (!out.pan_curve.empty()) {
                if (f < out.pan_curve.size()) out.pan_curve[f] = 2.0f * *v - 1.0f;
                if (out.pan_automated) *out.pan_automated = 1;
            } else if (out.pan) {
                *out.pan = 2.0f * *v - 1.0f;
            }
            continue;
        }
        if (2 * f + 1 >= out.audio.size()) continue;
        // Volume uses the lane value directly as gain; trim is first mapped to the lane's range,
        // so 0.75 in a range of 0 to 2 gives a gain of 1.5.
        const float g = volume ? *v : lane.value_min + *v * (lane.value_max - lane.value_min);
        out.audio[2 * f] *= g;
        out.audio[2 * f + 1] *= g;
    }
}

void track_automation(const model::Track& track, TrackAudio& out, const SongClock& clock, const ClipsUnderBlock* under,
                      size_t index) {
    const uint64_t w0 = clock.start, w1 = clock.end();
    auto covered = [&](const model::ArrangementClip& c, size_t& first, size_t& count) {
        // Intersects clip and block: a block of 1000..1512 and a clip of 1200..1300 give first 200
        // and count 100. Ends are exclusive, so a clip that merely touches the block is not
        // covered.
        const uint64_t a = std::max(w0, c.start_time.samples), z = std::min(w1, clip_end(c));
        if (a >= z) return false;
        first = static_cast<size_t>(a - w0);
        count = static_cast<size_t>(z - a);
        return true;
    };
    const auto& clips = track.arrangement.clips;
    const ClipRange r = clips_to_visit(under, clips, index);
    for (size_t k = 0; k < r.count; ++k) {
        const auto& c = clips[r[k]];
        size_t first = 0, count = 0;
        if (!covered(c, first, count)) continue;
        // Taken from the clip's true start even when that lies before this block, so the curve
        // continues from block to block.
        const double origin = clock.beat_at(static_cast<double>(c.start_time.samples));
        for (const auto& lane : c.automation_lanes)
            if (!lane.points.empty()) render_automation(lane, out, clock, first, count, origin);
    }
    for (const auto& lane : track.automation.lanes) {
        if (!is_mix_target(lane) || !has_points(lane)) continue;
        if (!lane.clip_scope) {
            render_automation(lane, out, clock, 0, clock.frames, 0.0);
            continue;
        }
        for (size_t k = 0; k < r.count; ++k) {
            const auto& c = clips[r[k]];
            size_t first = 0, count = 0;
            if (c.source_clip_index == lane.clip_scope && covered(c, first, count))
                render_automation(lane, out, clock, first, count, 0.0);
        }
    }
}

void render_clip_automation(const std::vector<model::Track>& tracks, size_t track_count, ParamOutputs out,
                            const SongClock& clock, const ClipsUnderBlock* under) {
    const size_t frames = clock.frames;
    if (frames == 0) return;
    // Within the lists' room only: the audio thread never grows them.
    auto emit = [&](size_t j, const AutomationLane& lane, double beat, uint32_t offset) {
        if (!has_points(lane)) return;
        const auto v = lane_value_at(lane, beat);
        if (!v) return;
        using namespace model::autom_target;
        auto& params = out.params[j];
        if (const auto* sp = std::get_if<SynthParam>(&lane.target)) {
            if (params.size() < params.capacity())
                params.push_back({sp->id, lane.value_min + *v * (lane.value_max - lane.value_min), offset});
        } else if (const auto* pp = std::get_if<PluginParam>(&lane.target)) {
            if (params.size() < params.capacity())
                params.push_back({pp->id, lane.value_min + *v * (lane.value_max - lane.value_min), offset});
        } else if (const auto* cc = std::get_if<MidiCC>(&lane.target)) {
            if (j < out.cc_events.size() && out.cc_events[j].size() < out.cc_events[j].capacity()) {
                // The clamp keeps the cast within a byte's range, and the fraction is cut off: 0.5
                // gives 63.5 and is sent as 63.
                const float x = std::clamp(*v * 127.0f, 0.0f, 127.0f);
                out.cc_events[j].push_back({cc->cc_number, static_cast<uint8_t>(x), offset});
            }
        }
    };
    // One value per grid step of the song, the first for the step the buffer starts in: the
    // values and their frames are those of every other buffer size.
    for (uint64_t step = core::automation_step_at(clock.start); step < clock.end(); step += core::automation_step_frames) {
        // The first step may lie before the buffer. For a step at 960 and a buffer starting at
        // 1000, the value is read at 960 but sent at offset 0; the comparison also keeps the
        // unsigned subtraction from wrapping.
        const uint32_t offset = step <= clock.start ? 0u : static_cast<uint32_t>(step - clock.start);
        const double sample = static_cast<double>(step);
        const double beat = clock.beat_at(sample);
        for (size_t j = 0; j < tracks.size() && j < track_count && j < out.params.size(); ++j) {
            const auto& t = tracks[j];
            const auto& clips = t.arrangement.clips;
            const ClipRange r = clips_to_visit(under, clips, j);
            // Tests the step's position, not the buffer's overlap, so a clip that begins between
            // two steps gets its first value at the later one.
            auto inside = [&](const model::ArrangementClip& c) {
                return static_cast<double>(c.start_time.samples) <= sample && sample < static_cast<double>(clip_end(c));
            };
            for (const auto& lane : t.automation.lanes) {
                if (lane.clip_scope) {
                    // One matching clip is enough, so overlapping clips of the same source do not
                    // emit the lane twice in a step.
                    bool in_scope = false;
                    for (size_t k = 0; k < r.count && !in_scope; ++k)
                        in_scope = clips[r[k]].source_clip_index == lane.clip_scope && inside(clips[r[k]]);
                    if (!in_scope) continue;
                }
                emit(j, lane, beat, offset);
            }
            // Clip lanes follow the track's lanes, so at the same offset their values stand later
            // in the list.
            for (size_t k = 0; k < r.count; ++k) {
                const auto& c = clips[r[k]];
                if (c.automation_lanes.empty() || !inside(c)) continue;
                const double origin = clock.beat_at(static_cast<double>(c.start_time.samples));
                for (const auto& lane : c.automation_lanes) emit(j, lane, beat - origin, offset);
            }
        }
    }
}

}  // namespace automation

}  // namespace plix::sequencing
