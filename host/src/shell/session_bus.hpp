#pragma once
// Without a session bus, the D-Bus library launches a bus daemon of its own for the X display the
// first time the window library asks for the bus (screen saver, input methods). That daemon
// outlives the program and leaves its socket behind. Before the window library starts, the bus
// address is pointed at nothing when no bus exists, so nothing is launched; a bus that exists is
// used as before.

#include <string_view>

namespace plix::shell {

// The address given when there is no session bus: a path that is never a socket, so every
// connection attempt fails at once.
inline constexpr std::string_view no_session_bus_address = "unix:path=/dev/null";

// True when DBUS_SESSION_BUS_ADDRESS is set, or $XDG_RUNTIME_DIR/bus is a socket.
bool session_bus_exists();

// Sets DBUS_SESSION_BUS_ADDRESS to `no_session_bus_address` unless a session bus exists. Called
// on the main thread before the window library starts and before any other thread runs.
void keep_from_launching_session_bus();

}  // namespace plix::shell
