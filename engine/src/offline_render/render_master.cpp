#include "offline_render/render_master.hpp"
#include "offline_render/push_project.hpp"

#include "base/log.hpp"
#include "commands/command_intake.hpp"
#include "commands/effect_chain_commands.hpp"
#include "commands/engine_command.hpp"
#include "audio_engine/engine_core.hpp"
#include "mixbus/mix_bus.hpp"
#include "nodes/gain_node.hpp"
#include "offline_render/render_stretch.hpp"
#include "offline_render/render_workers.hpp"
#include "offline_render/state_wait.hpp"
#include "core/callback_state.hpp"
#include "pool/rt_thread_pool.hpp"
#include "project_convert/project_commands.hpp"
#include "project_io/asset_paths.hpp"
#include "rt/denormals.hpp"
#include "rt/reply.hpp"
#include "rt/thread.hpp"
#include "sequencing/sequencer.hpp"
#include "sequencing/session_launcher.hpp"

#include <fmt/core.h>

#if defined(__GLIBC__)
#include <malloc.h>
#endif

#include <algorithm>
#include <chrono>
#include <limits>
#include <optional>
#include <thread>
#include <vector>

namespace plix::ftr_export {

namespace cmd = commands::cmd;

namespace {

constexpr std::string_view builtin_prefix = "builtin://";
// The most the render goes on past the window's end for the latency of the chains: far beyond
// any plug-in's report (a minute at 192 kHz).
constexpr std::uint64_t max_tail_frames = 60ull * 192000;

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

template <class Node>
void await_state(const Node& node, std::string_view what) {
    offline_render::await_state(node, "[FTR]", what);
}

// A plug-in instrument gets its saved state here, before the engine has it; `taken` says so, and
// the engine is then not handed the same state a second time.
nodes::InstrumentNodePtr make_instrument(const model::Track& track, std::size_t index, std::uint32_t rate,
                                         nodes::PluginHostMode mode, const settings::BrowserSettings& trust,
                                         bool& taken) {
    taken = false;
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
    auto made = std::move(node).value();
    made->render_offline();
    const auto& state = track.plugin_state;
    if (track.plugin_path.rfind(builtin_prefix, 0) != 0 && state && !state->empty()) {
        if (auto loaded = made->load_state(*state); loaded.ok()) {
            taken = true;
            await_state(*made, fmt::format("Instrument '{}' of track {}", track.plugin_path, index));
        } else {
            log::warn("[FTR] Instrument '{}' of track {} refused its saved state: {}", track.plugin_path, index,
                      loaded.error());
        }
    }
    return made;
}

// The render's side of the conversion: plug-in effects are made at once, behind the same trust
// gate, and put at their saved slots; nobody waits for an answer, so a return bus's index is its
// place in the project's list. The return buses' and the master's chains are built too, so that
// the file sounds as the session does through them.
class RenderSteps {
public:
    RenderSteps(commands::CommandSender& tx, std::uint32_t rate, const settings::BrowserSettings& trust, bool stand_ins)
        : tx_(tx), rate_(rate), trust_(trust), stand_ins_(stand_ins), makers_(project_convert::SlotFxMakers::make_default()) {}

    void take(const model::Project& project, std::vector<project_convert::LoadStep> steps,
              const project_convert::ConvertOptions& options) {
        project_convert::walk_unanswered(
            project, std::move(steps), options, [this](commands::EngineCommand c) { send(std::move(c)); },
            [this](project_convert::step::PluginEffect& fx) { plugin_effect(fx); });
    }

private:
    void send(commands::EngineCommand command) { (void)tx_.send(std::move(command)); }

