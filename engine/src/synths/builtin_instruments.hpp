#pragma once
// How every built-in instrument identifies itself, and the constructors of those that this build
// has. Instruments not built yet stay out of the constructor set, so the factory reports them as
// not available.

#include "nodes/instrument_factory.hpp"

#include <optional>
#include <span>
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

// What the engine puts in a track's instrument slot when its instrument cannot be created: silent,
// without parameters, named "Synth".
class PlaceholderInstrument final : public nodes::InstrumentNode {
public:
    void process(const nodes::ProcessArgs& args) override;
    void set_param(uint32_t, float) override {}
    std::span<const nodes::InstrumentParameter> parameters() const override { return {}; }
    std::string_view name() const override { return "Synth"; }
    std::string display_name() const override { return "Synth"; }
    Result<std::vector<uint8_t>> save_state() override { return std::vector<uint8_t>{}; }
    Status load_state(std::vector<uint8_t>) override { return {}; }
};

// Off the audio thread: decodes a saved state of the built-in instrument at `uri` into the form
// its `adopt_state` swaps in (for `LoadInstrumentState`); none for instruments without one.
Result<nodes::PreparedStatePtr> prepare_builtin_state(std::string_view uri, std::span<const uint8_t> state);

}  // namespace plix::synths
