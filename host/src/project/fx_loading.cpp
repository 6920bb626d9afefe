/*
 * Builds plug-in effects from their paths and sends them to the engine as commands that name the
 * saved slot. A job enters through start_fx_job, which packs it into a closure and gives it to the
 * factories' runner. There run_fx_job makes the node, restores its saved state and then picks the
 * command for a track, a return bus or the master. A failed build ends the job with a log line and
 * sends nothing. The kind of job decides the log wording, whether the parameter query may follow,
 * and the thread name.
 */
#include "project/fx_loading.hpp"

#include "base/log.hpp"
#include "commands/areas/queries.hpp"
#include "commands/effect_chain_commands.hpp"
#include "project_convert/effect_slots.hpp"

#include <fmt/core.h>

namespace plix::project {

namespace {

// Only the Trusted kind reports success; the project's own jobs return without a line.
void log_success(FxJobKind kind, const FxJobTarget& t, const std::string& path) {
    if (kind != FxJobKind::Trusted) return;
    switch (t.chain) {
        case FxJobTarget::Chain::Track:
            log::info("[Security] Loaded trusted FX '{}' (track {}, orig slot {})", path, t.index, t.saved_slot);
            break;
        case FxJobTarget::Chain::ReturnBus:
            log::info("[Security] Loaded trusted return-bus FX '{}' (return {}, orig slot {})", path, t.index,
                      t.saved_slot);
            break;
        case FxJobTarget::Chain::Master:
            log::info("[Security] Loaded trusted master FX '{}' (orig slot {})", path, t.saved_slot);
            break;
    }
}

// Both project kinds return from the first switch, so the second one, which words the line by
// chain, is reached by the Trusted kind alone.
void log_failure(FxJobKind kind, const FxJobTarget& t, const std::string& path, const std::string& error) {
    switch (kind) {
        case FxJobKind::ProjectTrack: log::error("[FX] Failed to load plugin FX '{}': {}", path, error); return;
        case FxJobKind::ProjectChain:
            log::error("[FX] Failed to load plugin FX '{}' on {}: {}", path, chain_label(t), error);
            return;
        case FxJobKind::Trusted: break;
    }
    switch (t.chain) {
        case FxJobTarget::Chain::Track: log::error("[Security] Trusted FX plugin '{}' failed: {}", path, error); break;
        case FxJobTarget::Chain::ReturnBus:
            log::error("[Security] Trusted return-bus FX plugin '{}' failed: {}", path, error);
            break;
        case FxJobTarget::Chain::Master:
            log::error("[Security] Trusted master FX plugin '{}' failed: {}", path, error);
            break;
    }
}

}  // namespace

PluginFactories PluginFactories::make_default() {
    PluginFactories f;
    // Assigning through the base class fills the effect makers and the job runner in one step,
    // leaving only the instrument maker to set.
    static_cast<FxFileMakers&>(f) = FxFileMakers::make_default();
    f.instrument = [](std::string_view path, nodes::PluginHostMode mode, double rate) {
        return nodes::create_plugin_node(path, mode, rate);
    };
    return f;
}

Result<nodes::EffectNodePtr> create_slot_fx(const PluginFactories& f, std::string_view path, double rate) {
    return project_convert::create_slot_fx({f.native_fx, f.script_fx}, path, rate);
}

builtin_fx::FxKind plugin_fx_kind(std::string_view path) { return project_convert::plugin_fx_kind(path); }

// The index is printed as stored, with nothing added: index 1 on a return bus gives "return bus
// 1".
std::string chain_label(const FxJobTarget& t) {
    if (t.chain == FxJobTarget::Chain::Master) return "master bus";
    if (t.chain == FxJobTarget::Chain::ReturnBus) return fmt::format("return bus {}", t.index);
    return fmt::format("track {}", t.index);
}

void run_fx_job(const PluginFactories& factories, FxJobKind kind, commands::CommandSender tx, FxJobTarget target,
                std::string path, double sample_rate, std::optional<commands::AutomatableParamReply> reply) {
    auto made = create_slot_fx(factories, path, sample_rate);
    if (!made) {
        log_failure(kind, target, path, made.error());
        return;
    }
    auto node = std::move(made).value();
    // The saved values and bypass go in before the node is sent, while this job still owns it;
    // after the move below it can no longer be touched here.
    project_convert::restore_slot_state(*node, path, target.values, target.bypass);
    switch (target.chain) {
        case FxJobTarget::Chain::Track: {
            auto add = commands::prepared_track_effect(std::move(node), target.index, target.saved_slot);
            add.track_id = target.track_id;
            (void)tx.try_send(std::move(add));
            break;
        }
        case FxJobTarget::Chain::ReturnBus:
            (void)tx.try_send(commands::prepared_return_effect(std::move(node), target.index, target.saved_slot));
            break;
        case FxJobTarget::Chain::Master:
            (void)tx.try_send(commands::prepared_master_effect(std::move(node), target.saved_slot));
            break;
    }
    // Asked after the effect has been sent, since the list is wanted with the new effect in place.
    // A failed build has returned above, so its reply sender is dropped unused.
    if (reply)
        (void)tx.try_send(commands::cmd::GetTrackParams{std::move(*reply), target.index, commands::prepare_param_answer(),
                                                        target.track_id});
    log_success(kind, target, path);
}

// Passes no reply, so this kind of job sends no parameter query.
void load_trusted_fx(const PluginFactories& factories, commands::CommandSender tx, FxJobTarget target,
                     std::string path, double sample_rate) {
    run_fx_job(factories, FxJobKind::Trusted, std::move(tx), std::move(target), std::move(path), sample_rate);
}

void load_bus_plugin_fx(const PluginFactories& factories, commands::CommandSender tx, FxJobTarget target,
                        std::string path, double sample_rate) {
    run_fx_job(factories, FxJobKind::ProjectChain, std::move(tx), std::move(target), std::move(path), sample_rate);
}

void start_fx_job(const PluginFactories& factories, FxJobKind kind, commands::CommandSender tx, FxJobTarget target,
                  std::string path, double sample_rate, std::optional<commands::AutomatableParamReply> reply) {
    // The factories and the target are copied in, because a job on a detached thread can outlive
    // the caller's references. The closure is mutable so that it can move its sender, path and
    // reply out, which makes it good for a single run.
    auto job = [factories, kind, tx = std::move(tx), target, path = std::move(path), sample_rate,
                reply = std::move(reply)]() mutable {
        switch (kind) {
            case FxJobKind::Trusted: load_trusted_fx(factories, std::move(tx), target, std::move(path), sample_rate); return;
            case FxJobKind::ProjectChain:
                load_bus_plugin_fx(factories, std::move(tx), target, std::move(path), sample_rate);
                return;
            // Only this kind passes the reply on.
            case FxJobKind::ProjectTrack:
                run_fx_job(factories, kind, std::move(tx), target, std::move(path), sample_rate, std::move(reply));
                return;
        }
    };
    // std::function needs a copyable callable: the job is moved into a shared holder.
    auto holder = std::make_shared<decltype(job)>(std::move(job));
    // Copies of this function share one holder, so a second call through another copy would find
    // the captures already moved out.
    std::function<void()> run = [holder] { (*holder)(); };
    // The chains of the master and the return buses load on the thread the browser's effect loads use.
    if (kind == FxJobKind::ProjectChain) run = project::NamedLoadJob{"Plix-BrowserPluginFxLoad", std::move(run)};
    // With no runner set, the load runs on the caller's thread and this call returns only once it
    // is done.
    if (factories.run_job) factories.run_job(std::move(run));
    else run();
}

}  // namespace plix::project
