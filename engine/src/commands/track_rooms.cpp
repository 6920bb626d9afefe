/*
 * Builds the memory new tracks need and later hands it over to the engine's tables. The two
 * `make_for_` methods and `add_stretchers` work out how much is lacking, and `make` does the
 * allocating with the shape fixed at construction. `take_track_rooms` and `add_instrument` then
 * spend the box by moving records out of it, so whatever they leave is freed with the box. The
 * maker reads what the engine already holds from the atomic counters of the supply and changes
 * none of them.
 */
#include "commands/track_rooms.hpp"

#include "commands/engine_parts.hpp"
#include "engine_base/mixer_buffers.hpp"

#include <algorithm>

namespace plix::commands {

// Defined here because `delete` needs the complete type, while the box header only declares
// `TrackRooms`.
void TrackRoomsDelete::operator()(TrackRooms* rooms) const { delete rooms; }

TrackRoomMaker::TrackRoomMaker(TrackRoomShape shape, FreshBus fresh_bus,
                               std::shared_ptr<const core::SequencingSupply> supply, std::uint32_t stretch_rate)
    : shape_(shape), fresh_bus_(std::move(fresh_bus)), supply_(std::move(supply)), stretch_rate_(stretch_rate) {}

std::size_t TrackRoomMaker::samplers_for(std::size_t sampled, std::size_t beyond) const {
    if (!supply_) return beyond;
    const std::size_t held = supply_->samplers.load(std::memory_order_relaxed);
    // The comparison keeps the unsigned subtraction from wrapping: 10 sampled tracks with 6
    // samplers held give 4, and 3 with 6 held give 0.
    return sampled > held ? sampled - held : 0;
}

void TrackRoomMaker::add_stretchers(TrackRooms& rooms, core::StretchCounts need, bool added) const {
    if (!supply_) return;
    const std::size_t clip = supply_->clip_streams.load(std::memory_order_relaxed);
    const std::size_t sampler = supply_->sampler_streams.load(std::memory_order_relaxed);
    // `need` becomes a total here, so both cases go through the same limit and subtraction. With 4
    // clip streams held, a limit of 6 and an added need of 3, the total 7 is cut to 6 and 2 are
    // made; a whole project's need of 3 makes none.
    if (added) {
        need.clip += clip;
        need.sampler += sampler;
    }
    need.clip = std::min(need.clip, supply_->limit.clip);
    need.sampler = std::min(need.sampler, supply_->limit.sampler);
    const std::size_t more_clip = need.clip > clip ? need.clip - clip : 0;
    const std::size_t more_sampler = need.sampler > sampler ? need.sampler - sampler : 0;
    if (more_clip == 0 && more_sampler == 0) return;
    rooms.stretchers = sampler::make_stretch_delivery(more_clip, more_sampler, stretch_rate_);
}

TrackRoomsBox TrackRoomMaker::make(std::size_t tracks, std::size_t slots, std::size_t samplers) const {
    TrackRoomsBox rooms(new TrackRooms);
    tracks = std::min(tracks, core::max_tracks);
    const std::size_t block = shape_.block_length;
    rooms->tracks.resize(tracks);
    for (auto& r : rooms->tracks) {
        // The sample buffers get their full length as zeros, while the event lists below stay
        // empty and only reserve capacity. Mono needs one value per frame, half of the stereo
        // block.
        for (auto* b : {&r.buffer_a, &r.buffer_b, &r.buffer_c}) b->assign(block, 0.0f);
        r.mono.assign(block / 2, 0.0f);
        r.events.reserve(core::block_event_room);
        r.raw_events.reserve(core::block_event_room);
        r.expressions.reserve(core::expression_room);
        r.params.reserve(core::param_change_room);
        r.modulated.reserve(core::modulated_param_room);
        r.controllers.reserve(core::controller_room);
        r.active_notes.reserve(core::held_note_room);
        r.param_log.reserve(core::param_change_room);
    }
    rooms->slots.reserve(slots);
    for (std::size_t i = 0; i < std::min(slots, core::max_tracks); ++i)
        rooms->slots.push_back(pool::RtThreadPool::make_spare_slot(shape_.slot_copies));
    if (shape_.mix_bus) {
        rooms->strips.reserve(tracks);
        for (std::size_t i = 0; i < tracks; ++i)
            rooms->strips.push_back(mixbus::MixBus::make_strip(shape_.sample_rate, shape_.strip_block_values));
    }
    samplers = std::min(samplers, core::max_tracks);
    rooms->samplers.reserve(samplers);
    for (std::size_t i = 0; i < samplers; ++i) rooms->samplers.push_back(std::make_unique<sampler::SamplerInstance>());
    return rooms;
}

// An index the starting tables already cover gives no track record, just the slot and perhaps a
// sampler. With a supply, the sampler depends on `sampled` and the spare count and no longer on
// the index.
TrackRoomsBox TrackRoomMaker::make_for_track(std::size_t index, bool sampled) const {
    if (index >= core::max_tracks) return nullptr;
    const std::size_t beyond = index >= core::max_engine_tracks ? 1 : 0;
    std::size_t samplers = beyond;
    if (supply_) samplers = sampled && supply_->spare_samplers.load(std::memory_order_relaxed) == 0 ? 1 : 0;
    return make(beyond, 1, samplers);
}

TrackRoomsBox TrackRoomMaker::make_for_load(std::size_t tracks, std::size_t sampled) const {
    tracks = std::min(tracks, core::max_tracks);
    // Every engine holds the tables of its first tracks from the start; the fresh bus brings its
    // own track records.
    const std::size_t beyond = tracks > core::max_engine_tracks ? tracks - core::max_engine_tracks : 0;
    auto rooms = make(beyond, tracks, samplers_for(std::min(sampled, tracks), beyond));
    rooms->strips.clear();
    if (fresh_bus_) rooms->fresh_bus = fresh_bus_(tracks);
    return rooms;
}

namespace {

template <class Table, class Member>
void fill(Table& table, std::vector<TrackRoom>& rooms, Member member, std::size_t count) {
    // Each table starts again at record 0 and grows from its own present size. A table of 8 with a
    // `count` of 10 and three records takes records 0 and 1 and leaves the third in the box.
    // Moving a vector keeps its reserved capacity, so nothing is allocated for the contents.
    for (std::size_t k = 0; k < rooms.size() && table.size() < count; ++k) table.push_back(std::move(rooms[k].*member));
}

}  // namespace

// `count` is the total the tables should reach, not the number of tracks added. A table already
// that long takes nothing.
void take_track_rooms(EngineContext& ctx, TrackRooms* rooms, std::size_t count) {
    if (!rooms) return;
    count = std::min(count, core::max_tracks);
    auto& r = rooms->tracks;
    auto& mb = ctx.mixer_buffers;
    // Buffers made for a shorter block than the engine's would grow on their first buffer.
    const bool fits = r.empty() || (r.front().buffer_a.size() >= mb.block_length && r.front().mono.size() >= mb.block_length / 2);
    // Just these four buffers depend on the block length, so the lists below are taken even when
    // the buffers do not fit. Checking the first record is enough, since `make` gives all records
    // of a box the same sizes.
    if (fits) {
        fill(mb.buffer_a, r, &TrackRoom::buffer_a, count);
        fill(mb.buffer_b, r, &TrackRoom::buffer_b, count);
        fill(mb.buffer_c, r, &TrackRoom::buffer_c, count);
        fill(mb.mono, r, &TrackRoom::mono, count);
    }
    fill(mb.events, r, &TrackRoom::events, count);
    fill(mb.raw_events, r, &TrackRoom::raw_events, count);
    fill(mb.expressions, r, &TrackRoom::expressions, count);
    fill(mb.params, r, &TrackRoom::params, count);
    fill(mb.modulated, r, &TrackRoom::modulated, count);
    fill(mb.controllers, r, &TrackRoom::controllers, count);
    fill(ctx.active_notes, r, &TrackRoom::active_notes, count);
    fill(ctx.param_change_log, r, &TrackRoom::param_log, count);
    if (auto* bus = concrete_bus(ctx)) bus->take_strips(rooms->strips, count);
    if (ctx.sequencing) ctx.sequencing->take_samplers(rooms->samplers, count);
    if (ctx.sequencing && rooms->stretchers) ctx.sequencing->take_stretchers(*rooms->stretchers, false);
}

// Takes the first slot record that is not null, so a box with several slots can serve several
// calls in turn.
uint32_t add_instrument(EngineContext& ctx, nodes::InstrumentNodePtr node, TrackRooms* rooms) {
    if (rooms)
        for (auto& s : rooms->slots)
            if (s) return ctx.rt_pool.add_node(std::move(node), s);
    return ctx.rt_pool.add_node(std::move(node));
}

}  // namespace plix::commands
