/*
 * Turns failed replies into error values and error values into sentences for the user. from_status
 * sorts a reply by its status and lets error_message dig the provider's own words out of the body,
 * with the raw text as fallback. The two user_message methods then word each kind of error.
 */
#include "services/ai_provider/errors.hpp"

#include "services/web/http_client.hpp"

#include <fmt/format.h>
#include <nlohmann/json.hpp>

namespace plix::services::ai_provider {
namespace {

// Joins several lambdas into one callable, so that std::visit picks the one for the type held. An
// error kind without a lambda fails to compile.
template <class... F>
struct Overload : F... {
    using F::operator()...;
};
// Lets Overload{...} deduce its parameters from the lambdas, whose types have no names to write.
template <class... F>
Overload(F...) -> Overload<F...>;


// The pointer refers into the JSON value and is good only while that value lives. error_message
// therefore copies the string before returning.
const std::string* string_member(const nlohmann::json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_string()) return nullptr;
    return it->get_ptr<const std::string*>();
}

const std::string* nested_message(const nlohmann::json& object, const char* name) {
    const auto it = object.find(name);
    if (it == object.end() || !it->is_object()) return nullptr;
    return string_member(*it, "message");
}

}  // namespace

// Tries the known places in a fixed order, and the first string found wins. For {"error":
// {"message": "quota"}} the plain "error" lookup fails because the member is an object, and the
// nested one returns "quota".
std::string error_message(std::string_view body) {
    const nlohmann::json parsed = nlohmann::json::parse(body, nullptr, false);
    if (!parsed.is_discarded() && parsed.is_object() && !parsed.empty()) {
        if (const std::string* s = string_member(parsed, "detail")) return *s;
        if (const std::string* s = nested_message(parsed, "detail")) return *s;
        if (const std::string* s = string_member(parsed, "error")) return *s;
        if (const std::string* s = nested_message(parsed, "error")) return *s;
        if (const std::string* s = string_member(parsed, "message")) return *s;
    }
    // Reached for bodies that are not JSON, are not objects, or hold no message in those places.
    return body_text_message(body);
}

std::string body_text_message(std::string_view body) {
    const std::string_view text = web::trim_blanks(body);
    if (text.empty()) return "(no error body)";
    constexpr std::size_t limit = 240;
    if (text.size() <= limit) return std::string(text);
    // The text is longer than the limit here, so text[240] exists. If a three-byte character
    // starts at byte 239, the cut moves back to 239 and the character is dropped whole.
    std::size_t cut = limit;
    // Back off continuation bytes so a multi-byte character is never split.
    while (cut > 0 && (static_cast<unsigned char>(text[cut]) & 0xC0) == 0x80) --cut;
    return fmt::format("{}\u2026", text.substr(0, cut));
}

// A refused key needs no detail, so the body is dropped for 401 and 403. Any status not named here
// becomes Api and keeps its number.
AiClientError AiClientError::from_status(std::uint16_t status, std::string_view body) {
    if (status == 401 || status == 403) return {InvalidKey{}};
    if (status == 429) return {RateLimited{error_message(body)}};
    return {Api{status, error_message(body)}};
}

AiClientError AiClientError::no_image() {
    return model_output("model did not return an image (it may have refused the prompt)");
}

std::string AiClientError::user_message() const {
    // The lambdas that return literals state std::string because std::visit needs one return type
    // for all of them.
    return std::visit(Overload{
                          [](const NotConfigured&) -> std::string { return "API key not configured"; },
                          [](const InvalidKey&) -> std::string { return "Invalid API key \u2014 check Settings."; },
                          [](const RateLimited& e) { return fmt::format("Rate limited or quota exceeded: {}", e.message); },
                          [](const Api& e) { return fmt::format("API {}: {}", e.status, e.message); },
                          [](const Network& e) { return fmt::format("Network error: {}", e.message); },
                          [](const InvalidResponse&) -> std::string { return "Invalid response from server."; },
                          [](const ModelOutput& e) { return fmt::format("Could not parse model output: {}", e.message); },
                      },
                      kind);
}

// Has no case for model output, and its rate-limit text is fixed where the one above quotes the
// provider's message.
std::string ElevenLabsError::user_message() const {
    return std::visit(Overload{
                          [](const NotConfigured&) -> std::string { return "API key not configured"; },
                          [](const InvalidKey&) -> std::string { return "Invalid API key \u2014 check Settings."; },
                          [](const RateLimited&) -> std::string {
                              return "Rate limited \u2014 please wait a moment and try again.";
                          },
                          [](const Api& e) { return fmt::format("API {}: {}", e.status, e.message); },
                          [](const Network& e) { return fmt::format("Network error: {}", e.message); },
                          [](const InvalidResponse&) -> std::string { return "Invalid response from server."; },
                      },
                      kind);
}

}  // namespace plix::services::ai_provider
