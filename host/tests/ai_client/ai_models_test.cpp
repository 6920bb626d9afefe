// Model lists per provider from a real local server, and the one TLS check: a certificate
// authority the client was given is trusted, and without it nothing is read.

#include "../support/http_test_server.hpp"
#include "../support/key_scan.hpp"
#include "services/ai_provider/models.hpp"

#include <gtest/gtest.h>

#include <csignal>
#include <filesystem>
#include <fstream>
#include <sys/wait.h>

using namespace plix;
using namespace plix::services::ai_provider;

namespace {

// The three slashes are there to be trimmed: the targets expected below, such as "/models", begin
// with just one.
AiMidiSettings settings_for(const std::string& base, const std::string& key = "k-1") {
    AiMidiSettings s;
    for (AiProvider p : settings::ai_midi::all_providers) {
        s.config(p).api_key = key;
        s.config(p).base_url = base + "///";
    }
    return s;
}

}  // namespace

TEST(AiModels, ListsPerProvider) {
    const test::NoKeyInLog watch("k-1");
    struct Case {
        AiProvider provider;
        std::string body;
        std::string target;
        std::string header;
        std::vector<std::string> ids;
    };
    // Gemini names are cut after their last slash and keep the order of the reply: "a/b/c" gives
    // "c", and "x/" gives an empty id that stays in the list. The OpenAI and DeepSeek ids are
    // sorted by byte value, so "Zeta" comes before "gpt", and duplicates are kept.
    const std::vector<Case> cases = {
        {AiProvider::Gemini, R"({"models":[{"name":"models/g-2"},{"name":"a/b/c"},{"name":"plain"},{"name":"x/"}]})",
         "/v1beta/models", "x-goog-api-key", {"g-2", "c", "plain", ""}},
        {AiProvider::OpenAi, R"({"data":[{"id":"gpt-b"},{"id":"Zeta"},{"id":"gpt"},{"id":"gpt-b"}]})", "/models",
         "authorization", {"Zeta", "gpt", "gpt-b", "gpt-b"}},
        {AiProvider::DeepSeek, R"({"data":[{"id":"ds-2"},{"id":"ds-1"}],"object":"list"})", "/models", "authorization",
         {"ds-1", "ds-2"}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(static_cast<int>(c.provider));
        test::HttpTestServer server;
        server.answer(200, c.body);
        auto ids = fetch_models(settings_for(server.base()), c.provider);
        ASSERT_TRUE(ids) << ids.error().user_message();
        EXPECT_EQ(ids.value(), c.ids);
        const auto requests = server.requests();
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(requests[0].method, "GET");
        EXPECT_EQ(requests[0].target, c.target);
        // Only the presence of the key's header is checked here, not its value.
        EXPECT_TRUE(requests[0].header(c.header).has_value());
    }
    // Anthropic: a fixed list without a request, but still only with a key.
    test::HttpTestServer server;
    auto fixed = fetch_models(settings_for(server.base()), AiProvider::Anthropic);
    ASSERT_TRUE(fixed);
    // The fixed list keeps its own order and is not sorted like the OpenAI ids.
    EXPECT_EQ(fixed.value(), (std::vector<std::string>{"claude-opus-4-8", "claude-sonnet-5", "claude-haiku-4-5-20251001"}));
    auto no_key = fetch_models(settings_for(server.base(), " "), AiProvider::Anthropic);
    ASSERT_FALSE(no_key);
    EXPECT_EQ(no_key.error().user_message(), "API key not configured");
    // Covers both Anthropic calls, the one with a key and the one without.
    EXPECT_EQ(server.request_count(), 0u);
}

TEST(AiModels, BadRepliesAndStatuses) {
    const test::NoKeyInLog watch("k-1");
    struct Case {
        AiProvider provider;
        int status;
        std::string body;
        std::string message;
    };
    // One entry without a "name" makes the whole Gemini list invalid instead of being skipped. The
    // 401 text is fixed, while the 429 text carries the message found in the body.
    const std::vector<Case> cases = {
        {AiProvider::Gemini, 200, "{}", "Invalid response from server."},
        {AiProvider::Gemini, 200, R"({"models":[{"name":"a"},{"displayName":"b"}]})", "Invalid response from server."},
        {AiProvider::OpenAi, 200, "<html>captive portal</html>", "Invalid response from server."},
        {AiProvider::OpenAi, 401, "{}", "Invalid API key \u2014 check Settings."},
        {AiProvider::OpenAi, 429, R"({"error":{"message":"quota"}})", "Rate limited or quota exceeded: quota"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.body);
        test::HttpTestServer server;
        server.answer(c.status, c.body);
        auto ids = fetch_models(settings_for(server.base()), c.provider);
        ASSERT_FALSE(ids);
        EXPECT_EQ(ids.error().user_message(), c.message);
    }
}

// TLS once, against `openssl s_server -WWW` serving the list from a file.
TEST(AiModelsTls, TrustsTheGivenAuthorityAndNothingElse) {
    const test::NoKeyInLog watch("k-1");
    // The process id keeps test processes that run at the same time out of each other's folder.
    const auto dir = std::filesystem::temp_directory_path() / ("plix-tls-" + std::to_string(::getpid()));
    std::filesystem::create_directories(dir);
    // The certificate is self-signed, so the same file serves as the server's certificate and as
    // the authority given to the client. The client connects to an IP address, so that address
    // must be in subjectAltName. -nodes leaves the key unencrypted, so the server can start
    // without asking for a passphrase.
    const std::string cmd = "cd '" + dir.string() +
                            "' && openssl req -x509 -newkey rsa:2048 -nodes -keyout key.pem -out cert.pem -days 2 "
                            "-subj /CN=127.0.0.1 -addext subjectAltName=IP:127.0.0.1 >/dev/null 2>&1";
    if (std::system(cmd.c_str()) != 0) GTEST_SKIP() << "openssl could not make a certificate";
    // The file is named after the request path "/models", since -WWW serves files relative to the
    // server's working directory. The temporary stream closes at the end of the statement, so the
    // content is written before the server starts.
    std::ofstream(dir / "models") << R"({"data":[{"id":"tls-b"},{"id":"tls-a"}]})";

    // A free port: bound and released, then given to the server.
    int port = 0;
    {
        test::HttpTestServer probe;
        port = probe.port();
    }
    const pid_t pid = ::fork();
    // The child must not return into the test program. It either becomes openssl or leaves through
    // _exit, which runs none of the exit handlers inherited from the parent.
    if (pid == 0) {
        if (::chdir(dir.c_str()) != 0) ::_exit(127);
        const std::string accept = std::to_string(port);
        ::execlp("openssl", "openssl", "s_server", "-quiet", "-WWW", "-accept", accept.c_str(), "-cert", "cert.pem",
                 "-key", "key.pem", static_cast<char*>(nullptr));
        ::_exit(127);
    }
    ASSERT_GT(pid, 0);
    const std::string base = "https://127.0.0.1:" + std::to_string(port);
    CallOptions trusted;
    trusted.ca_file = dir / "cert.pem";
    // Waits for the server to listen: until an answer other than "could not connect" arrives.
    AiResult<std::vector<std::string>> ids = AiClientError::network("not tried");
    // At most 200 pauses of 50 ms, so about 10 seconds of waiting plus the time of the attempts
    // themselves.
    for (int i = 0; i < 200; ++i) {
        ids = fetch_models(settings_for(base), AiProvider::OpenAi, trusted);
        // An error that does not mention "connect" ends the wait too: the server was reached, and
        // trying again would only hide the real failure.
        if (ids || ids.error().user_message().find("connect") == std::string::npos) break;
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
    }
    // An expectation and not an assertion, so the test goes on to the call without the authority.
    EXPECT_TRUE(ids) << ids.error().user_message();
    if (ids) {
        EXPECT_EQ(ids.value(), (std::vector<std::string>{"tls-a", "tls-b"}));
    }

    // The same server and address without ca_file. The error must speak of the certificate, which
    // tells a refused certificate from a server that cannot be reached.
    auto untrusted = fetch_models(settings_for(base), AiProvider::OpenAi);
    ASSERT_FALSE(untrusted);
    EXPECT_NE(untrusted.error().user_message().find("certificate"), std::string::npos)
        << untrusted.error().user_message();

    ::kill(pid, SIGTERM);
    ::waitpid(pid, nullptr, 0);
    // Looked at once the server has ended, so it can write nothing more, and before the folder is
    // removed.
    EXPECT_EQ(test::files_holding(dir, "k-1"), std::vector<std::filesystem::path>{}) << "the server's folder";
    std::filesystem::remove_all(dir);
}
