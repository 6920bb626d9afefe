#pragma once
// The host record every in-process CLAP instance talks to, and the callbacks behind it. The
// callbacks only record requests in the shared GUI thread's tables (resizing an editor window is
// the one they carry out themselves); they never call back into a plug-in or wait.

#include "plugin_hosting/abi/clap_core.hpp"
#include "plugin_hosting/shared_gui.hpp"

#include <memory>
#include <string>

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
// show request is refused. Set once at its start.
void use_plugin_host_callbacks(bool on);

// The host's extension lookup: "clap.gui", "clap.params" and "clap.timer-support", null for
// everything else (exact, whole-text comparison).
const void* host_get_extension(const clap::clap_host* host, const char* id);

}  // namespace plix::plugin_hosting
