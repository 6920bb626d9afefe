#pragma once
// The sound-generation service's client: sound effects, speech, the voice and model lists and
// the account, each one blocking request on a client of its own, over the same HTTP layer and
// with the same rules for keys as the language-model providers.

#include "services/ai_provider/errors.hpp"
#include "settings/elevenlabs_settings.hpp"
#include "services/web/http_client.hpp"

#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <variant>
#include <vector>

namespace plix::services::elevenlabs {

using ai_provider::ElevenLabsError;
using settings::elevenlabs::ElevenLabsSettings;

template <class T>
class ServiceResult {
public:
    ServiceResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    ServiceResult(ElevenLabsError error) : state_(std::in_place_index<1>, std::move(error)) {}
    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    const ElevenLabsError& error() const { return std::get<1>(state_); }

private:
    std::variant<T, ElevenLabsError> state_;
};

struct SoundGenerationRequest {
    std::string text;
    std::optional<float> duration_seconds;  // none: the service chooses
    float prompt_influence = 0.3f;
    bool loop = false;
    std::string output_format = "mp3_44100_128";
};

struct VoiceSettings {
    float stability = 0.5f;
    float similarity_boost = 0.75f;
    float style = 0.0f;
    bool use_speaker_boost = true;
};

struct TtsRequest {
    std::string voice_id;
    std::string output_format = "mp3_44100_128";
    std::string text;
    std::string model_id;
    VoiceSettings voice_settings;
};

struct Voice {
    std::string voice_id;
    std::string name;
    std::optional<std::string> category;
    bool operator==(const Voice&) const = default;
};

struct TtsModel {
    std::string model_id;
    std::string name;
    std::optional<std::string> description;
    bool can_do_text_to_speech = false;
    bool operator==(const TtsModel&) const = default;
};

struct SubscriptionInfo {
    std::optional<std::uint64_t> character_count;
    std::optional<std::uint64_t> character_limit;
    std::optional<std::string> tier;
    bool operator==(const SubscriptionInfo&) const = default;
};

struct UserInfo {
    std::optional<SubscriptionInfo> subscription;
    bool operator==(const UserInfo&) const = default;
};

// What a caller may change about the transport (tests shorten the time-out).
struct CallOptions {
    std::optional<std::chrono::milliseconds> timeout;
    std::optional<std::filesystem::path> ca_file;
};

ServiceResult<std::vector<std::uint8_t>> generate_sound_effect(const ElevenLabsSettings& settings,
                                                               const SoundGenerationRequest& request,
                                                               const CallOptions& options = {});
ServiceResult<std::vector<std::uint8_t>> text_to_speech(const ElevenLabsSettings& settings, const TtsRequest& request,
                                                        const CallOptions& options = {});
ServiceResult<std::vector<Voice>> list_voices(const ElevenLabsSettings& settings, const CallOptions& options = {});
ServiceResult<std::vector<TtsModel>> list_models(const ElevenLabsSettings& settings, const CallOptions& options = {});
ServiceResult<UserInfo> get_user_info(const ElevenLabsSettings& settings, const CallOptions& options = {});

// The message to show from an error reply's body. Never fails.
std::string error_message(std::string_view body);

// The request bodies, as sent (tests compare them byte for byte).
std::string sound_effect_body(const SoundGenerationRequest& request);
std::string speech_body(const TtsRequest& request);

}  // namespace plix::services::elevenlabs
