#pragma once
// The language-model providers' settings, `ai_midi_settings.json`: one configuration per
// provider and the provider used last. The API keys live in the secret store; this file never
// holds them (the writer always writes an empty key).

#include "base/result.hpp"
#include "settings/secret_store.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace plix::ai_midi_settings {

struct ProviderConfig {
    std::string api_key;
    std::string model;
    std::string base_url;
    bool operator==(const ProviderConfig&) const = default;
};

enum class AiProvider : std::uint8_t { Gemini, OpenAi, DeepSeek, Anthropic };

struct AiMidiSettings {
    ProviderConfig gemini;
    ProviderConfig openai;
    ProviderConfig deepseek;
    ProviderConfig anthropic;
    AiProvider last_provider = AiProvider::Anthropic;
    // Not in the file: a key that could not be put into the secret store lives only in memory
    // for this run, and the settings dialog says that it will not be remembered.
    bool keys_not_remembered = false;

    static AiMidiSettings make_default();
    bool operator==(const AiMidiSettings&) const = default;

    ProviderConfig& config(AiProvider provider);
};

// Secret-store entry names, in provider order.
std::string_view key_entry_name(AiProvider provider);
inline constexpr std::array<AiProvider, 4> all_providers = {AiProvider::Gemini, AiProvider::OpenAi,
                                                             AiProvider::DeepSeek, AiProvider::Anthropic};

Result<AiMidiSettings> parse(std::string_view text);
// The file's text; every `api_key` is written empty.
std::string text(const AiMidiSettings& settings);
// Writes the file readable by its owner only; failures are logged.
void save_to(const AiMidiSettings& settings, const std::filesystem::path& file);

// Start-up: the file (defaults when missing, defaults and a ".bad" copy when broken), then every
// provider's key from the secret store, moving a key found only in the file into the store; when
// every key of the file is in the store afterwards, the file is rewritten at once without them.
AiMidiSettings load(secrets::SecretStore& store);
AiMidiSettings load_from(const std::optional<std::filesystem::path>& file, secrets::SecretStore& store);

}  // namespace plix::ai_midi_settings
