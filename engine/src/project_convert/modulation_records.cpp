/*
 * Converts stored modulator records into live modulators, then emits the engine commands that
 * rebuild them as a rack. modulators_to_engine matches each record's kind word and pulls its
 * routings through mod_routing_from_record, dropping whatever it cannot recognise.
 * send_modulation_rack walks the result and passes one command at a time to the caller's `send`,
 * which must keep their order because later commands refer to modulators and routings added by
 * earlier ones.
 */
#include "project_convert/modulation_records.hpp"

#include "base/uuid.hpp"
#include "script/script_modulator.hpp"

#include <array>
#include <string_view>

namespace plix::project_convert {

namespace {

// A word's position is its ModSourceKind value, since modulators_to_engine casts the index
// straight to the enum: "lfo" is 0 and "script" is 14. Reordering, or inserting in the middle,
// would turn stored modulators into other kinds.
constexpr std::array<std::string_view, 15> kind_words = {
    "lfo", "macro", "adsr", "random", "step_seq", "marbles", "markov", "cellular",
    "granular", "tidal", "lorenz", "orbital", "chladni", "sidechain", "script"};

// Copies only the fields that the target type uses; the rest keep LiveModTarget's defaults. An
// unknown type yields nullopt, which mod_routing_from_record takes as "skip this record".
std::optional<model::LiveModTarget> target_of(const model::ModRoutingData& r) {
    using K = model::LiveModTarget::Kind;
    model::LiveModTarget t;
    const std::string_view type = r.target_type;
    if (type == "synth_param") {
        t.kind = K::SynthParam;
        t.param_id = r.param_id;
    } else if (type == "fx_param") {
        t.kind = K::FxParam;
        t.slot_index = r.slot_index;
        t.param_index = r.param_index;
    } else if (type == "plugin_param") {
        t.kind = K::PluginParam;
        t.param_id = r.param_id;
    } else if (type == "master_fx_param") {
        t.kind = K::MasterFxParam;
        t.slot_index = r.slot_index;
        t.param_index = r.param_index;
    } else if (type == "return_fx_param") {
        t.kind = K::ReturnFxParam;
        t.return_index = r.return_index;
        t.slot_index = r.slot_index;
        t.param_index = r.param_index;
    } else if (type == "midi_fx_param") {
        t.kind = K::MidiFxParam;
        t.slot_index = r.slot_index;
        t.param_index = r.param_index;
    } else if (type == "track_volume") {
        t.kind = K::TrackVolume;
    } else if (type == "track_pan") {
        t.kind = K::TrackPan;
    } else if (type == "modulator_param") {
        t.kind = K::ModulatorParam;
        t.param_id = r.param_id;
        // The target modulator's id is worked out from the whole record, unlike the plain field
        // copies in the other branches.
        t.modulator_id = model::stored_modulator_id(r);
    } else {
        return std::nullopt;
    }
    return t;
}

}  // namespace

commands::ModRouteTarget engine_target(const model::LiveModTarget& t) {
    commands::ModRouteTarget out;
    // The kind crosses to the engine as a bare number, so the order of LiveModTarget::Kind is part
    // of the command format. Fields that the kind doesn't use are copied too.
    out.type = static_cast<uint32_t>(t.kind);
    out.param_id = t.param_id;
    out.slot = t.slot_index;
    out.param = t.param_index;
    out.return_index = t.return_index;
    out.modulator = t.modulator_id;
    return out;
}

// The cursor belongs to the caller and carries the position between calls. With records unknown,
// "fx_param", unknown and a cursor of 0, the first call returns the second record and leaves the
// cursor at 2; the next call returns none and leaves it at 3.
std::optional<model::LiveModRouting> mod_routing_from_record(std::span<const model::ModRoutingData> records,
                                                             std::size_t& cursor) {
    while (cursor < records.size()) {
        // The cursor moves on before the target is tested; otherwise an unknown record would be
        // read again forever.
        const auto& r = records[cursor++];
        if (auto target = target_of(r)) return model::LiveModRouting{*target, r.amount, r.enabled};
    }
    return std::nullopt;
}

std::vector<model::LiveModulator> modulators_to_engine(const std::vector<model::ModulatorData>& records) {
    std::vector<model::LiveModulator> out;
    for (const auto& r : records) {
        // The table's size, 15, stands for "not found", as no valid index reaches it.
        std::size_t kind = kind_words.size();
        for (std::size_t k = 0; k < kind_words.size(); ++k)
            if (r.source_type == kind_words[k]) kind = k;
        // An unknown kind drops the whole record with its routings, so the result can be shorter
        // than `records` and positions in the two need not match.
        if (kind == kind_words.size()) continue;
        model::LiveModulator m;
        auto id = Uuid::parse(r.id);
        m.id = id ? id.value() : Uuid::new_v4();
        m.source_kind = static_cast<model::ModSourceKind>(kind);
        // Starts again at 0 for each record, because the cursor counts within that record's own
        // routings.
        std::size_t cursor = 0;
        while (auto routing = mod_routing_from_record(r.routings, cursor)) m.routings.push_back(*routing);
        m.owner = r.owner;
        m.name = r.name;
        m.params = r.params;
        m.script_path = r.script_path;
        m.handmade_table = r.handmade_table;
        m.enabled = r.enabled;
        out.push_back(std::move(m));
    }
    return out;
}

commands::cmd::AddScriptModulator prepare_script_modulator(const commands::RackLocation& rack,
                                                           const model::ModulatorOwner& owner, const std::string& name,
                                                           const Uuid& id, const std::string& path) {
    auto made = script::ScriptModulator::create(path);
    // Success and failure are both rewrapped into the result type that the command takes, so a
    // failed compile still travels on inside a command instead of ending the rack here.
    Result<std::unique_ptr<nodes::ScriptModulatorBody>> body =
        made ? Result<std::unique_ptr<nodes::ScriptModulatorBody>>(std::move(*made))
             : Result<std::unique_ptr<nodes::ScriptModulatorBody>>(std::move(made).take_error());
    return commands::prepare_add_script_modulator(rack, owner, name, id, path, std::move(body));
}

// The modulator must be added first, since the commands after it address it by m.id.
void send_modulation_rack(const std::function<void(commands::EngineCommand)>& send,
                          const commands::RackLocation& rack, const std::vector<model::LiveModulator>& modulators,
                          std::optional<std::uint64_t> project_seed) {
    namespace cmd = commands::cmd;
    for (const auto& m : modulators) {
        if (m.source_kind == model::ModSourceKind::Script) {
            send(commands::EngineCommand{prepare_script_modulator(rack, m.owner, m.name, m.id, m.script_path.value_or(""))});
        } else {
            std::optional<std::uint64_t> seed;
            // The seed depends on the project's seed and the modulator's id, not on its place in
            // the rack, so reordering modulators leaves each one's seed unchanged. Without a
            // project seed it stays empty.
            if (project_seed) seed = model::source_seed(*project_seed, m.id.to_string());
            send(commands::EngineCommand{commands::prepare_add_modulator(rack, m.owner, m.name, m.id,
                                                                         static_cast<uint8_t>(m.source_kind), seed)});
        }
        // Parameters are addressed by position, so m.params must keep its stored order.
        for (std::size_t i = 0; i < m.params.size(); ++i)
            send(commands::EngineCommand{cmd::SetModulatorParam{rack, m.id, static_cast<uint32_t>(i), m.params[i]}});
        if (m.handmade_table) send(commands::EngineCommand{cmd::SetModulatorTable{rack, *m.handmade_table, m.id}});
        // A new modulator and a new routing start switched on; the ones switched off say so.
        if (!m.enabled) send(commands::EngineCommand{cmd::SetModulatorEnabled{rack, m.id, false}});
        // k is the routing's index within this modulator, counted over the routings sent.
        // Switched-off routings are added too, which keeps the count in step: if the second of
        // three is off, it is added and then disabled as index 1, and the third is still index 2.
        for (std::size_t k = 0; k < m.routings.size(); ++k) {
            const auto& r = m.routings[k];
            send(commands::EngineCommand{cmd::AddModRouting{rack, engine_target(r.target), m.id, r.amount}});
            if (!r.enabled) send(commands::EngineCommand{cmd::SetModRoutingEnabled{rack, m.id, k, false}});
        }
    }
}

}  // namespace plix::project_convert
