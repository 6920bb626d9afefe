#pragma once
// The sound-generation service's settings, `elevenlabs_settings.json`: the base address and the
// defaults of the generation window. Its API key lives in the secret store under
// "elevenlabs-api-key" once the store has taken it; until then, and on a desktop without a store,
// it stays in this file, which is then readable by its owner only.

#include "settings/key_lookup.hpp"
#include "settings/secret_store.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace plix::settings::elevenlabs {

inline constexpr std::string_view key_entry_name = "elevenlabs-api-key";

// What the Save button did: the file's error, if it was not written; whether the store refused
// the key (kept in the owner-only file instead, as at start-up); and the store's error when a
// cleared key could not leave it (it would come back at the next start).
struct SaveOutcome {
    std::string file_error;
    bool key_kept_in_file = false;
    bool no_answer = false;  // the key is in the file because the store did not answer in time
    std::string clear_error;
    bool ok() const { return file_error.empty() && !key_kept_in_file && clear_error.empty(); }
};

struct ElevenLabsSettings {
    std::string api_key;
    std::string base_url = "https://api.elevenlabs.io";
    std::optional<float> default_duration_seconds;
    float default_prompt_influence = 0.3f;
    std::string default_output_format = std::string(default_output_format_id());
    // Not in the file: the secret store holds the key, so the file is written without it.
    bool key_in_store = false;

    static ElevenLabsSettings make_default() { return {}; }
    static constexpr std::string_view default_output_format_id() { return "mp3_44100_128"; }
    bool operator==(const ElevenLabsSettings&) const = default;

    // The key into the store (read back to be sure) or, when cleared, out of it; then the file.
    // Blocks as long as the store does. Every failure is logged as well.
    SaveOutcome save(const std::optional<std::filesystem::path>& file, secrets::SecretStore& store);
    // The same save in two steps, so that the store can be asked off the window's thread: the
    // store's part (blocks as long as the store does)...
    service_keys::KeyWrite store_key(secrets::SecretStore& store) const;
    // ...then the file, with what the store did; none when it did not answer in time, and then
    // the key stays in the owner-only file as when the store refuses it.
    SaveOutcome finish_save(const std::optional<std::filesystem::path>& file,
                            const std::optional<service_keys::KeyWrite>& written);
    // Writes the file alone (owner-only from its first byte, through a temporary file), with the
    // key unless the store holds it; failures are logged.
    void save_to(const std::filesystem::path& file) const;
};

Result<ElevenLabsSettings> parse(std::string_view text);
// The file's text. A number that is not finite is written as its field's default, so that the
// file always reads back.
std::string text(const ElevenLabsSettings& settings);

// Start-up in two steps, as for the language-model providers: the file alone (made owner-only
// when it holds a key), then the store's answer: its key wins, a key it took leaves the file
// (rewritten at once), one it did not take stays. Returns why the key stays in the file (empty
// when it does not).
ElevenLabsSettings read(const std::optional<std::filesystem::path>& file);
service_keys::KeyQuestion key_question(const ElevenLabsSettings& settings);
std::string apply_key_answer(ElevenLabsSettings& settings, const service_keys::KeyAnswer& answer,
                             const std::optional<std::filesystem::path>& file);
// Both steps on this thread (tests and tools).
ElevenLabsSettings load_from(const std::optional<std::filesystem::path>& file, secrets::SecretStore& store);

}  // namespace plix::settings::elevenlabs
