#pragma once
// Secret-store doubles: one that keeps entries in memory (and can be told to fail reads or
// writes, or be not there at all), and one that does not answer until it is released or
// cancelled, as a locked keyring waiting for its password.

#include "settings/secret_store.hpp"

#include <chrono>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <string>

namespace plix::test {

class MemorySecretStore final : public settings::secrets::SecretStore {
public:
    std::map<std::string, std::string> entries;
    bool fail_reads = false;
    bool fail_writes = false;
    bool unavailable = false;

    bool cancelled = false;

    void cancel() override { cancelled = true; }
    Result<std::unique_ptr<settings::secrets::SecretEntry>> entry(std::string_view name) override {
        if (unavailable) return fail("no secret service on the session bus");
        return std::unique_ptr<settings::secrets::SecretEntry>(std::make_unique<Entry>(*this, std::string(name)));
    }

private:
    class Entry final : public settings::secrets::SecretEntry {
    public:
        Entry(MemorySecretStore& store, std::string name) : store_(store), name_(std::move(name)) {}
        Result<std::optional<std::string>> get_password() override {
            if (store_.fail_reads) return fail("the store is locked");
            auto it = store_.entries.find(name_);
            if (it == store_.entries.end()) return std::optional<std::string>{};
            return std::optional<std::string>{it->second};
        }
        Status set_password(std::string_view password) override {
            if (store_.fail_writes) return fail("the store refused the write");
            store_.entries[name_] = std::string(password);
            return {};
        }
        Status delete_password() override {
            if (store_.fail_writes) return fail("the store refused the change");
            store_.entries.erase(name_);
            return {};
        }

    private:
        MemorySecretStore& store_;
        std::string name_;
    };
};

// Every call waits until `release` (then it answers as a store without entries that refuses
// writes) or `cancel`.
class BlockingSecretStore final : public settings::secrets::SecretStore {
public:
    Result<std::unique_ptr<settings::secrets::SecretEntry>> entry(std::string_view) override {
        std::unique_lock lock(mutex_);
        ++waiting_;
        changed_.notify_all();
        changed_.wait(lock, [&] { return released_ || cancelled_; });
        --waiting_;
        if (cancelled_) return fail("the request was cancelled");
        return fail("the keyring was dismissed");
    }
    void cancel() override {
        std::lock_guard lock(mutex_);
        cancelled_ = true;
        changed_.notify_all();
    }
    void release() {
        std::lock_guard lock(mutex_);
        released_ = true;
        changed_.notify_all();
    }
    // Waits (generously) until some call is held.
    bool wait_until_asked(std::chrono::seconds limit = std::chrono::seconds(60)) {
        std::unique_lock lock(mutex_);
        return changed_.wait_for(lock, limit, [&] { return waiting_ > 0; });
    }
    bool was_cancelled() {
        std::lock_guard lock(mutex_);
        return cancelled_;
    }

private:
    std::mutex mutex_;
    std::condition_variable changed_;
    int waiting_ = 0;
    bool released_ = false;
    bool cancelled_ = false;
};

}  // namespace plix::test
