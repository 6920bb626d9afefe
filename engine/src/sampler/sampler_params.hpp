#pragma once
// The built-in sampler's numbered parameters: their descriptors and the rule by which each value
// is stored into the sampler settings. Both copies of the settings the engine keeps go through it.

#include "nodes/instrument_node.hpp"

#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace plix::model {
struct SamplerData;
}

namespace plix::commands::sampler_params {

// The descriptors in table order (name, minimum, maximum, default, id).
const std::vector<nodes::InstrumentParameter>& parameters();
// The parameter's minimum and maximum, or none for an unknown id; allocates nothing.
std::optional<std::pair<double, double>> bounds(uint32_t id);
// Stores `value` under the parameter's rule; unknown ids change nothing.
void set_param(model::SamplerData& settings, uint32_t id, float value);
// The stored value as a float; unknown ids read 0.
float get_param(const model::SamplerData& settings, uint32_t id);
// The section a parameter is shown in ("Amplitude", "Filter", ... "Sampler" for any other id).
const char* parameter_group(uint32_t id);

}  // namespace plix::commands::sampler_params
