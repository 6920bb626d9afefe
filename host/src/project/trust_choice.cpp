#include "project/trust_choice.hpp"

#include "base/log.hpp"
#include "commands/engine_command.hpp"
#include "project/command_sink.hpp"

#include <algorithm>

namespace plix::project {

namespace {

void trust_one(ProjectState& state, const HeldBackPlugin& h, LoadServices& services, CommandSink& sink) {
    const double rate = services.sample_rate;
    switch (h.chain) {
        case HeldBackChain::Instrument: {
            auto made = services.factories.instrument
                            ? services.factories.instrument(h.path, services.host_mode, rate)
                            : Result<nodes::InstrumentNodePtr>(fail("Plug-in hosting is not available in this build"));
            if (!made) {
                log::error("[Security] Trusted instrument '{}' failed: {}", h.path, made.error());
                return;
            }
            sink.send(commands::prepare_replace_instrument(h.name, h.path, std::move(made).value(), h.index));
            if (h.index < state.tracks.size()) state.tracks[h.index].instrument_stand_in = false;
            log::info("[Security] Loaded trusted instrument '{}' on track {}", h.path, h.index);
            return;
        }
        case HeldBackChain::TrackFx:
            start_fx_job(services.factories, FxJobKind::Trusted, sink.job_sender(),
                         {FxJobTarget::Chain::Track, h.index, h.slot}, h.path, rate);
            return;
        case HeldBackChain::ReturnFx:
            start_fx_job(services.factories, FxJobKind::Trusted, sink.job_sender(),
                         {FxJobTarget::Chain::ReturnBus, h.index, h.slot}, h.path, rate);
            return;
        case HeldBackChain::MasterFx:
            start_fx_job(services.factories, FxJobKind::Trusted, sink.job_sender(),
                         {FxJobTarget::Chain::Master, 0, h.slot}, h.path, rate);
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
            // A plug-in the user trusts is no longer blocked: the block list is read first.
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
