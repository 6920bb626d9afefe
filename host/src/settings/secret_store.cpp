/*
 * Implements the secret store on libsecret's blocking calls, each run under a time limit.
 * LibsecretStore connects at the first entry request and remembers either the service or the
 * failure. The entries it hands out share its cancellable, so one cancel reaches the connection
 * attempt and the password calls alike. Since a cancellable is not reset here, a cancelled store
 * stays cancelled.
 */
#include "settings/secret_store.hpp"

#include <libsecret/secret.h>

#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <string>
#include <thread>

namespace plix::settings::secrets {

namespace {

const SecretSchema* schema() {
    // With DONT_MATCH_NAME, items are found by their service and username attributes alone, not by
    // the schema name.
    static const SecretSchema s = {
        "org.plix.ApiKey",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"username", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

// Takes over the error and frees it, so it must not be used afterwards; null gives the general
// text.
std::string take_message(GError* error) {
    std::string text = error && error->message ? error->message : "unknown secret-store error";
    if (error) g_error_free(error);
    return text;
}

// Runs `call` with a cancellable of its own that is cancelled after `limit` or when
// `store_cancel` is: a keyring that never answers, or whose unlock prompt nobody closes, holds up
// the asking thread only so long.
template <class Call>
auto with_time_limit(std::chrono::milliseconds limit, GCancellable* store_cancel, Call call) {
    // A cancellable per call lets a timeout end this call alone, while the store's own stays
    // usable for the next one.
    GCancellable* cancel = g_cancellable_new();
    // If the store is cancelled already, GLib runs the callback at once, so the call below starts
    // out cancelled.
    const gulong link = g_cancellable_connect(
        store_cancel, G_CALLBACK(+[](GCancellable*, gpointer own) { g_cancellable_cancel(G_CANCELLABLE(own)); }),
        cancel, nullptr);
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::thread watchdog([&] {
        std::unique_lock lock(m);
        // The predicate also covers a call that finishes before the watchdog begins to wait, which
        // would otherwise miss the notification and sit out the whole limit.
        if (!cv.wait_for(lock, limit, [&] { return done; })) g_cancellable_cancel(cancel);
    });
    auto result = call(cancel);
    {
        std::lock_guard lock(m);
        done = true;
    }
    cv.notify_all();
    // The watchdog uses the locals and the cancellable by reference, so it must have ended before
    // they go.
    watchdog.join();
    // Disconnecting waits for a callback that is still running, so the unref after it cannot pull
    // the object from under that callback.
    g_cancellable_disconnect(store_cancel, link);
    g_object_unref(cancel);
    return result;
}

// Long enough for a user to type the keyring's password at its prompt.
constexpr std::chrono::seconds call_time_limit{30};

class LibsecretEntry final : public SecretEntry {
public:
    // Holds its own reference to the cancellable, so an entry may outlive the store that made it.
    LibsecretEntry(std::string name, GCancellable* cancel) : name_(std::move(name)), cancel_(cancel) {
        g_object_ref(cancel_);
    }
    ~LibsecretEntry() override { g_object_unref(cancel_); }
    LibsecretEntry(const LibsecretEntry&) = delete;
    LibsecretEntry& operator=(const LibsecretEntry&) = delete;

    Result<std::optional<std::string>> get_password() override {
        GError* error = nullptr;
        gchar* password = with_time_limit(call_time_limit, cancel_, [&](GCancellable* cancel) {
            return secret_password_lookup_sync(schema(), cancel, &error, "service", service_name.data(), "username",
                                               name_.c_str(), nullptr);
        });
        // Null is returned both for a failure and for a missing entry; only the error tells them
        // apart, so it is checked first.
        if (error) return fail(take_message(error));
        if (!password) return std::optional<std::string>{};
        // Copied before libsecret's buffer is released; that buffer needs secret_password_free,
        // not delete.
        std::string out(password);
        secret_password_free(password);
        return std::optional<std::string>{std::move(out)};
    }

    Status set_password(std::string_view password) override {
        GError* error = nullptr;
        const std::string label = std::string(service_name) + " " + name_;
        // libsecret wants a null-terminated string, which a string_view does not promise.
        const std::string value(password);
        const gboolean ok = with_time_limit(call_time_limit, cancel_, [&](GCancellable* cancel) {
            return secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(), value.c_str(), cancel,
                                              &error, "service", service_name.data(), "username", name_.c_str(),
                                              nullptr);
        });
        if (!ok || error) return fail(take_message(error));
        return {};
    }

    Status delete_password() override {
        GError* error = nullptr;
        (void)with_time_limit(call_time_limit, cancel_, [&](GCancellable* cancel) {
            // The return value is ignored because it is also false when nothing matched; only the
            // error marks a failure.
            return secret_password_clear_sync(schema(), cancel, &error, "service", service_name.data(), "username",
                                              name_.c_str(), nullptr);
        });
        if (error) return fail(take_message(error));
        return {};
    }

private:
    std::string name_;
    GCancellable* cancel_;
};

// A session bus that exists already. Without one the desktop has no store, and asking the D-Bus
// library would launch a private bus that outlives the program.
bool have_session_bus() {
    // A non-empty address is taken at its word, without connecting. Otherwise a socket named "bus"
    // in the runtime folder counts, for example /run/user/1000/bus; a plain file of that name does
    // not.
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    struct stat st {};
    return ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

// Connects to the secret service, giving up after `limit` or when `store_cancel` is cancelled.
SecretService* connect_service(std::chrono::milliseconds limit, GCancellable* store_cancel, std::string& error_text) {
    GError* error = nullptr;
    SecretService* service = with_time_limit(limit, store_cancel, [&](GCancellable* cancel) {
        return secret_service_get_sync(SECRET_SERVICE_NONE, cancel, &error);
    });
    // take_message frees the error on this path, and the other branch frees one that came along
    // with a service.
    if (!service) error_text = take_message(error);
    else if (error) g_error_free(error);
    return service;
}

class LibsecretStore final : public SecretStore {
public:
    LibsecretStore() : cancel_(g_cancellable_new()) {}
    ~LibsecretStore() override {
        if (service_) g_object_unref(service_);
        g_object_unref(cancel_);
    }
    LibsecretStore(const LibsecretStore&) = delete;
    LibsecretStore& operator=(const LibsecretStore&) = delete;

    // Takes no lock on purpose of order: entry may hold connect_mutex_ while it connects, and
    // cancelling has to get through to end that wait.
    void cancel() override { g_cancellable_cancel(cancel_); }

    Result<std::unique_ptr<SecretEntry>> entry(std::string_view name) override {
        if (g_cancellable_is_cancelled(cancel_)) return fail("the secret-store request was cancelled");
        // The start-up lookup and a settings page's save may ask from two threads at once.
        std::lock_guard lock(connect_mutex_);
        // The lock is held through the connection attempt, so a second thread waits for the first
        // one's result instead of connecting as well.
        if (!service_) {
            // One failed connection answers for the whole run: no store.
            if (!failure_.empty()) return fail(failure_);
            if (!have_session_bus()) {
                failure_ = "no D-Bus session bus";
                return fail(failure_);
            }
            // Waits at most three seconds. On failure the message lands in failure_, which makes
            // later calls fail without another attempt.
            service_ = connect_service(std::chrono::seconds(3), cancel_, failure_);
            if (!service_) return fail(failure_);
        }
        // The entry gets the cancellable but not service_; the connection here only establishes
        // that a service answers.
        return std::unique_ptr<SecretEntry>(std::make_unique<LibsecretEntry>(std::string(name), cancel_));
    }

private:
    std::mutex connect_mutex_;
    SecretService* service_ = nullptr;
    // Guarded by connect_mutex_, as is service_; non-empty means that connecting has been given
    // up.
    std::string failure_;
    GCancellable* cancel_;
};

}  // namespace

// Does not touch the bus yet, so making the store does not block; the first entry call does the
// connecting.
std::unique_ptr<SecretStore> make_system_secret_store() { return std::make_unique<LibsecretStore>(); }

}  // namespace plix::settings::secrets
