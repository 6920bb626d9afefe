#include "settings/elevenlabs_settings.hpp"

#include "base/log.hpp"
#include "json/record.hpp"
#include "settings/file_locations.hpp"
#include "settings/service_keys.hpp"
#include "settings/settings_file.hpp"

namespace plix::elevenlabs_settings {

const json::Record<ElevenLabsSettings>& json_record(json::Tag<ElevenLabsSettings>) {
    using T = ElevenLabsSettings;
    static const json::Record<T> r{"ElevenLabsSettings", {
        json::field<&T::api_key>("api_key"),
        json::field<&T::base_url>("base_url"),
        json::field<&T::default_duration_seconds>("default_duration_seconds"),
        json::field<&T::default_prompt_influence>("default_prompt_influence"),
        json::field<&T::default_output_format>("default_output_format"),
    }, json::record_default};
    return r;
}

Result<ElevenLabsSettings> parse(std::string_view t) { return json::read<ElevenLabsSettings>(t); }

std::string text(const ElevenLabsSettings& settings) {
    ElevenLabsSettings written = settings;
    if (settings.key_in_store) written.api_key.clear();
    return json::write(written);
}

void ElevenLabsSettings::save_to(const std::filesystem::path& file) const {
    if (Status s = settings_file::write(file, text(*this), /*private_file=*/true); !s)
        log::warn("[ElevenLabsSettings] Cannot write {}: {}", file.string(), s.error());
}

void ElevenLabsSettings::save() const {
    auto path = settings_path();
    if (!path) {
        log::warn("[ElevenLabsSettings] Cannot determine config path \u2014 settings not saved");
        return;
    }
    save_to(*path);
}

namespace {
constexpr std::string_view tag = "[ElevenLabsSettings]";
}  // namespace

ElevenLabsSettings read(const std::optional<std::filesystem::path>& file) {
    if (!file) return {};
    auto settings = settings_file::load<ElevenLabsSettings>(*file, tag, parse).value_or(ElevenLabsSettings{});
    if (!settings.api_key.empty()) service_keys::make_private(*file, tag);
    return settings;
}

service_keys::KeyQuestion key_question(const ElevenLabsSettings& settings) {
    return {std::string(key_entry_name), settings.api_key};
}

std::string apply_key_answer(ElevenLabsSettings& settings, const service_keys::KeyAnswer& answer,
                             const std::optional<std::filesystem::path>& file) {
    using service_keys::KeyOutcome;
    const auto& r = answer.result;
    settings.api_key = answer.key;
    settings.key_in_store = service_keys::key_is_stored(r);
    switch (r.outcome) {
        case KeyOutcome::NoStore: log::debug("{} Keyring unavailable ({}), using JSON fallback", tag, r.error); break;
        case KeyOutcome::ReadFailed: log::warn("{} Keyring read failed ({}), using JSON fallback", tag, r.error); break;
        case KeyOutcome::MigrationFailed:
            log::warn("{} Migration to keyring failed ({}), key stays in JSON", tag, r.error);
            break;
        case KeyOutcome::Migrated:
            log::info("{} Migrated API key from JSON to OS keyring", tag);
            // The store has confirmed the key: it leaves the file now.
            if (file) settings.save_to(*file);
            break;
        default: break;
    }
    if (settings.api_key.empty() || settings.key_in_store) return {};
    const std::string reason = service_keys::reason_kept_in_file(r);
    if (file) log::info("{} API key kept in {}, readable by you only: {}", tag, file->string(), reason);
    return reason;
}

ElevenLabsSettings load_from(const std::optional<std::filesystem::path>& file, secrets::SecretStore& store) {
    ElevenLabsSettings settings = read(file);
    const auto answers = service_keys::ask_store(store, {key_question(settings)});
    apply_key_answer(settings, answers.front(), file);
    return settings;
}

}  // namespace plix::elevenlabs_settings
