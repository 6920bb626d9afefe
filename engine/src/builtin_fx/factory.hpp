#pragma once
// The effect factory: a new, ready insert effect from its kind, and the name lookups that panels
// and offline renderers use to find a kind or its parameter table by name.

#include "nodes/fx_kind.hpp"
#include "nodes/effect_node.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string_view>
#include <vector>

namespace plix::builtin_fx {

// A new effect of a built-in kind in its new-effect state, its rate-dependent values derived for
// `sample_rate` (the engine's rate). Never fails: a kind this factory cannot build (plug-in and
// script kinds, which their own loaders create off the audio thread, and kinds without an
// effect yet) gives the pass-through placeholder, which keeps the kind and the state it is
// loaded with and reports them back.
nodes::EffectNodePtr create(const FxKind& kind, float sample_rate);

// The stand-in for an effect that cannot be created: passes audio unchanged and keeps the slot's
// kind and saved state so that saving the project loses nothing.
nodes::EffectNodePtr make_placeholder(FxKind kind);

// The kind the factory builds for an effect name (exact, case-sensitive); none for a name it
// does not build from.
std::optional<model::FxKind> factory_kind_named(std::string_view name);
// The same kind as its number, or -1.
std::int64_t kind_from_name(std::string_view name);

// The parameter table of the named effect; the empty table for names it does not know.
std::span<const nodes::ParamDescriptor> param_table_for_name(std::string_view name);

// The named effect's saved values by index, with the range and default of each: what its panel
// edits. The parameter table where it covers the saved list; a wider table for the effects that
// save more than they automate (and for the convolution reverb, which automates nothing).
std::span<const nodes::ParamDescriptor> value_table_for_name(std::string_view name);

// The saved values of a new effect of a built-in kind: its value table's default column, which
// the effect's own new state fills; for the EQ, whose table describes band slots, its new band
// list. Empty for the kinds without a table (plug-ins, scripts).
std::vector<float> new_effect_values(model::FxKind kind);

// Where the named effect saves automation parameter `param`: the same index, but for the effects
// whose saved list is laid out otherwise (the EQ and the multiband dynamics), and an index past
// the saved list for a parameter that is not there. Names it does not know keep the index.
std::uint64_t value_index_for_param(std::string_view name, std::uint64_t param);

}  // namespace plix::builtin_fx
