#include "commands/mixer_commands.hpp"

#include "commands/handler_support.hpp"
#include "commands/modulation_rack_commands.hpp"
#include "commands/track_rooms.hpp"

#include <algorithm>

namespace plix::commands {

namespace {

// Moves element `from` to position `to` (already adjusted), the others keeping their order.
template <class T>
void move_element(std::vector<T>& v, size_t from, size_t to) {
    if (from < to) std::rotate(v.begin() + static_cast<std::ptrdiff_t>(from), v.begin() + static_cast<std::ptrdiff_t>(from) + 1,
                               v.begin() + static_cast<std::ptrdiff_t>(to) + 1);
    else if (to < from)
        std::rotate(v.begin() + static_cast<std::ptrdiff_t>(to), v.begin() + static_cast<std::ptrdiff_t>(from),
                    v.begin() + static_cast<std::ptrdiff_t>(from) + 1);
}

// Grows the track list to hold row `track` (new rows: one entry per return bus) and the row to hold
// column `bus`, within the fixed bounds. False when an index lies beyond them.
template <class Matrix, class T>
bool reach_cell(Matrix& matrix, size_t track, size_t bus, T fill) {
    if (track >= core::max_command_tracks || bus >= max_send_columns) return false;
    // New track records come with one entry per return bus.
    if (matrix.size() <= track) matrix.resize(track + 1);
    auto& row = matrix[track];
    if (row.size() <= bus) row.resize(bus + 1, fill);
    return true;
}

// The engine's project copy keeps one record per return bus, from the first on, for the lanes the
// mix plays on each. A bus made with its record finds it at its index (the list filled up with
// empty records within the room a load reserved); the record it replaces leaves with the message.
void place_bus_record(std::vector<model::ReturnBusData>& list, size_t index, model::ReturnBusData* record) {
    if (!record) return;  // a load's copy already holds it
    while (list.size() < index && list.size() < list.capacity()) list.emplace_back();
    if (index < list.size()) std::swap(list[index], *record);
    else if (index == list.size() && list.size() < list.capacity()) list.push_back(std::move(*record));
}

// The removed bus's record leaves the copy, so that the buses behind it keep their own lanes.
void take_bus_record(EngineContext& ctx, size_t index, std::unique_ptr<model::ReturnBusData>& room) {
    auto& list = ctx.project.return_buses;
    if (index >= list.size()) return;
    std::rotate(list.begin() + static_cast<std::ptrdiff_t>(index), list.begin() + static_cast<std::ptrdiff_t>(index) + 1,
                list.end());
    if (room) {
        std::swap(*room, list.back());
        list.pop_back();
    } else {
        auto gone = std::make_unique<model::ReturnBusData>(std::move(list.back()));
        list.pop_back();
        rt::retire(ctx.links.gc_tx, std::move(gone));
    }
}

// The lanes of one list once the bus at `removed` is gone: those naming later buses follow them,
// those naming it leave for `room` in their order, the others keep theirs. Kept lanes are swapped
// forward, so that the list's tail holds only emptied lanes and nothing is freed here; a lane
// beyond the room the sender counted is let go in place.
void follow_bus_removal(std::vector<model::AutomationLane>& lanes, uint64_t removed,
                        std::vector<model::AutomationLane>& room) {
    size_t kept = 0;
    for (size_t k = 0; k < lanes.size(); ++k) {
        if (model::automation::follow_bus_removal(lanes[k].target, removed)) {
            if (room.size() < room.capacity()) room.push_back(std::move(lanes[k]));
            continue;
        }
        if (kept != k) std::swap(lanes[kept], lanes[k]);
        ++kept;
    }
    while (lanes.size() > kept) lanes.pop_back();
}

mixbus::MonitorSettings* monitor(EngineContext& ctx) {
    auto* bus = full_mix_bus(ctx);
    return bus ? &bus->monitor : nullptr;
}

}  // namespace

void handle(EngineContext& ctx, cmd::SetTrackColor& c) {
    if (auto* t = ctx.track(c.track)) t->color = {c.r, c.g, c.b};
}
void handle(EngineContext& ctx, cmd::SetClipColor& c) {
    if (auto* clip = ctx.clip(c.track, c.slot)) clip->color = c.color;
}
void handle(EngineContext& ctx, cmd::SetTrackName& c) {
    if (auto* t = ctx.track(c.track)) exchange_into(t->name, c.name);
}
void handle(EngineContext& ctx, cmd::SetTrackHeight& c) {
    if (auto* t = ctx.track(c.track)) t->height = c.height;
}
void handle(EngineContext& ctx, cmd::SetTrackCollapsed& c) {
    if (auto* t = ctx.track(c.track)) t->collapsed = c.collapsed;
}
void handle(EngineContext& ctx, cmd::SetTrackRecordArm& c) {
    if (auto* t = ctx.track(c.track)) t->record_armed = c.armed;
}
void handle(EngineContext& ctx, cmd::SetTrackSolo& c) {
    if (auto* t = ctx.track(c.track)) t->solo = c.solo;
}

void handle(EngineContext& ctx, cmd::MoveTrack& c) {
    auto& tracks = ctx.project.tracks;
    const size_t n = tracks.size();
    if (!(c.from < n && c.to <= n && c.from != c.to)) return;
    const size_t to = std::min<size_t>(c.from < c.to ? c.to - 1 : c.to, n - 1);
    move_element(tracks, c.from, to);
    auto& index = ctx.track_node_index;
    if (c.from < index.size() && to < index.size()) move_element(index, c.from, to);
    auto& prepared = ctx.prepared_samplers;
    if (c.from < prepared.size() && to < prepared.size()) move_element(prepared, c.from, to);
    auto& trims = ctx.mixer_buffers.factor;
    if (c.from < trims.size() && to < trims.size()) move_element(trims, c.from, to);
    // The insert chain, sends and rack follow the track, so that commands naming its new index
    // reach its own strip and the tracks it passed keep theirs.
    if (auto* bus = full_mix_bus(ctx)) bus->move_track(c.from, to);
}

void handle(EngineContext& ctx, cmd::SetTrackTrim& c) {
    auto& factor = ctx.mixer_buffers.factor;
    if (c.track < ctx.project.tracks.size() && c.track < factor.size()) factor[c.track] = c.trim;
}

cmd::AddReturnBus prepare_add_return_bus(rt::ReplySender<uint64_t> reply, std::string name,
                                         const TrackRoomMaker* rooms, const model::ReturnBusData* record) {
    cmd::AddReturnBus c{std::move(reply), name, nullptr, nullptr};
    if (record) c.record = std::make_unique<model::ReturnBusData>(*record);
    if (rooms && rooms->shape().mix_bus)
        c.room = mixbus::make_return_bus_room(std::move(name), rooms->shape().sample_rate,
                                              rooms->shape().strip_block_values);
    return c;
}

cmd::RemoveReturnBus prepare_remove_return_bus(uint64_t return_bus, size_t lanes_to_bus) {
    cmd::RemoveReturnBus c{return_bus, mixbus::make_removed_return_bus_room(), std::make_unique<model::ReturnBusData>(), {}};
    c.lane_room.reserve(lanes_to_bus);
    return c;
}

void handle(EngineContext& ctx, cmd::AddReturnBus& c) {
    auto* bus = full_mix_bus(ctx);
    if (!bus) return;
    const size_t index = c.room ? bus->add_return_bus(*c.room) : bus->add_return_bus(std::move(c.name));
    place_bus_record(ctx.project.return_buses, index, c.record.get());
    (void)reply_now(c.reply, uint64_t{index});
}

void handle(EngineContext& ctx, cmd::RemoveReturnBus& c) {
    auto* bus = full_mix_bus(ctx);
    if (!bus || c.return_bus >= bus->return_buses.size()) return;
    bus->remove_return_bus(c.return_bus, c.room.get());
    take_bus_record(ctx, c.return_bus, c.record_room);
    // The lanes that drive a bus's effects by its index keep driving that bus, as its routings do.
    auto& project = ctx.project;
    for (auto& t : project.tracks) follow_bus_removal(t.automation.lanes, c.return_bus, c.lane_room);
    follow_bus_removal(project.master_automation.lanes, c.return_bus, c.lane_room);
    for (auto& b : project.return_buses) follow_bus_removal(b.automation.lanes, c.return_bus, c.lane_room);
    auto renumber = [&](const mixbus::ModulationRackPtr& rack) {
        if (auto* editable = dynamic_cast<EditableRack*>(rack.get())) drop_routes_to_return_bus(editable->slots(), c.return_bus);
    };
    renumber(bus->master_rack);
    for (const auto& r : bus->return_racks) renumber(r);
    for (const auto& r : bus->track_racks) renumber(r);
}

void handle(EngineContext& ctx, cmd::SetTrackSendLevel& c) {
    auto* bus = full_mix_bus(ctx);
    if (bus && reach_cell(bus->send_levels, c.track, c.return_bus, 0.0f))
        bus->send_levels[c.track][c.return_bus] = c.level;
}

void handle(EngineContext& ctx, cmd::SetTrackSendPreFader& c) {
    auto* bus = full_mix_bus(ctx);
    if (bus && reach_cell(bus->send_pre_fader, c.track, c.return_bus, uint8_t{0}))
        bus->send_pre_fader[c.track][c.return_bus] = c.pre_fader ? 1 : 0;
}

void handle(EngineContext& ctx, cmd::SetReturnBusLevel& c) {
    auto* bus = full_mix_bus(ctx);
    if (bus && c.return_bus < bus->return_buses.size()) bus->return_buses[c.return_bus].level = c.level;
}

void handle(EngineContext& ctx, cmd::SetMasterGain& c) {
    if (auto* bus = full_mix_bus(ctx)) bus->master_gain = c.gain;
}
void handle(EngineContext& ctx, cmd::SetListenMode& c) {
    if (auto* m = monitor(ctx)) m->listen_mode = c.mode;
}
void handle(EngineContext& ctx, cmd::SetMonitorDim& c) {
    if (auto* m = monitor(ctx)) m->dim = c.dim;
}
void handle(EngineContext& ctx, cmd::SetMonitorMute& c) {
    if (auto* m = monitor(ctx)) m->mute = c.mute;
}
void handle(EngineContext& ctx, cmd::SetMonitorPolarity& c) {
    if (auto* m = monitor(ctx)) (c.channel == 0 ? m->invert_left : m->invert_right) = c.inverted;
}

void handle(EngineContext& ctx, cmd::UnloadReference&) {
    if (ctx.links.reference) ctx.links.reference->unload();
}
void handle(EngineContext& ctx, cmd::SetReferenceEnabled& c) {
    if (ctx.links.reference) ctx.links.reference->enabled.store(c.enabled);
}
void handle(EngineContext& ctx, cmd::SetReferenceGainDb& c) {
    if (ctx.links.reference) ctx.links.reference->set_gain_db(c.gain_db);
}

}  // namespace plix::commands
