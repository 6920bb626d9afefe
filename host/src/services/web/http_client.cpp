/*
 * Runs a web request per call through libcurl and turns the outcome into either a reply or a short
 * failure text. The address and headers are checked first; only then is a handle made, given its
 * options and run, so a refused request never reaches the network. While it runs, libcurl calls
 * back with header lines, body bytes and progress ticks. The first two callbacks share one
 * Transfer with the sender, which reads its flag afterwards to tell an oversized reply from other
 * failures. Handle, header list and buffer all end with the call.
 */
#include "services/web/http_client.hpp"

#include "base/job_registry.hpp"

#include <curl/curl.h>
#include <fmt/format.h>

#include <algorithm>
#include <charconv>
#include <memory>

namespace plix::services::web {
namespace {

// The library's global start-up, and its TLS library's, is not safe beside other threads: a web
// job's thread that began it as the program ended crashed in the TLS library's clean-up at exit.
// So it runs once while the program loads, before any thread of ours exists.
[[maybe_unused]] const CURLcode curl_ready = curl_global_init(CURL_GLOBAL_DEFAULT);

// Changes only A to Z, whatever the locale. Bytes above 0x7F pass through, so UTF-8 text stays
// intact.
std::string lower(std::string_view text) {
    std::string out(text);
    std::transform(out.begin(), out.end(), out.begin(), [](unsigned char c) {
        return static_cast<char>(c >= 'A' && c <= 'Z' ? c - 'A' + 'a' : c);
    });
    return out;
}

bool is_loopback_host(std::string_view host) {
    const std::string h = lower(host);
    if (h == "localhost" || h == "[::1]" || h == "::1") return true;
    // Dotted IPv4 with 127 first; the URL parser has already normalised other numeric forms.
    int parts = 0;
    int first = -1;
    std::size_t i = 0;
    // Also runs at i == size, so an empty piece after a trailing dot is seen: "127.0.0.1." gets
    // there with i = 10 and is refused, as is an empty host at i = 0.
    while (i <= h.size()) {
        std::size_t end = h.find('.', i);
        if (end == std::string::npos) end = h.size();
        const std::string_view piece(h.data() + i, end - i);
        int value = 0;
        const auto [ptr, ec] = std::from_chars(piece.data(), piece.data() + piece.size(), value);
        // from_chars stops at the first character it can't use, so the end pointer has to be
        // compared too: "127x" parses as 127 but leaves the x over and is refused.
        if (piece.empty() || ec != std::errc{} || ptr != piece.data() + piece.size() || value > 255) return false;
        if (parts == 0) first = value;
        ++parts;
        i = end + 1;
        if (end == h.size()) break;
    }
    return parts == 4 && first == 127;
}

struct UrlHandle {
    CURLU* url = curl_url();
    ~UrlHandle() { curl_url_cleanup(url); }
};

// The text is allocated by libcurl and has to go back through curl_free, hence the copy. A part
// the address lacks comes back empty.
std::string url_part(CURLU* url, CURLUPart part) {
    char* text = nullptr;
    if (curl_url_get(url, part, &text, 0) != CURLUE_OK || text == nullptr) return {};
    std::string out(text);
    curl_free(text);
    return out;
}

struct Transfer {
    std::string body;
    std::size_t cap = 0;
    bool over_cap = false;
};

// Returning fewer bytes than were offered makes libcurl abort with a write error; over_cap records
// why. With a cap of 10 and 8 bytes held, a chunk of 2 is kept and a chunk of 3 ends the transfer.
std::size_t on_body(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    if (t.body.size() + n > t.cap) {
        t.over_cap = true;
        return 0;  // ends the transfer: a reply over the cap is never held
    }
    t.body.append(data, n);
    return n;
}

// Refuses early when the server declares a length over the cap, before any body arrives. A missing
// or unreadable length is let through here, as on_body still counts the real bytes.
std::size_t on_header(char* data, std::size_t size, std::size_t count, void* user) {
    auto& t = *static_cast<Transfer*>(user);
    const std::size_t n = size * count;
    const std::string line = lower(std::string_view(data, n));
    constexpr std::string_view key = "content-length:";
    if (line.starts_with(key)) {
        std::string_view rest = std::string_view(line).substr(key.size());
        while (!rest.empty() && (rest.front() == ' ' || rest.front() == '\t')) rest.remove_prefix(1);
        unsigned long long declared = 0;
        const auto [ptr, ec] = std::from_chars(rest.data(), rest.data() + rest.size(), declared);
        if (ec == std::errc{} && ptr != rest.data() && declared > t.cap) {
            t.over_cap = true;
            return 0;
        }
    }
    return n;
}

// A request made by a job that quit asked to stop ends at once rather than at its time-out; the
// library asks this at least once a second, also while the server is silent.
int on_progress(void*, curl_off_t, curl_off_t, curl_off_t, curl_off_t) { return jobs::stop_requested() ? 1 : 0; }

// Whole mebibytes are shown as such: 4 << 20 reads "4 MiB", while 1500000 reads "1500000 bytes".
std::string cap_text(std::size_t cap) {
    if (cap >= (1u << 20) && cap % (1u << 20) == 0) return fmt::format("{} MiB", cap >> 20);
    return fmt::format("{} bytes", cap);
}

}  // namespace

Status check_base_address(std::string_view url) {
    if (url.empty()) return fail("no address given");
    UrlHandle handle;
    if (handle.url == nullptr) return fail("out of memory");
    // libcurl wants a terminated string, which a string_view does not promise.
    const std::string text(url);
    // With no flags set, no scheme is guessed, so "example.com" alone is malformed rather than
    // taken as http.
    if (curl_url_set(handle.url, CURLUPART_URL, text.c_str(), 0) != CURLUE_OK) return fail("malformed address");
    const std::string scheme = lower(url_part(handle.url, CURLUPART_SCHEME));
    // An IPv6 host keeps its brackets here, which is why the loopback test knows "[::1]".
    const std::string host = url_part(handle.url, CURLUPART_HOST);
    if (host.empty()) return fail("malformed address");
    if (scheme == "https") return {};
    if (scheme == "http") {
        if (is_loopback_host(host)) return {};
        return fail("plain http is only allowed to this computer; use an https address");
    }
    return fail("only https addresses are allowed");
}

bool header_value_is_safe(std::string_view value) {
    return std::none_of(value.begin(), value.end(), [](unsigned char c) { return c < 0x20 || c == 0x7F; });
}

Result<HttpReply> HttpClient::send(const HttpRequest& request) const {
    if (Status address = check_base_address(request.url); !address) return fail(address.error());
    for (const HttpHeader& h : request.headers) {
        // A colon in a name would move the split between name and value, so it is refused as well
        // as control characters. The failure text gives the header's name and never its value,
        // which may be a key.
        if (!header_value_is_safe(h.value) || !header_value_is_safe(h.name) || h.name.empty() ||
            h.name.find(':') != std::string::npos)
            return fail(fmt::format("the {} header holds a character that cannot be sent", h.name.empty() ? "unnamed" : h.name));
    }
    std::unique_ptr<CURL, decltype(&curl_easy_cleanup)> curl(curl_easy_init(), &curl_easy_cleanup);
    if (!curl) return fail("could not create an HTTP client");
    CURL* c = curl.get();

    struct SlistDeleter {
        void operator()(curl_slist* list) const { curl_slist_free_all(list); }
    };
    std::unique_ptr<curl_slist, SlistDeleter> headers;
    auto append = [&](const std::string& line) {
        // A null return leaves the old list untouched and still owned. On success the returned
        // head already includes the old nodes, so the old pointer is released first; resetting
        // straight away would free the list just extended.
        curl_slist* next = curl_slist_append(headers.get(), line.c_str());
        if (next != nullptr) {
            (void)headers.release();
            headers.reset(next);
        }
        return next != nullptr;
    };
    for (const HttpHeader& h : request.headers)
        if (!append(fmt::format("{}: {}", h.name, h.value))) return fail("out of memory");
    // No "Expect: 100-continue" round trip before a body.
    if (!append("Expect:")) return fail("out of memory");

    Transfer transfer;
    transfer.cap = options_.max_reply_bytes;
    // Zero means no time limit to libcurl, so zero and negative settings become 1 ms.
    const long timeout_ms = static_cast<long>(std::max<std::int64_t>(1, options_.timeout.count()));
    curl_easy_setopt(c, CURLOPT_URL, request.url.c_str());
    curl_easy_setopt(c, CURLOPT_PROTOCOLS_STR, "http,https");
    curl_easy_setopt(c, CURLOPT_REDIR_PROTOCOLS_STR, "https");
    curl_easy_setopt(c, CURLOPT_FOLLOWLOCATION, 0L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYPEER, 1L);
    curl_easy_setopt(c, CURLOPT_SSL_VERIFYHOST, 2L);
    // Keeps libcurl from using signals for time-outs, which would be unsound with several threads.
    curl_easy_setopt(c, CURLOPT_NOSIGNAL, 1L);
    curl_easy_setopt(c, CURLOPT_TIMEOUT_MS, timeout_ms);
    curl_easy_setopt(c, CURLOPT_CONNECTTIMEOUT_MS, timeout_ms);
    curl_easy_setopt(c, CURLOPT_HTTPHEADER, headers.get());
    curl_easy_setopt(c, CURLOPT_WRITEFUNCTION, &on_body);
    curl_easy_setopt(c, CURLOPT_WRITEDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_HEADERFUNCTION, &on_header);
    curl_easy_setopt(c, CURLOPT_HEADERDATA, &transfer);
    curl_easy_setopt(c, CURLOPT_XFERINFOFUNCTION, &on_progress);
    // The progress callback is only called with this switched off, so stopping a job depends on
    // it.
    curl_easy_setopt(c, CURLOPT_NOPROGRESS, 0L);
    if (options_.ca_file) curl_easy_setopt(c, CURLOPT_CAINFO, options_.ca_file->c_str());
    if (request.method == "POST") {
        curl_easy_setopt(c, CURLOPT_POST, 1L);
        // libcurl keeps this pointer without copying, so the request's body must stay alive and
        // unchanged until the transfer ends. The size is given separately, so zero bytes in the
        // body are sent too.
        curl_easy_setopt(c, CURLOPT_POSTFIELDS, request.body.data());
        curl_easy_setopt(c, CURLOPT_POSTFIELDSIZE_LARGE, static_cast<curl_off_t>(request.body.size()));
    } else if (request.method != "GET") {
        return fail(fmt::format("unsupported method {}", request.method));
    }

    const CURLcode code = curl_easy_perform(c);
    // Tested before the result code, since a callback that stops at the cap would otherwise show
    // up as a plain write error.
    if (transfer.over_cap) return fail(fmt::format("the reply is larger than {}", cap_text(transfer.cap)));
    if (code == CURLE_ABORTED_BY_CALLBACK) return fail("the request was cancelled");
    // The library's own text for the code, not its error buffer: that one can hold the address.
    if (code != CURLE_OK) return fail(curl_easy_strerror(code));

    HttpReply reply;
    // libcurl writes a long through this pointer, so an int here would be overrun where long is
    // wider.
    long status = 0;
    curl_easy_getinfo(c, CURLINFO_RESPONSE_CODE, &status);
    reply.status = static_cast<int>(status);
    char* type = nullptr;
    // The text belongs to the handle and dies with it, so it is copied into the reply. It stays
    // empty when the server sent no type.
    if (curl_easy_getinfo(c, CURLINFO_CONTENT_TYPE, &type) == CURLE_OK && type != nullptr) reply.content_type = type;
    reply.body = std::move(transfer.body);
    return reply;
}

std::string_view trim_blanks(std::string_view text) {
    constexpr std::string_view blanks = " \t\r\n\f\v";
    const auto first = text.find_first_not_of(blanks);
    // All-blank or empty text ends here, before the subtraction below could work with npos.
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(blanks);
    return text.substr(first, last - first + 1);
}

std::string percent_encode(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    // Works on bytes, not characters: a space becomes %20, a slash %2F, and a two-byte UTF-8
    // letter two escapes. The unsigned type keeps bytes above 0x7F from turning negative.
    for (unsigned char c : text) {
        const bool unreserved = (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                                c == '-' || c == '.' || c == '_' || c == '~';
        if (unreserved) {
            out.push_back(static_cast<char>(c));
        } else {
            out += fmt::format("%{:02X}", c);
        }
    }
    return out;
}

}  // namespace plix::services::web
