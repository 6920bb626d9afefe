// Bundle loading, listing and instantiation under the world's lock, and the instance's
// teardown in the order the plug-in may rely on.
#include "plugin_hosting/lv2_world.hpp"

#include "base/log.hpp"
#include "base/utf8.hpp"
#include "plugin_hosting/lv2_gui.hpp"
#include "plugin_hosting/lv2_log.hpp"
#include "plugin_hosting/plugin_location.hpp"
#include "plugin_hosting/lv2_urid.hpp"

#include <lv2/atom/atom.h>
#include <lv2/buf-size/buf-size.h>
#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/midi/midi.h>
#include <lv2/options/options.h>
#include <lv2/parameters/parameters.h>
#include <lv2/port-props/port-props.h>
#include <lv2/state/state.h>
#include <lv2/time/time.h>
#include <lv2/ui/ui.h>
#include <lv2/worker/worker.h>

#include <fmt/core.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <limits>

namespace plix::plugin_hosting {

namespace {

// Leaves the node with its owner and copies the text as valid UTF-8. A null node gives an empty
// string, so results of lilv getters can be passed without a check.
std::string text_of(const LilvNode* node) {
    if (!node) return {};
    const char* s = lilv_node_as_string(node);
    return s ? utf8::lossy(s) : std::string();
}

// For lilv getters that return a new node the caller must free, such as the plug-in's name and
// author. A node lilv still owns must go to text_of instead, or it would be freed twice.
std::string take_text(LilvNode* node) {
    std::string s = text_of(node);
    if (node) lilv_node_free(node);
    return s;
}

// Empty for a null node, a node that is not a URI and a URI that is not a file URI. The parsed
// path is lilv's allocation, so it is copied and released with lilv_free.
std::optional<std::string> path_of_uri(const LilvNode* node) {
    if (!node) return std::nullopt;
    const char* uri = lilv_node_as_uri(node);
    if (!uri) return std::nullopt;
    char* path = lilv_file_uri_parse(uri, nullptr);
    if (!path) return std::nullopt;
    std::string out(path);
    lilv_free(path);
    return out;
}

// Gives one spelling per directory: links are resolved and a slash ends the path, so "/a/b" and
// "/a/b/" are the same key in the loaded set. The slash is also what lilv needs at the end of a
// bundle URI. The directory must exist, otherwise the result is empty and the reason goes to
// `error` if one was passed.
std::optional<std::string> canonical_dir(const std::string& dir, std::string* error = nullptr) {
    std::error_code ec;
    auto p = std::filesystem::canonical(dir, ec);
    if (ec) {
        if (error) *error = ec.message();
        return std::nullopt;
    }
    std::string s = p.string();
    if (s.empty() || s.back() != '/') s.push_back('/');
    return s;
}

// Plug-in classes (lv2:InstrumentPlugin and the rest) are declared by the LV2 core bundle; without
// it lilv knows no class but lv2:Plugin and every plug-in would list under that one.
void load_core_classes(Lv2World& w) {
    std::vector<std::string> roots;
    if (const char* env = std::getenv("LV2_PATH")) {
        std::string all = env;
        // Empty parts are skipped: "/a::/b" gives "/a" at 0, nothing at 3 and "/b" at 4. The last
        // part ends at the string's size, which moves `at` past it and ends the loop.
        for (size_t at = 0; at <= all.size();) {
            const size_t colon = std::min(all.find(':', at), all.size());
            if (colon > at) roots.push_back(all.substr(at, colon - at));
            at = colon + 1;
        }
    }
    // The system directories come after those of LV2_PATH, so a core bundle found through the
    // variable wins.
    for (const char* d : {"/usr/local/lib/lv2", "/usr/lib/x86_64-linux-gnu/lv2", "/usr/lib/lv2"}) roots.push_back(d);
    for (const auto& root : roots) {
        const std::string core = root + "/core.lv2";
        std::error_code ec;
        if (!std::filesystem::is_regular_file(core + "/manifest.ttl", ec)) continue;
        auto canon = canonical_dir(core);
        if (!canon || w.loaded.count(*canon)) continue;
        LilvNode* uri = lilv_new_file_uri(w.world, nullptr, canon->c_str());
        if (!uri) continue;
        lilv_world_load_bundle(w.world, uri);
        lilv_node_free(uri);
        w.loaded.insert(*canon);
        // One core bundle is enough; the search ends at the first one loaded.
        break;
    }
    lilv_world_load_specifications(w.world);
    lilv_world_load_plugin_classes(w.world);
}

Lv2World& make_world() {
    auto* w = new Lv2World();  // never destroyed: instances may outlive static destruction
    w->world = lilv_world_new();
    // These nodes are made once and kept with the world, so port and UI queries compare against
    // them without building a node per call.
    auto uri = [w](const char* u) { return lilv_new_uri(w->world, u); };
    w->audio_port = uri(LV2_CORE__AudioPort);
    w->input_port = uri(LV2_CORE__InputPort);
    w->output_port = uri(LV2_CORE__OutputPort);
    w->control_port = uri(LV2_CORE__ControlPort);
    w->atom_port = uri(LV2_ATOM__AtomPort);
    w->cv_port = uri(LV2_CORE__CVPort);
    w->midi_event = uri(LV2_MIDI__MidiEvent);
    w->connection_optional = uri(LV2_CORE__connectionOptional);
    w->integer = uri(LV2_CORE__integer);
    w->toggled = uri(LV2_CORE__toggled);
    w->enumeration = uri(LV2_CORE__enumeration);
    w->logarithmic = uri(LV2_PORT_PROPS__logarithmic);
    w->sample_rate = uri(LV2_CORE__sampleRate);
    w->not_on_gui = uri(LV2_PORT_PROPS__notOnGUI);
    w->reports_latency = uri(LV2_CORE__reportsLatency);
    w->designation = uri(LV2_CORE__designation);
    w->control = uri(LV2_CORE__control);
    w->worker_interface = uri(LV2_WORKER__interface);
    w->x11_ui = uri(LV2_UI__X11UI);
    w->windows_ui = uri(LV2_UI_PREFIX "WindowsUI");
    load_core_classes(*w);
    return *w;
}

// Guards the world and the lilv calls made through it. It is not recursive: a thread that holds a
// LockedWorld must not call lock_world again.
std::mutex world_mutex;

// `kind` stays Unconnected and `known` false when a port has none of the handled types;
// instantiate then decides whether the plug-in can do without it.
struct PortClass {
    Lv2PortKind kind = Lv2PortKind::Unconnected;
    bool known = false;
    bool input = false;
};

// The first matching type wins, in the order audio, control, atom, CV. The direction comes from
// the input class alone, so a port that is not declared an input counts as an output.
PortClass classify(const Lv2World& w, const LilvPlugin* p, const LilvPort* port) {
    PortClass c;
    c.input = lilv_port_is_a(p, port, w.input_port);
    auto pick = [&](Lv2PortKind in, Lv2PortKind out) {
        c.kind = c.input ? in : out;
        c.known = true;
    };
    if (lilv_port_is_a(p, port, w.audio_port)) pick(Lv2PortKind::AudioIn, Lv2PortKind::AudioOut);
    else if (lilv_port_is_a(p, port, w.control_port)) pick(Lv2PortKind::ControlIn, Lv2PortKind::ControlOut);
    else if (lilv_port_is_a(p, port, w.atom_port)) pick(Lv2PortKind::AtomIn, Lv2PortKind::AtomOut);
    else if (lilv_port_is_a(p, port, w.cv_port)) pick(Lv2PortKind::CvIn, Lv2PortKind::CvOut);
    return c;
}

// Starts at 1 and is only counted up. Relaxed order is enough because the number has to be unique
// and publishes no other data.
std::atomic<uint64_t> next_instance_id{1};

// At most 15 bytes of the name, cut back to a character boundary.
std::string worker_name(const std::string& name) {
    // If a two-byte character occupies bytes 14 and 15, the cut at 15 would split it; byte 15 is a
    // continuation byte, so n drops to 14 and the character is left out whole. A name of 15 bytes
    // or fewer is used as it is.
    size_t n = std::min<size_t>(name.size(), 15);
    while (n > 0 && n < name.size() && (static_cast<unsigned char>(name[n]) & 0xC0) == 0x80) --n;
    return fmt::format("lv2-worker-{}", name.substr(0, n));
}

// The URIs must stand in the same order as the fields of Lv2Urids, because the ids are copied over
// the struct as one block. A new field needs its URI at the matching place and the count raised in
// each spot that names it.
Lv2Urids map_urids() {
    auto& t = UridTable::global();
    const char* uris[] = {LV2_MIDI__MidiEvent,      LV2_ATOM__Sequence,       LV2_ATOM__Chunk,
                          LV2_ATOM__Object,         LV2_ATOM__Float,          LV2_ATOM__Double,
                          LV2_ATOM__Int,            LV2_ATOM__Long,           LV2_ATOM__Bool,
                          LV2_ATOM__frameTime,      LV2_TIME__Position,       LV2_TIME__frame,
                          LV2_TIME__speed,          LV2_TIME__bar,            LV2_TIME__barBeat,
                          LV2_TIME__beatUnit,       LV2_TIME__beatsPerBar,    LV2_TIME__beatsPerMinute,
                          LV2_LOG__Error,           LV2_LOG__Note,            LV2_LOG__Trace,
                          LV2_LOG__Warning,         LV2_BUF_SIZE__maxBlockLength, LV2_BUF_SIZE__minBlockLength,
                          LV2_BUF_SIZE__nominalBlockLength, LV2_BUF_SIZE__sequenceSize, LV2_PARAMETERS__sampleRate};
    // Catches a changed number of URIs, but not two that have swapped places.
    static_assert(std::size(uris) == 27);
    uint32_t ids[27];
    for (size_t i = 0; i < 27; ++i) ids[i] = t.map(uris[i]);
    Lv2Urids u;
    std::memcpy(&u, ids, sizeof u);
    return u;
}

// Position of the first NUL byte, if there is one. instantiate uses it on strings that are later
// handed to C functions.
std::optional<size_t> nul_at(const std::string& s) {
    const auto at = s.find('\0');
    if (at == std::string::npos) return std::nullopt;
    return at;
}

// Lilv reads a bundle's manifest and the data files it names with plain blocking reads: a FIFO,
// a device or a socket among the bundle's files would hold the loading thread for good. No file
// of the bundle (links followed, folders looked into a few levels deep) may be one; a link that
// leads nowhere fails at once when read and is left to lilv.
Status bundle_files_readable(const std::string& bundle) {
    namespace fs = std::filesystem;
    // Entries directly in the bundle have depth 0. Folders at depths 0 to 3 are entered and one at
    // depth 4 is not, so files are checked down to depth 4.
    constexpr int deepest = 4;
    constexpr std::size_t most_entries = 10000;
    std::error_code ec;
    fs::recursive_directory_iterator it(bundle, fs::directory_options::none, ec), end;
    for (std::size_t seen = 0; !ec && it != end; it.increment(ec)) {
        // Folders count as well as files. The limit bounds the time spent here, as the callers
        // hold the world's lock during the walk.
        if (++seen > most_entries) return fail(fmt::format("LV2 bundle '{}' holds too many files", bundle));
        std::error_code st_ec;
        // status follows links, so a link to a FIFO is caught. Its error is left unread: a
        // dangling link matches none of the types tested below and the walk goes on.
        const auto st = fs::status(it->path(), st_ec);
        if (fs::is_directory(st)) {
            if (it.depth() >= deepest) it.disable_recursion_pending();
            continue;
        }
        if (fs::is_fifo(st) || fs::is_block_file(st) || fs::is_character_file(st) || fs::is_socket(st))
            return fail(fmt::format("LV2 bundle '{}': '{}' is not a regular file", bundle, it->path().string()));
    }
    // An error from opening the folder or from stepping through it ends the loop and is reported
    // here, so a bundle that could not be walked to its end is refused.
    if (ec) return fail(fmt::format("LV2 bundle '{}': {}", bundle, ec.message()));
    return {};
}

}  // namespace

namespace lv2 {

// The world is made on the first call, already under the lock. The lock moves into the result, so
// the caller has the world to itself for as long as it keeps that object.
LockedWorld lock_world() {
    std::unique_lock lock(world_mutex);
    static Lv2World& world = make_world();
    return {std::move(lock), world};
}

// Decides which required features a plug-in may name. It has to agree with the feature records
// built in instantiate: a URI accepted here without a record there would let through a plug-in
// that then misses what it requires.
bool feature_supported(const std::string& uri) {
    return uri == LV2_LOG__log || uri == LV2_URID__map || uri == LV2_URID__unmap || uri == LV2_WORKER__schedule ||
           uri == LV2_OPTIONS__options || uri == LV2_BUF_SIZE__boundedBlockLength;
}

// Loads a bundle at most once per canonical path; a repeated call returns success without touching
// lilv. The caller holds the world's lock. The path is entered in the loaded set only at the end,
// so a refused bundle is looked at again on the next call.
Status load_bundle(Lv2World& w, const std::string& bundle_dir) {
    std::string err;
    auto canon = canonical_dir(bundle_dir, &err);
    if (!canon) return fail(fmt::format("LV2 bundle path '{}': {}", bundle_dir, err));
    if (w.loaded.count(*canon)) return {};
    // Must come before lilv is given the bundle, since its blocking reads start there.
    if (Status files = bundle_files_readable(*canon); !files) return files;
    LilvNode* uri = lilv_new_file_uri(w.world, nullptr, canon->c_str());
    if (!uri) return fail(fmt::format("lilv_new_file_uri failed for '{}'", *canon));
    lilv_world_load_bundle(w.world, uri);
    lilv_node_free(uri);
    lilv_world_load_specifications(w.world);
    // The classes were read with the core bundle when the world was made; lilv adds a second
    // copy of each (and loses it) when asked again.
    w.loaded.insert(*canon);
    return {};
}

// The world holds the plug-ins of every bundle loaded so far, so they are filtered by comparing
// canonical bundle paths. The caller holds the lock and has loaded the bundle.
std::vector<Lv2PluginInfo> list_bundle_plugins(Lv2World& w, const std::string& bundle_dir) {
    const auto wanted = canonical_dir(bundle_dir);
    std::vector<Lv2PluginInfo> out;
    const LilvPlugins* all = lilv_world_get_all_plugins(w.world);
    LILV_FOREACH (plugins, it, all) {
        const LilvPlugin* p = lilv_plugins_get(all, it);
        if (!lilv_plugin_verify(p)) continue;
        const LilvNode* uri = lilv_plugin_get_uri(p);
        if (!uri) continue;
        auto bundle = path_of_uri(lilv_plugin_get_bundle_uri(p));
        if (!bundle) continue;
        if (wanted) {
            auto canon = canonical_dir(*bundle);
            if (!canon || *canon != *wanted) continue;
        }
        Lv2PluginInfo info;
        // The URI belongs to the plug-in and is only read, while the name and author are new nodes
        // that take_text frees. The class URI further down is lilv's as well.
        info.uri = text_of(uri);
        info.name = take_text(lilv_plugin_get_name(p));
        if (info.name.empty()) info.name = info.uri;
        info.author = take_text(lilv_plugin_get_author_name(p));
        info.bundle_path = *bundle;
        if (const auto* cls = lilv_plugin_get_class(p)) info.class_uri = text_of(lilv_plugin_class_get_uri(cls));
        // The collection is the caller's to free, but its nodes belong to it and must not be freed
        // singly. Unsupported features are recorded rather than hiding the plug-in, so that
        // instantiate can name them in its error.
        if (LilvNodes* req = lilv_plugin_get_required_features(p)) {
            LILV_FOREACH (nodes, f, req) {
                const LilvNode* n = lilv_nodes_get(req, f);
                if (!lilv_node_is_uri(n)) continue;
                std::string feature = text_of(n);
                if (!feature_supported(feature)) info.unsupported_features.push_back(std::move(feature));
            }
            lilv_nodes_free(req);
        }
        const uint32_t n = lilv_plugin_get_num_ports(p);
        for (uint32_t i = 0; i < n; ++i) {
            const LilvPort* port = lilv_plugin_get_port_by_index(p, i);
            if (!port) continue;
            const auto c = classify(w, p, port);
            if (c.kind == Lv2PortKind::AudioIn) ++info.audio_inputs;
            if (c.kind == Lv2PortKind::AudioOut) ++info.audio_outputs;
            if (c.kind == Lv2PortKind::AtomIn && lilv_port_supports_event(p, port, w.midi_event))
                info.has_midi_input = true;
        }
        auto ends = [](const std::string& s, std::string_view suffix) {
            return s.size() >= suffix.size() && s.compare(s.size() - suffix.size(), suffix.size(), suffix) == 0;
        };
        // The class decides first. A plug-in without the instrument class still counts when its
        // ports look like one: no audio inputs, 2 audio outputs and a MIDI input make an
        // instrument, while the same with 2 audio inputs does not.
        info.is_instrument = ends(info.class_uri, "#InstrumentPlugin") ||
                             (info.audio_inputs == 0 && info.audio_outputs > 0 && info.has_midi_input);
        info.is_analyser = ends(info.class_uri, "#AnalyserPlugin");
        out.push_back(std::move(info));
    }
    return out;
}

// Loading and listing happen under one hold of the lock, so no other thread changes the world in
// between.
Result<std::vector<Lv2PluginInfo>> list_bundle(const std::string& bundle_path) {
    auto locked = lock_world();
    if (auto st = load_bundle(locked.world, bundle_path); !st.ok()) return fail(st.error());
    return list_bundle_plugins(locked.world, bundle_path);
}

// A port with range 0 to 0.5 and default 0.25 that is given in multiples of the sample rate starts
// at 12000 at 48 kHz, within 0 to 24000. Toggled ports use the range 0 to 1. A bound that is not
// finite counts as not given.
float initial_control_value(const Lv2PortInfo& port, double sample_rate) {
    const double scale = port.sample_rate ? sample_rate : 1.0;
    double lo = (std::isfinite(port.min) && !port.toggled) ? port.min * scale : 0.0;
    double hi = (std::isfinite(port.max) && !port.toggled) ? port.max * scale : 1.0;
    // std::clamp needs its low bound not above the high one. A range of 5 to 5 becomes 5 to 6
    // here.
    if (lo >= hi) hi = lo + 1.0;
    if (!std::isfinite(port.default_value)) return static_cast<float>(lo);
    return static_cast<float>(std::clamp(port.default_value * scale, lo, hi));
}

// Builds a running instance in a fixed order: find the plug-in, read its ports, create what its
// features point to, instantiate, allocate buffers, connect the ports and activate. The world's
// lock is held to the end, so the plug-in's own instantiate and activate run under it too. On
// failure the partly built instance is destroyed on return.
Result<Lv2InstancePtr> instantiate(const std::string& path, double sample_rate) {
    const PluginLocation where = split_plugin_location(path);
    const std::string& bundle = where.library;
    std::string plugin_uri = where.selector;
    // A C string ends at its first NUL, so a path with one inside would be cut short and name
    // something else.
    if (auto at = nul_at(bundle)) return fail(fmt::format("nul byte found in provided data at position: {}", *at));
    if (auto at = nul_at(plugin_uri)) return fail(fmt::format("nul byte found in provided data at position: {}", *at));

    auto locked = lock_world();
    Lv2World& w = locked.world;
    if (auto st = load_bundle(w, bundle); !st.ok()) return fail(st.error());
    if (plugin_uri.empty()) {
        const auto listed = list_bundle_plugins(w, bundle);
        if (listed.empty()) return fail(fmt::format("no LV2 plugins found in bundle '{}'", bundle));
        // Without a selector the first plug-in whose required features are all supported is taken.
        // If there is none, the first listed is taken, and the feature check below then reports
        // what it lacks.
        auto usable = std::find_if(listed.begin(), listed.end(),
                                   [](const Lv2PluginInfo& i) { return i.unsupported_features.empty(); });
        plugin_uri = (usable != listed.end() ? *usable : listed.front()).uri;
    }

    auto inst = std::make_unique<Lv2Instance>();
    inst->urids = map_urids();
    LilvNode* uri_node = lilv_new_uri(w.world, plugin_uri.c_str());
    const LilvPlugin* p = uri_node ? lilv_plugins_get_by_uri(lilv_world_get_all_plugins(w.world), uri_node) : nullptr;
    if (uri_node) lilv_node_free(uri_node);
    if (!p) return fail(fmt::format("LV2 plugin '{}' not found in world", plugin_uri));

    // The URI serves as the name until the listing supplies a better one.
    inst->plugin_name = plugin_uri;
    for (const auto& info : list_bundle_plugins(w, bundle)) {
        if (info.uri != plugin_uri) continue;
        if (!info.unsupported_features.empty()) {
            std::string joined;
            for (const auto& f : info.unsupported_features) joined += (joined.empty() ? "" : ", ") + f;
            return fail(fmt::format("LV2 plugin '{}' requires unsupported features: {}", plugin_uri, joined));
        }
        inst->plugin_name = info.name;
        break;
    }
    inst->plugin_uri = plugin_uri;
    inst->bundle_path = bundle;
    inst->sample_rate = sample_rate;

    const uint32_t n = lilv_plugin_get_num_ports(p);
    // NaN marks a bound or default that the plug-in's data does not give; initial_control_value
    // tests for it with isfinite.
    const float nan = std::numeric_limits<float>::quiet_NaN();
    std::vector<float> mins(n, nan), maxs(n, nan), defs(n, nan);
    lilv_plugin_get_port_ranges_float(p, mins.data(), maxs.data(), defs.data());
    // Each index is pushed in turn and a missing port ends the function, so ports[i] always has
    // index i. The lists of port numbers and the per-port buffers below rely on that.
    for (uint32_t i = 0; i < n; ++i) {
        const LilvPort* port = lilv_plugin_get_port_by_index(p, i);
        if (!port) return fail(fmt::format("LV2 port {} missing", i));
        Lv2PortInfo info;
        info.index = i;
        info.symbol = text_of(lilv_port_get_symbol(p, port));
        info.name = take_text(lilv_port_get_name(p, port));
        const auto c = classify(w, p, port);
        // A port of unknown type is accepted only if it may stay unconnected. It keeps the kind
        // Unconnected and is connected to null further down.
        if (!c.known) {
            if (!lilv_port_has_property(p, port, w.connection_optional))
                return fail(fmt::format("LV2 port {} ('{}') has an unsupported type and is not connectionOptional", i,
                                        info.symbol));
        }
        info.kind = c.kind;
        const bool atom = c.kind == Lv2PortKind::AtomIn || c.kind == Lv2PortKind::AtomOut;
        if (atom) info.supports_midi = lilv_port_supports_event(p, port, w.midi_event);
        if (LilvNode* d = lilv_port_get(p, port, w.designation)) {
            info.is_control_designation = lilv_node_equals(d, w.control);
            lilv_node_free(d);
        }
        if (c.kind == Lv2PortKind::ControlOut) info.reports_latency = lilv_port_has_property(p, port, w.reports_latency);
        info.min = mins[i];
        info.max = maxs[i];
        info.default_value = defs[i];
        info.integer = lilv_port_has_property(p, port, w.integer);
        info.toggled = lilv_port_has_property(p, port, w.toggled);
        info.enumeration = lilv_port_has_property(p, port, w.enumeration);
        info.logarithmic = lilv_port_has_property(p, port, w.logarithmic);
        info.sample_rate = lilv_port_has_property(p, port, w.sample_rate);
        info.not_on_gui = lilv_port_has_property(p, port, w.not_on_gui);
        switch (c.kind) {
            case Lv2PortKind::AudioIn: inst->audio_inputs.push_back(i); break;
            case Lv2PortKind::AudioOut: inst->audio_outputs.push_back(i); break;
            case Lv2PortKind::ControlIn: inst->control_inputs.push_back(i); break;
            case Lv2PortKind::ControlOut: inst->control_outputs.push_back(i); break;
            case Lv2PortKind::AtomIn: inst->atom_inputs.push_back(i); break;
            case Lv2PortKind::AtomOut: inst->atom_outputs.push_back(i); break;
            case Lv2PortKind::CvIn: inst->cv_inputs.push_back(i); break;
            case Lv2PortKind::CvOut: inst->cv_outputs.push_back(i); break;
            case Lv2PortKind::Unconnected: break;
        }
        inst->ports.push_back(std::move(info));
    }
    for (uint32_t i : inst->control_outputs)
        if (inst->ports[i].reports_latency) {
            inst->latency_port = i;
            break;
        }
    auto first_atom_in = [&](auto pred) -> std::optional<uint32_t> {
        for (uint32_t i : inst->atom_inputs)
            if (pred(inst->ports[i])) return i;
        return std::nullopt;
    };
    // Three passes, from best to least fit: a MIDI port designated as control, then any MIDI port,
    // then any atom input. With MIDI inputs at 2 and 5, of which only 5 is the control port, 5 is
    // chosen. Without atom inputs the value stays empty.
    inst->event_input_port = first_atom_in([](const Lv2PortInfo& q) { return q.is_control_designation && q.supports_midi; });
    if (!inst->event_input_port) inst->event_input_port = first_atom_in([](const Lv2PortInfo& q) { return q.supports_midi; });
    if (!inst->event_input_port) inst->event_input_port = first_atom_in([](const Lv2PortInfo&) { return true; });

    // The worker has to exist before the plug-in is instantiated, because its schedule feature is
    // passed in with the others. Its thread idles until it gets the interface.
    if (lilv_plugin_has_extension_data(p, w.worker_interface)) {
        auto worker = Lv2Worker::create(worker_name(inst->plugin_name));
        if (!worker.ok()) return fail(fmt::format("failed to spawn lv2 worker thread: {}", worker.error()));
        inst->worker = std::move(worker.value());
    }

    // Logging is set up before instantiation, since the plug-in may already log from within that
    // call.
    lv2::set_trace_type(inst->urids.log_trace);
    lv2::start_log_drain();
    auto& table = UridTable::global();
    // The feature records point into the instance itself. It lives on the heap, so these addresses
    // hold when the owning pointer is returned.
    inst->map = {&table, &lv2::urid_map};
    inst->unmap = {&table, &lv2::urid_unmap};
    inst->log = {nullptr, &lv2::log_printf, &lv2::log_vprintf};
    inst->option_ints[0] = static_cast<int32_t>(lv2_max_block);
    inst->option_ints[1] = 1;
    inst->option_ints[2] = 512;
    inst->option_ints[3] = static_cast<int32_t>(lv2_atom_bytes);
    inst->option_rate = static_cast<float>(sample_rate);
    const auto& u = inst->urids;
    // Same order as option_ints: keys[k] describes option_ints[k]. The 4 in each option is the
    // size in bytes of the int32 or float it points to.
    const uint32_t keys[4] = {u.max_block_length, u.min_block_length, u.nominal_block_length, u.sequence_size};
    for (int k = 0; k < 4; ++k)
        inst->options.push_back({LV2_OPTIONS_INSTANCE, 0, keys[k], 4, u.atom_int, &inst->option_ints[k]});
    inst->options.push_back({LV2_OPTIONS_INSTANCE, 0, u.param_sample_rate, 4, u.atom_float, &inst->option_rate});
    // A zero key with a null value ends the options array, which carries no length.
    inst->options.push_back({LV2_OPTIONS_INSTANCE, 0, 0, 0, 0, nullptr});
    // options.data() is taken after the last push to `options`; a later push could move the array
    // and leave the plug-in with a stale address.
    inst->feature_records = {
        {LV2_URID__map, &inst->map},
        {LV2_URID__unmap, &inst->unmap},
        {LV2_LOG__log, &inst->log},
        {LV2_OPTIONS__options, inst->options.data()},
        {LV2_BUF_SIZE__boundedBlockLength, nullptr},
    };
    if (inst->worker) inst->feature_records.push_back({LV2_WORKER__schedule, inst->worker->schedule_feature()});
    // Taken once the worker's record is in, for the same reason: growing feature_records would
    // move the records these pointers name. The null after them ends the list.
    for (const auto& f : inst->feature_records) inst->features.push_back(&f);
    inst->features.push_back(nullptr);

    inst->lilv = lilv_plugin_instantiate(p, sample_rate, inst->features.data());
    // Failure returns belong before this point or, as here, with `lilv` null. Once it is set, the
    // instance's destructor takes the world's lock, which this function still holds.
    if (!inst->lilv) {
        inst->worker.reset();
        return fail(fmt::format("LV2 instantiate failed for '{}'", plugin_uri));
    }
    inst->descriptor = lilv_instance_get_descriptor(inst->lilv);
    inst->handle = lilv_instance_get_handle(inst->lilv);

    if (LilvUIs* uis = lilv_plugin_get_uis(p)) {
        LILV_FOREACH (uis, it, uis) {
            const LilvUI* ui = lilv_uis_get(uis, it);
            if (!lilv_ui_is_a(ui, w.x11_ui)) continue;
            const LilvNode* ui_uri = lilv_ui_get_uri(ui);
            auto lib = path_of_uri(lilv_ui_get_binary_uri(ui));
            auto dir = path_of_uri(lilv_ui_get_bundle_uri(ui));
            // An X11 UI lacking its URI, or a file path for its binary or bundle, is passed over
            // and the next one tried. The texts are copied, so the UI list can be freed
            // afterwards.
            if (!ui_uri || !lib || !dir) continue;
            inst->ui = Lv2UiDescription{text_of(ui_uri), *lib, *dir};
            break;
        }
        lilv_uis_free(uis);
    }

    inst->instance_id = next_instance_id.fetch_add(1, std::memory_order_relaxed);
    if (inst->descriptor->extension_data) {
        inst->state_interface =
            static_cast<const LV2_State_Interface*>(inst->descriptor->extension_data(LV2_STATE__interface));
        // From here the worker thread may call into the plug-in. Requests scheduled during
        // instantiation have waited in the ring until now. If the plug-in returns no interface,
        // set_interface leaves the worker idle.
        if (inst->worker)
            inst->worker->set_interface(
                static_cast<const LV2_Worker_Interface*>(inst->descriptor->extension_data(LV2_WORKER__interface)),
                inst->handle);
    }

    // One value per port of any kind, so a port's index addresses it directly. The plug-in is
    // given the addresses of these floats below, so the vector must not be resized after that.
    inst->control_values.assign(n, 0.0f);
    for (const auto& port : inst->ports)
        if (port.kind == Lv2PortKind::ControlIn || port.kind == Lv2PortKind::ControlOut)
            inst->control_values[port.index] = initial_control_value(port, sample_rate);

    inst->sample_buffers.resize(n);
    for (const auto& port : inst->ports) {
        const auto k = port.kind;
        if (k == Lv2PortKind::AudioIn || k == Lv2PortKind::AudioOut || k == Lv2PortKind::CvIn || k == Lv2PortKind::CvOut)
            inst->sample_buffers[port.index].assign(lv2_max_block, 0.0f);
        if (k == Lv2PortKind::AtomIn || k == Lv2PortKind::AtomOut) {
            // Atoms need 8-byte alignment, which an array of uint64_t guarantees. make_unique also
            // zeroes the words. The array keeps its address when the buffer object moves into the
            // list.
            Lv2AtomBuffer b{port.index, std::make_unique<uint64_t[]>(lv2_atom_bytes / 8)};
            (k == Lv2PortKind::AtomIn ? inst->atom_in : inst->atom_out).push_back(std::move(b));
        }
    }
    auto atom_buffer = [&](uint32_t port) -> void* {
        for (auto& b : inst->atom_in)
            if (b.port == port) return b.words.get();
        for (auto& b : inst->atom_out)
            if (b.port == port) return b.words.get();
        return nullptr;
    };
    for (const auto& port : inst->ports) {
        void* where = nullptr;
        switch (port.kind) {
            case Lv2PortKind::ControlIn:
            case Lv2PortKind::ControlOut: where = &inst->control_values[port.index]; break;
            case Lv2PortKind::AudioIn:
            case Lv2PortKind::AudioOut:
            case Lv2PortKind::CvIn:
            case Lv2PortKind::CvOut: where = inst->sample_buffers[port.index].data(); break;
            case Lv2PortKind::AtomIn:
            case Lv2PortKind::AtomOut: where = atom_buffer(port.index); break;
            case Lv2PortKind::Unconnected: break;
        }
        // Each port is connected, and an Unconnected one gets null, which its connectionOptional
        // property allows. This comes before activate, so the plug-in has its buffers by then.
        inst->descriptor->connect_port(inst->handle, port.index, where);
    }
    if (inst->descriptor->activate) inst->descriptor->activate(inst->handle);
    // Set even when the plug-in has no activate function; the destructor checks separately whether
    // there is a deactivate.
    inst->activated = true;
    return inst;
}

}  // namespace lv2

// The UI goes first, while the instance it belongs to is still whole, then the plug-in is
// deactivated, the worker stopped and the plug-in freed. An instance that never got past
// instantiation skips the steps whose members are unset.
Lv2Instance::~Lv2Instance() {
    if (editor || ui_requested) {
        lv2::close_ui(instance_id, std::chrono::seconds(3));
        editor.reset();
    }
    if (activated && descriptor && descriptor->deactivate) descriptor->deactivate(handle);
    activated = false;
    // Joins the worker thread before the plug-in is freed. A job still running uses the plug-in's
    // handle and code, which lilv_instance_free takes away.
    worker.reset();
    if (lilv) {
        // lilv_instance_free runs the plug-in's cleanup and releases its library; the world's
        // lock keeps it apart from loads and instantiations on other threads.
        auto locked = lv2::lock_world();
        lilv_instance_free(lilv);
        lilv = nullptr;
    }
}

}  // namespace plix::plugin_hosting
