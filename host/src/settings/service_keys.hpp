#pragma once
// The start-up rule for one service's API key: a key in the secret store wins over one from a
// settings file, and a key found only in a file moves into the store, leaving the file only once
// the store has taken it. A key the store cannot take stays in its file, which is owner-only.
// Keys are never logged.

#include "settings/secret_store.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <string_view>

namespace plix::settings::service_keys {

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

// What the store did with one key a Save gave it: the key is held when it was stored and read
// back; otherwise `error` says why not (for an empty key: why its entry could not be removed).
struct KeyWrite {
    bool stored = false;
    std::string error;
};

// Puts `key` under `entry_name` and reads it back, or removes the entry when `key` is empty.
// Blocks as long as the store does: the settings pages call it on a worker of its own.
KeyWrite write_key(secrets::SecretStore& store, std::string_view entry_name, const std::string& key);

// The settings file's folder exists (made when missing): only then is the store asked by a
// Save, whose file could not be written otherwise.
bool settings_folder_ready(const std::optional<std::filesystem::path>& file);

// A settings file that holds a key is made owner-only at once, as the program's own writes are
// from their first byte. Logs with `tag` when that fails.
void make_private(const std::filesystem::path& file, std::string_view tag);

}  // namespace plix::settings::service_keys
