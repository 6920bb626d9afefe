#pragma once
// The start-up rule for one service's API key: a key in the secret store wins over one from a
// settings file, and a key found only in a file moves into the store. Keys are never logged.

#include "settings/secret_store.hpp"

#include <filesystem>
#include <functional>
#include <string>
#include <string_view>

namespace plix::service_keys {

enum class KeyOutcome {
    NoStore,        // the entry could not be made: the file's key stays, in memory only
    FromStore,      // the store's key replaced the working key
    StoreEmpty,     // the store holds an empty password: nothing changed
    NoKey,          // no entry and no key in the file: nothing to do
    Migrated,       // the file's key is now in the store
    MigrationFailed,
    ReadFailed,     // another read error: the file's key stays
};

struct KeyResult {
    KeyOutcome outcome = KeyOutcome::NoKey;
    std::string error;  // the store's message, for the caller's log line
};

// Applies the rule to `key` (the file's key on entry, the working key on return).
KeyResult resolve_key(secrets::SecretStore& store, std::string_view entry_name, std::string& key);

// True when the key is held by the store (and so may leave the file).
inline bool key_is_stored(const KeyResult& r) {
    return r.outcome == KeyOutcome::FromStore || r.outcome == KeyOutcome::Migrated;
}

// A key that could not be moved into the store never stays in the clear in a file that others
// may read: `rewrite` writes the file at once, owner-only and without keys, and the key is kept
// in memory for this run only. Logs with `tag` (never the key).
void forget_file_key(const std::filesystem::path& file, std::string_view tag, const std::function<Status()>& rewrite);

}  // namespace plix::service_keys
