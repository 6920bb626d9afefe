// The engine replaced by a new one started from the audio settings, then brought to the project
// the interface holds through the same conversion a project load uses, so that effect slots,
// bypass states, MIDI effects, modulation racks and sends come back where they were.

#include "app/plix_app.hpp"
#include "app/engine_notices.hpp"
#include "app/plugin_loading.hpp"

#include "app/update_logic/modulator_requests.hpp"
#include "app/update_logic/steps.hpp"
#include "audio_engine/audio_engine.hpp"
#include "base/log.hpp"
#include "commands/areas/effect_chain.hpp"
#include "nodes/gain_node.hpp"
#include "project/command_sink.hpp"
#include "project/fx_loading.hpp"
#include "project/snapshot.hpp"
#include "project_convert/project_commands.hpp"
#include "project_io/asset_paths.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <chrono>

namespace plix::app {

namespace {


bool held_back(const project::ProjectState& state, project::HeldBackChain chain, std::uint64_t index, std::uint64_t slot) {
    return std::any_of(state.held_back_plugins.begin(), state.held_back_plugins.end(), [&](const project::HeldBackPlugin& h) {
        return h.chain == chain && h.index == index && h.slot == slot;
    });
}

// The restart's side of the conversion: plug-in effects made again on load jobs at their own
// slots (those still waiting for the user's trust stay placeholders), nothing else waited for, so
// a return bus's index is its place in the project's list.
class RestartSteps {
public:
    RestartSteps(PlixApp& app, project::PluginFactories factories, double rate)
        : app_(app), factories_(std::move(factories)), rate_(rate) {}

    void take(const model::Project& project, std::vector<project_convert::LoadStep> steps,
              const project_convert::ConvertOptions& options) {
        project_convert::walk_unanswered(
            project, std::move(steps), options, [this](commands::EngineCommand c) { send(std::move(c)); },
            [this](project_convert::step::PluginEffect& fx) { plugin_effect(fx); });
    }

private:
    void send(commands::EngineCommand command) { (void)app_.engine_link.command_tx.try_send(std::move(command)); }

    void plugin_effect(const project_convert::step::PluginEffect& fx) {
        using project::FxJobTarget;
        using project::HeldBackChain;
        const auto owner = fx.owner;
        const auto index = fx.index;
        const auto chain = owner == project_convert::ChainOwner::Track       ? HeldBackChain::TrackFx
                           : owner == project_convert::ChainOwner::ReturnBus ? HeldBackChain::ReturnFx
                                                                             : HeldBackChain::MasterFx;
        if (held_back(app_.document.state, chain, owner == project_convert::ChainOwner::Master ? 0 : index, fx.slot))
            return;
        if (owner == project_convert::ChainOwner::Track) return start_saved_track_fx(app_, factories_, rate_, fx);
        const bool master = owner == project_convert::ChainOwner::Master;
        project::start_fx_job(factories_, project::FxJobKind::ProjectChain, app_.engine_link.command_tx,
                              {master ? FxJobTarget::Chain::Master : FxJobTarget::Chain::ReturnBus, master ? 0 : index,
                               fx.slot, fx.bypass, fx.values},
                              fx.path, rate_);
    }

