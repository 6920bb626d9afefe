#pragma once
// The sound-generation window's one-shot jobs: each runs one or two client requests on a thread
// of its own and sends one message on a one-slot channel, carrying back what it was given so the
// window can deliver the sound and record it without keeping the request anywhere else. The
// messages, and the receiving ends the application holds, are in view_state/sound_jobs_state.hpp.

#include "services/elevenlabs/client.hpp"
#include "rt/channel.hpp"
#include "view_state/sound_jobs_state.hpp"
#include "view_state/sound_window_state.hpp"

#include <cstdint>
#include <string>
#include <variant>
#include <vector>

namespace plix::elevenlabs_panel {

struct SfxJob {
    view_state::DeliveryTarget target;
    rt::Sender<view_state::SfxJobResult> tx;
    settings::elevenlabs::ElevenLabsSettings settings;
    services::elevenlabs::SoundGenerationRequest request;
    std::string prompt;
};
struct IrJob {
    rt::Sender<view_state::IrJobResult> tx;
    view_state::IrTarget target;
    settings::elevenlabs::ElevenLabsSettings settings;
    services::elevenlabs::SoundGenerationRequest request;
    std::string prompt;
};
struct TtsJob {
    view_state::DeliveryTarget target;
    rt::Sender<view_state::TtsJobResult> tx;
    settings::elevenlabs::ElevenLabsSettings settings;
    services::elevenlabs::TtsRequest request;
    std::string voice_name;
};
struct VoicesJob {
    rt::Sender<view_state::VoicesJobResult> tx;
    settings::elevenlabs::ElevenLabsSettings settings;
};

// The thread bodies ("elevenlabs-sfx", "elevenlabs-ir", "elevenlabs-tts", "elevenlabs-voices").
void run_sfx_job(SfxJob job, const services::elevenlabs::CallOptions& options = {});
void run_ir_job(IrJob job, const services::elevenlabs::CallOptions& options = {});
void run_tts_job(TtsJob job, const services::elevenlabs::CallOptions& options = {});
void run_voices_job(VoicesJob job, const services::elevenlabs::CallOptions& options = {});

view_state::VoicesJobResult fetch_voices_and_models(const settings::elevenlabs::ElevenLabsSettings& settings,
                                        const services::elevenlabs::CallOptions& options = {});
// The audio as it should be kept: raw 16-bit PCM ("pcm_<rate>") gets a WAV header with its rate
// and one channel, so that the ".wav" it is stored as decodes; everything else is kept as sent.
view_state::GeneratedAudio keepable_audio(std::vector<std::uint8_t> bytes, const std::string& output_format);

// "mp3", "wav" (pcm formats), "raw" (ulaw) or "bin", by the format id's first letters.
std::string audio_extension(std::string_view output_format);
}  // namespace plix::elevenlabs_panel
