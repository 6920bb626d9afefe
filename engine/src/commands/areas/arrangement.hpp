#pragma once
// Engine commands: arrangement clip edits (times, splits, ranges, stretch, pitch, warp, fades, the clip list).

#include "commands/areas/common.hpp"
#include "assets/asset_jobs.hpp"
#include "model/arrangement.hpp"
#include "model/clip_time.hpp"
#include "model/track.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plix::commands {

// Results that the asset worker defines.
using AssetReply = assets::AssetJobReply;

namespace cmd {

struct SetArrangementClipStart {
    uint64_t track{};
    uint64_t clip{};
    uint64_t start_sample{};
};
struct StretchArrangementClip {
    std::optional<rt::ReplySender<AssetReply>> reply;
    uint64_t track{};
    uint64_t clip{};
    float target_bpm{};
};
struct PitchArrangementClip {
    std::optional<rt::ReplySender<AssetReply>> reply;
    uint64_t track{};
    uint64_t clip{};
    float semitones{};
    bool variant{};
};
// The edits that make new clips carry the track's clip list as it is after the edit, built off
// the audio thread from the sender's copy (`prepare_*` below); the engine only swaps it in.
struct SplitArrangementClip {
    uint64_t track{};
    uint64_t clip{};
    uint64_t position{};
    model::PreparedClipList prepared;
};
struct ClearArrangementRange {
    uint64_t first_track{};
    uint64_t last_track{};
    uint64_t start{};
    uint64_t end{};
    std::vector<model::PreparedClipList> prepared;  // one per track from `first_track` on
};
struct SetArrangementClips {
    std::vector<model::ArrangementClip> clips;
    uint64_t track{};
};
struct SetArrangementClipBounds {
    uint64_t track{};
    uint64_t clip{};
    uint64_t start{};
    uint64_t length{};
    uint64_t start_offset{};
    uint64_t loop_length{};
};
struct DuplicateArrangementClip {
    uint64_t track{};
    uint64_t clip{};
    model::PreparedClipList prepared;
};
struct DetectArrangementClipWarpMarkers {
    std::optional<rt::ReplySender<std::vector<model::WarpMarker>>> reply;
    uint64_t track{};
    uint64_t clip{};
    float sensitivity{};
};
struct SetArrangementClipWarpMode {
    uint64_t track{};
    uint64_t clip{};
    model::WarpMode mode;
};
struct RemoveArrangementClip {
    uint64_t track{};
    uint64_t clip{};
};
struct AddArrangementClip {
    std::unique_ptr<model::ArrangementClip> clip;
    uint64_t track{};
};
struct ReplaceArrangementClip {
    std::unique_ptr<model::ArrangementClip> clip;
    uint64_t track{};
    uint64_t clip_index{};
};
struct MoveArrangementClip {
    uint64_t source_track{};
    uint64_t clip{};
    uint64_t destination_track{};
    uint64_t new_start{};
};
struct SetArrangementClipFades {
    uint64_t track{};
    uint64_t clip{};
    uint64_t fade_in{};
    uint64_t fade_out{};
    model::FadeCurve curve;
};
struct SetArrangementClipGain {
    uint64_t track{};
    uint64_t clip{};
    float gain{};
};
struct SetArrangementClipMuted {
    uint64_t track{};
    uint64_t clip{};
    bool muted{};
};
struct AddRecordedArrangementClips {
    std::vector<std::pair<uint64_t, model::ArrangementClip>> clips;
};

}  // namespace cmd

// Sends one of these records to the engine (`tx.try_send(record)` calls it): the record becomes
// the whole command in this area's .cpp, so that a sender needs this header alone.
SendRefusal send_record(CommandSender& tx, cmd::SetArrangementClipStart command);
SendRefusal send_record(CommandSender& tx, cmd::StretchArrangementClip command);
SendRefusal send_record(CommandSender& tx, cmd::PitchArrangementClip command);
SendRefusal send_record(CommandSender& tx, cmd::SplitArrangementClip command);
SendRefusal send_record(CommandSender& tx, cmd::ClearArrangementRange command);
SendRefusal send_record(CommandSender& tx, cmd::SetArrangementClips command);
SendRefusal send_record(CommandSender& tx, cmd::SetArrangementClipBounds command);
SendRefusal send_record(CommandSender& tx, cmd::DuplicateArrangementClip command);
SendRefusal send_record(CommandSender& tx, cmd::DetectArrangementClipWarpMarkers command);
SendRefusal send_record(CommandSender& tx, cmd::SetArrangementClipWarpMode command);
SendRefusal send_record(CommandSender& tx, cmd::RemoveArrangementClip command);
SendRefusal send_record(CommandSender& tx, cmd::AddArrangementClip command);
SendRefusal send_record(CommandSender& tx, cmd::ReplaceArrangementClip command);
SendRefusal send_record(CommandSender& tx, cmd::MoveArrangementClip command);
SendRefusal send_record(CommandSender& tx, cmd::SetArrangementClipFades command);
SendRefusal send_record(CommandSender& tx, cmd::SetArrangementClipGain command);
SendRefusal send_record(CommandSender& tx, cmd::SetArrangementClipMuted command);
SendRefusal send_record(CommandSender& tx, cmd::AddRecordedArrangementClips command);

// Off the audio thread, from the sender's copy of the track list (equal to the engine's).
cmd::SplitArrangementClip prepare_split_command(const std::vector<model::Track>& tracks, uint64_t track, uint64_t clip,
                                                uint64_t position, float sample_rate, float bpm);
cmd::ClearArrangementRange prepare_clear_range_command(const std::vector<model::Track>& tracks, uint64_t first_track,
                                                       uint64_t last_track, uint64_t start, uint64_t end,
                                                       float sample_rate, float bpm);
cmd::DuplicateArrangementClip prepare_duplicate_command(const std::vector<model::Track>& tracks, uint64_t track,
                                                        uint64_t clip);
}  // namespace plix::commands
