#include "document/track_steps.hpp"

#include "commands/areas/mixer.hpp"
#include "commands/areas/track_setup.hpp"
#include "nodes/gain_node.hpp"

#include <memory>
#include <optional>
#include <utility>

namespace plix::document {

std::size_t append_track(std::vector<project::TrackState>& tracks, commands::CommandSender& tx,
                         const commands::TrackRoomMaker* rooms, project::TrackState track) {
    const std::size_t index = tracks.size();
    const auto colour = track.data.color;
    // A command that cannot be sent is dropped; the record keeps the track.
    (void)tx.try_send(commands::prepare_add_track(track.data.name, std::nullopt, std::make_unique<nodes::GainNode>(1.0f),
                                                  track.id, rooms, index));
    tracks.push_back(std::move(track));
    (void)tx.try_send(commands::cmd::SetTrackColor{index, colour[0], colour[1], colour[2]});
    return index;
}

action::RecordChanges group_bus_step(std::span<const project::TrackState> tracks, std::size_t index, bool is_group) {
    action::RecordChanges step;
    if (index >= tracks.size()) return step;
    const project::TrackState& bus = tracks[index];
    // The bus first: put back by undo, it is a bus again before its members are routed into it,
    // so that no track is ever routed to a plain one.
    step.changes.push_back({bus.id, {.is_group = bus.data.is_group}, {.is_group = is_group}});
    if (is_group) return step;
    for (const project::TrackState& t : tracks)
        if (t.data.group_target == bus.id)
            step.changes.push_back({t.id, {.group_target = GroupTarget{t.data.group_target}}, {.group_target = GroupTarget{}}});
    return step;
}

action::RecordChange unfreeze_step(const project::TrackState& track) {
    const model::Track& d = track.data;
    return {track.id, {.freeze = TrackFreeze{d.frozen, d.freeze_asset_id, d.freeze_pre_fader}}, {.freeze = TrackFreeze{}}};
}

}  // namespace plix::document
