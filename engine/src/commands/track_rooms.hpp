#pragma once
// Room for tracks beyond those the audio thread's tables hold. The sender of a command that adds
// tracks (AddTrack, DuplicateTrack, LoadProjectState) makes the records of the new tracks with
// the engine's room maker; the command processor moves them into the tables, whose outer lists
// are reserved for the track limit, and what it does not need leaves with the message for the
// garbage-collection thread. So a track count that grows costs the audio thread no allocation.

#include "commands/track_rooms_box.hpp"
#include "engine_base/block_events.hpp"
#include "engine_base/sequencing_stage.hpp"
#include "mixbus/mix_bus.hpp"
#include "pool/rt_thread_pool.hpp"
#include "sampler/sampler.hpp"
#include "assets/stretch_stream.hpp"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

namespace plix::core {
class MixStage;
}

namespace plix::commands {

struct EngineContext;

// One track's records of the per-buffer work tables.
struct TrackRoom {
    std::vector<float> buffer_a, buffer_b, buffer_c, mono;
    std::vector<core::BlockEvent> events, raw_events;
    std::vector<core::NoteExpressionEvent> expressions;
    std::vector<core::ParamChange> params;
    std::vector<core::ModulatedParam> modulated;
    std::vector<core::CcEvent> controllers;
    std::vector<core::ActiveNote> active_notes;
    std::vector<core::ParamChange> param_log;
};

struct TrackRooms {
    std::vector<TrackRoom> tracks;
    std::vector<pool::RtThreadPool::SpareSlot> slots;  // one per instrument the command installs
    std::vector<mixbus::TrackStrip> strips;
    std::vector<std::unique_ptr<sampler::SamplerInstance>> samplers;
    // For a project load: the mix bus that replaces the engine's, with a record for every track.
    std::unique_ptr<core::MixStage> fresh_bus;
    // Time-stretch streams the tracks' clips and samplers need beyond those the engine holds.
    std::unique_ptr<sampler::StretchDelivery> stretchers;
};

// What the rooms must fit: the engine's block length (2 x buffer size values), and its mix bus's
// rate and block room.
struct TrackRoomShape {
    std::uint32_t sample_rate = 48000;
    std::size_t block_length = 2048;
    bool mix_bus = false;  // the engine mixes on the mix bus (its records are made too)
    std::uint64_t strip_block_values = 8192;
    // The instrument slots hold room for a shared batch's working copies (not for a serial pool).
    bool slot_copies = true;
};

// Made with the engine and shared with every sender; used on any thread but the audio thread.
class TrackRoomMaker {
public:
    using FreshBus = std::function<std::unique_ptr<core::MixStage>(std::size_t tracks)>;
    // With `supply`, the engine's sequencing stage makes its samplers and time-stretch streams as
    // the project needs them (at `stretch_rate`): the rooms bring what it lacks. Without, it
    // holds a sampler for every track, and the rooms bring those of the tracks beyond its own.
    TrackRoomMaker(TrackRoomShape shape, FreshBus fresh_bus,
                   std::shared_ptr<const core::SequencingSupply> supply = nullptr, std::uint32_t stretch_rate = 0);

    // Room for `tracks` tracks beyond what the engine holds, `slots` instrument slots and
    // `samplers` built-in samplers (as many as tracks unless told).
    TrackRoomsBox make(std::size_t tracks, std::size_t slots) const { return make(tracks, slots, tracks); }
    TrackRoomsBox make(std::size_t tracks, std::size_t slots, std::size_t samplers) const;
    // Room for one new track that gets index `index`: its instrument slot, and its records when
    // the index is beyond the tables every engine holds; none beyond the track limit (the
    // command is refused there). A track that is `sampled` (plays a built-in sampler) brings one
    // unless the engine has one to spare.
    TrackRoomsBox make_for_track(std::size_t index, bool sampled) const;
    // Room for a project of `tracks` tracks replacing the engine's: a fresh mix bus for them,
    // the tables beyond those every engine holds, a slot per track, and the samplers of the
    // `sampled` tracks that play one beyond those the engine holds.
    TrackRoomsBox make_for_load(std::size_t tracks, std::size_t sampled) const;
    // Time-stretch streams join the rooms (none for an engine that made all its streams at
    // start): those of `need`, a whole project's, that the engine neither holds nor has ordered;
    // or, with `added`, `need` of a track that joins the project, as far as the limits allow.
    void add_stretchers(TrackRooms& rooms, core::StretchCounts need, bool added = false) const;
    const TrackRoomShape& shape() const { return shape_; }

private:
    // Samplers for a project whose `sampled` tracks play one, beyond those the engine holds
    // (`beyond`: those of the tracks beyond its own, for an engine that holds one a track).
    std::size_t samplers_for(std::size_t sampled, std::size_t beyond) const;

    TrackRoomShape shape_;
    FreshBus fresh_bus_;
    std::shared_ptr<const core::SequencingSupply> supply_;
    std::uint32_t stretch_rate_ = 0;
};

// Audio thread: every per-track table reaches `count` tracks from the rooms, as far as they go
// (rooms of another shape are left alone); null rooms change nothing.
void take_track_rooms(EngineContext& ctx, TrackRooms* rooms, std::size_t count);
// Adds an instrument in the next slot record of the rooms (one is made here when none is left).
uint32_t add_instrument(EngineContext& ctx, nodes::InstrumentNodePtr node, TrackRooms* rooms);

}  // namespace plix::commands
