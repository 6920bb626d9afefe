#include "settings/service_keys.hpp"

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

}  // namespace plix::service_keys
