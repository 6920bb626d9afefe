/*
 * One background thread accepts connections on a loopback port the kernel picks and serves them
 * strictly one after another, so a slow answer holds up the next client. Each request is parsed
 * into a record, matched first against the fixed routes and then against the queue of ordered
 * answers, and the chosen answer is written back before the socket closes. The test's thread fills
 * routes and queue and reads the records, all under one mutex. Script an answer before the client
 * sends the request meant for it, since the choice is made as soon as that request has been read.
 */
#pragma once
// A small HTTP/1.1 server on 127.0.0.1 for the web-service clients' tests: it records every
// request (method, target, headers, body bytes) and answers each from the test's script, with
// delays, early closes and long streamed bodies. One request per connection.

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstring>
#include <deque>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace plix::test {

struct RecordedRequest {
    std::string method;
    std::string target;
    std::vector<std::pair<std::string, std::string>> headers;  // names lower-cased, in order
    std::string body;

    // The comparison is exact, so a name with capitals finds nothing; of repeated headers the
    // first one's value is returned.
    std::optional<std::string> header(const std::string& lower_name) const {
        for (const auto& [n, v] : headers)
            if (n == lower_name) return v;
        return std::nullopt;
    }
};

struct ScriptedAnswer {
    int status = 200;
    std::string body;
    std::vector<std::pair<std::string, std::string>> headers = {{"Content-Type", "application/json"}};
    std::chrono::milliseconds delay{0};  // before the status line
    bool close_without_answer = false;   // reads the request, then hangs up
    // Streamed after the headers without a length (the end of the connection ends the body),
    // so the client cannot know the size up front.
    std::size_t stream_bytes = 0;
    // A declared length with no more than `body` behind it.
    std::optional<std::size_t> declared_length;
};

class HttpTestServer {
public:
    // Binding and listening are finished before the thread starts, so a client may connect as soon
    // as the constructor returns.
    HttpTestServer() {
        listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
        int yes = 1;
        ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &yes, sizeof yes);
        sockaddr_in addr{};
        addr.sin_family = AF_INET;
        addr.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
        // Port 0 lets the kernel choose a free port, which `getsockname` reads back below; servers
        // in parallel tests therefore don't collide.
        addr.sin_port = 0;
        ::bind(listen_fd_, reinterpret_cast<sockaddr*>(&addr), sizeof addr);
        ::listen(listen_fd_, 16);
        socklen_t len = sizeof addr;
        ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&addr), &len);
        port_ = ntohs(addr.sin_port);
        thread_ = std::thread([this] { run(); });
    }
    ~HttpTestServer() {
        // The thread polls and accepts on the listening socket, so it must have ended before that
        // descriptor is closed.
        stop_ = true;
        thread_.join();
        ::close(listen_fd_);
    }
    HttpTestServer(const HttpTestServer&) = delete;
    HttpTestServer& operator=(const HttpTestServer&) = delete;

    int port() const { return port_; }
    std::string base() const { return "http://127.0.0.1:" + std::to_string(port_); }

    // Answers are used in order; with none left the server answers 500.
    void answer(ScriptedAnswer a) {
        std::lock_guard lock(mutex_);
        script_.push_back(std::move(a));
    }
    // Takes no lock itself: the overload it calls locks the mutex, which is not recursive.
    void answer(int status, std::string body) {
        ScriptedAnswer a;
        a.status = status;
        a.body = std::move(body);
        answer(std::move(a));
    }

    // Answers every request with this method and target with a copy of `a`, ahead of the ordered
    // script: for a program that asks as often as its user clicks.
    void route(std::string method, std::string target, ScriptedAnswer a) {
        std::lock_guard lock(mutex_);
        routes_.push_back({std::move(method), std::move(target), std::move(a)});
    }

    // Returns a copy, so the caller can walk it while the server thread goes on recording.
    std::vector<RecordedRequest> requests() const {
        std::lock_guard lock(mutex_);
        return requests_;
    }
    std::size_t request_count() const {
        std::lock_guard lock(mutex_);
        return requests_.size();
    }

