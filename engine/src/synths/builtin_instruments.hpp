#pragma once
// How every built-in instrument identifies itself, and the constructors of those that this build
// has. Instruments not built yet stay out of the constructor set, so the factory reports them as
// not available.

#include "nodes/instrument_factory.hpp"

#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plix::synths {

struct BuiltinIdentity {
    std::string_view uri;
    std::string_view name;
    std::string_view note_names_id;  // empty when the instrument has none
    std::optional<size_t> descriptor_count;  // none: built per channel
};
// In the factory's order.
const std::vector<BuiltinIdentity>& builtin_identities();

// The display name for parameter `id`; only the drum synthesizer's depends on it.
std::string builtin_display_name(std::string_view uri, uint32_t id);

// Adds the constructor of every built-in instrument that this build has.
void register_builtin_instruments(nodes::InstrumentConstructors& constructors);

}  // namespace plix::synths
