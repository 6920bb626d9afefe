#include "settings/service_keys.hpp"

#include "base/log.hpp"

namespace plix::service_keys {

KeyResult resolve_key(secrets::SecretStore& store, std::string_view entry_name, std::string& key) {
    auto entry = store.entry(entry_name);
    if (!entry) return {KeyOutcome::NoStore, entry.error()};
    auto password = (*entry)->get_password();
    if (!password) return {KeyOutcome::ReadFailed, password.error()};
    if (password->has_value()) {
        if ((*password)->empty()) return {KeyOutcome::StoreEmpty, {}};
        key = std::move(**password);
        return {KeyOutcome::FromStore, {}};
    }
    if (key.empty()) return {KeyOutcome::NoKey, {}};
    // A fresh entry for the write, as the store may refuse to reuse the one that was read.
    auto fresh = store.entry(entry_name);
    if (!fresh) return {KeyOutcome::MigrationFailed, fresh.error()};
    if (Status s = (*fresh)->set_password(key); !s) return {KeyOutcome::MigrationFailed, s.error()};
    return {KeyOutcome::Migrated, {}};
}

void forget_file_key(const std::filesystem::path& file, std::string_view tag, const std::function<Status()>& rewrite) {
    if (Status s = rewrite(); !s) {
        log::warn("{} Cannot take the API key out of {}: {}", tag, file.string(), s.error());
        return;
    }
    log::warn("{} API key taken out of {}: it could not go into the OS keyring and is kept in memory for this run only",
              tag, file.string());
}

}  // namespace plix::service_keys
