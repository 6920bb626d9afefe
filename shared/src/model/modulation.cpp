/*
 * Turns the modulators held at run time into the records a project file stores, and describes the
 * JSON form of those records, their owners and macro assignments. routings_to_records walks the
 * rack, copies each modulator and flattens its routing targets into a type string plus a few
 * numeric fields. A target that is itself a modulator's parameter needs a 16-byte identity, which
 * store_modulator_id packs into two index fields and stored_modulator_id unpacks again.
 */
#include "model/modulation.hpp"

#include "json/record.hpp"

#include <array>

namespace plix::model {

namespace {

// Indexed by the ModSourceKind value, so both orders must agree: Adsr is 2 and finds "adsr". These
// strings go into the stored records, so renaming one changes what is written.
constexpr std::array<std::string_view, 15> kSourceTypes{
    "lfo",      "macro", "adsr",   "random",  "step_seq", "marbles",   "markov", "cellular",
    "granular", "tidal", "lorenz", "orbital", "chladni",  "sidechain", "script",
};

// Sets just the fields its target kind uses; the others keep their default of 0. FxParam, for
// instance, leaves param_id and return_index at 0.
ModRoutingData routing_record(const LiveModRouting& live) {
    using K = LiveModTarget::Kind;
    ModRoutingData r;
    r.amount = live.amount;
    r.enabled = live.enabled;
    const LiveModTarget& t = live.target;
    switch (t.kind) {
        case K::SynthParam:
            r.target_type = "synth_param";
            r.param_id = t.param_id;
            break;
        case K::FxParam:
            r.target_type = "fx_param";
            r.slot_index = t.slot_index;
            r.param_index = t.param_index;
            break;
        case K::PluginParam:
            r.target_type = "plugin_param";
            r.param_id = t.param_id;
            break;
        case K::MasterFxParam:
            r.target_type = "master_fx_param";
            r.slot_index = t.slot_index;
            r.param_index = t.param_index;
            break;
        case K::ReturnFxParam:
            r.target_type = "return_fx_param";
            r.return_index = t.return_index;
            r.slot_index = t.slot_index;
            r.param_index = t.param_index;
            break;
        case K::MidiFxParam:
            r.target_type = "midi_fx_param";
            r.slot_index = t.slot_index;
            r.param_index = t.param_index;
            break;
        case K::TrackVolume: r.target_type = "track_volume"; break;
        case K::TrackPan: r.target_type = "track_pan"; break;
        case K::ModulatorParam:
            // Stored as "unknown" the routing would be gone after a reopen; the record keeps its
            // seven keys, the modulator's identity in the two index fields.
            r.target_type = "modulator_param";
            r.param_id = t.param_id;
            // Fills slot_index and param_index completely, so this kind has no room for index
            // values of its own; the driven parameter goes in param_id alone.
            store_modulator_id(t.modulator_id, r);
            break;
        // The amount and the enabled flag survive here, but which target was driven does not.
        default: r.target_type = "unknown"; break;
    }
    return r;
}

}  // namespace

void store_modulator_id(const Uuid& id, ModRoutingData& record) {
    std::uint64_t hi = 0, lo = 0;
    // Big-endian packing: each step moves the earlier bytes up, so byte 0 ends in the top eight
    // bits. Bytes 01 02 03 04 05 06 07 08 give 0x0102030405060708.
    for (int i = 0; i < 8; ++i) hi = (hi << 8) | id.bytes[i];
    for (int i = 8; i < 16; ++i) lo = (lo << 8) | id.bytes[i];
    record.slot_index = hi;
    record.param_index = lo;
}

// Undoes store_modulator_id. It does not look at target_type, so call it for "modulator_param"
// records only: in an effect routing the same fields are plain indices.
Uuid stored_modulator_id(const ModRoutingData& record) {
    Uuid id;
    for (int i = 0; i < 8; ++i) id.bytes[i] = static_cast<std::uint8_t>(record.slot_index >> (56 - 8 * i));
    for (int i = 0; i < 8; ++i) id.bytes[8 + i] = static_cast<std::uint8_t>(record.param_index >> (56 - 8 * i));
    return id;
}

std::string_view source_type_name(ModSourceKind kind) {
    auto i = static_cast<std::size_t>(kind);
    return i < kSourceTypes.size() ? kSourceTypes[i] : std::string_view{};
}

std::vector<ModulatorData> routings_to_records(const std::vector<LiveModulator>& modulators) {
    std::vector<ModulatorData> out;
    out.reserve(modulators.size());
    for (const auto& m : modulators) {
        ModulatorData d;
        d.id = m.id.to_string();
        d.source_type = std::string(source_type_name(m.source_kind));
        d.name = m.name;
        d.enabled = m.enabled;
        d.params = m.params;
        d.script_path = m.script_path;
        d.handmade_table = m.handmade_table;
        d.routings.reserve(m.routings.size());
        for (const auto& r : m.routings) d.routings.push_back(routing_record(r));
        d.owner = m.owner;
        out.push_back(std::move(d));
    }
    return out;
}

// --- File forms --------------------------------------------------------------------------------

namespace {

// The JSON names of the owner variants are snake case, while messages about their fields name
// the variants in CamelCase ("struct variant ModulatorOwner::Fx with 1 element").
template <class V>
json::Alternative<V> named_in_messages(json::Alternative<V> a, std::string_view message_name) {
    // The previous finish step is kept by copy inside the new one, which then replaces it.
    // message_name is captured as a view, so its text must outlive the alternative; the string
    // literals passed below do.
    auto inner = a.finish;
    a.finish = [inner, message_name](json::Alternative<V>& self, std::string_view enum_name) {
        std::string_view json_name = self.name;
        self.name = message_name;
        inner(self, enum_name);
        // Restored after the call, so the CamelCase name is in place only while the inner step
        // runs.
        self.name = json_name;
    };
    return a;
}

}  // namespace

const json::Variant<ModulatorOwner>& json_variant(json::Tag<ModulatorOwner>) {
    using V = json::Variant<ModulatorOwner>;
    static const V v{"ModulatorOwner", {
        V::unit<OwnerInstrument>("instrument"),
        named_in_messages(V::structure<OwnerFx>("fx", {json::field<&OwnerFx::slot>("slot")}), "Fx"),
        named_in_messages(V::structure<OwnerMidiFx>("midi_fx", {json::field<&OwnerMidiFx::slot>("slot")}), "MidiFx"),
    }};
    return v;
}

const json::Record<ModRoutingData>& json_record(json::Tag<ModRoutingData>) {
    using T = ModRoutingData;
    // target_type and amount are given no default; the other five members are, so a record without
    // them still reads.
    static const json::Record<T> r{"ModRoutingData", {
        json::field<&T::target_type>("target_type"),
        json::field<&T::param_id>("param_id").or_default(0),
        json::field<&T::slot_index>("slot_index").or_default(0),
        json::field<&T::param_index>("param_index").or_default(0),
        json::field<&T::return_index>("return_index").or_default(0),
        json::field<&T::amount>("amount"),
        json::field<&T::enabled>("enabled").or_default(true),
    }};
    return r;
}

const json::Record<ModulatorData>& json_record(json::Tag<ModulatorData>) {
    using T = ModulatorData;
    // An unset script_path or handmade_table is left out when written; a record without an owner
    // belongs to the instrument.
    static const json::Record<T> r{"ModulatorData", {
        json::field<&T::id>("id"),
        json::field<&T::source_type>("source_type"),
        json::field<&T::name>("name"),
        json::field<&T::enabled>("enabled").or_default(true),
        json::field<&T::params>("params").or_type_default(),
        json::field<&T::script_path>("script_path").or_default(std::nullopt).omit_if_none(),
        json::field<&T::handmade_table>("handmade_table").or_default(std::nullopt).omit_if_none(),
        json::field<&T::routings>("routings").or_type_default(),
        json::field<&T::owner>("owner").or_default(OwnerInstrument{}),
    }};
    return r;
}

const json::Record<MacroAssignment>& json_record(json::Tag<MacroAssignment>) {
    using T = MacroAssignment;
    static const json::Record<T> r{"MacroAssignment", {
        json::field<&T::channel>("channel"),
        json::field<&T::local_param_id>("local_param_id"),
        json::field<&T::name>("name"),
        json::field<&T::min>("min"),
        json::field<&T::max>("max"),
        json::field<&T::log_scale>("log_scale").or_default(false),
    }};
    return r;
}

}  // namespace plix::model
