#pragma once
// The sound-generation window's jobs as the application holds them between frames: one receiving
// end per job kind, and the messages the jobs send back, each carrying what the job was given so
// the window can deliver the sound and record it. The window starts the jobs and polls these.

#include "services/elevenlabs/client.hpp"
#include "base/uuid.hpp"
#include "rt/channel.hpp"
#include "view_state/sound_window_state.hpp"

#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace plix::view_state {

// Where a generated sound goes: a clip slot, or a track's scratch deck. A job runs for seconds
// and the tracks may change meanwhile, so the track goes by its id and is found again when the
// sound arrives. Only the window holds these; the history records no target.
struct ClipSlotTarget {
    Uuid track;
    std::uint64_t slot = 0;
    bool operator==(const ClipSlotTarget&) const = default;
};
struct ScratchDeckTarget {
    Uuid track;
    bool operator==(const ScratchDeckTarget&) const = default;
};
using DeliveryTarget = std::variant<ClipSlotTarget, ScratchDeckTarget>;

struct GeneratedAudio {
    std::vector<std::uint8_t> bytes;  // never empty
    std::string extension;            // "mp3", "wav", "raw" or "bin"
};
// The audio, or the user's text of the failure.
using JobResult = std::variant<GeneratedAudio, std::string>;

struct SfxJobResult {
    DeliveryTarget target;
    std::string prompt;
    services::elevenlabs::SoundGenerationRequest request;  // what was asked, for the history
    JobResult result;
};
struct IrJobResult {
    IrTarget target;
    std::string prompt;
    services::elevenlabs::SoundGenerationRequest request;
    JobResult result;
};
struct TtsJobResult {
    DeliveryTarget target;
    std::string text, voice_name, voice_id, model_id, output_format;
    JobResult result;
};
struct VoicesAndModels {
    std::vector<services::elevenlabs::Voice> voices;
    std::vector<services::elevenlabs::TtsModel> models;  // speech models only
};
using VoicesJobResult = std::variant<VoicesAndModels, std::string>;

// One receiving end per job kind; starting a job of a kind forgets the one before.
struct SoundJobs {
    std::optional<rt::Receiver<SfxJobResult>> sfx;
    std::optional<rt::Receiver<TtsJobResult>> tts;
    std::optional<rt::Receiver<VoicesJobResult>> voices;
    std::optional<rt::Receiver<IrJobResult>> ir;
    // What the jobs' requests may change about the transport (tests shorten the time-out).
    services::elevenlabs::CallOptions options;
};

}  // namespace plix::view_state
