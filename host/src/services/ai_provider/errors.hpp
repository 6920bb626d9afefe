#pragma once
// What a call to a web service can end in, short of an answer: typed values the caller turns
// into the text the user sees. Nothing here throws.

#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <variant>

namespace plix::services::ai_provider {

struct AiClientError {
    struct NotConfigured { bool operator==(const NotConfigured&) const = default; };
    struct InvalidKey { bool operator==(const InvalidKey&) const = default; };
    struct RateLimited { std::string message;  bool operator==(const RateLimited&) const = default; };
    struct Api { std::uint16_t status = 0; std::string message;  bool operator==(const Api&) const = default; };
    struct Network { std::string message;  bool operator==(const Network&) const = default; };
    struct InvalidResponse { bool operator==(const InvalidResponse&) const = default; };
    struct ModelOutput { std::string message;  bool operator==(const ModelOutput&) const = default; };
    using Kind = std::variant<NotConfigured, InvalidKey, RateLimited, Api, Network, InvalidResponse, ModelOutput>;

    Kind kind;

    // For a status outside 200 to 299, once the whole body has been read.
    static AiClientError from_status(std::uint16_t status, std::string_view body);
    static AiClientError no_image();
    static AiClientError network(std::string message) { return {Network{std::move(message)}}; }
    static AiClientError model_output(std::string message) { return {ModelOutput{std::move(message)}}; }
    std::string user_message() const;

    template <class K>
    bool is() const { return std::holds_alternative<K>(kind); }
    bool operator==(const AiClientError&) const = default;
};

// The sound-generation service's failures; the same meanings, its own texts.
struct ElevenLabsError {
    struct NotConfigured {};
    struct InvalidKey {};
    struct RateLimited {};
    struct Api { std::uint16_t status = 0; std::string message; };
    struct Network { std::string message; };
    struct InvalidResponse {};
    using Kind = std::variant<NotConfigured, InvalidKey, RateLimited, Api, Network, InvalidResponse>;

    Kind kind;
    std::string user_message() const;
    template <class K>
    bool is() const { return std::holds_alternative<K>(kind); }
};

// The message to show from an error reply's body: a known JSON member, else the trimmed text
// cut to 240 bytes on a character boundary. Never fails.
std::string error_message(std::string_view body);
// The body's own text, trimmed and cut to 240 bytes on a character boundary ("(no error body)"
// when nothing is left): what both services' messages fall back to.
std::string body_text_message(std::string_view body);

// A value or an `AiClientError`.
template <class T>
class AiResult {
public:
    AiResult(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    AiResult(AiClientError error) : state_(std::in_place_index<1>, std::move(error)) {}
    bool ok() const { return state_.index() == 0; }
    explicit operator bool() const { return ok(); }
    T& value() & { return std::get<0>(state_); }
    const T& value() const& { return std::get<0>(state_); }
    T&& value() && { return std::get<0>(std::move(state_)); }
    const AiClientError& error() const { return std::get<1>(state_); }

private:
    std::variant<T, AiClientError> state_;
};

}  // namespace plix::services::ai_provider
