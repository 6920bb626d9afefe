#pragma once
// What the workstation knows of the services outside it: the secret store's answers about the
// keys, and the lock that keeps a second workstation off the same folders.

#include "app/instance_lock.hpp"
#include "settings/key_lookup.hpp"

#include <memory>
#include <optional>
#include <string>

namespace plix::settings::secrets {
class SecretStore;
}

namespace plix::app {

struct ServiceStates {
    // The secret store's answers about the services' keys, asked at start on a thread of their
    // own; none once they are in.
    std::unique_ptr<settings::service_keys::KeyLookup> key_lookup;
    bool key_lookup_late = false;  // past the time limit: the user was told
    // What the settings window says of where the keys are kept; empty when the store has them.
    std::string key_storage_note;
    // The store start-up was given; null: the desktop's.
    settings::secrets::SecretStore* given_secret_store = nullptr;
    // Held while this workstation runs; another one on the same folders is named in the window.
    InstanceLock instance_lock;
    std::optional<std::string> other_instance_notice;
};

}  // namespace plix::app
