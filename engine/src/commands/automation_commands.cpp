/*
 * Edits the automation lanes of arrangement clips, tracks, return buses and the master, and
 * answers queries for a decoded audio asset. Clip lanes are found by parameter number, track lanes
 * by their `LaneKey`, and the handlers create, refill or remove the lane they find. Clip lanes are
 * filled with points, while the track lane handlers store segments and empty the points whenever
 * they set them. Lists that are replaced whole are swapped, so the old contents go into the
 * command.
 */
#include "commands/automation_commands.hpp"

#include "commands/handler_support.hpp"

#include <algorithm>

namespace plix::commands {

namespace {

using Lanes = std::vector<model::AutomationLane>;

// Returns the first match, and callers use the pointer at once: adding a lane can move the list's
// storage.
model::AutomationLane* find_lane(Lanes& lanes, uint32_t id) {
    for (auto& l : lanes)
        if (l.param_id == id) return &l;
    return nullptr;
}

// A track's lanes are named by their key (what they drive, and their slot), never by number: an
// instrument parameter 1 and the track's pan share a number, and one would overwrite the other.
model::AutomationLane* find_lane(Lanes& lanes, const LaneKey& key) {
    for (auto& l : lanes)
        if (key.names(l)) return &l;
    return nullptr;
}

// Removes each lane with this number, not just the first, and keeps the order of the rest.
void remove_lanes(Lanes& lanes, uint32_t id) {
    lanes.erase(std::remove_if(lanes.begin(), lanes.end(), [&](const model::AutomationLane& l) { return l.param_id == id; }),
                lanes.end());
}

// A lane starts visible, unarmed and with the value range 0 to 1. Callers fill in the points or
// segments, and the target where it matters.
model::AutomationLane new_lane(uint32_t id) {
    model::AutomationLane l;
    l.param_id = id;
    l.height = 60.0f;
    l.value_min = 0.0f;
    l.value_max = 1.0f;
    l.default_value = 0.0f;
    l.visible = true;
    l.armed = false;
    l.is_plugin_param = false;
    l.color = {80, 140, 255};
    return l;
}

Lanes* clip_lanes(EngineContext& ctx, uint64_t track, uint64_t clip) {
    auto* t = ctx.track(track);
    if (!t || clip >= t->arrangement.clips.size()) return nullptr;
    return &t->arrangement.clips[clip].automation_lanes;
}

Lanes* track_lanes(EngineContext& ctx, uint64_t track) {
    auto* t = ctx.track(track);
    return t ? &t->automation.lanes : nullptr;
}

}  // namespace

void handle(EngineContext& ctx, cmd::SetArrangementClipAutomation& c) {
    auto* lanes = clip_lanes(ctx, c.track, c.clip);
    if (!lanes) return;
    auto* lane = find_lane(*lanes, c.param_id);
    if (!lane) {
        lanes->push_back(new_lane(c.param_id));
        // Taken again after the addition, because the search gave null and the new lane sits at
        // the end.
        lane = &lanes->back();
    }
    // The lane's own list is refilled, so that its room is reused.
    lane->points.clear();
    // Points are stored in the order they were sent; nothing is sorted here.
    for (const auto& [time, value] : c.points) {
        model::AutomationPoint p;
        p.time_beats = time;
        p.value = value;
        lane->points.push_back(p);
    }
}

void handle(EngineContext& ctx, cmd::RemoveArrangementClipAutomationLane& c) {
    if (auto* lanes = clip_lanes(ctx, c.track, c.clip)) remove_lanes(*lanes, c.param_id);
}

void handle(EngineContext& ctx, cmd::AddArrangementClipAutomationLane& c) {
    auto* lanes = clip_lanes(ctx, c.track, c.clip);
    // An existing lane with this number wins: the one sent is left in the command and its points
    // are not merged.
    if (lanes && !find_lane(*lanes, c.lane.param_id)) lanes->push_back(std::move(c.lane));
}

void handle(EngineContext& ctx, cmd::SetTrackAutomationLane& c) {
    auto* lanes = track_lanes(ctx, c.track);
    if (!lanes) return;
    const LaneKey key{c.target, c.clip_scope};
    auto* lane = find_lane(*lanes, key);
    if (!lane) {
        // A full list moves into the sender's room; the old storage leaves with the message.
        if (lanes->size() == lanes->capacity() && c.room.empty() && c.room.capacity() > lanes->size()) {
            // With 4 lanes in a list with room for 4 and a sender's room for 8, the four move
            // over, the lists are swapped and the fifth is added without allocating list storage.
            // If the room is missing or no larger, the addition below grows the list itself.
            for (auto& l : *lanes) c.room.push_back(std::move(l));
            lanes->swap(c.room);
        }
        lanes->push_back(new_lane(c.param_id));
        lane = &lanes->back();
        // Part of the key, so it is set only for a new lane; a lane that was found already matches
        // it.
        lane->clip_scope = c.clip_scope;
    }
    // Written for a found lane too, because the key does not contain this number and it may have
    // changed.
    lane->param_id = c.param_id;
    exchange_into(lane->segments, c.segments);
    lane->points.clear();
    lane->target = c.target;
    // Without a range a found lane keeps its own, and a new one keeps 0 to 1.
    if (c.range) {
        lane->value_min = static_cast<float>(c.range->first);
        lane->value_max = static_cast<float>(c.range->second);
    }
}

void handle(EngineContext& ctx, cmd::SetTrackAutomationSegment& c) {
    auto* lanes = track_lanes(ctx, c.track);
    auto* lane = lanes ? find_lane(*lanes, c.lane) : nullptr;
    // A segment never creates its lane: the lane must have been set before.
    if (!lane) return;
    auto it = std::find_if(lane->segments.begin(), lane->segments.end(),
                           [&](const model::AutomSegment& s) { return s.id == c.segment.id; });
    // A segment with a known id is replaced in place, so its position in the list stays; a new id
    // goes to the end.
    if (it != lane->segments.end()) exchange_into(*it, c.segment);
    else lane->segments.push_back(std::move(c.segment));
    lane->points.clear();  // the segments alone describe the lane now
}

void handle(EngineContext& ctx, cmd::RemoveTrackAutomationSegment& c) {
    auto* lanes = track_lanes(ctx, c.track);
    auto* lane = lanes ? find_lane(*lanes, c.lane) : nullptr;
    if (!lane) return;
    auto& segs = lane->segments;
    // The lane stays even when its last segment goes; removing the lane is a separate command.
    segs.erase(std::remove_if(segs.begin(), segs.end(), [&](const model::AutomSegment& s) { return s.id == c.segment_key; }),
               segs.end());
}

void handle(EngineContext& ctx, cmd::RemoveTrackAutomationLane& c) {
    if (auto* lanes = track_lanes(ctx, c.track))
        lanes->erase(std::remove_if(lanes->begin(), lanes->end(), [&](const model::AutomationLane& l) { return c.lane.names(l); }),
                     lanes->end());
}

void handle(EngineContext& ctx, cmd::SetTrackAutomationLaneArmed& c) {
    auto* lanes = track_lanes(ctx, c.track);
    if (auto* lane = lanes ? find_lane(*lanes, c.lane) : nullptr) lane->armed = c.armed;
}

void handle(EngineContext& ctx, cmd::SetLaneList& c) {
    // Stays null for a track or return bus that does not exist, and the list sent is then left in
    // the command. The master has a single list, so `index` is not read for it.
    Lanes* lanes = nullptr;
    switch (c.owner) {
        case LaneOwner::Track: lanes = track_lanes(ctx, c.index); break;
        case LaneOwner::ReturnBus:
            if (c.index < ctx.project.return_buses.size()) lanes = &ctx.project.return_buses[c.index].automation.lanes;
            break;
        case LaneOwner::Master: lanes = &ctx.project.master_automation.lanes; break;
    }
    if (lanes) lanes->swap(c.lanes);
}

void handle(EngineContext& ctx, cmd::GetAudioAsset& c) {
    // Remains empty when there is no valid reader or the pool lacks the asset. The reply is made
    // in each case, so a miss is answered too, and the inner block ends the pool's read before it.
    std::optional<AssetSamples> answer;
    {
        auto& reader = ctx.links.audio_pool_reader;
        if (reader.valid()) {
            auto pool = reader.read();
            if (const auto* a = pool->find(c.asset_id))
                answer = AssetSamples{a->id, a->samples, a->frames, a->sample_rate, a->channels, a->duration};
        }
    }
    (void)reply_now(c.reply, std::move(answer));
}

}  // namespace plix::commands
