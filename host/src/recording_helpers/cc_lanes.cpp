/*
 * Each recorded take's controller points become one segment, placed in beats, on the track at the
 * take's index. The segment joins the lane that already targets that controller, or a new lane
 * made for it. Once a take is in, the track's CC lanes that hold points are sent whole, older
 * segments included, so two takes on one track send its lanes twice.
 */
#include "recording_helpers/cc_lanes.hpp"

#include "commands/cc_lane_commands.hpp"
#include "commands/engine_command.hpp"

#include <fmt/format.h>

#include <algorithm>

namespace plix::recording_helpers {

// One table of controller names, shared with the engine's lanes.
std::string_view midi_cc_name(std::uint8_t cc) { return commands::cc_lane_name(cc); }

namespace {

const model::autom_target::MidiCC* cc_target(const model::AutomationLane& lane) {
    return std::get_if<model::autom_target::MidiCC>(&lane.target);
}

// Points may sit on the lane itself or inside its segments; either is enough for the lane to be
// sent.
bool has_points(const model::AutomationLane& lane) {
    return !lane.points.empty() ||
           std::any_of(lane.segments.begin(), lane.segments.end(), [](const auto& s) { return !s.points.empty(); });
}

}  // namespace

void record_midi_to_cc_lanes(CcLaneTarget& app, const std::vector<std::pair<std::uint64_t, model::ArrangementClip>>& takes) {
    if (!app.tracks && !app.track_at) return;
    const auto track_of = [&app](std::uint64_t i) -> model::Track* {
        if (app.tracks) return i < app.tracks->size() ? &(*app.tracks)[i] : nullptr;
        return app.track_at(i);
    };
    for (const auto& [index, clip] : takes) {
        // A take with a non-zero source id, without CC lanes or without a track is passed over
        // entirely, its send included.
        model::Track* found = clip.source_id != 0 || clip.cc_lanes.empty() ? nullptr : track_of(index);
        if (!found) continue;
        // Samples per beat: 48000 Hz at 120 bpm gives 24000, so a clip starting at sample 96000
        // starts at beat 4.
        const double spb = (app.engine_rate ? *app.engine_rate * 60.0 : 2880000.0) / static_cast<double>(app.bpm);
        const double start = static_cast<double>(clip.start_time.samples) / spb;
        const double length = static_cast<double>(clip.length.samples) / spb;
        // A looping segment needs a span to repeat, so a take of practically no length adds
        // nothing.
        if (length < 1e-6) continue;
        auto& lanes = found->automation.lanes;
        for (const auto& cc : clip.cc_lanes) {
            if (cc.points.empty()) continue;
            model::AutomSegment seg;
            for (const auto& p : cc.points) {
                model::AutomationPoint a;
                a.time_beats = p.time_beats;
                // Points are stored from 0 to 1, so 64 becomes about 0.504; the lane's 0 to 127
                // range travels beside them in the command.
                a.value = static_cast<float>(p.value) / 127.0f;
                a.curve = 0.0f;
                a.curve_kind = cc.interpolation == model::CcInterpolation::Step ? model::CurveKind::Step
                                                                                 : model::CurveKind::Linear;
                a.selected = false;
                seg.points.push_back(a);
            }
            // The points keep the times they had in the clip; only the segment carries the clip's
            // place in the arrangement.
            seg.start_beat = start;
            seg.length_beats = length;
            seg.id = app.next_segment_id ? (*app.next_segment_id)++ : 0;
            seg.looping = true;
            // Matched by controller number, not by title or id. The search is repeated for each
            // controller because adding a lane may move the vector's storage.
            auto it = std::find_if(lanes.begin(), lanes.end(), [&](const model::AutomationLane& l) {
                const auto* t = cc_target(l);
                return t && t->cc_number == cc.cc_number;
            });
            if (it != lanes.end()) {
                it->segments.push_back(std::move(seg));
            } else {
                model::AutomationLane lane;
                lane.param_name = fmt::format("CC{} – {}", cc.cc_number, midi_cc_name(cc.cc_number));
                // The id follows from the controller alone: CC 74 gets 5074 on whichever track it
                // is.
                lane.param_id = static_cast<std::uint32_t>(cc.cc_number) + 5000;
                lane.target = model::autom_target::MidiCC{cc.cc_number};
                lane.segments.push_back(std::move(seg));
                lane.height = 60.0f;
                lane.value_min = 0.0f;
                lane.value_max = 127.0f;
                lane.default_value = 64.0f;
                lane.visible = true;
                lane.armed = false;
                lane.is_plugin_param = false;
                lane.color = {220, 160, 60};
                lanes.push_back(std::move(lane));
            }
            if (app.automation_expanded) (*app.automation_expanded)[index] = true;
        }
        // Without a sender the segments still stay in the track's own record.
        if (!app.send) continue;
        for (const auto& lane : lanes) {
            if (!cc_target(lane) || !has_points(lane)) continue;
            app.send(commands::EngineCommand{commands::cmd::SetTrackAutomationLane{
                lane.target, lane.segments, std::pair<double, double>{lane.value_min, lane.value_max}, index,
                lane.param_id, lane.clip_scope, commands::prepare_lane_room(lanes.size())}});
        }
    }
}

}  // namespace plix::recording_helpers
