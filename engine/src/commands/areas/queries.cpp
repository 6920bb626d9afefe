// Where the records of this area become the whole command, so that their senders need only
// the area's header.

#include "commands/areas/queries.hpp"
#include "commands/engine_command.hpp"

#include <algorithm>
#include <utility>

namespace plix::commands {

namespace {

using model::AutomTarget;
namespace at = model::autom_target;

AutomatableParam entry(std::string_view name, std::string_view group, AutomTarget target, float min, float max,
                       float def) {
    AutomatableParam p;
    p.name = name;
    p.group = group;
    p.target = target;
    p.min = min;
    p.max = max;
    p.default_value = def;
    return p;
}

}  // namespace

std::vector<AutomatableParam> automatable_params(const ParamAnswer& answer) {
    std::vector<AutomatableParam> out;
    if (answer.track_levels) {
        out.push_back(entry("Volume", "Track", at::TrackVolume{}, 0.0f, 1.0f, 0.8f));
        out.push_back(entry("Pan", "Track", at::TrackPan{}, 0.0f, 1.0f, 0.5f));
        out.push_back(entry("Trim", "Track", at::TrackTrim{}, 0.0f, 2.0f, 1.0f));
    }
    if (answer.instrument)
        for (const auto& d : answer.instrument->parameters)
            out.push_back(entry(d.name, answer.instrument->group, at::SynthParam{d.index}, static_cast<float>(d.min),
                                static_cast<float>(d.max), static_cast<float>(d.default_value)));
    if (answer.sampler)
        for (const auto& d : sampler_params::parameters())
            out.push_back(entry(d.name, sampler_params::parameter_group(d.index), at::SynthParam{d.index},
                                static_cast<float>(d.min), static_cast<float>(d.max), static_cast<float>(d.default_value)));
    for (const auto& fx : answer.effects) {
        // The effect's name is the group; a row's position in its table is the target's index.
        const auto rows = fx.own ? std::span<const nodes::ParamDescriptor>(fx.own->rows) : fx.shared_rows;
        const std::string_view group = fx.own ? std::string_view(fx.own->name) : fx.shared_name;
        for (size_t i = 0; i < rows.size(); ++i) {
            const auto& d = rows[i];
            out.push_back(entry(d.name, group, at::FxParam{fx.slot, i}, d.min, d.max, d.default_value));
            out.back().detail = d.unit;
        }
    }
    // The values came in the same order; an answer cut short by its room has fewer.
    const size_t n = std::min(out.size(), answer.values.size());
    for (size_t i = 0; i < n; ++i) out[i].value = answer.values[i];
    out.resize(n);
    return out;
}

SendRefusal send_record(CommandSender& tx, cmd::GetInstrumentParams command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::GetTrackParams command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::GetReturnFxParams command) {
    return send_whole(tx, std::move(command));
}

SendRefusal send_record(CommandSender& tx, cmd::GetMasterFxParams command) {
    return send_whole(tx, std::move(command));
}

}  // namespace plix::commands
