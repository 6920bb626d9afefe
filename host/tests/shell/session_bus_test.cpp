// Whether the program points the session bus at nothing before the window library starts: only
// when no bus exists, so that the D-Bus library never launches a daemon of its own.

#include "../support/settings_fixture.hpp"

#include "shell/session_bus.hpp"

#include <gtest/gtest.h>

#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

namespace plix::shell {
namespace {

namespace fs = std::filesystem;

// Each case sets the two variables, runs the call and reads the bus address back from the
// environment, so the result is judged by what a library started later would find there.
TEST(SessionBus, OnlyAMissingBusIsPointedAtNothing) {
    // A writable array, because mkdtemp replaces the six X's in place.
    char tmpl[] = "/tmp/plix-bus-XXXXXX";
    const fs::path runtime = ::mkdtemp(tmpl);
    const fs::path with_socket = runtime / "with";
    fs::create_directories(with_socket);
    const int s = ::socket(AF_UNIX, SOCK_STREAM, 0);
    ASSERT_GE(s, 0);
    sockaddr_un addr{};
    addr.sun_family = AF_UNIX;
    const std::string bus = (with_socket / "bus").string();
    // The zeroed address keeps its last byte, so the 29-character path stays terminated.
    std::strncpy(addr.sun_path, bus.c_str(), sizeof addr.sun_path - 1);
    // Binding creates the socket's entry in the folder; nothing listens on it, so the second case
    // rests on the entry alone.
    ASSERT_EQ(::bind(s, reinterpret_cast<sockaddr*>(&addr), sizeof addr), 0);
    const fs::path plain_file = runtime / "file";
    // A folder despite its name: the entry "bus" inside it exists but is no socket.
    fs::create_directories(plain_file);
    { std::FILE* f = std::fopen((plain_file / "bus").c_str(), "w"); if (f) std::fclose(f); }

    // An empty "after" means the variable must be unset, which differs from set to an empty
    // string.
    struct Case {
        const char* name;
        std::optional<std::string> address, runtime_dir;
        std::optional<std::string> after;
    } cases[] = {
        {"a bus address", "unix:path=/run/user/1000/bus", std::nullopt, "unix:path=/run/user/1000/bus"},
        {"the runtime folder's bus socket", std::nullopt, with_socket.string(), std::nullopt},
        {"nothing at all", std::nullopt, std::nullopt, std::string(no_session_bus_address)},
        {"an empty address", "", std::nullopt, std::string(no_session_bus_address)},
        {"a plain file named bus", std::nullopt, plain_file.string(), std::string(no_session_bus_address)},
    };
    for (const auto& c : cases) {
        test::EnvGuard env;
        env.set("DBUS_SESSION_BUS_ADDRESS", c.address);
        env.set("XDG_RUNTIME_DIR", c.runtime_dir);
        keep_from_launching_session_bus();
        const char* now = std::getenv("DBUS_SESSION_BUS_ADDRESS");
        EXPECT_EQ(now ? std::optional<std::string>(now) : std::nullopt, c.after) << c.name;
    }
    ::close(s);
    // Closing a bound socket leaves its entry on disk; this removes it with the folders.
    fs::remove_all(runtime);
}

}  // namespace
}  // namespace plix::shell
