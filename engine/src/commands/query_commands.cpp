#include "commands/query_commands.hpp"

#include "commands/handler_support.hpp"

namespace plix::commands {

namespace {

using model::AutomTarget;
namespace at = model::autom_target;

AutomatableParam entry(std::string_view name, std::string_view group, AutomTarget target, float min, float max,
                       float def, float value) {
    AutomatableParam p;
    p.name = name;
    p.group = group;
    p.target = target;
    p.min = min;
    p.max = max;
    p.default_value = def;
    p.value = value;
    return p;
}

// Every parameter of every effect of a chain, in slot order; the effect's name is the group.
void add_chain_params(const mixbus::EffectChain& chain, std::vector<AutomatableParam>& out) {
    for (size_t slot = 0; slot < chain.effects.size(); ++slot) {
        const auto& fx = chain.effects[slot];
        if (!fx) continue;
        const std::string_view group = fx->name();
        const auto table = fx->parameters();
        if (!table.empty()) {
            // By the parameter's own id: a saved list may be laid out otherwise (the EQ's, the
            // multiband's).
            for (size_t i = 0; i < table.size(); ++i) {
                const auto& d = table[i];
                const float value = fx->get_param(d.index);
                auto p = entry(d.name, group, at::FxParam{slot, i}, d.min, d.max, d.default_value, value);
                p.detail = d.unit;
                out.push_back(std::move(p));
            }
            continue;
        }
        for (size_t i = 0; i < fx->plugin_param_count(); ++i) {
            const auto [min, max] = fx->plugin_param_range(i);
            out.push_back(entry(fx->plugin_param_name(i), group, at::FxParam{slot, i}, min, max,
                                fx->plugin_param_default(i), fx->plugin_param_value(i)));
        }
    }
}

}  // namespace

void handle(EngineContext& ctx, cmd::GetInstrumentParams& c) {
    auto* instrument = track_instrument(ctx, c.track);
    if (!instrument) {
        c.reply = {};  // no answer: the asker sees the channel close now
        return;
    }
    const auto table = instrument->parameters();
    (void)reply_now(c.reply, std::vector<nodes::InstrumentParameter>(table.begin(), table.end()));
}

void handle(EngineContext& ctx, cmd::GetTrackParams& c) {
    auto& out = c.answer;
    out.clear();
    const model::Track* track = ctx.track(c.track);
    out.push_back(entry("Volume", "Track", at::TrackVolume{}, 0.0f, 1.0f, 0.8f, track ? track->volume : 0.8f));
    out.push_back(entry("Pan", "Track", at::TrackPan{}, 0.0f, 1.0f, 0.5f, track ? (track->pan + 1.0f) / 2.0f : 0.5f));
    out.push_back(entry("Trim", "Track", at::TrackTrim{}, 0.0f, 2.0f, 1.0f, track ? track->trim : 1.0f));
    if (track) {
        if (auto* instrument = track_instrument(ctx, c.track)) {
            const auto params = instrument->parameters();
            const std::string group = params.empty() ? std::string() : instrument->display_name();
            for (const auto& d : params) {
                auto it = track->parameters.find(d.index);
                const float value = it != track->parameters.end() ? it->second : static_cast<float>(d.default_value);
                out.push_back(entry(d.name, group, at::SynthParam{d.index}, static_cast<float>(d.min),
                                    static_cast<float>(d.max), static_cast<float>(d.default_value), value));
            }
        }
        if (auto* bus = full_mix_bus(ctx); bus && c.track < bus->track_fx_chains.size())
            add_chain_params(bus->track_fx_chains[c.track], out);
    }
    (void)reply_now(c.reply, std::move(out));
}

void handle(EngineContext& ctx, cmd::GetReturnFxParams& c) {
    c.answer.clear();
    if (auto* bus = full_mix_bus(ctx); bus && c.return_bus < bus->return_buses.size())
        add_chain_params(bus->return_buses[c.return_bus].chain, c.answer);
    (void)reply_now(c.reply, std::move(c.answer));
}

void handle(EngineContext& ctx, cmd::GetMasterFxParams& c) {
    c.answer.clear();
    if (auto* bus = full_mix_bus(ctx)) add_chain_params(bus->master_chain, c.answer);
    (void)reply_now(c.reply, std::move(c.answer));
}

}  // namespace plix::commands
