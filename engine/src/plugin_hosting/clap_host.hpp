#pragma once
// The host record every in-process CLAP instance talks to, and the callbacks behind it. The
// callbacks only record requests in the shared GUI thread's tables (resizing an editor window is
// the one they carry out themselves); they never call back into a plug-in or wait.

#include "plugin_hosting/abi/clap_core.hpp"
#include "plugin_hosting/shared_gui.hpp"

#include <memory>
#include <string>
#include <vector>

namespace plix::plugin_hosting {

inline constexpr const char* host_name_instrument = "PlixHost";
inline constexpr const char* host_name_effect = "PlixHost-FX";

// The clap_host with the texts it points at; its address is the instance's host handle.
struct HostRecord {
    clap::clap_host host{};
    std::string name, vendor, url, version;

    HostHandle handle() const { return reinterpret_cast<HostHandle>(&host); }
};

std::unique_ptr<HostRecord> make_host_record(std::string name);

// The plug-in host process's callbacks: the extension lookups, size requests and timer
// registrations are reported on standard error, a size request leaves the window alone, and a
// show request is refused. Its one plug-in's callback requests and timers are kept for the
// host's own main thread (below) instead of the shared GUI thread. Set once at its start.
void use_plugin_host_callbacks(bool on);

// The plug-in host's main-thread work, asked for by its plug-in from any thread. Whether a
// main-thread callback was asked for since the last call (one answer for any number of requests).
bool take_main_thread_callback_request();
// The ids of the timers due at `now_ns` (monotonic), in the table's order; each is moved on to
// `now_ns` plus its period, so a stalled main thread fires a timer once, not once per period.
std::vector<uint32_t> take_due_host_timers(uint64_t now_ns);

// The host's extension lookup: "clap.gui", "clap.params" and "clap.timer-support", null for
// everything else (exact, whole-text comparison).
const void* host_get_extension(const clap::clap_host* host, const char* id);

}  // namespace plix::plugin_hosting
