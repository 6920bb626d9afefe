#pragma once
// Plug-ins put onto existing tracks from the browser, the drop zones and the device chain: the
// instrument replaced, or an effect appended. Plug-in libraries can take long to open, so the
// node is made on a named worker thread that hands it to the engine itself; the track's record
// follows only the worker's report of success, read once per frame.

#include "base/uuid.hpp"

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace plix::document {
struct TrackInstrument;
}

namespace plix::project {
struct PluginFactories;
struct InstrumentLoadOrder;
}
namespace plix::project_convert::step {
struct PluginEffect;
}

namespace plix::app {

class PlixApp;

// What a worker reports when its load has ended.
struct PluginLoadReport {
    enum class Kind : std::uint8_t { Instrument, Effect };
    Kind kind = Kind::Instrument;
    Uuid track_id;        // the track it was for, found again by identity
    std::uint64_t slot = 0;  // effects: the slot shown for it
    std::string path;
    std::string name;
    bool ok = false;
    bool restore = false;  // an instrument an undo step brought back
    std::string error{};   // why it failed
};

// `immediate`: made on the calling thread and applied at once (the built-in instruments of the
// device chain's menu); a failure then changes nothing and says nothing.
void spawn_instrument_plugin_load(PlixApp& app, std::uint64_t track, const std::string& path, const std::string& name,
                                  bool immediate);
// The instrument of the track at `index` as a step that replaces it keeps it: none when the track
// has none.
document::TrackInstrument instrument_before(PlixApp& app, std::uint64_t index);
// An instrument an undo step brings back, with its saved state and parameter values: a built-in
// one made at once, a plug-in on its worker; no path: the track goes back to having none. The
// track's record has taken it already; a load that fails leaves the record as it is, marked a
// stand-in, so that a save still writes its state.
void restore_instrument(PlixApp& app, std::uint64_t track, const std::string& path, const std::string& name,
                        std::optional<std::vector<std::uint8_t>> state, std::map<std::uint32_t, float> parameters);
// The new slot shows at once; a load that fails takes it away again.
void spawn_fx_plugin_load(PlixApp& app, std::uint64_t track, const std::string& path, const std::string& name);

// A track's saved plug-in effect, as a load or an engine restart brings it back: made on a job,
// which then asks for the track's parameter list into the track's mirror, both naming the track
// by identity.
void start_saved_track_fx(PlixApp& app, const project::PluginFactories& factories, double rate,
                          const project_convert::step::PluginEffect& fx);

// A plug-in instrument of a project just opened, made on its worker: the frame that finds it made
// puts it in its track's stand-in's place, under the track's name; one that fails (or does not
// finish in its time) leaves the track silent and says so in the window. A later load on the
// track, or another project, overtakes it.
void start_opened_instrument_load(PlixApp& app, project::InstrumentLoadOrder order);

// The reports that came in since the last frame, applied to the tracks; a load that failed is
// said in the window, with its reason.
void apply_plugin_load_reports(PlixApp& app);

// Before the window goes: a load that ends later asks no frame of it, and the loads ended but
// not installed yet go.
void stop_waking_for_loads();

}  // namespace plix::app