    void plugin_effect(project_convert::step::PluginEffect& fx) {
        if (stand_ins_) return;
        const auto owner = fx.owner;
        const auto index = fx.index;
        const auto slot = fx.slot;
        const auto& path = fx.path;
        settings::PluginTrust why{};
        if (held_back(trust_, path, why)) {
            log::warn("[FTR] Holding back {} FX plugin '{}' on {} slot {} — left out of the export.",
                      trust_name(why), path, project_convert::chain_label(owner, index), slot);
            return;
        }
        auto made = project_convert::create_slot_fx(makers_, path, static_cast<double>(rate_));
        if (!made.ok() || !made.value()) {
            log::warn("[FTR] Failed to load plugin FX '{}': {}", path, made.ok() ? "no effect" : made.error());
            return;
        }
        auto node = std::move(made).value();
        project_convert::restore_slot_state(*node, path, fx.values, fx.bypass);
        await_state(*node, fmt::format("FX plugin '{}' on {} slot {}", path, project_convert::chain_label(owner, index),
                                       slot));
        switch (owner) {
            case project_convert::ChainOwner::Track:
                send(commands::prepared_track_effect(std::move(node), index, slot));
                break;
            case project_convert::ChainOwner::ReturnBus:
                send(commands::prepared_return_effect(std::move(node), index, slot));
                break;
            case project_convert::ChainOwner::Master: send(commands::prepared_master_effect(std::move(node), slot)); break;
        }
    }

private:
    commands::CommandSender& tx_;
    std::uint32_t rate_;
    const settings::BrowserSettings& trust_;
    bool stand_ins_;
    project_convert::SlotFxMakers makers_;
};

}  // namespace

std::uint64_t offline_reservation(std::uint64_t n) { return sat_add(sat_add(sat_add(n, n), n / 5), 1024); }

void push_project(const model::Project& project, commands::CommandSender& command_tx, std::uint32_t rate,
                  nodes::PluginHostMode host_mode, const settings::BrowserSettings& trust,
                  const std::filesystem::path& audio_dir, const commands::TrackRoomMaker* rooms, bool stand_ins,
                  GivenInstrument* given) {
    std::vector<nodes::InstrumentNodePtr> instruments;
    instruments.reserve(project.tracks.size());
    model::Project sent = project;
    if (stand_ins) {
        // Nothing plays into them and nobody hears them: the inserts, the return buses' chains
        // and the master's would only hold their buffers and reverb tails in memory.
        for (auto& track : sent.tracks) track.fx_slots.clear();
        for (auto& bus : sent.return_buses) bus.fx.clear();
        sent.master_fx.clear();
    }
    for (std::size_t t = 0; t < sent.tracks.size(); ++t) {
        bool taken = false;
        if (stand_ins) {
            instruments.push_back(std::make_unique<nodes::GainNode>(1.0f));
            continue;
        }
        if (given && given->node && given->track == t) {
            instruments.push_back(std::move(given->node));
            taken = given->holds_state;
        } else {
            instruments.push_back(make_instrument(sent.tracks[t], t, rate, host_mode, trust, taken));
        }
        // What the engine does with a plug-in whose state it restored: the parameter values inside
        // that state stand, the saved parameter list is not played over them.
        if (taken) {
            sent.tracks[t].plugin_state.reset();
            sent.tracks[t].parameters.clear();
        }
    }
    // The same sequence the workstation sends when it loads a project into the live engine; the
    // first block applies it all before it renders.
    RenderSteps render(command_tx, rate, trust, stand_ins);
    project_convert::ConvertOptions options;
    options.sample_rate = static_cast<float>(rate);
    options.audio_dir = audio_dir;
    options.track_rooms = rooms;
    // Nothing adds a track to a render's engine.
    options.tracks_join = false;
    render.take(sent, project_convert::project_steps(sent, std::move(instruments), options), options);
}

namespace {

// The blocks the mix renders before any track renders ahead: the project's load, the first
// block's commands and the arrangement's fade-in are behind it by then.
constexpr std::uint64_t kBlocksBeforeStretches = 16;

// The note index of an engine that plays none of the instruments (a power of two).
constexpr std::size_t front_note_index_slots = 64;
// The ring that takes the commands such an engine is done with, for the collector: its thread
// keeps no device's time and collects after every block, so that a command the ring has no room
// for is destroyed where it was handled, on the same thread, instead of a ring of 1.7 MB.
constexpr std::size_t front_spent_command_room = 16;

// An engine core of the render, loaded and started at `first`, with its channels.
struct RenderCore {
    // The transport the core publishes and its instruments and inserts read: the live engine
    // goes on publishing the process-wide one while the render runs beside it.
    std::unique_ptr<core::TransportSnapshot> transport;
    core::EngineCore engine;
    commands::CommandSender commands;
    rt::GarbageReceiver gc;
    rt::GarbageReceiver mixbus_gc;
};

// `workers` run the bus's per-track passes and the sequencer's audio clips (null: the render
// thread does); `stand_ins` loads a gain node for every instrument and no plug-in effect, for an
// engine that plays none of them; `capture`, when given, is where the master output goes.
Result<RenderCore> build_render_core(const model::Project& snapshot, const std::shared_ptr<assets::SharedAudioPool>& pool,
                                     std::uint32_t rate, nodes::PluginHostMode host_mode,
                                     const settings::BrowserSettings& trust, const std::filesystem::path& audio_dir,
                                     unsigned worker_count, RenderWorkers* workers, bool stand_ins,
                                     const commands::SharedCaptureBuffer& capture, std::uint64_t start,
                                     std::uint64_t end, std::uint64_t first, GivenInstrument* given = nullptr,
                                     std::optional<cmd::StartTrackCapture> stem = std::nullopt) {
    auto [command_tx, command_rx] = rt::unbounded<commands::EngineCommand>();
    auto [gc_tx, gc_rx] = rt::unbounded<rt::Garbage>();
    auto [mixbus_gc_tx, mixbus_gc_rx] = rt::unbounded<rt::Garbage>();

    core::EngineCoreOptions options;
    options.sample_rate = rate;
    options.buffer_size = max_block_frames;
    // No device clock to keep up with: the render waits for every instrument job, on workers of
    // normal priority that sleep between batches, no more of them than tracks can play at once.
    options.pool_wait_bound = std::chrono::seconds(60);
    options.realtime_workers = false;
    options.worker_count = worker_count;
    // The stand-ins are never heard: they run in place, with no working copies kept for them.
    options.serial_instruments = stand_ins;
    // Nor does anybody watch its modulators.
    options.display_unread = stand_ins;
    // Nor a period to keep: the first block applies the whole project before it renders.
    options.command_budget = 0;
    // Nor the chains of an engine that only works out the blocks ahead of the mix: it never
    // reaches them.
    auto bus = std::make_unique<mixbus::MixBus>(mixbus::FftPlan::shared(), nullptr, nullptr, nullptr, nullptr,
                                                stand_ins ? mixbus::MixBus::Analysers::None
                                                          : mixbus::MixBus::Analysers::Slots);
    // Nobody watches meters or the scope of a render; its track chains run side by side.
    bus->set_ui_taps(false);
    bus->set_parallel_chains(workers);
    // The stand-ins' engine only works out what reaches the instruments of the tracks that render
    // ahead, which have no modulator and no MIDI effect.
    bus->set_bare_strips(stand_ins);
    bus->configure(rate);
    // An engine that only works out the blocks ahead of the mix renders the render's blocks and
    // no longer ones: its return buses' buffers and its strips' modulation steps hold those, not a
    // live device's.
    if (stand_ins) bus->max_block_values = 2 * max_block_frames;
    bus->grow_buffers(stand_ins ? max_block_frames : 2 * max_block_frames);
    options.mix_bus = std::move(bus);
    if (pool) options.audio_pool = pool->holder();
    // The engine's own sequencer, as the core builds it, with the audio clips on the workers.
    sequencing::SequencerOptions sequencer;
    sequencer.sample_rate = rate;
    sequencer.audio_pool = options.audio_pool;
    // Only the samplers and time-stretch streams the project's tracks need, brought by the
    // commands that load it: making all the engine could hold took longer than the tracks' own
    // load, twice over where the tracks render ahead, before the first block.
    sequencer.on_demand = true;
    // No track joins an engine that only works out the blocks ahead of the mix: the lists of its
    // project's tracks are all it needs (the mix's engine keeps those of an engine's every track).
    if (stand_ins) {
        options.track_room = snapshot.tracks.size();
        sequencer.track_room = snapshot.tracks.size();
    }
    // Nor does its session renderer keep state for tracks beyond the song's.
    sequencer.session = std::make_unique<sequencing::SessionLauncher>(
        std::make_shared<sequencing::SessionFeedback>(), stand_ins ? snapshot.tracks.size() : core::max_tracks);
    auto own_sequencer = std::make_unique<sequencing::Sequencer>(std::move(sequencer));
    own_sequencer->set_parallel_clips(workers);
    options.sequencing = std::move(own_sequencer);
    options.mixbus_gc_tx = std::move(mixbus_gc_tx);
    auto built = core::build_core(std::move(command_rx), std::move(gc_tx), std::move(options));
    if (!built.ok()) return fail("FTR export: " + built.error());
    RenderCore out{std::make_unique<core::TransportSnapshot>(), std::move(built).value(), std::move(command_tx),
                   std::move(gc_rx), std::move(mixbus_gc_rx)};
    if (auto* state = out.engine.callback.state()) {
        state->own_transport = out.transport.get();
        // The note index serves a user's note edits, which never reach an engine that only works
        // out the blocks' notes for another: a few slots for it instead of 4 MB.
        if (stand_ins && state->links.intake) state->links.intake->index = commands::NoteIndex{front_note_index_slots};
        if (stand_ins) state->links.spent = commands::SpentCommands::make(front_spent_command_room);
    }

    push_project(snapshot, out.commands, rate, host_mode, trust, audio_dir, out.engine.cells->track_rooms.get(),
                 stand_ins, given);
    if (capture) (void)out.commands.send(commands::EngineCommand{cmd::StartExportCapture{capture, start, end}});
    if (stem) (void)out.commands.send(commands::EngineCommand{std::move(*stem)});
    (void)out.commands.send(commands::EngineCommand{cmd::SetPlayheadPosition{first}});
    (void)out.commands.send(commands::EngineCommand{cmd::Play{}});
    return out;
}

enum class Outcome { Done, Again };

// `sink`, when given, takes what `capture` holds after each block, which then needs room for a
// block only.
Result<Outcome> render_once(const model::Project& project, const std::shared_ptr<assets::SharedAudioPool>& pool,
                            std::uint32_t rate, nodes::PluginHostMode host_mode, std::uint64_t start,
                            std::uint64_t end, std::uint64_t preroll, const commands::SharedCaptureBuffer& capture,
                            MasterSink* sink, const SharedProgress& progress, const SharedFlag& stop,
                            const settings::BrowserSettings& trust, const std::filesystem::path& project_path,
                            unsigned threads, bool stretches, RenderFacts* facts) {
    // An export shares the desktop: unless told otherwise it never keeps more than eight cores
    // busy, the render thread with its workers, however many the machine has, so that the window,
    // the audio of other programs and the rest of the session keep theirs.
    const unsigned processors = threads > 0 ? threads : std::min(rt::available_processors(), max_export_threads);
    // Declared before the engine, so that they outlive the bus that runs chains on them. As many
    // as the instrument workers: the two sets take turns within a block, each asleep while the
    // other works.
    RenderWorkers workers(RenderWorkers::count_for(project.tracks.size(), processors));
    // The snapshot as the private engine plays it: the transport loop is off, so the position
    // runs straight through the window.
    model::Project snapshot = project;
    snapshot.loop_region.enabled = false;
    const std::filesystem::path audio_dir =
        project_path.empty() ? std::filesystem::path() : project_io::audio_dir_for(project_path.string());
    const std::uint64_t first = start > preroll ? start - preroll : 0;
    // The master output trails the timeline by the compensated chain latency: the capture takes
    // the window's frames that much later and ends when the window's last frame is out, so the
    // render goes on past `end` until it says so (within a bound, should it never).
    const std::uint64_t last = sat_add(end, max_tail_frames);
    const BlockPlan plan = [end, last](std::uint64_t p) -> std::size_t {
        const std::uint64_t to = p < end ? end : last;
        return p < to ? static_cast<std::size_t>(std::min<std::uint64_t>(max_block_frames, to - p)) : 0;
    };
    // Stretches need a thread beside the mix's; they end with the render, before the engine.
    const bool may_stretch = stretches && processors >= 2;
    // The engine that runs ahead is made and brought to the mix's first stretched block beside the
    // mix's own load and first blocks, on a thread of its own that ends before the stretches
    // start: they then start without a second load in front of them.
    std::optional<FrontStart> front_start;
    if (may_stretch && may_render_ahead(snapshot.tracks))
        front_start.emplace(
            [&]() -> Result<FrontEngine> {
                auto front = build_render_core(snapshot, pool, rate, host_mode, trust, audio_dir, 0, nullptr, true, {},
                                               start, end, first);
                if (!front.ok()) return fail(front.error());
                return FrontEngine{std::move(front->transport), std::move(front->engine), std::move(front->commands),
                                   std::move(front->gc), std::move(front->mixbus_gc)};
            },
            first, kBlocksBeforeStretches, plan);
    auto built = build_render_core(snapshot, pool, rate, host_mode, trust, audio_dir,
                                   pool::RtThreadPool::render_worker_count(project.tracks.size(), processors), &workers,
                                   false, capture, start, end, first);
    if (!built.ok()) return fail(built.error());
    RenderCore core = std::move(built).value();
    core::EngineCore& engine = core.engine;

    mixbus::MixBus* mix_bus = nullptr;
    std::unique_ptr<TrackStretches> stretched;

    std::vector<float> output(2 * max_block_frames, 0.0f);
    std::uint64_t p = first;
    std::uint64_t blocks = 0;
    while (p < end || (p < last && !engine.cells->capture_done.load(std::memory_order_relaxed))) {
        if (stop && stop->load(std::memory_order_relaxed)) break;
        const std::size_t n = plan(p);
        if (front_start && blocks == kBlocksBeforeStretches) {
            auto* state = engine.callback.state();
            mix_bus = state ? dynamic_cast<mixbus::MixBus*>(state->mix_bus.get()) : nullptr;
            auto tracks = mix_bus ? stretchable_tracks(*state, *mix_bus) : std::vector<std::size_t>{};
            auto front = front_start->take();
            front_start.reset();
            if (!tracks.empty()) {
                if (front.ok()) {
                    // As many as the render may keep busy, this thread included: it mixes a
                    // block in a fraction of the time a stretch takes and renders stretches
                    // while it waits for them.
                    stretched = std::make_unique<TrackStretches>(std::move(front).value(), *state, std::move(tracks),
                                                                 end, last, plan, processors, pool);
                    const bool on_its_own = stretched->thread_count() + 1 >= processors;
                    // The engine's instrument workers stay on even so. They share a batch only
                    // when the tracks tied to the mix cost enough together (more than eight of
                    // them, or a few heavy ones), and then the mix is the thread the others wait
                    // for: rendering those instruments here took the real song with eight of its
                    // tracks in a group from 6.4 s to 7.8 s on eight threads, the same file.
                    workers.run_on_caller(on_its_own);
                    if (facts) {
                        facts->stretched_tracks = stretched->track_count();
                        facts->split_tracks = stretched->split_count();
                        facts->returns_ahead = stretched->return_count();
                        facts->stretch_threads = stretched->thread_count();
                        facts->mix_on_its_own = on_its_own;
                    }
                } else {
                    log::warn("[FTR] Rendering every track block by block: {}", front.error());
                }
            }
        }
#if defined(__GLIBC__)
        // The loads are behind the render now, the front engine's on a thread of its own: what
        // they freed goes back to the system instead of staying with the threads' heaps for the
        // length of the song.
        if (blocks == kBlocksBeforeStretches) malloc_trim(0);
#endif
        if (stretched && !stretched->before_block(p, n)) return Outcome::Again;
        engine.callback(std::span<float>(output.data(), 2 * n), 2, {});
        if (stretched) {
            if (mix_bus->stretch_diverged() || !stretched->after_block()) return Outcome::Again;
        }
        if (sink) {
            std::lock_guard lock(capture->mutex);
            if (!capture->samples.empty()) {
                auto taken = sink->take(capture->samples);
                capture->samples.clear();
                if (!taken.ok()) return fail(taken.error());
            }
        }
        ++blocks;
        const std::uint64_t now = engine.cells->sample_position.load(std::memory_order_relaxed);
        if (progress) progress->store(std::min(now > start ? now - start : 0, end - start), std::memory_order_relaxed);
        p = now > p ? now : p + n;
        // What the private engine retires is released here, off any real-time thread.
        while (core.gc.try_recv()) {
        }
        while (core.mixbus_gc.try_recv()) {
        }
    }
    if (stretched && facts) facts->stretches_unheard = stretched->finish();
    stretched.reset();
    // The instruments, chains and worker pool end with the callback, here on this thread.
    engine.callback = core::AudioCallback{};
    return Outcome::Done;
}

// The room a stem's capture keeps beyond its window for the delay that lines the track up with
// slower ones: ten seconds, far beyond any plug-in's report.
constexpr std::uint64_t stem_lead_room_seconds = 10;

}  // namespace

Result<std::vector<float>> render_track_stem(const model::Project& project, std::size_t track,
                                             std::shared_ptr<assets::SharedAudioPool> pool, std::uint32_t sample_rate,
                                             nodes::PluginHostMode host_mode, std::uint64_t end,
                                             const settings::BrowserSettings& trust, GivenInstrument given) {
    if (track >= project.tracks.size()) return fail(fmt::format("no track {} to render", track));
    rt::DenormalGuard denormals;
    const std::uint32_t rate = sample_rate ? sample_rate : 48000;
    model::Project snapshot = project;
    snapshot.loop_region.enabled = false;
    // The track as it plays unfrozen, from its arrangement.
    auto& rendered = snapshot.tracks[track];
    rendered.frozen = false;
    rendered.freeze_asset_id.reset();
    rendered.freeze_loop_frames.reset();
    rendered.freeze_pre_fader = false;
    rendered.playback_source = model::PlaybackSource::Arrangement;

    const std::uint64_t room = sat_add(end, stem_lead_room_seconds * rate);
    auto capture = std::make_shared<commands::CaptureBuffer>();
    capture->samples.reserve(static_cast<std::size_t>(sat_add(room, room)));
    const unsigned processors = std::min(rt::available_processors(), max_export_threads);
    RenderWorkers workers(RenderWorkers::count_for(snapshot.tracks.size(), processors));
    auto built = build_render_core(snapshot, pool, rate, host_mode, trust, {},
                                   pool::RtThreadPool::render_worker_count(snapshot.tracks.size(), processors), &workers,
                                   false, {}, 0, end, 0, &given, cmd::StartTrackCapture{capture, track, room});
    if (!built.ok()) return fail(built.error());
    RenderCore core = std::move(built).value();
    core::EngineCore& engine = core.engine;

    // The capture starts with the track's first block; the track's signal there is behind the
    // song by the delay that lines it up with the slowest track path, which is cut off.
    std::vector<float> output(2 * max_block_frames, 0.0f);
    std::uint64_t lead = 0;
    for (std::uint64_t p = 0; p < room;) {
        engine.callback(std::span<float>(output.data(), 2 * max_block_frames), 2, {});
        auto* state = engine.callback.state();
        if (auto* bus = state ? dynamic_cast<mixbus::MixBus*>(state->mix_bus.get()) : nullptr; bus && track < bus->strips.size()) {
            const std::uint64_t target = bus->applied_latency.tracks;
            lead = target - std::min(target, bus->strips[track].path_latency);
        }
        if (capture->length.load(std::memory_order_relaxed) / 2 >= sat_add(lead, end)) break;
        const std::uint64_t now = engine.cells->sample_position.load(std::memory_order_relaxed);
        p = now > p ? now : p + max_block_frames;
        while (core.gc.try_recv()) {
        }
        while (core.mixbus_gc.try_recv()) {
        }
    }
    engine.callback = core::AudioCallback{};
    std::vector<float> out(static_cast<std::size_t>(2 * end), 0.0f);
    std::lock_guard lock(capture->mutex);
    const std::size_t have = capture->samples.size() / 2;
    if (have < sat_add(lead, end))
        log::warn("[FTR] The render of track {} came out {} frames short; the rest is silence", track,
                  sat_add(lead, end) - have);
    for (std::size_t i = static_cast<std::size_t>(lead); i < have && i - lead < end; ++i) {
        out[2 * (i - lead)] = capture->samples[2 * i];
        out[2 * (i - lead) + 1] = capture->samples[2 * i + 1];
    }
    return out;
}

namespace {

Status render_into(const model::Project& project, const std::shared_ptr<assets::SharedAudioPool>& pool,
                   std::uint32_t sample_rate, nodes::PluginHostMode host_mode, std::uint64_t start, std::uint64_t end,
                   std::uint64_t preroll, const commands::SharedCaptureBuffer& capture, MasterSink* sink,
                   const SharedProgress& progress, const SharedFlag& stop, const settings::BrowserSettings& trust,
                   const std::filesystem::path& project_path, unsigned threads, RenderSchedule schedule,
                   RenderFacts* facts) {
    if (end <= start) return fail("FTR export: empty capture window");
    rt::DenormalGuard denormals;
    const std::uint32_t rate = sample_rate ? sample_rate : 48000;
    if (facts) *facts = RenderFacts{};
    auto once = render_once(project, pool, rate, host_mode, start, end, preroll, capture, sink, progress, stop, trust,
                            project_path, threads, schedule == RenderSchedule::Stretches, facts);
    if (!once.ok()) return fail(once.error());
    if (once.value() == Outcome::Done) return {};
    // The tracks that rendered ahead did not hear what the mix made for them (a plug-in changed
    // its latency, say): the export is made again the way a live engine plays it.
    log::warn("[FTR] The tracks rendered ahead of the mix lost step with it; rendering the export again block by block");
    {
        std::lock_guard lock(capture->mutex);
        capture->samples.clear();
        capture->length.store(0, std::memory_order_relaxed);
    }
    if (sink) {
        if (auto again = sink->restart(); !again.ok()) return again;
    }
    if (progress) progress->store(0, std::memory_order_relaxed);
    if (facts) {
        *facts = RenderFacts{};
        facts->rendered_again = true;
    }
    auto again = render_once(project, pool, rate, host_mode, start, end, preroll, capture, sink, progress, stop, trust,
                             project_path, threads, false, facts);
    if (!again.ok()) return fail(again.error());
    return {};
}

}  // namespace

Status render_master(const model::Project& project, std::shared_ptr<assets::SharedAudioPool> pool,
                     std::uint32_t sample_rate, nodes::PluginHostMode host_mode, std::uint64_t start,
                     std::uint64_t end, std::uint64_t preroll, commands::SharedCaptureBuffer capture,
                     SharedProgress progress, SharedFlag stop, const settings::BrowserSettings& trust,
                     const std::filesystem::path& project_path, unsigned threads, RenderSchedule schedule,
                     RenderFacts* facts) {
    return render_into(project, pool, sample_rate, host_mode, start, end, preroll, capture, nullptr, progress, stop,
                       trust, project_path, threads, schedule, facts);
}

Status render_master(const model::Project& project, std::shared_ptr<assets::SharedAudioPool> pool,
                     std::uint32_t sample_rate, nodes::PluginHostMode host_mode, std::uint64_t start,
                     std::uint64_t end, std::uint64_t preroll, MasterSink& sink, SharedProgress progress,
                     SharedFlag stop, const settings::BrowserSettings& trust, const std::filesystem::path& project_path,
                     unsigned threads, RenderSchedule schedule, RenderFacts* facts) {
    // Room for a block, which the sink takes before the next: the mix bus appends only within it.
    auto capture = std::make_shared<commands::CaptureBuffer>();
    capture->samples.reserve(4 * max_block_frames);
    return render_into(project, pool, sample_rate, host_mode, start, end, preroll, capture, &sink, progress, stop,
                       trust, project_path, threads, schedule, facts);
}

}  // namespace plix::ftr_export
