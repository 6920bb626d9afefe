/*
 * Loads and saves the language-model settings, splitting each API key between the secret store and
 * a JSON file. Start-up goes through read, key_questions and apply_key_answers; a save goes
 * through store_keys and finish_save. Both paths set key_in_store, and text() consults it, so a
 * key reaches the file only while its flag is false. Index i stands for the same provider in
 * all_providers, in key_in_store and in the results of store_keys, so these orders must stay in
 * step.
 */
#include "settings/ai_midi_settings.hpp"

#include "base/log.hpp"
#include "json/record.hpp"
#include "settings/file_locations.hpp"
#include "settings/service_keys.hpp"
#include "settings/settings_file.hpp"

#include <fmt/format.h>

#include <utility>

namespace plix::settings::ai_midi {

// The unnamed tag only selects the overload. The table is a function-local static, built on the
// first call and shared afterwards.
const json::Record<ProviderConfig>& json_record(json::Tag<ProviderConfig>) {
    using T = ProviderConfig;
    static const json::Record<T> r{"ProviderConfig", {
        json::field<&T::api_key>("api_key").or_default(std::string()),
        json::field<&T::model>("model"),
        json::field<&T::base_url>("base_url"),
    }};
    return r;
}

// These spellings are what last_provider looks like in the file, so changing one affects settings
// already saved.
const json::Enum<AiProvider>& json_enum(json::Tag<AiProvider>) {
    static const json::Enum<AiProvider> e{"AiProvider", {
        {AiProvider::Gemini, "Gemini"}, {AiProvider::OpenAi, "OpenAi"},
        {AiProvider::DeepSeek, "DeepSeek"}, {AiProvider::Anthropic, "Anthropic"}}};
    return e;
}

// Because key_in_store has no field here, freshly parsed settings have every flag false until
// apply_key_answers runs.
const json::Record<AiMidiSettings>& json_record(json::Tag<AiMidiSettings>) {
    using T = AiMidiSettings;
    static const json::Record<T> r{"AiMidiSettings", {
        json::field<&T::gemini>("gemini"),
        json::field<&T::openai>("openai"),
        json::field<&T::deepseek>("deepseek"),
        json::field<&T::anthropic>("anthropic"),
        json::field<&T::last_provider>("last_provider"),
    }, json::record_default};
    return r;
}

// Each braced list fills api_key, model and base_url in declaration order, so a default
// configuration has an empty key.
AiMidiSettings AiMidiSettings::make_default() {
    AiMidiSettings s;
    // The request paths carry their own version segment ("/v1beta/...", "/v1/messages"); the
    // OpenAI-style ones do not, so that base holds it.
    s.gemini = {"", "gemini-2.0-flash", "https://generativelanguage.googleapis.com"};
    s.openai = {"", "gpt-4.1-mini", "https://api.openai.com/v1"};
    s.deepseek = {"", "deepseek-chat", "https://api.deepseek.com"};
    s.anthropic = {"", "claude-sonnet-5", "https://api.anthropic.com"};
    s.last_provider = AiProvider::Anthropic;
    return s;
}

// as_const picks the const overload, without which this would call itself for ever. Casting the
// const away is well defined because this object is not const here.
ProviderConfig& AiMidiSettings::config(AiProvider provider) {
    return const_cast<ProviderConfig&>(std::as_const(*this).config(provider));
}

const ProviderConfig& AiMidiSettings::config(AiProvider provider) const {
    switch (provider) {
        case AiProvider::Gemini: return gemini;
        case AiProvider::OpenAi: return openai;
        case AiProvider::DeepSeek: return deepseek;
        case AiProvider::Anthropic: return anthropic;
    }
    // Reached only by a value outside the four enumerators, such as one cast from an integer; a
    // reference has to be returned even then.
    return anthropic;
}

// Straight after parsing, any non-empty key counts. Once the flags are set, a Gemini key with
// key_in_store[0] true no longer does, while an OpenAI key with key_in_store[1] false still does.
bool AiMidiSettings::keys_in_file() const {
    for (std::size_t i = 0; i < all_providers.size(); ++i)
        if (!key_in_store[i] && !config(all_providers[i]).api_key.empty()) return true;
    return false;
}

// The names are both the store's entry names and what provider_index matches answers against. They
// must stay distinct, and a renamed one no longer finds a key stored under the old name.
std::string_view key_entry_name(AiProvider provider) {
    switch (provider) {
        case AiProvider::Gemini: return "ai-midi-gemini-api-key";
        case AiProvider::OpenAi: return "ai-midi-openai-api-key";
        case AiProvider::DeepSeek: return "ai-midi-deepseek-api-key";
        case AiProvider::Anthropic: return "ai-midi-anthropic-api-key";
    }
    return "";
}

Result<AiMidiSettings> parse(std::string_view t) { return json::read<AiMidiSettings>(t); }

// Works on a copy, so the key is blanked in the file's text but stays usable in memory. With
// key_in_store[1] true, the OpenAI api_key is written empty while settings still holds it.
std::string text(const AiMidiSettings& settings) {
    AiMidiSettings written = settings;
    for (std::size_t i = 0; i < all_providers.size(); ++i)
        if (settings.key_in_store[i]) written.config(all_providers[i]).api_key.clear();
    return json::write(written);
}

void save_to(const AiMidiSettings& settings, const std::filesystem::path& file) {
    if (Status s = settings_file::write(file, text(settings), /*private_file=*/true); !s)
        log::warn("[AiMidiSettings] Cannot write {}: {}", file.string(), s.error());
}

namespace {

constexpr std::string_view tag = "[AiMidiSettings]";

// The reverse of key_entry_name, by exact comparison. An unknown name gives nullopt, and
// apply_key_answers skips that answer.
std::optional<std::size_t> provider_index(std::string_view entry_name) {
    for (std::size_t i = 0; i < all_providers.size(); ++i)
        if (key_entry_name(all_providers[i]) == entry_name) return i;
    return std::nullopt;
}

}  // namespace

AiMidiSettings read(const std::optional<std::filesystem::path>& file) {
    if (!file) return AiMidiSettings::make_default();
    auto loaded = settings_file::load<AiMidiSettings>(*file, tag, parse);
    // A file that did not read may hold a key all the same: owner-only, as the copy kept of it is.
    if (!loaded || loaded->keys_in_file()) service_keys::make_private(*file, tag);
    return std::move(loaded).value_or(AiMidiSettings::make_default());
}

// Providers with an empty key are asked about too, since their key may be held by the store alone.
std::vector<service_keys::KeyQuestion> key_questions(const AiMidiSettings& settings) {
    std::vector<service_keys::KeyQuestion> out;
    for (auto provider : all_providers)
        out.push_back({std::string(key_entry_name(provider)), settings.config(provider).api_key});
    return out;
}

// Answers are matched by entry name, so their order does not matter. A provider without an answer
// keeps its key and flag as they were.
std::string apply_key_answers(AiMidiSettings& settings, const std::vector<service_keys::KeyAnswer>& answers,
                              const std::optional<std::filesystem::path>& file) {
    using service_keys::KeyOutcome;
    bool any_migrated = false;
    std::string first_reason;
    for (const auto& a : answers) {
        const auto index = provider_index(a.entry_name);
        if (!index) continue;
        std::string& key = settings.config(all_providers[*index]).api_key;
        // Replaces the key from the file unconditionally, so an answer has to carry the file's key
        // along when that one is to stay in use.
        key = a.key;
        settings.key_in_store[*index] = service_keys::key_is_stored(a.result);
        switch (a.result.outcome) {
            case KeyOutcome::NoStore:
                log::debug("{} Keyring unavailable for {} ({}), using JSON fallback", tag, a.entry_name, a.result.error);
                break;
            case KeyOutcome::ReadFailed:
                log::warn("{} Keyring read failed for {} ({}), using JSON fallback", tag, a.entry_name, a.result.error);
                break;
            case KeyOutcome::Migrated:
                log::info("{} Migrated API key ({}) from JSON to OS keyring", tag, a.entry_name);
                any_migrated = true;
                break;
            default: break;
        }
        // An empty key has nothing to keep in the file and so gives no reason. Only the first
        // reason is returned; later ones are just logged.
        if (!key.empty() && !settings.key_in_store[*index]) {
            const std::string reason = service_keys::reason_kept_in_file(a.result);
            if (first_reason.empty()) first_reason = reason;
            if (file)
                log::info("{} API key ({}) kept in {}, readable by you only: {}", tag, a.entry_name, file->string(),
                          reason);
        }
    }
    // The store has confirmed these keys: they leave the file now rather than at the next save.
    if (file && any_migrated) save_to(settings, *file);
    return first_reason;
}

// On the early path finish_save makes its own path and folder checks; if one fails, it returns
// file_error with key_in_store unchanged.
SaveOutcome save(AiMidiSettings& settings, const std::optional<std::filesystem::path>& file,
                 secrets::SecretStore& store) {
    // The store is not touched for a save whose file cannot be written.
    if (!service_keys::settings_folder_ready(file)) return finish_save(settings, file, std::nullopt);
    return finish_save(settings, file, store_keys(settings, store));
}

// Empty keys are passed on as well, which is how a cleared key leaves the store. Exactly one
// result is pushed per provider because finish_save pairs them by index.
std::vector<service_keys::KeyWrite> store_keys(const AiMidiSettings& settings, secrets::SecretStore& store) {
    std::vector<service_keys::KeyWrite> out;
    for (const AiProvider p : all_providers)
        out.push_back(service_keys::write_key(store, key_entry_name(p), settings.config(p).api_key));
    return out;
}

// The flags have to be settled before text(settings) runs, as they decide which keys are written.
// Both early returns come before the loop, so they leave settings untouched.
SaveOutcome finish_save(AiMidiSettings& settings, const std::optional<std::filesystem::path>& file,
                        const std::optional<std::vector<service_keys::KeyWrite>>& written) {
    SaveOutcome out;
    if (!file) {
        log::warn("{} Cannot determine config path, settings not saved", tag);
        out.file_error = "Cannot determine the configuration folder; settings not saved.";
        return out;
    }
    std::error_code ec;
    std::filesystem::create_directories(file->parent_path(), ec);
    if (ec) {
        log::warn("{} Cannot create config dir {}: {}", tag, file->parent_path().string(), ec.message());
        out.file_error = fmt::format("Cannot create {}: {}", file->parent_path().string(), ec.message());
        return out;
    }
    for (std::size_t i = 0; i < all_providers.size(); ++i) {
        const AiProvider p = all_providers[i];
        const std::string_view name = key_entry_name(p);
        // No list at all, or one too short to reach this provider, counts as no answer. With
        // nullopt, all four providers are unanswered and each non-empty key goes to the file.
        const bool answered = written && i < written->size();
        const std::string why = answered ? (*written)[i].error : std::string("the keyring did not answer in time");
        // A cleared key is in neither place, so its flag drops even if the store reported an
        // error. That error is only logged and does not enter kept_in_file.
        if (settings.config(p).api_key.empty()) {
            settings.key_in_store[i] = false;
            if (!why.empty()) log::debug("{} Keyring delete on clear ({}): {}", tag, name, why);
            continue;
        }
        settings.key_in_store[i] = answered && (*written)[i].stored;
        if (settings.key_in_store[i]) {
            log::debug("{} API key stored in OS keyring ({})", tag, name);
        } else {
            log::warn("{} Cannot store API key in OS keyring ({}): {}; it stays in the owner-only settings file", tag, name, why);
            // This alone makes ok() false, even when the file is then written without trouble.
            out.kept_in_file.push_back(p);
            out.no_answer = !answered;
        }
    }
    if (Status s = settings_file::write(*file, text(settings), /*private_file=*/true); !s) {
        log::warn("{} Cannot write {}: {}", tag, file->string(), s.error());
        out.file_error = fmt::format("Cannot write {}: {}", file->string(), s.error());
        return out;
    }
    log::debug("{} Saved to {}", tag, file->string());
    return out;
}

// The questions are built from the file's keys before apply_key_answers overwrites them. The
// returned reason is dropped here.
AiMidiSettings load_from(const std::optional<std::filesystem::path>& file, secrets::SecretStore& store) {
    AiMidiSettings settings = read(file);
    apply_key_answers(settings, service_keys::ask_store(store, key_questions(settings)), file);
    return settings;
}

}  // namespace plix::settings::ai_midi
