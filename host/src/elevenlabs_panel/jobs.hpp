#pragma once
// The sound-generation window's one-shot jobs: each runs one or two client requests on a thread
// of its own and sends one message on a one-slot channel, carrying back what it was given so the
// window can deliver the sound and record it without keeping the request anywhere else.

#include "elevenlabs_client/client.hpp"
#include "rt/channel.hpp"
#include "view_state/sound_window_state.hpp"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace plix::elevenlabs_panel {

// Where a generated sound goes: a clip slot, or a track's scratch deck.
struct ClipSlotTarget {
    std::uint64_t track = 0, slot = 0;
    bool operator==(const ClipSlotTarget&) const = default;
};
struct ScratchDeckTarget {
    std::uint64_t track = 0;
    bool operator==(const ScratchDeckTarget&) const = default;
};
using DeliveryTarget = std::variant<ClipSlotTarget, ScratchDeckTarget>;
using IrTarget = sound_gen::GeneratedIrTarget;

struct GeneratedAudio {
    std::vector<std::uint8_t> bytes;  // never empty
    std::string extension;            // "mp3", "wav", "raw" or "bin"
};
// The audio, or the user's text of the failure.
using JobResult = std::variant<GeneratedAudio, std::string>;

struct SfxJobResult {
    DeliveryTarget target;
    std::string prompt;
    elevenlabs_client::SoundGenerationRequest request;  // what was asked, for the history
    JobResult result;
};
struct IrJobResult {
    IrTarget target;
    std::string prompt;
    elevenlabs_client::SoundGenerationRequest request;
    JobResult result;
};
struct TtsJobResult {
    DeliveryTarget target;
    std::string text, voice_name, voice_id, model_id, output_format;
    JobResult result;
};
struct VoicesAndModels {
    std::vector<elevenlabs_client::Voice> voices;
    std::vector<elevenlabs_client::TtsModel> models;  // speech models only
};
using VoicesJobResult = std::variant<VoicesAndModels, std::string>;

struct SfxJob {
    DeliveryTarget target;
    rt::Sender<SfxJobResult> tx;
    elevenlabs_settings::ElevenLabsSettings settings;
    elevenlabs_client::SoundGenerationRequest request;
    std::string prompt;
};
struct IrJob {
    rt::Sender<IrJobResult> tx;
    IrTarget target;
    elevenlabs_settings::ElevenLabsSettings settings;
    elevenlabs_client::SoundGenerationRequest request;
    std::string prompt;
};
struct TtsJob {
    DeliveryTarget target;
    rt::Sender<TtsJobResult> tx;
    elevenlabs_settings::ElevenLabsSettings settings;
    elevenlabs_client::TtsRequest request;
    std::string voice_name;
};
struct VoicesJob {
    rt::Sender<VoicesJobResult> tx;
    elevenlabs_settings::ElevenLabsSettings settings;
};

// The thread bodies ("elevenlabs-sfx", "elevenlabs-ir", "elevenlabs-tts", "elevenlabs-voices").
void run_sfx_job(SfxJob job, const elevenlabs_client::CallOptions& options = {});
void run_ir_job(IrJob job, const elevenlabs_client::CallOptions& options = {});
void run_tts_job(TtsJob job, const elevenlabs_client::CallOptions& options = {});
void run_voices_job(VoicesJob job, const elevenlabs_client::CallOptions& options = {});

VoicesJobResult fetch_voices_and_models(const elevenlabs_settings::ElevenLabsSettings& settings,
                                        const elevenlabs_client::CallOptions& options = {});
// The audio as it should be kept: raw 16-bit PCM ("pcm_<rate>") gets a WAV header with its rate
// and one channel, so that the ".wav" it is stored as decodes; everything else is kept as sent.
GeneratedAudio keepable_audio(std::vector<std::uint8_t> bytes, const std::string& output_format);

}  // namespace plix::elevenlabs_panel

namespace plix::elevenlabs_client {
// "mp3", "wav" (pcm formats), "raw" (ulaw) or "bin", by the format id's first letters.
std::string audio_extension(std::string_view output_format);
}  // namespace plix::elevenlabs_client
