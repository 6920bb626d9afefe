#pragma once
// Asking the secret store about the services' keys on a thread of its own. A keyring that is
// locked, or not yet made, asks the user for a password and keeps the caller waiting as long as
// the prompt stays; the window's thread only looks for the answers once a frame, and after
// `store_time_limit` tells the user why their keys stay in their files.

#include "settings/secret_store.hpp"
#include "settings/service_keys.hpp"

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

namespace plix::settings::service_keys {

inline constexpr std::chrono::seconds store_time_limit{5};

// One key to ask about: its entry and the key its settings file holds (may be empty).
struct KeyQuestion {
    std::string entry_name;
    std::string file_key;
};

// What the store said: the rule's outcome and the working key afterwards.
struct KeyAnswer {
    std::string entry_name;
    KeyResult result;
    std::string key;
};

// `resolve_key` for each question in turn, on the calling thread.
std::vector<KeyAnswer> ask_store(secrets::SecretStore& store, const std::vector<KeyQuestion>& questions);

class KeyLookup {
public:
    using Clock = std::chrono::steady_clock;

    // Starts the thread, which runs `ask_store`. The store lives as
    // long as the thread (a non-owning pointer is the caller's to keep alive).
    KeyLookup(std::shared_ptr<secrets::SecretStore> store, std::vector<KeyQuestion> questions);
    // Cancels the store's calls and waits a moment for the thread; one that still waits on a
    // store that does not answer is left to end by itself (it holds its store).
    ~KeyLookup();
    KeyLookup(const KeyLookup&) = delete;
    KeyLookup& operator=(const KeyLookup&) = delete;

    // Every answer, once all are in; none before. Never waits.
    std::optional<std::vector<KeyAnswer>> take_answers();
    Clock::time_point started() const { return started_; }

private:
    struct Shared {
        std::mutex mutex;
        std::condition_variable done_cv;
        bool done = false;
        std::vector<KeyAnswer> answers;
    };
    std::shared_ptr<secrets::SecretStore> store_;
    std::shared_ptr<Shared> shared_;
    Clock::time_point started_;
    std::thread thread_;
    bool taken_ = false;
};

}  // namespace plix::settings::service_keys
