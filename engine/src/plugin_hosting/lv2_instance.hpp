#pragma once
// An LV2 plug-in turned into a running, activated instance: ports classified, buffers for the
// longest block and the largest sequence allocated, every port connected, the host features in
// place and an optional worker. Built on a loader thread; processed on the audio thread by the
// instrument node and the insert, which share its run cycle.

#include "base/result.hpp"
#include "plugin_hosting/lv2_worker.hpp"
#include "rt/spsc_ring.hpp"

#include <lv2/core/lv2.h>
#include <lv2/log/log.h>
#include <lv2/options/options.h>
#include <lv2/state/state.h>
#include <lv2/urid/urid.h>

#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

typedef struct LilvInstanceImpl LilvInstance;

namespace plix::plugin_hosting {

inline constexpr uint32_t lv2_max_block = 8192;
inline constexpr size_t lv2_atom_bytes = 16384;

enum class Lv2PortKind { AudioIn, AudioOut, ControlIn, ControlOut, AtomIn, AtomOut, CvIn, CvOut, Unconnected };

struct Lv2PortInfo {
    std::string symbol;
    std::string name;
    uint32_t index = 0;
    float min = 0.0f, max = 0.0f, default_value = 0.0f;  // NaN when not declared
    bool integer = false, toggled = false, enumeration = false, logarithmic = false, sample_rate = false,
         not_on_gui = false;
    bool supports_midi = false, is_control_designation = false, reports_latency = false;
    Lv2PortKind kind = Lv2PortKind::Unconnected;
};

struct Lv2PluginInfo {
    std::string uri, name, author, bundle_path, class_uri;
    std::vector<std::string> unsupported_features;
    uint32_t audio_inputs = 0, audio_outputs = 0;
    bool is_instrument = false, is_analyser = false, has_midi_input = false;
};

struct Lv2UiDescription {
    std::string ui_uri, library_path, bundle_path;
};

// The URIDs the host's own atom and state code uses, mapped at every instantiation in this order.
struct Lv2Urids {
    uint32_t midi_event, atom_sequence, atom_chunk, atom_object, atom_float, atom_double, atom_int, atom_long,
        atom_bool, atom_frame_time, time_position, time_frame, time_speed, time_bar, time_bar_beat, time_beat_unit,
        time_beats_per_bar, time_beats_per_minute, log_error, log_note, log_trace, log_warning, max_block_length,
        min_block_length, nominal_block_length, sequence_size, param_sample_rate;
};
static_assert(sizeof(Lv2Urids) == 27 * sizeof(uint32_t));

struct Lv2Position {
    int64_t frame = 0;
    int64_t bar = 0;
    float speed = 0.0f;
    float bar_beat = 0.0f;
    float beats_per_bar = 4.0f;
    uint32_t beat_unit = 4;
    float beats_per_minute = 120.0f;
};

struct Lv2ControlEntry {
    uint32_t port = 0;
    float value = 0.0f;
};

// The ends of an open editor's two rings that the audio thread holds.
struct Lv2EditorLink {
    rt::RingConsumer<Lv2ControlEntry> from_ui;
    rt::RingProducer<Lv2ControlEntry> to_ui;
    std::vector<uint32_t> last_sent;  // bit patterns, one per control output
};

struct Lv2AtomBuffer {
    uint32_t port = 0;
    std::unique_ptr<uint64_t[]> words;  // 16384 bytes, 8-byte aligned
    uint8_t* bytes() const { return reinterpret_cast<uint8_t*>(words.get()); }
};

class Lv2Instance {
public:
    Lv2Instance() = default;
    ~Lv2Instance();  // UI closed, deactivated, worker stopped, plug-in freed, then the buffers
    Lv2Instance(const Lv2Instance&) = delete;
    Lv2Instance& operator=(const Lv2Instance&) = delete;

    std::string plugin_uri, plugin_name, bundle_path;
    std::vector<Lv2PortInfo> ports;
    std::vector<uint32_t> audio_inputs, audio_outputs, control_inputs, control_outputs, cv_inputs, cv_outputs,
        atom_inputs, atom_outputs;
    std::optional<uint32_t> event_input_port, latency_port;
    std::vector<std::vector<float>> sample_buffers;  // by port index; empty for non-audio ports
    std::vector<Lv2AtomBuffer> atom_in, atom_out;
    std::optional<Lv2UiDescription> ui;
    std::vector<float> control_values;  // by port index
    // Audio thread: bumped by every block or call that writes control inputs (a load's restore
    // aside), so that a state save made from older values is known to be out of date.
    uint32_t control_changes = 0;
    double sample_rate = 48000.0;

    LilvInstance* lilv = nullptr;
    const LV2_Descriptor* descriptor = nullptr;
    LV2_Handle handle = nullptr;
    bool activated = false;

    std::unique_ptr<Lv2Worker> worker;
    const LV2_State_Interface* state_interface = nullptr;
    uint64_t instance_id = 0;
    // The audio thread's ends of the open UI's rings. A node that opens its UI off the audio thread
    // hands a new link over whole and sets `ui_requested`, so that teardown closes a UI whose
    // link never arrived.
    std::unique_ptr<Lv2EditorLink> editor;
    bool ui_requested = false;
    Lv2Urids urids{};
    // The transport last sent to the plug-in; invalid until the first block.
    bool transport_valid = false;
    Lv2Position transport{};

    // Feature storage: outlives the plug-in.
    LV2_URID_Map map{};
    LV2_URID_Unmap unmap{};
    LV2_Log_Log log{};
    std::vector<LV2_Options_Option> options;
    int32_t option_ints[4] = {};
    float option_rate = 0.0f;
    std::vector<LV2_Feature> feature_records;
    std::vector<const LV2_Feature*> features;  // null-terminated

    bool is_control_input(uint32_t port) const {
        return port < ports.size() && ports[port].kind == Lv2PortKind::ControlIn;
    }
};

using Lv2InstancePtr = std::unique_ptr<Lv2Instance>;

namespace lv2 {

// `path` is a bundle directory, optionally followed by "::" and a plug-in URI.
Result<Lv2InstancePtr> instantiate(const std::string& path, double sample_rate);
// Loads the bundle (once per process) and lists its plug-ins; an error when the bundle cannot
// be resolved.
Result<std::vector<Lv2PluginInfo>> list_bundle(const std::string& bundle_path);
// A control port's starting value at `sample_rate`: the default scaled and clamped into the
// port's range, its minimum when it declares none.
float initial_control_value(const Lv2PortInfo& port, double sample_rate);

}  // namespace lv2

}  // namespace plix::plugin_hosting
