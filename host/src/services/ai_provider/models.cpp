/*
 * Gets the model identifiers one provider offers, in a single blocking call. A blank key ends it
 * at once, Anthropic gets a built-in list, and the other providers get one GET request whose JSON
 * reply is reduced to a list of strings. Gemini's dialect differs from the OpenAI-style one in
 * address, key header and member names, so the provider is tested once before sending and again
 * when reading. Failures come back as `AiClientError` values.
 */
#include "services/ai_provider/models.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

#include <algorithm>

namespace plix::services::ai_provider {
namespace {

using nlohmann::json;

// Every entry must carry the text member; one without makes the whole reply unreadable.
std::optional<std::vector<std::string>> read_list(const json& body, const char* list, const char* field) {
    if (!body.is_object()) return std::nullopt;
    const auto entries = body.find(list);
    if (entries == body.end() || !entries->is_array()) return std::nullopt;
    // An empty array is a valid answer and gives an empty list; only a wrong shape gives none.
    std::vector<std::string> out;
    out.reserve(entries->size());
    for (const json& entry : *entries) {
        if (!entry.is_object()) return std::nullopt;
        const auto value = entry.find(field);
        if (value == entry.end() || !value->is_string()) return std::nullopt;
        out.push_back(value->get<std::string>());
    }
    return out;
}

}  // namespace

AiResult<std::vector<std::string>> fetch_models(const AiMidiSettings& settings, AiProvider provider,
                                                const CallOptions& options) {
    const ProviderConfig& config = settings.config(provider);
    const std::string key = trimmed_key(config);
    // The key is tested before the provider, so the fixed Anthropic list too is given only when a
    // key is set.
    if (key.empty()) return AiClientError{AiClientError::NotConfigured{}};
    if (provider == AiProvider::Anthropic)
        return std::vector<std::string>{"claude-opus-4-8", "claude-sonnet-5", "claude-haiku-4-5-20251001"};

    auto client = http_client(models_timeout_s, options);
    if (!client) return client.error();
    web::HttpRequest request;
    request.method = "GET";
    if (provider == AiProvider::Gemini) {
        // The key in Gemini's header, not in the address, where proxies and error texts could show it.
        request.url = base_address(config) + "/v1beta/models";
        request.headers.push_back({"x-goog-api-key", key});
    } else {
        // Only "/models" is added here, so a version segment, where the service needs one, has to
        // be part of the configured base address.
        request.url = base_address(config) + "/models";
        request.headers.push_back({"Authorization", fmt::format("Bearer {}", key)});
    }
    auto reply = send_request(client.value(), request);
    if (!reply) return reply.error();
    const web::HttpReply& r = reply.value();
    if (r.status < 200 || r.status > 299) return AiClientError::from_status(static_cast<std::uint16_t>(r.status), r.body);
    const json body = json::parse(r.body, nullptr, false);
    const AiClientError invalid{AiClientError::InvalidResponse{}};
    if (body.is_discarded()) return invalid;

    if (provider == AiProvider::Gemini) {
        auto names = read_list(body, "models", "name");
        if (!names) return invalid;
        for (std::string& name : *names) {
            // Keeps what follows the last slash: "models/abc" becomes "abc", which fits the single
            // path segment where `generate_structured` puts the model.
            const auto slash = name.rfind('/');
            if (slash != std::string::npos) name = name.substr(slash + 1);
        }
        return std::move(*names);
    }
    auto ids = read_list(body, "data", "id");
    if (!ids) return invalid;
    std::sort(ids->begin(), ids->end());
    return std::move(*ids);
}

}  // namespace plix::services::ai_provider
