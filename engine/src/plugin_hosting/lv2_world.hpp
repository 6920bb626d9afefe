#pragma once
// The process's one lilv world behind one lock. Every bundle load, listing and instantiation
// holds the lock for its whole run; lilv is called nowhere else.

#include "plugin_hosting/lv2_instance.hpp"

#include <lilv/lilv.h>

#include <mutex>
#include <set>
#include <string>
#include <vector>

namespace plix::plugin_hosting {

struct Lv2World {
    LilvWorld* world = nullptr;
    LilvNode *audio_port, *input_port, *output_port, *control_port, *atom_port, *cv_port, *midi_event,
        *connection_optional, *integer, *toggled, *enumeration, *logarithmic, *sample_rate, *not_on_gui,
        *reports_latency, *designation, *control, *worker_interface, *x11_ui, *windows_ui;
    std::set<std::string> loaded;  // canonical bundle paths ending in "/"
};

namespace lv2 {

// The locked world, created on first use.
struct LockedWorld {
    std::unique_lock<std::mutex> lock;
    Lv2World& world;
};
LockedWorld lock_world();

// Loads the bundle once per process (the canonical path is the key); the path's own text is
// kept for the error message.
Status load_bundle(Lv2World& w, const std::string& bundle_dir);
// The plug-ins of the world whose canonical bundle directory is `bundle_dir`, in lilv's order;
// every plug-in when the path cannot be resolved. The world's lock must be held.
std::vector<Lv2PluginInfo> list_bundle_plugins(Lv2World& w, const std::string& bundle_dir);

// The features a plug-in may require.
bool feature_supported(const std::string& uri);

}  // namespace lv2

}  // namespace plix::plugin_hosting
