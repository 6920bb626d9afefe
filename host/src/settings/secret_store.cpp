#include "settings/secret_store.hpp"

#include <libsecret/secret.h>

#include <string>

namespace plix::secrets {

namespace {

const SecretSchema* schema() {
    static const SecretSchema s = {
        "org.plix.ApiKey",
        SECRET_SCHEMA_DONT_MATCH_NAME,
        {{"service", SECRET_SCHEMA_ATTRIBUTE_STRING}, {"username", SECRET_SCHEMA_ATTRIBUTE_STRING}, {nullptr, {}}},
        0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr};
    return &s;
}

std::string take_message(GError* error) {
    std::string text = error && error->message ? error->message : "unknown secret-store error";
    if (error) g_error_free(error);
    return text;
}

class LibsecretEntry final : public SecretEntry {
public:
    explicit LibsecretEntry(std::string name) : name_(std::move(name)) {}

    Result<std::optional<std::string>> get_password() override {
        GError* error = nullptr;
        gchar* password = secret_password_lookup_sync(schema(), nullptr, &error, "service", service_name.data(),
                                                      "username", name_.c_str(), nullptr);
        if (error) return fail(take_message(error));
        if (!password) return std::optional<std::string>{};
        std::string out(password);
        secret_password_free(password);
        return std::optional<std::string>{std::move(out)};
    }

    Status set_password(std::string_view password) override {
        GError* error = nullptr;
        const std::string label = std::string(service_name) + " " + name_;
        const std::string value(password);
        const gboolean ok = secret_password_store_sync(schema(), SECRET_COLLECTION_DEFAULT, label.c_str(),
                                                       value.c_str(), nullptr, &error, "service", service_name.data(),
                                                       "username", name_.c_str(), nullptr);
        if (!ok || error) return fail(take_message(error));
        return {};
    }

private:
    std::string name_;
};

class LibsecretStore final : public SecretStore {
public:
    ~LibsecretStore() override {
        if (service_) g_object_unref(service_);
    }
    Result<std::unique_ptr<SecretEntry>> entry(std::string_view name) override {
        if (!service_) {
            // Without a session bus there is no store: say so instead of trying every call.
            GError* error = nullptr;
            service_ = secret_service_get_sync(SECRET_SERVICE_NONE, nullptr, &error);
            if (!service_) return fail(take_message(error));
            if (error) g_error_free(error);
        }
        return std::unique_ptr<SecretEntry>(std::make_unique<LibsecretEntry>(std::string(name)));
    }

private:
    SecretService* service_ = nullptr;
};

}  // namespace

std::unique_ptr<SecretStore> make_system_secret_store() { return std::make_unique<LibsecretStore>(); }

}  // namespace plix::secrets
