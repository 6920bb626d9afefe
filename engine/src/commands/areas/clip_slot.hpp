#pragma once
// Engine commands: session clip slots and the sampler settings of tracks and clips.

#include "commands/areas/common.hpp"
#include "engine_base/prepared_samplers.hpp"
#include "model/clip.hpp"
#include "model/sampler.hpp"
#include "model/track.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plix::commands {

// A clip bound for a slot beyond the end of a track's list travels with the whole list as it is
// after the edit (padded with default clips), built off the audio thread from the sender's copy;
// the engine swaps it in when its list still has the size the copy had.
struct GrownClipList {
    std::vector<model::Clip> clips;
    size_t source_size = 0;
};

namespace cmd {

struct SetTrackSampler {
    std::unique_ptr<model::SamplerData> sampler;
    uint64_t track{};
};
struct UpdateTrackSampler {
    std::unique_ptr<model::SamplerData> sampler;
    uint64_t track{};
};
struct SetClipSampler {
    std::unique_ptr<model::SamplerData> sampler;
    uint64_t track{};
    uint64_t slot{};
    // A second copy for the track's own settings, made by the sender.
    std::unique_ptr<model::SamplerData> track_copy;
};
struct SetClipType {
    uint64_t track{};
    uint64_t slot{};
    uint8_t clip_type{};
};
struct AddSamplerSlice {
    uint64_t track{};
    uint64_t start_frame{};
};
struct RemoveSamplerSlice {
    uint64_t track{};
    uint64_t slice{};
};
struct MoveSamplerSlice {
    uint64_t track{};
    uint64_t slice{};
    uint64_t start_frame{};
};
// `copy` is the deep copy of the source clip, made by the sender (`prepare_copy_clip`).
struct CopyClip {
    uint64_t track{};
    uint64_t source_slot{};
    uint64_t destination_slot{};
    std::unique_ptr<model::Clip> copy;
    GrownClipList grown;
    // A copy of the clip's sampler settings for the track's prepared list (when it has a sample).
    std::unique_ptr<model::SamplerData> sampler_copy;
};
struct SetClip {
    std::unique_ptr<model::Clip> clip;
    uint64_t track{};
    uint64_t slot{};
    GrownClipList grown;
    // A copy of the clip's sampler settings for the track's prepared list (when it has a sample).
    std::unique_ptr<model::SamplerData> sampler_copy;
};

}  // namespace cmd

// Sends one of these records to the engine (`tx.try_send(record)` calls it): the record becomes
// the whole command in this area's .cpp, so that a sender needs this header alone.
SendRefusal send_record(CommandSender& tx, cmd::SetTrackSampler command);
SendRefusal send_record(CommandSender& tx, cmd::UpdateTrackSampler command);
SendRefusal send_record(CommandSender& tx, cmd::SetClipSampler command);
SendRefusal send_record(CommandSender& tx, cmd::SetClipType command);
SendRefusal send_record(CommandSender& tx, cmd::AddSamplerSlice command);
SendRefusal send_record(CommandSender& tx, cmd::RemoveSamplerSlice command);
SendRefusal send_record(CommandSender& tx, cmd::MoveSamplerSlice command);
SendRefusal send_record(CommandSender& tx, cmd::CopyClip command);
SendRefusal send_record(CommandSender& tx, cmd::SetClip command);

// Off the audio thread, from the sender's copy of the track list (equal to the engine's).
cmd::CopyClip prepare_copy_clip(const std::vector<model::Track>& tracks, uint64_t track, uint64_t source_slot,
                                uint64_t destination_slot);
cmd::SetClip prepare_set_clip(const std::vector<model::Track>& tracks, model::Clip clip, uint64_t track, uint64_t slot);
cmd::SetClipSampler prepare_clip_sampler(model::SamplerData sampler, uint64_t track, uint64_t slot);

// Off the audio thread: room in a clip's note list for the additions that follow it one by one,
// so that adding a note on the audio thread never grows the list there. A sender that has added
// `note_room(size)` notes to a clip since it sent it whole (or sends the first notes of an empty
// clip) sends the whole clip again.
std::size_t note_room(std::size_t notes) noexcept;
void reserve_note_room(model::Clip& clip);

// Off the audio thread: a copy of the clip's sampler settings when it has a sample, else null.
std::unique_ptr<model::SamplerData> prepared_sampler_copy(const model::Clip& clip);
// Off the audio thread: copies of the sampler settings of the track's sampled clips, the first
// ones up to the list's size.
core::PreparedSamplers prepare_track_samplers(const model::Track& track);
}  // namespace plix::commands
