#pragma once
// The operating system's secret store, where the API keys of outside services live: service
// name "plix-daw", one entry per key. Behind a small interface so that start-up can be checked
// against a store that works, one that fails, one that does not answer and none at all. A store
// may wait for the user (a locked keyring asks for its password): it is asked off the window's
// thread (settings/key_lookup.hpp).

#include "base/result.hpp"

#include <memory>
#include <optional>
#include <string>
#include <string_view>

namespace plix::settings::secrets {

inline constexpr std::string_view service_name = "plix-daw";

class SecretEntry {
public:
    virtual ~SecretEntry() = default;
    // The stored password; none when the store has no such entry ("no entry"); an error for
    // anything else.
    virtual Result<std::optional<std::string>> get_password() = 0;
    virtual Status set_password(std::string_view password) = 0;
    // Removes the entry; a missing entry is no error.
    virtual Status delete_password() = 0;
};

class SecretStore {
public:
    virtual ~SecretStore() = default;
    // Fails when no secret store is available.
    virtual Result<std::unique_ptr<SecretEntry>> entry(std::string_view name) = 0;
    // Called from another thread: a call in progress returns with an error as soon as it can,
    // and every later one fails at once.
    virtual void cancel() = 0;
};

// The desktop's secret service over D-Bus (libsecret). Entries carry the attributes
// service = "plix-daw" and username = the entry name.
std::unique_ptr<SecretStore> make_system_secret_store();

}  // namespace plix::settings::secrets