private:
    void run() {
        while (!stop_) {
            pollfd p{listen_fd_, POLLIN, 0};
            // The 50 ms limit lets an idle server notice `stop_` without a connection arriving.
            if (::poll(&p, 1, 50) <= 0) continue;
            const int fd = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
            if (fd < 0) continue;
            serve(fd);
            ::close(fd);
        }
    }

    // Appends what one `recv` gives, up to 16384 bytes. False means five seconds of silence, a
    // closed connection or an error.
    static bool read_some(int fd, std::string& into) {
        char buffer[16384];
        pollfd p{fd, POLLIN, 0};
        if (::poll(&p, 1, 5000) <= 0) return false;
        const ssize_t n = ::recv(fd, buffer, sizeof buffer, 0);
        if (n <= 0) return false;
        into.append(buffer, static_cast<std::size_t>(n));
        return true;
    }

    static bool send_all(int fd, std::string_view data) {
        while (!data.empty()) {
            // `send` may take only part of the data, hence the loop. MSG_NOSIGNAL turns a client
            // that hung up into an error return, where SIGPIPE would end the test program.
            const ssize_t n = ::send(fd, data.data(), data.size(), MSG_NOSIGNAL);
            if (n <= 0) return false;
            data.remove_prefix(static_cast<std::size_t>(n));
        }
        return true;
    }

    void serve(int fd) {
        std::string data;
        std::size_t header_end;
        // A read can stop anywhere in the headers or run on into the body, so the search repeats
        // over all the data so far. A client that leaves before the blank line is not recorded.
        while ((header_end = data.find("\r\n\r\n")) == std::string::npos)
            if (!read_some(fd, data)) return;
        RecordedRequest request;
        const std::string head = data.substr(0, header_end);
        std::size_t line_end = head.find("\r\n");
        const std::string first = head.substr(0, line_end);
        const auto sp1 = first.find(' ');
        // For "POST /v1 HTTP/1.1" the spaces are at 4 and 8, so the target is the 3 characters
        // from 5: "/v1".
        const auto sp2 = first.find(' ', sp1 + 1);
        request.method = first.substr(0, sp1);
        request.target = first.substr(sp1 + 1, sp2 - sp1 - 1);
        std::size_t content_length = 0;
        std::size_t pos = line_end == std::string::npos ? head.size() : line_end + 2;
        while (pos < head.size()) {
            std::size_t end = head.find("\r\n", pos);
            // `head` ends before the blank line, so its last header has no line break of its own.
            if (end == std::string::npos) end = head.size();
            const std::string line = head.substr(pos, end - pos);
            const auto colon = line.find(':');
            if (colon != std::string::npos) {
                std::string name = line.substr(0, colon);
                std::transform(name.begin(), name.end(), name.begin(), [](unsigned char c) { return std::tolower(c); });
                std::string value = line.substr(colon + 1);
                value.erase(0, value.find_first_not_of(' '));
                if (name == "content-length") content_length = std::stoul(value);
                request.headers.emplace_back(std::move(name), std::move(value));
            }
            pos = end + 2;
        }
        // Body bytes that arrived together with the headers are kept; only the remainder is read
        // from the socket.
        std::string body = data.substr(header_end + 4);
        while (body.size() < content_length)
            if (!read_some(fd, body)) break;
        // Without a Content-Length the recorded body is empty. If the client stops early, what did
        // arrive is recorded.
        request.body = body.substr(0, content_length);

        ScriptedAnswer a;
        {
            std::lock_guard lock(mutex_);
            // The lookup must come before the record is stored, because storing moves `request`
            // away. The first matching route wins, and the target is compared whole, query
            // included.
            const auto routed = std::find_if(routes_.begin(), routes_.end(), [&](const Route& r) {
                return r.method == request.method && r.target == request.target;
            });
            // Recorded before anything is sent, so a client that has its answer can count on
            // finding its request here.
            requests_.push_back(std::move(request));
            if (routed != routes_.end()) {
                a = routed->answer;
            } else if (script_.empty()) {
                a.status = 500;
                a.body = "{\"error\":\"no answer scripted\"}";
            } else {
                a = std::move(script_.front());
                script_.pop_front();
            }
        }
        // The request is already recorded and an ordered answer already used up at this point.
        if (a.close_without_answer) return;
        if (a.delay.count() > 0) {
            // Slept in 10 ms slices so that destroying the server cuts a long delay short.
            const auto until = std::chrono::steady_clock::now() + a.delay;
            while (!stop_ && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(10));
        }
        std::string out = "HTTP/1.1 " + std::to_string(a.status) + " Scripted\r\nConnection: close\r\n";
        for (const auto& [n, v] : a.headers) out += n + ": " + v + "\r\n";
        // A `declared_length` above the body's size makes the client see the connection end too
        // early.
        if (a.stream_bytes == 0)
            out += "Content-Length: " + std::to_string(a.declared_length.value_or(a.body.size())) + "\r\n";
        out += "\r\n";
        if (!send_all(fd, out) || !send_all(fd, a.body)) return;
        if (a.stream_bytes > 0) {
            const std::string chunk(1 << 16, 'x');
            // With `stream_bytes` at 100000 this sends 65536 and then 34464 bytes, in addition to
            // `body`.
            for (std::size_t sent = 0; sent < a.stream_bytes && !stop_; sent += chunk.size())
                if (!send_all(fd, std::string_view(chunk).substr(0, std::min(chunk.size(), a.stream_bytes - sent))))
                    return;
        }
    }

    int listen_fd_ = -1;
    int port_ = 0;
    std::atomic<bool> stop_{false};
    // Guards `script_`, `routes_` and `requests_`; mutable so that the const readers can lock it.
    mutable std::mutex mutex_;
    struct Route {
        std::string method, target;
        ScriptedAnswer answer;
    };
    std::deque<ScriptedAnswer> script_;
    std::vector<Route> routes_;
    std::vector<RecordedRequest> requests_;
    std::thread thread_;
};

}  // namespace plix::test
