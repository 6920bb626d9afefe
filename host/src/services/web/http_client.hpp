#pragma once
// The one HTTP client of the workstation's web services (language-model providers, the
// sound-generation service). It carries API keys in its headers, so it only ever talks where a
// key may go: HTTPS anywhere, plain HTTP only to this computer; it never follows a redirect
// (the key headers would travel on), keeps certificate checks on, refuses header values that
// could split the request, and stops reading a reply that outgrows its cap. Its failure texts
// name what failed, never the address or a header.

#include "base/result.hpp"

#include <chrono>
#include <cstddef>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plix::services::web {

struct HttpHeader {
    std::string name;
    std::string value;
};

struct HttpRequest {
    std::string method = "GET";  // "GET" or "POST"
    std::string url;
    std::vector<HttpHeader> headers;
    std::string body;  // sent for POST
};

struct HttpReply {
    int status = 0;
    std::string body;
    std::string content_type;
};

inline constexpr std::size_t json_reply_cap = 4u << 20;   // model answers, lists, error bodies
inline constexpr std::size_t image_reply_cap = 32u << 20;
inline constexpr std::size_t audio_reply_cap = 64u << 20;

struct HttpClientOptions {
    // Covers one request from connecting until its reply body has been read.
    std::chrono::milliseconds timeout{std::chrono::seconds(90)};
    std::size_t max_reply_bytes = json_reply_cap;
    // Extra certificate authority bundle; none means the system's.
    std::optional<std::filesystem::path> ca_file;
};

// Whether a base address may be sent a key: "https://…" with a host, or "http://" to a loopback
// host (127.0.0.0/8, ::1, localhost). The error says why not.
Status check_base_address(std::string_view url);
// A header value with a control character (CR, LF, NUL, tab …) or DEL would end the header
// early or be cut: refused before anything is sent.
bool header_value_is_safe(std::string_view value);

class HttpClient {
public:
    explicit HttpClient(HttpClientOptions options) : options_(std::move(options)) {}
    // Blocking. An error here is a transport failure (no connection, certificate, time-out,
    // refused address or header, reply over the cap); any HTTP status is a reply.
    Result<HttpReply> send(const HttpRequest& request) const;
    const HttpClientOptions& options() const { return options_; }

private:
    HttpClientOptions options_;
};

// The text without blanks (space, tab, line ends, form feed) at either end.
std::string_view trim_blanks(std::string_view text);

// Percent-encodes everything but the unreserved characters, for one path segment or query value.
std::string percent_encode(std::string_view text);

}  // namespace plix::services::web
