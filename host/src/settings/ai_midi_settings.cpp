#include "settings/ai_midi_settings.hpp"

#include "base/log.hpp"
#include "json/record.hpp"
#include "settings/file_locations.hpp"
#include "settings/service_keys.hpp"
#include "settings/settings_file.hpp"

namespace plix::ai_midi_settings {

const json::Record<ProviderConfig>& json_record(json::Tag<ProviderConfig>) {
    using T = ProviderConfig;
    static const json::Record<T> r{"ProviderConfig", {
        json::field<&T::api_key>("api_key").or_default(std::string()),
        json::field<&T::model>("model"),
        json::field<&T::base_url>("base_url"),
    }};
    return r;
}

const json::Enum<AiProvider>& json_enum(json::Tag<AiProvider>) {
    static const json::Enum<AiProvider> e{"AiProvider", {
        {AiProvider::Gemini, "Gemini"}, {AiProvider::OpenAi, "OpenAi"},
        {AiProvider::DeepSeek, "DeepSeek"}, {AiProvider::Anthropic, "Anthropic"}}};
    return e;
}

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

AiMidiSettings AiMidiSettings::make_default() {
    AiMidiSettings s;
    s.gemini = {"", "gemini-2.0-flash", "https://generativelanguage.googleapis.com/v1beta"};
    s.openai = {"", "gpt-4.1-mini", "https://api.openai.com/v1"};
    s.deepseek = {"", "deepseek-chat", "https://api.deepseek.com"};
    s.anthropic = {"", "claude-sonnet-5", "https://api.anthropic.com/v1"};
    s.last_provider = AiProvider::Anthropic;
    return s;
}

ProviderConfig& AiMidiSettings::config(AiProvider provider) {
    switch (provider) {
        case AiProvider::Gemini: return gemini;
        case AiProvider::OpenAi: return openai;
        case AiProvider::DeepSeek: return deepseek;
        case AiProvider::Anthropic: return anthropic;
    }
    return anthropic;
}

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

std::string text(const AiMidiSettings& settings) {
    AiMidiSettings without_keys = settings;
    for (auto p : all_providers) without_keys.config(p).api_key.clear();
    return json::write(without_keys);
}

void save_to(const AiMidiSettings& settings, const std::filesystem::path& file) {
    if (Status s = settings_file::write(file, text(settings), /*private_file=*/true); !s)
        log::warn("[AiMidiSettings] Cannot write {}: {}", file.string(), s.error());
}

AiMidiSettings load_from(const std::optional<std::filesystem::path>& file, secrets::SecretStore& store) {
    AiMidiSettings settings = AiMidiSettings::make_default();
    bool file_read = false;
    if (file) {
        if (auto t = settings_file::read_text(*file)) {
            auto parsed = parse(*t);
            if (parsed) {
                settings = std::move(parsed).value();
                file_read = true;
            } else {
                log::warn("[AiMidiSettings] Failed to parse {}: {} \u2014 using defaults", file->string(), parsed.error());
                settings_file::keep_bad_copy(*file, "[AiMidiSettings]");
            }
        }
    }

    bool any_migrated = false;
    bool every_file_key_stored = true;
    for (auto provider : all_providers) {
        const auto name = key_entry_name(provider);
        std::string& key = settings.config(provider).api_key;
        const bool had_file_key = !key.empty();
        const auto r = service_keys::resolve_key(store, name, key);
        switch (r.outcome) {
            case service_keys::KeyOutcome::NoStore:
                log::debug("[AiMidiSettings] Keyring unavailable for {} ({}), using JSON fallback", name, r.error);
                break;
            case service_keys::KeyOutcome::ReadFailed:
                log::warn("[AiMidiSettings] Keyring read failed for {} ({}), using JSON fallback", name, r.error);
                break;
            case service_keys::KeyOutcome::Migrated:
                log::info("[AiMidiSettings] Migrated API key ({}) from JSON to OS keyring", name);
                any_migrated = true;
                break;
            default: break;
        }
        if (!key.empty() && !service_keys::key_is_stored(r)) settings.keys_not_remembered = true;
        if (had_file_key && !service_keys::key_is_stored(r)) every_file_key_stored = false;
    }
    // The keys are safe in the store: take them out of the file now rather than at the next save.
    if (file && file_read && any_migrated && every_file_key_stored) save_to(settings, *file);
    else if (file && file_read && !every_file_key_stored)
        service_keys::forget_file_key(*file, "[AiMidiSettings]",
                                      [&] { return settings_file::write(*file, text(settings), /*private_file=*/true); });
    return settings;
}

AiMidiSettings load(secrets::SecretStore& store) { return load_from(settings_path(), store); }

}  // namespace plix::ai_midi_settings
