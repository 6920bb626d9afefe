#pragma once
// Secret-store doubles: one that keeps entries in memory (and can be told to fail reads or
// writes), and one that is not there at all.

#include "settings/secret_store.hpp"

#include <map>
#include <memory>
#include <string>

namespace plix::test {

class MemorySecretStore final : public secrets::SecretStore {
public:
    std::map<std::string, std::string> entries;
    bool fail_reads = false;
    bool fail_writes = false;
    bool unavailable = false;

    Result<std::unique_ptr<secrets::SecretEntry>> entry(std::string_view name) override {
        if (unavailable) return fail("no secret service on the session bus");
        return std::unique_ptr<secrets::SecretEntry>(std::make_unique<Entry>(*this, std::string(name)));
    }

private:
    class Entry final : public secrets::SecretEntry {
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

    private:
        MemorySecretStore& store_;
        std::string name_;
    };
};

}  // namespace plix::test
