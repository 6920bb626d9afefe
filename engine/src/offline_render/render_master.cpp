#include "offline_render/render_master.hpp"
#include "offline_render/push_project.hpp"

#include "base/log.hpp"
#include "commands/effect_chain_commands.hpp"
#include "commands/engine_command.hpp"
#include "audio_engine/engine_core.hpp"
#include "mixbus/mix_bus.hpp"
#include "nodes/gain_node.hpp"
#include "midi_fx/chain.hpp"
#include "offline_render/freeze_render.hpp"
#include "offline_render/modulation_records.hpp"
#include "offline_render/render_workers.hpp"
#include "plugin_hosting/insert_factory.hpp"
#include "rt/denormals.hpp"
#include "rt/reply.hpp"
#include "sequencing/sequencer.hpp"
#include "sequencing/session_launcher.hpp"

#include <algorithm>
#include <limits>
#include <vector>

namespace plix::ftr_export {

namespace cmd = commands::cmd;

namespace {

constexpr std::string_view builtin_prefix = "builtin://";
// The rack kinds of a rack location.
constexpr std::uint64_t track_rack = 0, return_rack = 1, master_rack = 2;

std::uint64_t sat_add(std::uint64_t a, std::uint64_t b) {
    return a > std::numeric_limits<std::uint64_t>::max() - b ? std::numeric_limits<std::uint64_t>::max() : a + b;
}

std::string_view trust_name(settings::PluginTrust t) {
    switch (t) {
        case settings::PluginTrust::Builtin: return "Safe";
        case settings::PluginTrust::Trusted: return "Trusted";
        case settings::PluginTrust::Blocked: return "Blocklisted";
        case settings::PluginTrust::Untrusted: return "Unknown";
    }
    return "Unknown";
}

bool held_back(const settings::BrowserSettings& trust, std::string_view path, settings::PluginTrust& why) {
    if (path.rfind(builtin_prefix, 0) == 0) return false;
    why = trust.plugin_trust(path);
    return why == settings::PluginTrust::Blocked || why == settings::PluginTrust::Untrusted;
}

nodes::InstrumentNodePtr make_instrument(const model::Track& track, std::size_t index, std::uint32_t rate,
                                         nodes::PluginHostMode mode, const settings::BrowserSettings& trust) {
    if (track.plugin_path.empty()) return std::make_unique<nodes::GainNode>(1.0f);
    settings::PluginTrust why{};
    if (held_back(trust, track.plugin_path, why)) {
        log::warn("[FTR] Holding back {} plugin '{}' on track {} — rendering a GainNode in its place.", trust_name(why),
                  track.plugin_path, index);
        return std::make_unique<nodes::GainNode>(1.0f);
    }
    auto node = nodes::create_plugin_node(track.plugin_path, mode, static_cast<double>(rate));
    if (!node.ok() || !node.value()) {
        log::warn("[FTR] Failed to load instrument '{}': {}", track.plugin_path, node.ok() ? "no node" : node.error());
        return std::make_unique<nodes::GainNode>(1.0f);
    }
    return std::move(node).value();
}

// The chain of one track, return bus or master, in the order the live loader builds it: the
// built-in effects in slot order, then the plug-in effects in slot order.
template <class Send>
void send_chain(const std::vector<model::FxSlotData>& slots, std::uint32_t rate, const settings::BrowserSettings& trust,
                std::string_view owner, Send&& send) {
    auto cursor = freeze_render::create_fx_chain(slots, static_cast<float>(rate));
    while (auto fx = cursor.next()) send(std::move(fx));
    for (std::size_t s = 0; s < slots.size(); ++s) {
        const auto& path = slots[s].plugin_path;
        if (!path || path->empty()) continue;
        settings::PluginTrust why{};
        if (held_back(trust, *path, why)) {
            log::warn("[FTR] Holding back {} FX plugin '{}' on {} slot {} — left out of the export.", trust_name(why),
                      *path, owner, s);
            continue;
        }
        auto fx = plugin_hosting::create_plugin_fx(*path, static_cast<double>(rate));
        if (!fx.ok() || !fx.value()) {
            log::warn("[FTR] Failed to load plugin FX '{}': {}", *path, fx.ok() ? "no effect" : fx.error());
            continue;
        }
        if (slots[s].bypass) fx.value()->set_bypassed(true);
        send(std::move(fx).value());
    }
}

}  // namespace

std::uint64_t offline_reservation(std::uint64_t n) { return sat_add(sat_add(sat_add(n, n), n / 5), 1024); }

void push_project(const model::Project& project, commands::CommandSender& command_tx, std::uint32_t rate,
                  nodes::PluginHostMode host_mode, const settings::BrowserSettings& trust,
                  const commands::TrackRoomMaker* rooms) {
    auto snapshot = std::make_unique<model::Project>(project);
    std::vector<nodes::InstrumentNodePtr> instruments;
    instruments.reserve(snapshot->tracks.size());
    for (std::size_t t = 0; t < snapshot->tracks.size(); ++t)
        instruments.push_back(make_instrument(snapshot->tracks[t], t, rate, host_mode, trust));
    // The same messages the workstation sends when it pushes a project to the live engine; the
    // first block applies them all before it renders.
    const std::size_t track_count = snapshot->tracks.size();
    const std::size_t bus_count = snapshot->return_buses.size();
    const auto& tracks = project.tracks;
    const auto& returns = project.return_buses;
    const auto& master_fx = project.master_fx;
    (void)command_tx.send(commands::EngineCommand{commands::prepare_load_project(std::move(snapshot), std::move(instruments), rooms)});
    auto send = [&](commands::EngineCommand c) { (void)command_tx.send(std::move(c)); };
    for (std::size_t t = 0; t < track_count; ++t) {
        if (!tracks[t].midi_fx.empty())
            send(commands::EngineCommand{
                cmd::SetMidiEffectChain{tracks[t].midi_fx, t, midi_fx::make_entries(tracks[t].midi_fx)}});
        send_modulation_rack(send, commands::RackLocation{track_rack, t}, modulators_to_engine(tracks[t].modulation_rack));
        send_chain(tracks[t].fx_slots, rate, trust, fmt::format("track {}", t), [&](nodes::EffectNodePtr fx) {
            (void)command_tx.send(commands::EngineCommand{commands::prepared_track_effect(std::move(fx), t)});
        });
    }
    for (std::size_t b = 0; b < bus_count; ++b) {
        // Buses are numbered in the order they are added; nobody waits for the number.
        auto reply_tx = rt::reply_channel<std::uint64_t>().first;
        (void)command_tx.send(commands::EngineCommand{cmd::AddReturnBus{std::move(reply_tx), returns[b].name}});
        (void)command_tx.send(commands::EngineCommand{cmd::SetReturnBusLevel{b, returns[b].volume}});
        send_chain(returns[b].fx, rate, trust, fmt::format("return bus {}", b), [&](nodes::EffectNodePtr fx) {
            (void)command_tx.send(commands::EngineCommand{commands::prepared_return_effect(std::move(fx), b)});
        });
        send_modulation_rack(send, commands::RackLocation{return_rack, b}, modulators_to_engine(returns[b].modulation_rack));
    }
    for (std::size_t t = 0; t < track_count; ++t) {
        for (std::size_t b = 0; b < bus_count; ++b) {
            const float level = b < tracks[t].send_levels.size() ? tracks[t].send_levels[b] : 0.0f;
            const bool pre = b < tracks[t].send_pre_fader.size() && tracks[t].send_pre_fader[b];
            if (level != 0.0f) (void)command_tx.send(commands::EngineCommand{cmd::SetTrackSendLevel{t, b, level}});
            if (pre) (void)command_tx.send(commands::EngineCommand{cmd::SetTrackSendPreFader{t, b, true}});
        }
    }
    send_chain(master_fx, rate, trust, "the master", [&](nodes::EffectNodePtr fx) {
        (void)command_tx.send(commands::EngineCommand{commands::prepared_master_effect(std::move(fx))});
    });
    send_modulation_rack(send, commands::RackLocation{master_rack, 0}, modulators_to_engine(project.master_modulation_rack));
}

Status render_master(const model::Project& project, std::shared_ptr<assets::SharedAudioPool> pool,
                     std::uint32_t sample_rate, nodes::PluginHostMode host_mode, std::uint64_t start,
                     std::uint64_t end, float master_volume, std::uint64_t preroll,
                     commands::SharedCaptureBuffer capture, SharedProgress progress, SharedFlag stop,
                     const settings::BrowserSettings& trust) {
    if (end <= start) return fail("FTR export: empty capture window");
    rt::DenormalGuard denormals;
    const std::uint32_t rate = sample_rate ? sample_rate : 48000;

    auto [command_tx, command_rx] = rt::unbounded<commands::EngineCommand>();
    auto [gc_tx, gc_rx] = rt::unbounded<rt::Garbage>();
    auto [mixbus_gc_tx, mixbus_gc_rx] = rt::unbounded<rt::Garbage>();

    core::EngineCoreOptions options;
    options.sample_rate = rate;
    options.buffer_size = max_block_frames;
    // No device clock to keep up with: the render waits for every instrument job.
    options.pool_wait_bound = std::chrono::seconds(60);
    // Nor a period to keep: the first block applies the whole project before it renders.
    options.command_budget = 0;
    // Declared before the engine, so that they outlive the bus that runs chains on them.
    RenderWorkers workers(RenderWorkers::default_count());
    auto bus = std::make_unique<mixbus::MixBus>();
    // Nobody watches meters or the scope of a render; its track chains run side by side.
    bus->set_ui_taps(false);
    bus->set_parallel_chains(&workers);
    bus->configure(rate);
    bus->grow_buffers(2 * max_block_frames);
    options.mix_bus = std::move(bus);
    if (pool) options.audio_pool = pool->holder();
    // The engine's own sequencer, as the core builds it, with the audio clips on the workers.
    sequencing::SequencerOptions sequencer;
    sequencer.sample_rate = rate;
    sequencer.audio_pool = options.audio_pool;
    sequencer.session =
        std::make_unique<sequencing::SessionLauncher>(std::make_shared<sequencing::SessionFeedback>());
    auto own_sequencer = std::make_unique<sequencing::Sequencer>(std::move(sequencer));
    own_sequencer->set_parallel_clips(&workers);
    options.sequencing = std::move(own_sequencer);
    options.mixbus_gc_tx = std::move(mixbus_gc_tx);
    auto built = core::build_core(std::move(command_rx), std::move(gc_tx), std::move(options));
    if (!built.ok()) return fail("FTR export: " + built.error());
    core::EngineCore engine = std::move(built).value();
    engine.cells->master_volume.store(master_volume, std::memory_order_relaxed);

    // The snapshot as the private engine plays it: the transport loop is off, so the position
    // runs straight through the window.
    model::Project snapshot = project;
    snapshot.loop_region.enabled = false;
    push_project(snapshot, command_tx, rate, host_mode, trust, engine.cells->track_rooms.get());
    const std::uint64_t first = start > preroll ? start - preroll : 0;
    (void)command_tx.send(commands::EngineCommand{cmd::StartExportCapture{capture, start, end}});
    (void)command_tx.send(commands::EngineCommand{cmd::SetPlayheadPosition{first}});
    (void)command_tx.send(commands::EngineCommand{cmd::Play{}});

    std::vector<float> output(2 * max_block_frames, 0.0f);
    std::uint64_t p = first;
    while (p < end) {
        if (stop && stop->load(std::memory_order_relaxed)) break;
        const auto n = static_cast<std::size_t>(std::min<std::uint64_t>(max_block_frames, end - p));
        engine.callback(std::span<float>(output.data(), 2 * n), 2, {});
        const std::uint64_t now = engine.cells->sample_position.load(std::memory_order_relaxed);
        if (progress) progress->store(now > start ? now - start : 0, std::memory_order_relaxed);
        p = now > p ? now : p + n;
        // What the private engine retires is released here, off any real-time thread.
        while (gc_rx.try_recv()) {
        }
        while (mixbus_gc_rx.try_recv()) {
        }
    }
    // The instruments, chains and worker pool end with the callback, here on this thread.
    engine.callback = core::AudioCallback{};
    return {};
}

}  // namespace plix::ftr_export
