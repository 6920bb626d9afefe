/*
 * Loads the JACK library at run time and resolves its functions into a table of pointers, so the
 * program can start on a machine without JACK. Loading happens once, on the first call to api() or
 * load_error(), and both read the same stored result. The library's messages pass through handlers
 * that a thread can silence with QuietMessages. A process-wide mutex for client lifecycles and a
 * text form of the status bits complete the set.
 */
#include "backend/jack_api.hpp"

#include <dlfcn.h>
#include <fmt/format.h>

#include <cstdio>
#include <mutex>

namespace plix::backend::jack {
namespace {

// Either ok is true and error is empty, or ok is false and error says why.
struct Loaded {
    JackApi api;
    bool ok = false;
    std::string error;
};

// A depth rather than a flag, so nested QuietMessages objects work: silence ends when the
// outermost one goes. Being per thread, it leaves messages raised on other threads visible.
thread_local int quiet_depth = 0;

// As the library itself writes them, unless the calling thread asked for quiet.
void on_error_message(const char* text) {
    if (quiet_depth > 0 || !text) return;
    std::fprintf(stderr, "%s\n", text);
    std::fflush(stderr);
}
void on_info_message(const char* text) {
    if (quiet_depth > 0 || !text) return;
    std::fprintf(stdout, "%s\n", text);
    std::fflush(stdout);
}

// Keeps only the first missing name in the error, so later failures do not overwrite it.
template <class Fn>
bool bind(void* lib, const char* name, Fn& slot, std::string& error) {
    slot = reinterpret_cast<Fn>(dlsym(lib, name));
    if (!slot && error.empty()) error = fmt::format("JACK library lacks {}", name);
    return slot != nullptr;
}

Loaded load() {
    Loaded l;
    // The versioned name comes with the runtime library; the plain one is usually a link from a
    // development package.
    void* lib = dlopen("libjack.so.0", RTLD_NOW | RTLD_LOCAL);
    if (!lib) lib = dlopen("libjack.so", RTLD_NOW | RTLD_LOCAL);
    if (!lib) {
        // dlerror() describes the latest failure, so the text is about the second name tried.
        const char* e = dlerror();
        l.error = fmt::format("Cannot load the JACK library: {}", e ? e : "not found");
        return l;
    }
    // The library stays loaded for the life of the process: JACK keeps threads of its own.
    auto& a = l.api;
    std::string& e = l.error;
    bool ok = true;
    // With &= each bind still runs after a failure, so all slots are filled where possible; yet a
    // single missing function makes api() return null.
    ok &= bind(lib, "jack_client_open", a.client_open, e);
    ok &= bind(lib, "jack_client_close", a.client_close, e);
    ok &= bind(lib, "jack_get_client_name", a.get_client_name, e);
    ok &= bind(lib, "jack_get_sample_rate", a.get_sample_rate, e);
    ok &= bind(lib, "jack_get_buffer_size", a.get_buffer_size, e);
    ok &= bind(lib, "jack_port_register", a.port_register, e);
    ok &= bind(lib, "jack_port_name", a.port_name, e);
    ok &= bind(lib, "jack_port_get_buffer", a.port_get_buffer, e);
    ok &= bind(lib, "jack_set_thread_init_callback", a.set_thread_init_callback, e);
    ok &= bind(lib, "jack_on_info_shutdown", a.on_info_shutdown, e);
    ok &= bind(lib, "jack_set_process_callback", a.set_process_callback, e);
    ok &= bind(lib, "jack_set_freewheel_callback", a.set_freewheel_callback, e);
    ok &= bind(lib, "jack_set_buffer_size_callback", a.set_buffer_size_callback, e);
    ok &= bind(lib, "jack_set_sample_rate_callback", a.set_sample_rate_callback, e);
    ok &= bind(lib, "jack_set_client_registration_callback", a.set_client_registration_callback, e);
    ok &= bind(lib, "jack_set_port_registration_callback", a.set_port_registration_callback, e);
    ok &= bind(lib, "jack_set_port_connect_callback", a.set_port_connect_callback, e);
    ok &= bind(lib, "jack_set_graph_order_callback", a.set_graph_order_callback, e);
    ok &= bind(lib, "jack_set_xrun_callback", a.set_xrun_callback, e);
    ok &= bind(lib, "jack_activate", a.activate, e);
    ok &= bind(lib, "jack_deactivate", a.deactivate, e);
    ok &= bind(lib, "jack_get_ports", a.get_ports, e);
    ok &= bind(lib, "jack_free", a.free, e);
    ok &= bind(lib, "jack_connect", a.connect, e);
    ok &= bind(lib, "jack_midi_get_event_count", a.midi_get_event_count, e);
    ok &= bind(lib, "jack_midi_event_get", a.midi_event_get, e);
    ok &= bind(lib, "jack_midi_clear_buffer", a.midi_clear_buffer, e);
    ok &= bind(lib, "jack_midi_event_write", a.midi_event_write, e);
    ok &= bind(lib, "jack_transport_locate", a.transport_locate, e);
    ok &= bind(lib, "jack_transport_start", a.transport_start, e);
    ok &= bind(lib, "jack_transport_stop", a.transport_stop, e);
    // These two are optional: they bypass bind, so their absence neither clears ok nor sets an
    // error.
    a.set_error_function = reinterpret_cast<decltype(a.set_error_function)>(dlsym(lib, "jack_set_error_function"));
    a.set_info_function = reinterpret_cast<decltype(a.set_info_function)>(dlsym(lib, "jack_set_info_function"));
    // Installed before any caller can get the table, so messages from the first client open
    // already go through the handlers.
    if (a.set_error_function) a.set_error_function(on_error_message);
    if (a.set_info_function) a.set_info_function(on_info_message);
    l.ok = ok;
    return l;
}

const Loaded& loaded() {
    // Initialised once even when threads race here. A failure is kept as well: installing JACK
    // later has no effect until the process restarts.
    static const Loaded l = load();
    return l;
}

}  // namespace

// Callers must check for null. The table belongs to the static result, so it must not be freed.
const JackApi* api() { return loaded().ok ? &loaded().api : nullptr; }
std::string load_error() { return loaded().error; }

std::mutex& client_lifecycle_mutex() {
    // Built on first use, so it is ready even for a caller that runs during static initialisation.
    static std::mutex m;
    return m;
}

// The object must be destroyed on the thread that created it, because the counter it changes
// belongs to that thread.
QuietMessages::QuietMessages() { ++quiet_depth; }
QuietMessages::~QuietMessages() { --quiet_depth; }

// Several bits may be set together: JackFailure with JackServerFailed is 0x11 and gives "operation
// failed, cannot connect to server (0x11)".
std::string status_text(jack_status_t status) {
    const unsigned s = static_cast<unsigned>(status);
    std::string words;
    auto add = [&](unsigned bit, const char* w) {
        if (s & bit) words += (words.empty() ? "" : ", ") + std::string(w);
    };
    add(JackFailure, "operation failed");
    add(JackInvalidOption, "invalid option");
    add(JackNameNotUnique, "name not unique");
    add(JackServerStarted, "server started");
    add(JackServerFailed, "cannot connect to server");
    add(JackServerError, "server error");
    add(JackNoSuchClient, "no such client");
    add(JackLoadFailure, "load failure");
    add(JackInitFailure, "init failure");
    add(JackShmFailure, "shared memory failure");
    add(JackVersionError, "version error");
    add(JackBackendError, "backend error");
    add(JackClientZombie, "client zombie");
    // A status of zero gives "ok (0x0)".
    if (words.empty()) words = "ok";
    return fmt::format("{} (0x{:x})", words, s);
}

}  // namespace plix::backend::jack
