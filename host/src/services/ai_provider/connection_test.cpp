/*
 * Sends one small request to the chosen provider and judges from the reply whether the settings
 * work. Checks run from cheap to specific: a key must be present, a reply must arrive, its status
 * must be a success, and its body must have the provider's shape. The first check that fails
 * decides the error returned.
 */
#include "services/ai_provider/connection_test.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace plix::services::ai_provider {
namespace {

using nlohmann::json;

// A missing member and one of another type both count as no. An empty array counts as yes.
bool has_array(const json& body, const char* name) {
    const auto it = body.find(name);
    return it != body.end() && it->is_array();
}

// What the provider's own answer to the test looks like.
bool looks_like_provider(AiProvider provider, const json& body) {
    // A body can be valid JSON and still be a list or a bare string, which has no members to look
    // up.
    if (!body.is_object()) return false;
    switch (provider) {
        case AiProvider::Gemini: return has_array(body, "models");
        case AiProvider::OpenAi:
        case AiProvider::DeepSeek: return has_array(body, "data");
        case AiProvider::Anthropic: return has_array(body, "content") || body.contains("type");
    }
    return false;
}

}  // namespace

AiResult<std::string> test_connection(const AiMidiSettings& settings, AiProvider provider, const CallOptions& options) {
    const ProviderConfig& config = settings.config(provider);
    const std::string key = trimmed_key(config);
    // A key of blanks only ends here, before a client is created or anything is sent.
    if (key.empty()) return AiClientError{AiClientError::NotConfigured{}};
    auto client = http_client(connection_test_timeout_s, options);
    if (!client) return client.error();
    web::HttpRequest request;
    // Only the Anthropic case sets a method; the others keep HttpRequest's default and ask for the
    // list of models.
    switch (provider) {
        case AiProvider::Gemini:
            // The key in Gemini's header, not in the address, where proxies and error texts could show it.
            request.url = base_address(config) + "/v1beta/models";
            request.headers = {{"x-goog-api-key", key}};
            break;
        case AiProvider::OpenAi:
        case AiProvider::DeepSeek:
            // Only "/models" is appended, so a version segment has to be part of the base address,
            // unlike in the other two cases.
            request.url = base_address(config) + "/models";
            request.headers = {{"Authorization", fmt::format("Bearer {}", key)}};
            break;
        case AiProvider::Anthropic: {
            request.method = "POST";
            request.url = base_address(config) + "/v1/messages";
            request.headers = {{"x-api-key", key}, {"anthropic-version", "2023-06-01"}, {"Content-Type", "application/json"}};
            json body = json::object();
            body["model"] = config.model;
            // One token is enough to prove that the key and the model are accepted, and it keeps
            // the cost of the test minimal.
            body["max_tokens"] = 1;
            body["messages"] = json::array({json{{"role", "user"}, {"content", "hi"}}});
            request.body = body.dump();
            break;
        }
    }
    auto reply = send_request(client.value(), request);
    if (!reply) return reply.error();
    const auto& r = reply.value();
    if (r.status < 200 || r.status > 299) return AiClientError::from_status(static_cast<std::uint16_t>(r.status), r.body);
    // With exceptions switched off, a body that is not JSON, such as an HTML page, gives a
    // discarded value instead of throwing.
    const json body = json::parse(r.body, nullptr, false);
    // The status is a success here, so the user can read "API 200: the address answered, but not
    // as the provider does", followed by the start of the body.
    if (body.is_discarded() || !looks_like_provider(provider, body))
        return AiClientError{AiClientError::Api{static_cast<std::uint16_t>(r.status),
                                                fmt::format("the address answered, but not as the provider does: {}",
                                                            error_message(r.body))}};
    return std::string("Connected");
}

}  // namespace plix::services::ai_provider
