#include "commands/query_commands.hpp"

#include "commands/handler_support.hpp"
#include "sampler/sample_source.hpp"
#include "sampler/sampler_params.hpp"

namespace plix::commands {

namespace {

// The instrument's newest published table, taken in here; the one it replaces leaves for the
// collector.
nodes::ParameterTableRef instrument_table(EngineContext& ctx, nodes::InstrumentNode& instrument) {
    auto& published = instrument.parameter_table();
    if (auto replaced = published.adopt()) rt::retire(ctx.links.gc_tx, std::move(replaced));
    return published.current();
}

// Within the room the asker reserved: the audio thread never grows the answer.
bool add_value(ParamAnswer& out, float value) {
    if (out.values.size() == out.values.capacity()) return false;
    out.values.push_back(value);
    return true;
}

// Every parameter of every effect of a chain, in slot order.
void add_chain_params(const mixbus::EffectChain& chain, ParamAnswer& out) {
    for (size_t slot = 0; slot < chain.effects.size(); ++slot) {
        const auto& fx = chain.effects[slot];
        if (!fx || out.effects.size() == out.effects.capacity()) continue;
        EffectParamSection section;
        section.slot = slot;
        section.own = fx->own_parameter_table();
        if (!section.own) {
            section.shared_rows = fx->parameters();
            section.shared_name = fx->name();
        }
        const auto rows = section.own ? std::span<const nodes::ParamDescriptor>(section.own->rows) : section.shared_rows;
        const bool plugin_rows = section.own && section.own->plugin_rows;
        size_t taken = 0;
        // By the parameter's own id: a saved list may be laid out otherwise (the EQ's, the
        // multiband's).
        for (const auto& d : rows) {
            const float value = plugin_rows ? fx->plugin_param_value(d.index) : fx->get_param(d.index);
            if (!add_value(out, value)) break;
            ++taken;
        }
        if (taken < rows.size()) {  // out of room: the effect is left out whole
            out.values.resize(out.values.size() - taken);
            return;
        }
        out.effects.push_back(std::move(section));
    }
}

void clear(ParamAnswer& a) {
    a.track_levels = false;
    a.instrument.reset();
    a.sampler = false;
    a.effects.clear();
    a.values.clear();
}

}  // namespace

void handle(EngineContext& ctx, cmd::GetInstrumentParams& c) {
    auto* instrument = track_instrument(ctx, c.track);
    // No answer: the sender stays in the message, which leaves with the spent ones, and the asker
    // sees the channel close once the collector drops it. Dropped here, it would free the
    // channel on the audio thread whenever the asker had already let go of its end.
    if (!instrument) return;
    // A refused table is still the instrument's own: letting this reference go frees nothing.
    auto table = instrument_table(ctx, *instrument);
    (void)reply_now(c.reply, table);
}

void handle(EngineContext& ctx, cmd::GetTrackParams& c) {
    if (!c.track_id.is_nil()) {
        const size_t found = track_row(ctx, c.track_id);
        // No answer, as for a missing instrument: the sender leaves with the spent message.
        if (found == ctx.project.tracks.size()) return;
        c.track = found;
    }
    auto& out = c.answer;
    clear(out);
    const model::Track* track = ctx.track(c.track);
    out.track_levels = true;
    (void)add_value(out, track ? track->volume : 0.8f);
    (void)add_value(out, track ? (track->pan + 1.0f) / 2.0f : 0.5f);
    (void)add_value(out, track ? track->trim : 1.0f);
    if (track) {
        if (auto* instrument = track_instrument(ctx, c.track)) {
            out.instrument = instrument_table(ctx, *instrument);
            if (out.instrument) {
                for (const auto& d : out.instrument->parameters) {
                    auto it = track->parameters.find(d.index);
                    (void)add_value(out, it != track->parameters.end() ? it->second : static_cast<float>(d.default_value));
                }
            }
        }
        // An instrument that lists no parameters leaves the track's built-in sampler to answer,
        // with the values of the track's sampler settings.
        if ((!out.instrument || out.instrument->parameters.empty()) && sampler::has_sample(track->sampler)) {
            out.sampler = true;
            for (const auto& d : sampler_params::parameters())
                (void)add_value(out, sampler_params::get_param(*track->sampler, d.index));
        }
        if (auto* bus = full_mix_bus(ctx); bus && c.track < bus->track_fx_chains.size())
            add_chain_params(bus->track_fx_chains[c.track], out);
    }
    (void)reply_now(c.reply, out);
}

void handle(EngineContext& ctx, cmd::GetReturnFxParams& c) {
    clear(c.answer);
    if (auto* bus = full_mix_bus(ctx); bus && c.return_bus < bus->return_buses.size())
        add_chain_params(bus->return_buses[c.return_bus].chain, c.answer);
    (void)reply_now(c.reply, c.answer);
}

void handle(EngineContext& ctx, cmd::GetMasterFxParams& c) {
    clear(c.answer);
    if (auto* bus = full_mix_bus(ctx)) add_chain_params(bus->master_chain, c.answer);
    (void)reply_now(c.reply, c.answer);
}

}  // namespace plix::commands
