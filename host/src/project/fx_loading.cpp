#include "project/fx_loading.hpp"

#include "base/log.hpp"
#include "commands/effect_chain_commands.hpp"
#include "plugin_hosting/insert_factory.hpp"
#include "script/script_fx.hpp"

#include <fmt/core.h>
#include <pthread.h>

#include <cctype>
#include <thread>

namespace plix::project {

namespace {

std::string lower(std::string_view s) {
    std::string out(s);
    for (auto& c : out) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return out;
}

bool ends_with(std::string_view s, std::string_view suffix) {
    return s.size() >= suffix.size() && s.substr(s.size() - suffix.size()) == suffix;
}

bool is_script_path(std::string_view path) { return ends_with(lower(nodes::file_part(path)), ".plfx"); }
bool is_builtin_uri(std::string_view path) { return path.rfind("builtin://", 0) == 0; }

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
    f.native_fx = [](std::string_view path, double rate) { return plugin_hosting::create_plugin_fx(path, rate); };
    f.script_fx = [](std::string_view path, double) -> Result<nodes::EffectNodePtr> {
        auto fx = script::ScriptFx::create(path);
        if (!fx) return std::move(fx).take_error();
        return nodes::EffectNodePtr(std::move(*fx));
    };
    f.instrument = [](std::string_view path, nodes::PluginHostMode mode, double rate) {
        return nodes::create_plugin_node(path, mode, rate);
    };
    f.run_job = [](std::function<void()> job) {
        std::thread([job = std::move(job)] {
            pthread_setname_np(pthread_self(), "Plix-FxLoadJob");
            job();
        }).detach();
    };
    return f;
}

Result<nodes::EffectNodePtr> create_slot_fx(const PluginFactories& f, std::string_view path, double rate) {
    if (is_builtin_uri(path)) return fail(fmt::format("Unknown builtin effect: {}", path));
    if (is_script_path(path)) {
        if (!f.script_fx) return fail(fmt::format("Script effects are not available in this build: {}", path));
        return f.script_fx(path, rate);
    }
    if (!f.native_fx) return fail("Plug-in hosting is not available in this build");
    return f.native_fx(path, rate);
}

builtin_fx::FxKind plugin_fx_kind(std::string_view path) {
    using Tag = builtin_fx::FxKind::Tag;
    if (is_script_path(path)) return {Tag::Script, std::string(path)};
    if (nodes::is_lv2_bundle(path)) return {Tag::Lv2, std::string(path)};
    if (nodes::is_vst3_path(path)) return {Tag::Vst3, std::string(path)};
    return {Tag::Clap, std::string(path)};
}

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
    switch (target.chain) {
        case FxJobTarget::Chain::Track:
            (void)tx.try_send(commands::prepared_track_effect(std::move(node), target.index, target.saved_slot));
            break;
        case FxJobTarget::Chain::ReturnBus:
            (void)tx.try_send(commands::prepared_return_effect(std::move(node), target.index, target.saved_slot));
            break;
        case FxJobTarget::Chain::Master:
            (void)tx.try_send(commands::prepared_master_effect(std::move(node), target.saved_slot));
            break;
    }
    if (reply) (void)tx.try_send(commands::cmd::GetTrackParams{std::move(*reply), target.index, {}});
    log_success(kind, target, path);
}

void start_fx_job(const PluginFactories& factories, FxJobKind kind, commands::CommandSender tx, FxJobTarget target,
                  std::string path, double sample_rate, std::optional<commands::AutomatableParamReply> reply) {
    auto job = [factories, kind, tx = std::move(tx), target, path = std::move(path), sample_rate,
                reply = std::move(reply)]() mutable {
        run_fx_job(factories, kind, std::move(tx), target, std::move(path), sample_rate, std::move(reply));
    };
    // std::function needs a copyable callable: the job is moved into a shared holder.
    auto holder = std::make_shared<decltype(job)>(std::move(job));
    auto run = [holder] { (*holder)(); };
    if (factories.run_job) factories.run_job(run);
    else run();
}

}  // namespace plix::project
