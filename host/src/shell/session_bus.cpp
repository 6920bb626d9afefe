/*
 * Looks for a session bus through the environment and one stat, never connecting, so an address
 * nobody answers still counts as a bus.
 */
#include "shell/session_bus.hpp"

#include <sys/stat.h>

#include <cstdlib>
#include <string>

namespace plix::shell {

bool session_bus_exists() {
    const char* address = std::getenv("DBUS_SESSION_BUS_ADDRESS");
    if (address && *address) return true;
    const char* runtime = std::getenv("XDG_RUNTIME_DIR");
    if (!runtime || !*runtime) return false;
    struct stat st {};
    return ::stat((std::string(runtime) + "/bus").c_str(), &st) == 0 && S_ISSOCK(st.st_mode);
}

void keep_from_launching_session_bus() {
    // A variable that is set but empty gets this far too, so setenv must overwrite.
    if (session_bus_exists()) return;
    ::setenv("DBUS_SESSION_BUS_ADDRESS", std::string(no_session_bus_address).c_str(), 1);
}

}  // namespace plix::shell
