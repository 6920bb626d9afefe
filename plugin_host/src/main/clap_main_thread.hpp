#pragma once
// The plug-in host's main thread as its CLAP plug-in's main thread: the editor put into the host's
// window, and the idle step that serves what the plug-in asked of that thread (a callback, a show
// of its editor that failed at first, its timers). Lines go to standard error, as the protocol
// owns standard output.

#include "base/result.hpp"
#include "plugin_hosting/abi/clap_core.hpp"

#include <cstdint>

namespace plix::plugin_host {

// What the editor sequence needs of the host's editor window.
class EditorWindow {
public:
    virtual ~EditorWindow() = default;
    // Asks for an inner size in physical pixels.
    virtual void set_inner_size(uint32_t width, uint32_t height) = 0;
    // The window's X11 id, or why it has none.
    virtual Result<unsigned long> x11_window() = 0;
};

// Support check, create, size, parent, show (three retries 50 ms apart, each after a pending
// callback is served); a show still refused is left to the idle step. Errors end the sequence.
Status open_clap_editor(const clap::clap_plugin* plugin, EditorWindow& window);

// One idle step of the main thread for the loaded plug-in: a requested callback, the deferred
// show, then the timers due now.
void clap_idle_step(const clap::clap_plugin* plugin);

// Whether the editor's show is still to be retried by the idle step.
bool clap_show_retry_pending();

}  // namespace plix::plugin_host
