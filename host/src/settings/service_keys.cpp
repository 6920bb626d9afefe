#include "settings/service_keys.hpp"

#include "base/file_read.hpp"
#include "base/log.hpp"

#include <sys/stat.h>

#include <cerrno>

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

std::string reason_kept_in_file(const KeyResult& r) {
    switch (r.outcome) {
        case KeyOutcome::NoStore: return "no keyring is available (" + r.error + ")";
        case KeyOutcome::ReadFailed: return "the keyring could not be read (" + r.error + ")";
        case KeyOutcome::MigrationFailed: return "the keyring did not take the key (" + r.error + ")";
        case KeyOutcome::StoreEmpty: return "the keyring holds an empty key for it";
        case KeyOutcome::FromStore:
        case KeyOutcome::Migrated:
        case KeyOutcome::NoKey: break;
    }
    return {};
}

void make_private(const std::filesystem::path& file, std::string_view tag) {
    struct stat st {};
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 077) == 0) return;
    if (::chmod(file.c_str(), st.st_mode & 0700) != 0)
        log::warn("{} Cannot make {} readable by its owner only: {}", tag, file.string(), system_message(errno));
}

}  // namespace plix::service_keys
