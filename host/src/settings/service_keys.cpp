/*
 * Settles whether an API key lives in the secret store or in its settings file. At start-up the
 * store is read first and a key found only in the file is copied into it; a Save writes the key
 * and compares what reads back. Store failures come back as values with the store's message, and
 * no state is kept between calls.
 */
#include "settings/service_keys.hpp"

#include "base/file_read.hpp"
#include "base/log.hpp"

#include <sys/stat.h>

#include <cerrno>

namespace plix::settings::service_keys {

// `key` changes on the FromStore path alone; with every other outcome the caller still holds the
// key it passed in.
KeyResult resolve_key(secrets::SecretStore& store, std::string_view entry_name, std::string& key) {
    auto entry = store.entry(entry_name);
    if (!entry) return {KeyOutcome::NoStore, entry.error()};
    auto password = (*entry)->get_password();
    if (!password) return {KeyOutcome::ReadFailed, password.error()};
    // No value means the store has no such entry. An entry with an empty password ends here as
    // well, so the file's key does not overwrite it.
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

bool settings_folder_ready(const std::optional<std::filesystem::path>& file) {
    if (!file) return false;
    std::error_code ec;
    std::filesystem::create_directories(file->parent_path(), ec);
    return !ec;
}

KeyWrite write_key(secrets::SecretStore& store, std::string_view entry_name, const std::string& key) {
    KeyWrite out;
    auto entry = store.entry(entry_name);
    if (key.empty()) {
        if (entry) {
            if (Status d = (*entry)->delete_password(); !d) out.error = d.error();
        }
        // `stored` stays false even after a successful removal: for an empty key only `error`
        // tells how it went.
        return out;
    }
    if (!entry) {
        out.error = entry.error();
    } else if (Status w = (*entry)->set_password(key); !w) {
        out.error = w.error();
    } else if (auto back = (*entry)->get_password(); !back) {
        out.error = back.error();
    } else if (!back->has_value() || **back != key) {
        out.error = "the stored key did not read back";
    }
    out.stored = out.error.empty();
    return out;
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
    // Mode 0644 & 077 gives 044, so the file is narrowed; 0600 & 077 gives 0 and nothing is done.
    if (::stat(file.c_str(), &st) != 0 || !S_ISREG(st.st_mode) || (st.st_mode & 077) == 0) return;
    // The mask only takes bits away: 0644 becomes 0600, and a read-only 0444 becomes 0400.
    if (::chmod(file.c_str(), st.st_mode & 0700) != 0)
        log::warn("{} Cannot make {} readable by its owner only: {}", tag, file.string(), system_message(errno));
}

}  // namespace plix::settings::service_keys
