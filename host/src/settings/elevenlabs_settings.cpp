/*
 * Converts the sound-generation settings to and from JSON and keeps their API key in either the
 * secret store or the file, with key_in_store recording which. Loading goes through read,
 * key_question and apply_key_answer, which may rewrite the file; load_from chains them on one
 * thread. Saving goes through store_key and then finish_save. The order matters because text
 * leaves the key out only while key_in_store is set, so the flag has to be settled before each
 * write.
 */
#include "settings/elevenlabs_settings.hpp"

#include "base/log.hpp"
#include "json/record.hpp"
#include "settings/service_keys.hpp"
#include "settings/settings_file.hpp"

#include <fmt/format.h>

#include <cmath>

namespace plix::settings::elevenlabs {

const json::Record<ElevenLabsSettings>& json_record(json::Tag<ElevenLabsSettings>) {
    using T = ElevenLabsSettings;
    // key_in_store has no field here, so a freshly parsed record has it false until
    // apply_key_answer sets it.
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
    // Works on a copy, so that the caller's settings keep the working key in memory when it is
    // left out of the text.
    ElevenLabsSettings written = settings;
    // A key the secret store did not take stays in this owner-only file: kept in memory alone
    // it would be gone at the next start.
    if (settings.key_in_store) written.api_key.clear();
    // The writer turns these into null, which this record refuses for the influence (and the
    // whole file with it).
    if (!std::isfinite(written.default_prompt_influence))
        written.default_prompt_influence = ElevenLabsSettings{}.default_prompt_influence;
    // A NaN influence becomes 0.3 above; an infinite duration becomes unset here, since that
    // field's default is an empty optional.
    if (written.default_duration_seconds && !std::isfinite(*written.default_duration_seconds))
        written.default_duration_seconds = ElevenLabsSettings{}.default_duration_seconds;
    return json::write(written);
}

void ElevenLabsSettings::save_to(const std::filesystem::path& file) const {
    if (Status s = settings_file::write(file, text(*this), /*private_file=*/true); !s)
        log::warn("[ElevenLabsSettings] Cannot write {}: {}", file.string(), s.error());
}

namespace {
constexpr std::string_view tag = "[ElevenLabsSettings]";
}  // namespace

// When the folder is not ready, finish_save repeats the folder check itself and reports the error.
// Should it get through after all, the missing store result makes it keep a non-empty key in the
// file.
SaveOutcome ElevenLabsSettings::save(const std::optional<std::filesystem::path>& file, secrets::SecretStore& store) {
    // The store is not touched for a save whose file cannot be written.
    if (!service_keys::settings_folder_ready(file)) return finish_save(file, std::nullopt);
    return finish_save(file, store_key(store));
}

// Does not change key_in_store; the result has to be handed to finish_save. The key must stay the
// same between the two calls, because finish_save applies the result to whatever api_key holds by
// then.
service_keys::KeyWrite ElevenLabsSettings::store_key(secrets::SecretStore& store) const {
    return service_keys::write_key(store, key_entry_name, api_key);
}

SaveOutcome ElevenLabsSettings::finish_save(const std::optional<std::filesystem::path>& file,
                                            const std::optional<service_keys::KeyWrite>& written) {
    SaveOutcome out;
    if (!file) {
        log::warn("{} Cannot determine config path, settings not saved", tag);
        out.file_error = "Cannot determine the configuration folder; settings not saved.";
        return out;
    }
    // A folder that exists already is no error. The returns up to here leave key_in_store as it
    // was.
    std::error_code ec;
    std::filesystem::create_directories(file->parent_path(), ec);
    if (ec) {
        log::warn("{} Cannot create config dir {}: {}", tag, file->parent_path().string(), ec.message());
        out.file_error = fmt::format("Cannot create {}: {}", file->parent_path().string(), ec.message());
        return out;
    }
    // Empty only when the store answered without an error; a missing answer gets a text of its
    // own.
    const std::string why = written ? written->error : std::string("the keyring did not answer in time");
    // With no key there is nothing for the store to hold, so the flag goes false and the file is
    // written with an empty key. A failed delete is reported, but does not stop the write.
    if (api_key.empty()) {
        key_in_store = false;
        if (!why.empty()) {
            log::debug("{} Keyring delete on clear: {}", tag, why);
            out.clear_error = why;
        }
    } else {
        // No answer counts as not stored, so the key is written to the file below rather than
        // lost.
        key_in_store = written && written->stored;
        if (key_in_store) {
            log::debug("{} API key stored in OS keyring", tag);
        } else {
            log::warn("{} Cannot store API key in OS keyring: {}; it stays in the owner-only settings file", tag, why);
            out.key_kept_in_file = true;
            // Tells a store that did not answer from one that refused; key_kept_in_file is set for
            // both.
            out.no_answer = !written;
        }
    }
    // Has to follow the key branch, as text reads the key_in_store set there. On failure the
    // outcome can carry file_error together with key_kept_in_file or clear_error.
    if (Status s = settings_file::write(*file, text(*this), /*private_file=*/true); !s) {
        log::warn("{} Cannot write {}: {}", tag, file->string(), s.error());
        out.file_error = fmt::format("Cannot write {}: {}", file->string(), s.error());
        return out;
    }
    log::debug("{} Saved to {}", tag, file->string());
    return out;
}

ElevenLabsSettings read(const std::optional<std::filesystem::path>& file) {
    if (!file) return {};
    auto loaded = settings_file::load<ElevenLabsSettings>(*file, tag, parse);
    // A file that did not read may hold a key all the same: owner-only, as the copy kept of it is.
    if (!loaded || !loaded->api_key.empty()) service_keys::make_private(*file, tag);
    return std::move(loaded).value_or(ElevenLabsSettings{});
}

// The file's key goes along with the question, because ask_store uses it as the starting value of
// the answer's key.
service_keys::KeyQuestion key_question(const ElevenLabsSettings& settings) {
    return {std::string(key_entry_name), settings.api_key};
}

std::string apply_key_answer(ElevenLabsSettings& settings, const service_keys::KeyAnswer& answer,
                             const std::optional<std::filesystem::path>& file) {
    using service_keys::KeyOutcome;
    const auto& r = answer.result;
    settings.api_key = answer.key;
    // Set before the switch: the rewrite in the Migrated case drops the key from the file only if
    // this is already true.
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
    // No reason is returned when there is no key at all or when the store holds it; only a key
    // that stays in the file needs explaining.
    if (settings.api_key.empty() || settings.key_in_store) return {};
    const std::string reason = service_keys::reason_kept_in_file(r);
    if (file) log::info("{} API key kept in {}, readable by you only: {}", tag, file->string(), reason);
    return reason;
}

ElevenLabsSettings load_from(const std::optional<std::filesystem::path>& file, secrets::SecretStore& store) {
    ElevenLabsSettings settings = read(file);
    const auto answers = service_keys::ask_store(store, {key_question(settings)});
    // ask_store returns one answer per question, so front() exists for this single question.
    apply_key_answer(settings, answers.front(), file);
    return settings;
}

}  // namespace plix::settings::elevenlabs
