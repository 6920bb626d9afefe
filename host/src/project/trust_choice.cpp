#include "project/trust_choice.hpp"

#include "base/log.hpp"
#include "commands/areas/track_setup.hpp"
#include "project/command_sink.hpp"

#include <algorithm>

namespace plix::project {

namespace {

// The slot a held-back effect was saved at, as the interface keeps it; none when it is gone.
const model::FxSlotData* saved_slot(const ProjectState& state, const HeldBackPlugin& h) {
    const std::vector<model::FxSlotData>* chain = nullptr;
    switch (h.chain) {
        case HeldBackChain::TrackFx:
            if (h.index < state.tracks.size()) chain = &state.tracks[h.index].data.fx_slots;
            break;
        case HeldBackChain::ReturnFx:
            if (h.index < state.return_buses.size()) chain = &state.return_buses[h.index].fx;
            break;
        case HeldBackChain::MasterFx: chain = &state.master_fx; break;
        case HeldBackChain::Instrument: break;
    }
    if (!chain || h.slot >= chain->size()) return nullptr;
    const auto& slot = (*chain)[h.slot];
    return slot.plugin_path && *slot.plugin_path == h.path ? &slot : nullptr;
}

// A trusted effect starts from what its slot saved, as it would have at load.
FxJobTarget trusted_target(const ProjectState& state, const HeldBackPlugin& h, FxJobTarget::Chain chain,
                           std::uint64_t index) {
    FxJobTarget target{chain, index, h.slot};
    if (chain == FxJobTarget::Chain::Track && index < state.tracks.size()) target.track_id = state.tracks[index].id;
    if (const auto* slot = saved_slot(state, h)) {
        target.bypass = slot->bypass;
        target.values = slot->values;
    }
    return target;
}

void trust_one(ProjectState& state, const HeldBackPlugin& h, LoadServices& services, CommandSink& sink) {
    const double rate = services.sample_rate;
    switch (h.chain) {
        case HeldBackChain::Instrument: {
            // Started on a worker, as at a load, so a slow plug-in never holds the window: the
            // track stays a stand-in until it is made.
            if (services.start_instrument_load && h.index < state.tracks.size() &&
                !h.path.starts_with("builtin://")) {
                const auto& t = state.tracks[h.index];
                services.start_instrument_load({t.id, h.path, t.kept_plugin_state, t.data.parameters,
                                                model::source_seed(state.random_seed, t.id.to_string())});
                log::info("[Security] Loading trusted instrument '{}' on track {}", h.path, h.index);
                return;
            }
            auto made = services.factories.instrument
                            ? services.factories.instrument(h.path, services.host_mode, rate)
                            : Result<nodes::InstrumentNodePtr>(fail("Plug-in hosting is not available in this build"));
            if (!made) {
                // A warning, not an error: the track goes on playing through its stand-in.
                log::warn("[Security] Trusted instrument '{}' failed: {}", h.path, made.error());
                return;
            }
            auto instrument = std::move(made).value();
            // The state the project saved, which the stand-in kept meanwhile: from its defaults
            // the trusted instrument would lose the user's sound.
            if (h.index < state.tracks.size())
                if (const auto& kept = state.tracks[h.index].kept_plugin_state; kept && !kept->empty())
                    if (auto loaded = instrument->load_state(*kept); !loaded)
                        log::warn("[Security] Trusted instrument '{}' refused its saved state: {}", h.path,
                                  loaded.error());
            sink.send(commands::prepare_replace_instrument(h.name, h.path, std::move(instrument), h.index));
            if (h.index < state.tracks.size()) state.tracks[h.index].instrument_stand_in = false;
            log::info("[Security] Loaded trusted instrument '{}' on track {}", h.path, h.index);
            return;
        }
        case HeldBackChain::TrackFx:
            start_fx_job(services.factories, FxJobKind::Trusted, sink.job_sender(),
                         trusted_target(state, h, FxJobTarget::Chain::Track, h.index), h.path, rate);
            return;
        case HeldBackChain::ReturnFx:
            start_fx_job(services.factories, FxJobKind::Trusted, sink.job_sender(),
                         trusted_target(state, h, FxJobTarget::Chain::ReturnBus, h.index), h.path, rate);
            return;
        case HeldBackChain::MasterFx:
            start_fx_job(services.factories, FxJobKind::Trusted, sink.job_sender(),
                         trusted_target(state, h, FxJobTarget::Chain::Master, 0), h.path, rate);
            return;
    }
}

}  // namespace

bool apply_trust_choice(ProjectState& state, std::string_view choice, settings::BrowserSettings& browser,
                        LoadServices& services, CommandSink& sink, std::uint64_t now) {
    state.untrusted_pending = false;
    auto taken = std::move(state.held_back_plugins);
    state.held_back_plugins.clear();
    if (choice == "trust") {
        for (const auto& h : taken) {
            const std::string file(settings::strip_format_prefix(h.path));
            browser.allow(file);
            // A plug-in the user trusts is no longer blocked: the block list is read first, so
            // one left on it would stay held back.
            std::erase_if(browser.plugin_blocklist, [&](const settings::BlocklistEntry& e) { return e.path == file; });
            trust_one(state, h, services, sink);
        }
        return !taken.empty();
    }
    if (choice == "block") {
        for (const auto& h : taken)
            browser.block(std::string(settings::strip_format_prefix(h.path)), settings::BlockReason::Manual, now);
        return !taken.empty();
    }
    return false;
}

}  // namespace plix::project
