/*
 * Turns automation in the track records into engine commands: one function sends a lane whole, the
 * other only builds a parameter command and leaves the sending to its caller.
 */
#include "document/lane_sends.hpp"

#include "builtin_fx/factory.hpp"

#include <string_view>
#include <utility>

namespace plix::document {

void send_lane_segments(std::span<const project::TrackState> tracks, std::size_t t, std::size_t l,
                        commands::CommandSender& tx) {
    // The track is checked first, as the lane count is read from it; a stale index sends nothing.
    if (t >= tracks.size() || l >= tracks[t].data.automation.lanes.size()) return;
    const auto& lane = tracks[t].data.automation.lanes[l];
    // A refused send is dropped; the interface keeps its change.
    (void)tx.try_send(commands::EngineCommand(commands::cmd::SetTrackAutomationLane{
        lane.target, lane.segments, std::make_pair<double, double>(lane.value_min, lane.value_max), t, lane.param_id,
        lane.clip_scope, commands::prepare_lane_room(tracks[t].data.automation.lanes.size())}));
}

commands::cmd::SetTrackEffectParam effect_lane_reset(const project::TrackState& track, std::uint64_t track_index,
                                                     const model::autom_target::FxParam& target, float value) {
    const auto& slots = track.data.fx_slots;
    // A slot past the end, such as 2 in a chain of two, gives an empty kind, and the command still
    // names that slot.
    const std::string_view kind = target.slot_index < slots.size() ? std::string_view(slots[target.slot_index].fx_type) : "";
    return {track_index, target.slot_index, builtin_fx::value_index_for_param(kind, target.param_index), value};
}

}  // namespace plix::document
