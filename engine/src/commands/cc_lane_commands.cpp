/*
 * Edits the MIDI controller lanes of a session clip, found by track, slot and controller number.
 * `AddCcLane` keeps one lane per number, which lets the other handlers work on the first match.
 * They never create a lane: a command for a missing clip or lane does nothing.
 */
#include "commands/cc_lane_commands.hpp"

#include "commands/handler_support.hpp"
#include "model/cc_lane.hpp"

#include <algorithm>

namespace plix::commands {

namespace {

std::vector<model::MidiCCLane>* lanes_of(EngineContext& ctx, uint64_t track, uint64_t slot) {
    auto* clip = ctx.clip(track, slot);
    return clip ? &clip->cc_lanes : nullptr;
}

// The pointer goes into the clip's list, so it must not be kept across an addition or removal.
model::MidiCCLane* lane_of(EngineContext& ctx, uint64_t track, uint64_t slot, uint8_t cc) {
    auto* lanes = lanes_of(ctx, track, slot);
    if (!lanes) return nullptr;
    for (auto& l : *lanes)
        if (l.cc_number == cc) return &l;
    return nullptr;
}

}  // namespace

// The names are string literals, so the returned view stays valid for the whole run.
std::string_view cc_lane_name(uint8_t cc) {
    switch (cc) {
        case 0: return "Bank Select";
        case 1: return "Modulation";
        case 2: return "Breath";
        case 4: return "Foot Controller";
        case 5: return "Portamento Time";
        case 7: return "Volume";
        case 10: return "Pan";
        case 11: return "Expression";
        case 12: return "Effect 1";
        case 13: return "Effect 2";
        case 64: return "Sustain";
        case 65: return "Portamento";
        case 66: return "Sostenuto";
        case 67: return "Soft Pedal";
        case 68: return "Legato";
        case 71: return "Resonance";
        case 74: return "Filter Cutoff";
        case 91: return "Reverb";
        case 93: return "Chorus";
        default: return "CC";
    }
}

void handle(EngineContext& ctx, cmd::AddCcLane& c) {
    auto* lanes = lanes_of(ctx, c.track, c.slot);
    // A second lane with the same number would be out of reach of the point commands, which stop
    // at the first match.
    if (!lanes || lane_of(ctx, c.track, c.slot, c.cc_number)) return;
    model::MidiCCLane lane;
    lane.cc_number = c.cc_number;
    lane.name = cc_lane_name(c.cc_number);
    lane.height_px = 72.0f;
    // A new lane holds each value until the next point; `SetCcLaneInterpolation` can change that
    // later.
    lane.interpolation = model::CcInterpolation::Step;
    lane.enabled = true;
    lanes->push_back(std::move(lane));
}

void handle(EngineContext& ctx, cmd::RemoveCcLane& c) {
    auto* lanes = lanes_of(ctx, c.track, c.slot);
    if (!lanes) return;
    lanes->erase(std::remove_if(lanes->begin(), lanes->end(), [&](const model::MidiCCLane& l) { return l.cc_number == c.cc_number; }),
                 lanes->end());
}

void handle(EngineContext& ctx, cmd::SetCcPoint& c) {
    // The value goes first and the time second, so take care not to exchange them.
    if (auto* l = lane_of(ctx, c.track, c.slot, c.cc_number)) l->set_point(c.value, c.time_beats);
}

void handle(EngineContext& ctx, cmd::RemoveCcPoint& c) {
    if (auto* l = lane_of(ctx, c.track, c.slot, c.cc_number)) l->remove_point_near(c.time_beats, c.tolerance);
}

void handle(EngineContext& ctx, cmd::ClearCcLane& c) {
    // Only the points go: the lane keeps its name, interpolation and enabled state, unlike with
    // `RemoveCcLane`.
    if (auto* l = lane_of(ctx, c.track, c.slot, c.cc_number)) l->points.clear();
}

void handle(EngineContext& ctx, cmd::SetCcLaneEnabled& c) {
    // Switching a lane off leaves its points in place, so switching it on again brings them back.
    if (auto* l = lane_of(ctx, c.track, c.slot, c.cc_number)) l->enabled = c.enabled;
}

void handle(EngineContext& ctx, cmd::SetCcLaneInterpolation& c) {
    // Only 1 selects linear; any other number, such as 0 or 2, gives steps.
    if (auto* l = lane_of(ctx, c.track, c.slot, c.cc_number))
        l->interpolation = c.interpolation == 1 ? model::CcInterpolation::Linear : model::CcInterpolation::Step;
}

}  // namespace plix::commands
