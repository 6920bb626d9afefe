/*
 * Sends one request made of fixed instructions and the caller's description, and returns the first
 * image in the reply's first candidate. The checks run in the order the data arrives: key, client,
 * transport, HTTP status, JSON shape, image type, base64. The first one that fails ends the call,
 * and its message, worded for the user, comes back in the `Result`.
 */
#include "services/ai_image/image_job.hpp"
#include "base/base64.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace plix::services::ai_image {
namespace {

using nlohmann::json;
using ai_provider::AiClientError;
using ai_provider::GeneratedImage;

// Ends in "Subject: " with its trailing space because the description is appended directly after
// it.
constexpr std::string_view instructions =
    "Generate an image intended to be sonified as an audio spectrogram (X-axis = time, Y-axis = pitch, brightness = "
    "loudness). For a rich, musical result: use varied compositional structure with distinct bands, gradients, and "
    "shapes rather than uniform noise or a single flat color; include a real mix of bright and dark regions for "
    "dynamic contrast; vary some structure across BOTH the horizontal and vertical axes, not just one; and \u2014 "
    "most importantly \u2014 vary the red, green, and blue color channels INDEPENDENTLY and noticeably across the "
    "image, not just as tints of the same greyscale shape, since each channel drives a different aspect of the "
    "resulting sound. Avoid photorealistic images with fine noisy texture everywhere unless a noisy/harsh texture is "
    "specifically what's wanted. Subject: ";

// Only the missing key gets a text of its own, which names Gemini; other errors keep the wording
// shared by the providers.
std::string job_error_text(const AiClientError& e) {
    if (e.is<AiClientError::NotConfigured>()) return "Gemini API key not configured";
    return e.user_message();
}

}  // namespace

std::string full_image_prompt(std::string_view description) { return std::string(instructions) + std::string(description); }

Result<GeneratedImage> generate_image(const settings::ai_midi::ProviderConfig& gemini, std::string_view description,
                                      const ai_provider::CallOptions& options) {
    const std::string key = ai_provider::trimmed_key(gemini);
    // Tested before a client is made, so a missing key costs no network call.
    if (key.empty()) return fail(job_error_text(AiClientError{AiClientError::NotConfigured{}}));
    ai_provider::CallOptions o = options;
    // The image arrives as base64 inside the JSON, a third larger than its bytes: 3 MB take 4 MB
    // of reply. A cap still at the plain JSON value is therefore raised, while a different one set
    // by the caller stands.
    if (o.max_reply_bytes == web::json_reply_cap) o.max_reply_bytes = web::image_reply_cap;
    auto client = ai_provider::http_client(ai_provider::image_timeout_s, o);
    if (!client) return fail(job_error_text(client.error()));

    json body = json::object();
    // One user turn with one text part. `json::array` is spelled out because a brace list with a
    // single element may otherwise collapse into that element instead of an array.
    body["contents"] = json::array({json{{"role", "user"}, {"parts", json::array({json{{"text", full_image_prompt(description)}}})}}});
    body["generationConfig"] = json{{"responseModalities", json::array({"IMAGE"})}};
    web::HttpRequest request;
    request.method = "POST";
    // The key in Gemini's key header rather than the address's query.
    request.url = fmt::format("{}/v1beta/models/{}:generateContent", ai_provider::base_address(gemini), image_model);
    request.headers = {{"Content-Type", "application/json"}, {"x-goog-api-key", key}};
    request.body = body.dump();
    auto reply = ai_provider::send_request(client.value(), request);
    if (!reply) return fail(job_error_text(reply.error()));
    const auto& r = reply.value();
    if (r.status < 200 || r.status > 299)
        return fail(job_error_text(AiClientError::from_status(static_cast<std::uint16_t>(r.status), r.body)));

    const std::string invalid = AiClientError{AiClientError::InvalidResponse{}}.user_message();
    // The `false` turns parse exceptions off: malformed text yields a discarded value, which the
    // next line turns into an ordinary error.
    const json answer = json::parse(r.body, nullptr, false);
    if (answer.is_discarded() || !answer.is_object()) return fail(invalid);
    const auto candidates = answer.find("candidates");
    // The test for an empty list also guards the `[0]` below, which does no bounds check of its
    // own.
    if (candidates == answer.end() || !candidates->is_array() || candidates->empty()) return fail(invalid);
    const json& first = (*candidates)[0];
    if (!first.is_object()) return fail(invalid);
    const auto content = first.find("content");
    if (content == first.end() || !content->is_object()) return fail(invalid);
    const auto parts = content->find("parts");
    if (parts == content->end() || !parts->is_array()) return fail(invalid);
    // Parts without `inlineData`, such as accompanying text, are skipped. The first part that has
    // it settles the outcome, image or error, and later parts are not tried.
    for (const json& part : *parts) {
        if (!part.is_object()) continue;
        const auto inline_data = part.find("inlineData");
        if (inline_data == part.end()) continue;
        // Stays PNG when the reply gives no type, or one that is not a string. An `inlineData`
        // that is no object also passes the type check this way and is refused just after it.
        std::string media_type = "image/png";
        if (inline_data->is_object()) {
            const auto mime = inline_data->find("mimeType");
            if (mime != inline_data->end() && mime->is_string()) media_type = mime->get<std::string>();
        }
        // Another type, say image/webp, is refused before its data is decoded, and the message
        // names it.
        if (media_type != "image/png" && media_type != "image/jpeg")
            return fail(AiClientError::model_output(fmt::format("unexpected image MIME type from Gemini: {}", media_type)).user_message());
        if (!inline_data->is_object()) return fail(invalid);
        const auto data = inline_data->find("data");
        if (data == inline_data->end() || !data->is_string()) return fail(invalid);
        auto bytes = base64::decode(data->get_ref<const std::string&>());
        if (!bytes) return fail(AiClientError::model_output(fmt::format("invalid base64 image data: {}", bytes.error())).user_message());
        return GeneratedImage{std::move(bytes).value(), std::move(media_type)};
    }
    // Reached when the reply is well formed but holds no image, for example only text or an empty
    // parts list; this gets a different message from a malformed reply.
    return fail(AiClientError::no_image().user_message());
}

}  // namespace plix::services::ai_image
