#pragma once
// The start-up rule for one service's API key: a key in the secret store wins over one from a
// settings file, and a key found only in a file moves into the store, leaving the file only once
// the store has taken it. A key the store cannot take stays in its file, which is owner-only.
// Keys are never logged.

#include "settings/secret_store.hpp"

#include <filesystem>
#include <string>
#include <string_view>

namespace plix::service_keys {

enum class KeyOutcome {
    NoStore,        // the entry could not be made: the file's key stays in the file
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

// Applies the rule to `key` (the file's key on entry, the working key on return). Blocks as long
// as the store does: the workstation calls it through a KeyLookup.
KeyResult resolve_key(secrets::SecretStore& store, std::string_view entry_name, std::string& key);

// True when the key is held by the store (and so may leave the file).
inline bool key_is_stored(const KeyResult& r) {
    return r.outcome == KeyOutcome::FromStore || r.outcome == KeyOutcome::Migrated;
}

// Why a key stays in its settings file ("no keyring is available (...)"), for the log and the
// settings window.
std::string reason_kept_in_file(const KeyResult& r);

// A settings file that holds a key is made owner-only at once, as the program's own writes are
// from their first byte. Logs with `tag` when that fails.
void make_private(const std::filesystem::path& file, std::string_view tag);

}  // namespace plix::service_keys
