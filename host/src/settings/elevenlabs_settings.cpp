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
    ElevenLabsSettings without_key = settings;
    without_key.api_key.clear();
    return json::write(without_key);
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

ElevenLabsSettings load_from(const std::optional<std::filesystem::path>& file, secrets::SecretStore& store) {
    ElevenLabsSettings settings;
    if (file) {
        if (auto t = settings_file::read_text(*file)) {
            auto parsed = parse(*t);
            if (parsed) {
                settings = std::move(parsed).value();
            } else {
                log::warn("[ElevenLabsSettings] Failed to parse {}: {} \u2014 using defaults", file->string(),
                          parsed.error());
                settings_file::keep_bad_copy(*file, "[ElevenLabsSettings]");
            }
        }
    }
    const bool file_had_key = !settings.api_key.empty();
    const auto r = service_keys::resolve_key(store, key_entry_name, settings.api_key);
    switch (r.outcome) {
        case service_keys::KeyOutcome::NoStore:
            log::debug("[ElevenLabsSettings] Keyring unavailable ({}), using JSON fallback", r.error);
            break;
        case service_keys::KeyOutcome::ReadFailed:
            log::warn("[ElevenLabsSettings] Keyring read failed ({}), using JSON fallback", r.error);
            break;
        case service_keys::KeyOutcome::MigrationFailed:
            log::warn("[ElevenLabsSettings] Migration to keyring failed ({}), key stays in JSON", r.error);
            break;
        case service_keys::KeyOutcome::Migrated:
            log::info("[ElevenLabsSettings] Migrated API key from JSON to OS keyring");
            if (file) settings.save_to(*file);
            break;
        default: break;
    }
    settings.key_not_remembered = !settings.api_key.empty() && !service_keys::key_is_stored(r);
    if (file && file_had_key && !service_keys::key_is_stored(r))
        service_keys::forget_file_key(*file, "[ElevenLabsSettings]",
                                      [&] { return settings_file::write(*file, text(settings), /*private_file=*/true); });
    return settings;
}

ElevenLabsSettings load(secrets::SecretStore& store) { return load_from(settings_path(), store); }

}  // namespace plix::elevenlabs_settings
