#pragma once
// The sound-generation service's settings, `elevenlabs_settings.json`: the base address and the
// defaults of the generation window. Its API key lives in the secret store under
// "elevenlabs-api-key"; the file's key member is always written empty.

#include "settings/secret_store.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace plix::elevenlabs_settings {

inline constexpr std::string_view key_entry_name = "elevenlabs-api-key";

struct ElevenLabsSettings {
    std::string api_key;
    std::string base_url = "https://api.elevenlabs.io";
    std::optional<float> default_duration_seconds;
    float default_prompt_influence = 0.3f;
    std::string default_output_format = std::string(default_output_format_id());
    // Not in the file: the key could not be put into the secret store and lives in memory only.
    bool key_not_remembered = false;

    static ElevenLabsSettings make_default() { return {}; }
    static constexpr std::string_view default_output_format_id() { return "mp3_44100_128"; }
    bool operator==(const ElevenLabsSettings&) const = default;

    // Writes the file (owner-only, through a temporary file) without the key; failures are logged.
    void save() const;
    void save_to(const std::filesystem::path& file) const;
};

Result<ElevenLabsSettings> parse(std::string_view text);
std::string text(const ElevenLabsSettings& settings);

// Start-up: the file, then the key from the secret store; a key found only in the file moves
// into the store and the file is rewritten without it.
ElevenLabsSettings load(secrets::SecretStore& store);
ElevenLabsSettings load_from(const std::optional<std::filesystem::path>& file, secrets::SecretStore& store);

}  // namespace plix::elevenlabs_settings
