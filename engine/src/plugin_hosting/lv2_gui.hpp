#pragma once
// The thread "lv2-gui" that shows every LV2 X11 UI of the process in a top-level window of its
// own: it loads the UI's library, passes control changes from the UI to the plug-in and control
// outputs back, idles the UIs every 16 ms and hides a window the user closes. The plug-in side
// reaches a UI only through two rings and the requests below. When the X11 library or display
// cannot be opened the thread ends with one error line, and the next request starts it again.

#include "plugin_hosting/lv2_instance.hpp"
#include "rt/spsc_ring.hpp"

#include <chrono>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace plix::plugin_hosting {

inline constexpr size_t lv2_ui_ring_entries = 1024;

struct Lv2UiOpenRequest {
    std::string ui_uri, ui_library_path, ui_bundle_path;
    std::string plugin_uri, plugin_name;
    std::vector<Lv2ControlEntry> initial_values;  // control inputs, then control outputs
    rt::RingProducer<Lv2ControlEntry> to_plugin;
    rt::RingConsumer<Lv2ControlEntry> from_plugin;
    uint64_t instance_id = 0;
    void* plugin_handle = nullptr;  // for instance-access
    double sample_rate = 48000.0;
};

namespace lv2 {

// Hands the request to the thread, starting it when none runs. False when it cannot be sent.
bool open_ui(Lv2UiOpenRequest request);
// Closes the UI of `instance_id` and waits at most `wait` for it to be gone.
void close_ui(uint64_t instance_id, std::chrono::milliseconds wait);

// New rings, the last-sent control outputs, and an open request, all from `control_values` (by
// port index): what opening the instance's UI needs, made without touching the running plug-in.
struct EditorOpening {
    std::unique_ptr<Lv2EditorLink> link;
    Lv2UiOpenRequest request;
};
EditorOpening make_editor(const Lv2Instance& instance, std::span<const float> control_values);

// Opening on the thread that runs the plug-in, for a caller without "shared-gui": the link goes
// straight into the instance, the request to the thread.
void open_editor(Lv2Instance& instance);

// The write function and resize callback given to UIs (exposed for their unit tests).
void ui_write(void* controller, uint32_t port, uint32_t size, uint32_t protocol, const void* buffer);
int ui_resize(void* handle, int width, int height);

}  // namespace lv2

}  // namespace plix::plugin_hosting