    PlixApp& app_;
    project::PluginFactories factories_;
    double rate_;
};

std::vector<nodes::InstrumentNodePtr> make_instruments(PlixApp& app, const project::PluginFactories& factories,
                                                       double rate) {
    std::vector<nodes::InstrumentNodePtr> out;
    const auto mode = load_services(app).host_mode;
    for (const auto& t : app.document.state.tracks) {
        const auto& path = t.data.plugin_path;
        // A stand-in (held back, or it failed at load) stays one: nothing the user has not
        // trusted starts behind their back.
        if (path.empty() || t.instrument_stand_in) {
            out.push_back(std::make_unique<nodes::GainNode>(1.0f));
            continue;
        }
        auto made = factories.instrument ? factories.instrument(path, mode, rate)
                                         : Result<nodes::InstrumentNodePtr>(fail("Plug-in hosting is not available in this build"));
        if (made) {
            out.push_back(std::move(made).value());
        } else {
            log::warn("[Host] Plugin reload error: {}. Using GainNode.", made.error());
            out.push_back(std::make_unique<nodes::GainNode>(1.0f));
        }
    }
    return out;
}

}  // namespace

std::string no_engine_notice(const std::optional<std::string>& reason, bool jack_server) {
    const char* where = "The log is written to the terminal that started Plix (set SPDLOG_LEVEL=debug for more).";
    if (jack_server) {
        const std::string why = reason && !reason->empty() ? fmt::format(" ({})", *reason) : std::string();
        return fmt::format("No audio engine: the JACK server cannot be reached{}. Start it, or pick another host in the "
                           "audio settings (\u2699 Settings). {}",
                           why, where);
    }
    if (!reason || reason->empty()) return fmt::format("No audio device: the workstation runs without an engine. {}", where);
    return fmt::format("No audio engine: {}. Check the audio settings (\u2699 Settings). {}", *reason, where);
}

std::string reconnecting_notice(const std::optional<std::string>& reason, bool jack_server) {
    const char* then = jack_server ? "The JACK server went away: Plix plays again as soon as it is back."
                                   : "Plix plays again as soon as the sound server or device is back.";
    if (!reason || reason->empty()) return fmt::format("Reconnecting the audio engine\u2026 {}", then);
    return fmt::format("Reconnecting the audio engine\u2026 ({}). {}", *reason, then);
}

std::string no_engine_notice(const std::optional<std::string>& reason) { return no_engine_notice(reason, false); }

std::string reconnecting_notice(const std::optional<std::string>& reason) { return reconnecting_notice(reason, false); }

void restart_engine(PlixApp& app, app::update_logic::RestartCause cause) {
    // 1. The instrument states: asked of the old engine while it still runs its buffers; after
    // a dead stream nobody would answer, and each track keeps its last known state.
    project::ChannelSink old_sink(app.engine_link.command_tx);
    const auto states = cause == app::update_logic::RestartCause::StreamDead
                            ? project::collect_plugin_states(app.document.state, old_sink, std::chrono::milliseconds(0))
                            : project::collect_plugin_states(app.document.state, old_sink, app.saving.save_wait);

    // Where a playing transport stood, to play on from there: the old engine's position, or the
    // last one the frames copied when no engine ran since.
    const bool play_on = app.transport.playing;
    const std::uint64_t played_to =
        app.engine_link.engine && app.engine_link.engine->cells ? app.engine_link.engine->cells->sample_position.load(std::memory_order_relaxed) : app.transport.transport_samples;
    const std::uint32_t played_at_rate = app.engine_link.sample_rate;

    // 2-6. The old engine goes and a new one starts from the audio settings.
    app.windows.frame_logic.engine_readout.reset();
    app.windows.frame_logic.viewed_engine = nullptr;
    if (!app.engine_link.replace_engine(app.gc_thread_, app.prefs.audio)) return;
    app::update_logic::ask_new_engine_for_params(app);
    // The plug-ins the old engine held outside the master chain went with it, and what named
    // them goes too; a slot that names one again leaves it out when recalled.
    for (const auto& held : app.windows.master_console.parked_master_fx.held)
        app::update_logic::apply_chain_edit(app, devices::chain_edit::RemoveSlot{document::EditedChain::Master, 0, commands::parked_slot(held.key)});
    app.windows.master_console.parked_master_fx.held.clear();

    // 7. The project, as a load sends it.
    auto factories = app.files.plugin_factories ? *app.files.plugin_factories : project::PluginFactories::make_default();
    auto snapshot = build_project_snapshot(app, states);
    RestartSteps restart(app, factories, static_cast<double>(app.engine_link.sample_rate));
    project_convert::ConvertOptions convert;
    convert.sample_rate = static_cast<float>(app.engine_link.sample_rate);
    if (app.document.state.project_path) convert.audio_dir = project_io::audio_dir_for(*app.document.state.project_path);
    if (app.engine_link.engine->cells && app.engine_link.engine->cells->track_rooms) convert.track_rooms = app.engine_link.engine->cells->track_rooms.get();
    auto steps = project_convert::project_steps(snapshot, make_instruments(app, factories, app.engine_link.sample_rate), convert);
    restart.take(snapshot, std::move(steps), convert);
    // The new engine monitors in stereo, undimmed and unmuted: it hears what the console shows.
    // The reference section loads the reference again into the new engine's player by itself.
    send_monitor_settings(app.engine_link.command_tx, app.windows.master_console, app.document.state.master_console);
    (void)app.engine_link.command_tx.try_send(commands::EngineCommand(commands::cmd::SetBpm{app.document.state.bpm}));
    (void)app.engine_link.command_tx.try_send(commands::EngineCommand(commands::cmd::SetMasterVolume{app.document.state.master_volume}));
    (void)app.engine_link.command_tx.try_send(commands::EngineCommand(commands::cmd::SetArrangementMode{app.document.state.arrangement_mode}));
    log::info("[Host] Full project state synced to new engine");
    // Play stays lit through a restart, so the new engine plays on from where the old one was.
    if (play_on) {
        std::uint64_t at = played_to;
        if (played_at_rate != 0 && played_at_rate != app.engine_link.sample_rate)
            at = static_cast<std::uint64_t>(static_cast<double>(played_to) * app.engine_link.sample_rate / played_at_rate);
        app.transport.transport_samples = at;
        (void)app.engine_link.command_tx.try_send(commands::EngineCommand(commands::cmd::SetPlayheadPosition{at}));
        (void)app.engine_link.command_tx.try_send(commands::EngineCommand(commands::cmd::Play{}));
    }
}

}  // namespace plix::app

namespace plix::app::update_logic {

void FrameSteps::restart_engine(app::PlixApp& app, RestartCause cause) { app::restart_engine(app, cause); }

bool FrameSteps::audio_server_back(app::PlixApp& app) {
    return app.windows.frame_logic.server_probe.found(app.windows.frame_logic.now());
}

}  // namespace plix::app::update_logic
