#pragma once
// Engine commands: track duplication, group routing, audio source, MIDI output and freeze.

#include "commands/areas/common.hpp"
#include "commands/track_rooms_box.hpp"
#include "base/uuid.hpp"
#include "engine_base/prepared_samplers.hpp"
#include "model/fx_slots.hpp"
#include "model/track.hpp"
#include "nodes/effect_node.hpp"
#include "nodes/instrument_node.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plix::commands {

namespace cmd {

// The copy is built by the sender from its own copy of the source track (`prepare_duplicate_track`):
// the whole record with the id the interface chose (so that later commands naming that id find
// the copy) and the name "{} (Copy)", and the effects made from the records with their states.
struct DuplicateTrack {
    std::vector<model::FxSlotData> fx_slots;
    nodes::InstrumentNodePtr instrument;
    uint64_t source_track{};
    Uuid track_id;
    std::unique_ptr<model::Track> copy;
    std::vector<nodes::EffectNodePtr> effects;
    // Copies of the sampled clips' sampler settings for the new track's prepared list (boxed: the
    // message stays small).
    std::unique_ptr<core::PreparedSamplers> samplers;
    // The new track's room in the per-track tables (made with the engine's room maker).
    TrackRoomsBox rooms;
};
struct SetTrackIsGroup {
    uint64_t track{};
    bool is_group{};
};
struct SetTrackGroupTarget {
    uint64_t track{};
    std::optional<Uuid> group_target;
};
struct FreezeTrack {
    std::optional<uint64_t> freeze_loop_frames;
    uint64_t track{};
    uint32_t freeze_asset_id{};
};
struct UnfreezeTrack {
    uint64_t track{};
};
struct SetTrackAudioSource {
    model::TrackAudioSource source;
    uint64_t track{};
};
struct SetTrackMidiOutput {
    model::MidiOutputConfig config;
    uint64_t track{};
};
struct GetAuxOutputCount {
    rt::ReplySender<uint64_t> reply;
    uint64_t track{};
};

}  // namespace cmd

// Sends one of these records to the engine (`tx.try_send(record)` calls it): the record becomes
// the whole command in this area's .cpp, so that a sender needs this header alone.
SendRefusal send_record(CommandSender& tx, cmd::DuplicateTrack command);
SendRefusal send_record(CommandSender& tx, cmd::SetTrackIsGroup command);
SendRefusal send_record(CommandSender& tx, cmd::SetTrackGroupTarget command);
SendRefusal send_record(CommandSender& tx, cmd::FreezeTrack command);
SendRefusal send_record(CommandSender& tx, cmd::UnfreezeTrack command);
SendRefusal send_record(CommandSender& tx, cmd::SetTrackAudioSource command);
SendRefusal send_record(CommandSender& tx, cmd::SetTrackMidiOutput command);
SendRefusal send_record(CommandSender& tx, cmd::GetAuxOutputCount command);

class TrackRoomMaker;

// Off the audio thread. `effects` are the effects built from `fx_slots` with their states loaded;
// with the engine's room maker, the copy's room in the per-track tables for the index it will have
// (the sender's track count before it) comes along.
cmd::DuplicateTrack prepare_duplicate_track(const model::Track& source, uint64_t source_track, Uuid track_id,
                                            nodes::InstrumentNodePtr instrument, std::vector<model::FxSlotData> fx_slots,
                                            std::vector<nodes::EffectNodePtr> effects,
                                            const TrackRoomMaker* rooms = nullptr, std::size_t index = 0);
}  // namespace plix::commands
