#pragma once
// The JACK client API, bound at run time with dlopen so the engine runs (on the device layer) on
// machines without a JACK library. Only JACK's headers are used at build time.

#include <jack/jack.h>
#include <jack/midiport.h>
#include <jack/transport.h>

#include <mutex>
#include <string>

namespace plix::backend::jack {

struct JackApi {
    decltype(&::jack_client_open) client_open = nullptr;
    decltype(&::jack_client_close) client_close = nullptr;
    decltype(&::jack_get_client_name) get_client_name = nullptr;
    decltype(&::jack_get_sample_rate) get_sample_rate = nullptr;
    decltype(&::jack_get_buffer_size) get_buffer_size = nullptr;
    decltype(&::jack_port_register) port_register = nullptr;
    decltype(&::jack_port_name) port_name = nullptr;
    decltype(&::jack_port_get_buffer) port_get_buffer = nullptr;
    decltype(&::jack_set_thread_init_callback) set_thread_init_callback = nullptr;
    decltype(&::jack_on_info_shutdown) on_info_shutdown = nullptr;
    decltype(&::jack_set_process_callback) set_process_callback = nullptr;
    decltype(&::jack_set_freewheel_callback) set_freewheel_callback = nullptr;
    decltype(&::jack_set_buffer_size_callback) set_buffer_size_callback = nullptr;
    decltype(&::jack_set_sample_rate_callback) set_sample_rate_callback = nullptr;
    decltype(&::jack_set_client_registration_callback) set_client_registration_callback = nullptr;
    decltype(&::jack_set_port_registration_callback) set_port_registration_callback = nullptr;
    decltype(&::jack_set_port_connect_callback) set_port_connect_callback = nullptr;
    decltype(&::jack_set_graph_order_callback) set_graph_order_callback = nullptr;
    decltype(&::jack_set_xrun_callback) set_xrun_callback = nullptr;
    decltype(&::jack_activate) activate = nullptr;
    decltype(&::jack_deactivate) deactivate = nullptr;
    decltype(&::jack_get_ports) get_ports = nullptr;
    decltype(&::jack_free) free = nullptr;
    decltype(&::jack_connect) connect = nullptr;
    decltype(&::jack_midi_get_event_count) midi_get_event_count = nullptr;
    decltype(&::jack_midi_event_get) midi_event_get = nullptr;
    decltype(&::jack_midi_clear_buffer) midi_clear_buffer = nullptr;
    decltype(&::jack_midi_event_write) midi_event_write = nullptr;
    decltype(&::jack_transport_locate) transport_locate = nullptr;
    decltype(&::jack_transport_start) transport_start = nullptr;
    decltype(&::jack_transport_stop) transport_stop = nullptr;
    // Optional: a library without them prints its messages its own way.
    decltype(&::jack_set_error_function) set_error_function = nullptr;
    decltype(&::jack_set_info_function) set_info_function = nullptr;
};

// The process-wide binding, loaded on first use; null when the JACK library or one of its
// functions cannot be found (`load_error` then says why).
const JackApi* api();
std::string load_error();

// Held around every client open and close: the library's client table is not safe to change from
// two threads at once (a close of a client the server has dropped, beside the server probe's
// open on its own thread, crashed inside the library).
std::mutex& client_lifecycle_mutex();

// While one lives on a thread, the JACK library's messages from that thread are dropped. The
// server probe runs often while no server is there, and each failed open would otherwise print
// several lines to the terminal. Messages from other threads go where the library sends them.
class QuietMessages {
public:
    QuietMessages();
    ~QuietMessages();
    QuietMessages(const QuietMessages&) = delete;
    QuietMessages& operator=(const QuietMessages&) = delete;
};

// Text for JACK status flags, e.g. "server failed (0x11)".
std::string status_text(jack_status_t status);

}  // namespace plix::backend::jack
