#pragma once
// The language-model providers' settings, `ai_midi_settings.json`: one configuration per
// provider and the provider used last. An API key lives in the secret store once the store has
// taken it; until then, and on a desktop without a store, it stays in this file, which is then
// readable by its owner only.

#include "base/result.hpp"
#include "settings/key_lookup.hpp"
#include "settings/secret_store.hpp"

#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plix::settings::ai_midi {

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
    // Not in the file: which keys the secret store holds, in provider order. The others are
    // written into the file.
    std::array<bool, 4> key_in_store{};

    static AiMidiSettings make_default();
    bool operator==(const AiMidiSettings&) const = default;

    ProviderConfig& config(AiProvider provider);
    const ProviderConfig& config(AiProvider provider) const;
    // Some key is kept in the file because the store does not hold it.
    bool keys_in_file() const;
};

// Secret-store entry names, in provider order.
std::string_view key_entry_name(AiProvider provider);
inline constexpr std::array<AiProvider, 4> all_providers = {AiProvider::Gemini, AiProvider::OpenAi,
                                                             AiProvider::DeepSeek, AiProvider::Anthropic};

Result<AiMidiSettings> parse(std::string_view text);
// The file's text: the keys the store does not hold, every other `api_key` empty.
std::string text(const AiMidiSettings& settings);
// Writes the file readable by its owner only, from its first byte; failures are logged.
void save_to(const AiMidiSettings& settings, const std::filesystem::path& file);

// What the Save button did: the file's error, if it was not written, and the providers whose
// key the store did not take (kept in the owner-only file instead, as at start-up).
struct SaveOutcome {
    std::string file_error;
    std::vector<AiProvider> kept_in_file;
    bool no_answer = false;  // the keys are in the file because the store did not answer in time
    bool ok() const { return file_error.empty() && kept_in_file.empty(); }
};
// Keys into the store (each read back to be sure), cleared keys out of it, the rest into the
// file. Blocks as long as the store does.
SaveOutcome save(AiMidiSettings& settings, const std::optional<std::filesystem::path>& file,
                 secrets::SecretStore& store);
// The same save in two steps, so that the store can be asked off the window's thread: the
// store's part, one answer per provider in `all_providers` order (blocks as long as the store
// does)...
std::vector<service_keys::KeyWrite> store_keys(const AiMidiSettings& settings, secrets::SecretStore& store);
// ...then the file, with what the store did; none when it did not answer in time, and then every
// key stays in the owner-only file as when the store refuses it.
SaveOutcome finish_save(AiMidiSettings& settings, const std::optional<std::filesystem::path>& file,
                        const std::optional<std::vector<service_keys::KeyWrite>>& written);

// Start-up in two steps. First the file alone (defaults when missing, defaults and a ".bad" copy
// when it does not read), made owner-only when it holds a key...
AiMidiSettings read(const std::optional<std::filesystem::path>& file);
std::vector<service_keys::KeyQuestion> key_questions(const AiMidiSettings& settings);
// ...then the store's answers: its keys win, a key it took leaves the file (rewritten at once),
// a key it did not take stays there. Returns the reason of the first key kept in the file, for
// the settings window (empty when none is).
std::string apply_key_answers(AiMidiSettings& settings, const std::vector<service_keys::KeyAnswer>& answers,
                              const std::optional<std::filesystem::path>& file);

// Both steps on this thread, asking the store directly (tests and tools; the workstation asks
// through a KeyLookup).
AiMidiSettings load_from(const std::optional<std::filesystem::path>& file, secrets::SecretStore& store);

}  // namespace plix::settings::ai_midi
