#pragma once
// The editor slot of a plug-in instrument: a header that opens the plug-in's own window, and at
// most sixteen of its parameters as knobs and on/off buttons, the caller's preferred ones first,
// then those whose names suggest filter, envelope and level or modulation controls.

#include "nodes/instrument_node.hpp"
#include "base/uuid.hpp"
#include "devices/param_owners.hpp"

#include <cstdint>
#include <map>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace plix::synth_panels {

struct PluginParamDescriptor {
    std::string name;
    double min = 0.0;
    double max = 1.0;
    double default_value = 0.0;
    std::int32_t id = 0;
    bool switch_flag = false;  // a stepped parameter: with a range of exactly 0 to 1, an on/off
};

// From the engine's list: a stepped parameter carries the switch flag.
std::vector<PluginParamDescriptor> plugin_descriptors(std::span<const nodes::InstrumentParameter> params);

// The ids whose lower-cased name holds a keyword of the group (1 filter, 2 envelope, 3 level and
// modulation), in descriptor order.
std::vector<std::int32_t> params_matching_keywords(std::span<const PluginParamDescriptor> descriptors, int group);

// The preferred ids that exist, then the three keyword groups, then every id; no id twice, at
// most sixteen.
std::vector<std::int32_t> plugin_param_order(std::span<const PluginParamDescriptor> descriptors,
                                             std::span<const std::int32_t> preferred_ids);

// A knob's range from a descriptor's: never empty, never infinite.
struct KnobBounds {
    float lo = 0.0f;
    float hi = 1.0f;
};
KnobBounds plugin_knob_range(double min, double max);
// Frequency-like names over a range of more than a decade turn logarithmic.
bool plugin_knob_logarithmic(std::string_view name, double min, double max);
// The longest prefix of at most eight bytes that ends on a character boundary.
std::string_view plugin_param_label(std::string_view name);

struct PluginPanelArgs {
    std::span<const PluginParamDescriptor> descriptors;
    std::map<std::uint32_t, float>& overrides;
    commands::CommandSender& command_tx;
    std::uint64_t track = 0;
    std::span<const std::int32_t> preferred_ids;
    Uuid track_id{};  // by which the panel keeps its order while a drag runs
    const document::EditInlet* edits = nullptr;  // a switch's click becomes one step of it
};

void plugin_param_panel(PluginPanelArgs& args);
// One row of at most eight columns `cell_width` wide.
void plugin_param_row(std::span<const std::int32_t> ids, std::span<const PluginParamDescriptor> descriptors,
                      devices::InstrumentParamContext& ctx, float cell_width, float z, float knob_size);

}  // namespace plix::synth_panels
