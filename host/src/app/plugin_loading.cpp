// Instrument and effect loads for tracks, on their named worker threads. Each worker owns copies
// of what it needs and reports through the engine's command channel and the application's report
// channel; none touches the application state.

#include "app/plugin_loading.hpp"
#include "base/job_registry.hpp"

#include "app/plix_app.hpp"
#include "app/refused_file.hpp"
#include "audio_engine/audio_engine.hpp"
#include "base/log.hpp"
#include "commands/areas/instrument_state.hpp"
#include "commands/areas/queries.hpp"
#include "commands/areas/track_level.hpp"
#include "commands/areas/track_setup.hpp"
#include "commands/effect_chain_commands.hpp"
#include "nodes/gain_node.hpp"
#include "project/fx_loading.hpp"
#include "project/project_loader.hpp"
#include "project_convert/project_commands.hpp"
#include "ui/context.hpp"
#include "ui/repaint.hpp"

#include <fmt/format.h>
#include <pthread.h>

#include <algorithm>
#include <map>
#include <mutex>
#include <thread>
#include <unordered_map>

namespace plix::app {

namespace {

// Plug-ins are made for the rate the device runs at, 48000 without an engine: one made for 48000
// while the device runs at another rate would play out of tune and out of time.
double engine_rate(const PlixApp& app) { return app.engine_link.engine ? static_cast<double>(app.engine_link.engine->sample_rate) : 48000.0; }

project::PluginFactories factories_of(const PlixApp& app) {
    return app.files.plugin_factories ? *app.files.plugin_factories : project::PluginFactories::make_default();
}

// A named worker; a factory that runs jobs inline (tests) keeps its own thread.
void run_worker(const project::PluginFactories& f, const char* name, std::function<void()> work) {
    if (f.run_job) {
        f.run_job(project::NamedLoadJob{name, std::move(work)});
        return;
    }
    if (!jobs::program_jobs().start(name, std::move(work))) log::error("Plugin load failed: cannot start {}", name);
}

// Instrument loads for one track overtake each other: each carries its track's identity and a
// generation, and only the newest load of a track that still exists is installed, on the index
// that track has when the load is done. The generations are the main thread's; the finished
// nodes come back from the workers through a locked list.
struct FinishedInstrument {
    Uuid track;
    std::uint64_t generation = 0;
    nodes::InstrumentNodePtr node;
    std::string path;
    std::string name;
    commands::AutomatableParamReply param_tx;
    // An instrument an undo step brought back: the track's record took it when the step was
    // taken; the engine gets these values once the node is in.
    std::optional<std::map<std::uint32_t, float>> restored_parameters{};
    // An instrument of the project opened, for its stand-in's place; without a node, why it
    // could not be made.
    bool opened = false;
    std::string error{};
};
struct InstrumentLoads {
    std::unordered_map<std::string, std::uint64_t> latest;  // by track identity; main thread only
    std::mutex lock;
    std::vector<FinishedInstrument> finished;
    // The window that installs the finished loads: a worker that ends one asks it for a frame,
    // since nothing else may move to draw one. Set and cleared on the main thread, under `lock`.
    ui::RepaintScheduler* repaint = nullptr;
};
InstrumentLoads& instrument_loads() {
    static InstrumentLoads loads;
    return loads;
}
std::uint64_t next_generation(const Uuid& track) { return ++instrument_loads().latest[track.to_string()]; }

project::TrackState* track_by_id(PlixApp& app, const Uuid& id, std::uint64_t* index = nullptr) {
    for (std::size_t i = 0; i < app.document.state.tracks.size(); ++i)
        if (app.document.state.tracks[i].id == id) {
            if (index) *index = i;
            return &app.document.state.tracks[i];
        }
    return nullptr;
}

// One step brings back the instrument that goes, with its state; a track that had none (a new
// one) has nothing to bring back: the step that made the track takes the instrument away with it.
// The step's after is the instrument as `take_instrument` leaves the track.
void record_replaced_instrument(PlixApp& app, std::uint64_t index, const std::string& path, const std::string& name) {
    const auto& t = app.document.state.tracks[index];
    if (t.data.plugin_path.empty()) return;
    app.document.history.push(document::action::RecordChange{t.id, {.instrument = instrument_before(app, index)},
                                                             {.instrument = document::TrackInstrument{name, path}}},
                              [&app] { app.document.mark_dirty(); });
}

// A brought-back instrument starts from its saved state; one that refuses it stays as it was made.
void load_saved_state(nodes::InstrumentNode& node, const std::optional<std::vector<std::uint8_t>>& state,
                      const std::string& name) {
    if (!state || state->empty()) return;
    if (auto loaded = node.load_state(*state); !loaded)
        log::warn("[Undo] Instrument '{}' came back without its saved state: {}", name, loaded.error());
}

void send_parameters(PlixApp& app, std::uint64_t index, const std::map<std::uint32_t, float>& values) {
    for (const auto& [id, value] : values)
        (void)app.engine_link.command_tx.try_send(commands::cmd::SetInstrumentParam{index, id, value});
}

// The new instrument is the track's: its name and path, no saved state of the old one, its
// parameters fresh.
void take_instrument(project::TrackState& t, const std::string& path, const std::string& name) {
    t.data.name = name;
    t.data.plugin_path = path;
    t.data.plugin_state.reset();
    t.kept_plugin_state.reset();
    t.instrument_stand_in = false;
    t.data.parameters.clear();
}

// The draws of a track's instrument start from the project's seed and the track's stored identity,
// as a project load seeds them and as the track's MIDI effects and modulators draw: an instrument
// picked, taken back and given again by redo plays the same first sounds each time.
std::uint64_t instrument_seed(const PlixApp& app, std::uint64_t track) {
    return model::source_seed(app.document.state.random_seed, app.document.state.tracks[track].data.id.to_string());
}

}  // namespace

void spawn_instrument_plugin_load(PlixApp& app, std::uint64_t track, const std::string& path, const std::string& name,
                                  bool immediate) {
    if (track >= app.document.state.tracks.size()) return;
    auto factories = factories_of(app);
    const auto mode = load_services(app).host_mode;
    const double rate = engine_rate(app);
    const std::uint64_t generation = next_generation(app.document.state.tracks[track].id);
    const std::uint64_t seed = instrument_seed(app, track);
    if (immediate) {
        if (!factories.instrument) return;
        auto made = factories.instrument(path, mode, rate);
        if (!made) return;
        record_replaced_instrument(app, track, path, name);
        auto node = std::move(made).value();
        node->seed_random(seed);
        (void)app.engine_link.command_tx.try_send(commands::prepare_replace_instrument(name, path, std::move(node), track));
        take_instrument(app.document.state.tracks[track], path, name);
        app.document.mark_dirty();
        return;
    }
    auto [param_tx, param_rx] = rt::unbounded<commands::ParamAnswer>();
    app.engine_link.track_mirrors.of(app.document.state.tracks[track].id).param_reply = std::move(param_rx);
    PluginLoadReport report{PluginLoadReport::Kind::Instrument, app.document.state.tracks[track].id, 0, path, name, false};
    if (ui::has_current_window()) {
        std::lock_guard hold(instrument_loads().lock);
        instrument_loads().repaint = &ui::repaint();
    }
    run_worker(factories, "Plix-BrowserPluginLoad",
               [factories, mode, rate, generation, seed, report, done = app.files.plugin_load_tx,
                param_tx = std::move(param_tx)]() mutable {
                   auto made = factories.instrument ? factories.instrument(report.path, mode, rate)
                                                    : Result<nodes::InstrumentNodePtr>(fail("Plug-in hosting is not available"));
                   auto& loads = instrument_loads();
                   if (made) {
                       auto node = std::move(made).value();
                       node->seed_random(seed);
                       // Installed by the frame, on the track's index at that time: a track moved
                       // or removed meanwhile must not get another's instrument, and only the
                       // newest load of a track is installed.
                       std::lock_guard hold(loads.lock);
                       loads.finished.push_back({report.track_id, generation, std::move(node), report.path,
                                                 report.name, std::move(param_tx)});
                       if (loads.repaint) loads.repaint->request_repaint();
                       return;
                   }
                   // No silent stand-in: the track keeps what it had and the failure is shown.
                   // One text for every browser load, whichever tab asked for it.
                   log::error("Plugin load failed: {}", made.error());
                   report.error = made.error();
                   (void)done.try_send(std::move(report));
                   std::lock_guard hold(loads.lock);
                   if (loads.repaint) loads.repaint->request_repaint();
               });
}

void start_opened_instrument_load(PlixApp& app, project::InstrumentLoadOrder order) {
    auto factories = factories_of(app);
    const auto mode = load_services(app).host_mode;
    const double rate = engine_rate(app);
    const std::uint64_t generation = next_generation(order.track_id);
    if (ui::has_current_window()) {
        std::lock_guard hold(instrument_loads().lock);
        instrument_loads().repaint = &ui::repaint();
    }
    run_worker(factories, "Plix-ProjectPluginLoad",
               [factories, mode, rate, generation, order = std::move(order)]() mutable {
                   auto made = factories.instrument ? factories.instrument(order.path, mode, rate)
                                                    : Result<nodes::InstrumentNodePtr>(fail("Plug-in hosting is not available in this build"));
                   FinishedInstrument done{order.track_id, generation, nullptr, order.path, {}, {}};
                   done.opened = true;
                   if (made) {
                       auto node = std::move(made).value();
                       // As a load gives an instrument its saved sound: the state, which holds a
                       // plug-in's values, or else the values one by one.
                       const bool restored = order.state && !order.state->empty() && node->load_state(std::move(*order.state)).ok();
                       if (!restored)
                           for (const auto& [id, value] : order.parameters) node->set_param(id, value);
                       node->seed_random(order.seed);
                       done.node = std::move(node);
                       log::info("[ProjectIO] Loaded plugin: {}", order.path);
                   } else {
                       log::warn("[ProjectIO] Plugin Load Error for '{}': {}. Using GainNode.", order.path, made.error());
                       done.error = made.error();
                   }
                   auto& loads = instrument_loads();
                   std::lock_guard hold(loads.lock);
                   loads.finished.push_back(std::move(done));
                   if (loads.repaint) loads.repaint->request_repaint();
               });
}

document::TrackInstrument instrument_before(PlixApp& app, std::uint64_t index) {
    const auto& t = app.document.state.tracks[index];
    // A track without an instrument plays through a plain gain: nothing to ask the engine for.
    if (t.data.plugin_path.empty()) return {t.data.name, {}, t.kept_plugin_state, t.data.parameters};
    return document::instrument_of(t, index, app.engine_link.command_tx);
}

void restore_instrument(PlixApp& app, std::uint64_t track, const std::string& path, const std::string& name,
                        std::optional<std::vector<std::uint8_t>> state, std::map<std::uint32_t, float> parameters) {
    if (track >= app.document.state.tracks.size()) return;
    if (path.empty()) {
        // Back to no instrument: the track plays through a plain gain again, as a new one does, and
        // a load still under way for it is not installed.
        (void)next_generation(app.document.state.tracks[track].id);
        (void)app.engine_link.command_tx.try_send(
            commands::prepare_replace_instrument(name, {}, std::make_unique<nodes::GainNode>(1.0f), track));
        return;
    }
    auto factories = factories_of(app);
    const auto mode = load_services(app).host_mode;
    const double rate = engine_rate(app);
    // A load of the instrument the step takes away, still under way, is not installed.
    const std::uint64_t generation = next_generation(app.document.state.tracks[track].id);
    if (path.starts_with("builtin://")) {
        auto made = factories.instrument ? factories.instrument(path, mode, rate)
                                         : Result<nodes::InstrumentNodePtr>(fail("Plug-in hosting is not available"));
        if (!made) {
            // The record keeps what the step brought back, and a save writes its state.
            log::error("[Undo] Could not bring back the instrument of track {}: {}", track, made.error());
            app.document.state.tracks[track].instrument_stand_in = true;
            return;
        }
        auto node = std::move(made).value();
        load_saved_state(*node, state, name);
        node->seed_random(instrument_seed(app, track));
        (void)app.engine_link.command_tx.try_send(commands::prepare_replace_instrument(name, path, std::move(node), track));
        send_parameters(app, track, parameters);
        return;
    }
    auto [param_tx, param_rx] = rt::unbounded<commands::ParamAnswer>();
    app.engine_link.track_mirrors.of(app.document.state.tracks[track].id).param_reply = std::move(param_rx);
    PluginLoadReport report{PluginLoadReport::Kind::Instrument, app.document.state.tracks[track].id, 0, path, name, false};
    report.restore = true;
    run_worker(factories, "Plix-BrowserPluginLoad",
               [factories, mode, rate, generation, report, seed = instrument_seed(app, track), state = std::move(state),
                parameters = std::move(parameters),
                done = app.files.plugin_load_tx, param_tx = std::move(param_tx)]() mutable {
                   auto made = factories.instrument ? factories.instrument(report.path, mode, rate)
                                                    : Result<nodes::InstrumentNodePtr>(fail("Plug-in hosting is not available"));
                   if (made) {
                       auto node = std::move(made).value();
                       load_saved_state(*node, state, report.name);
                       node->seed_random(seed);
                       auto& loads = instrument_loads();
                       std::lock_guard hold(loads.lock);
                       loads.finished.push_back({report.track_id, generation, std::move(node), report.path, report.name,
                                                 std::move(param_tx), std::move(parameters)});
                       return;
                   }
                   log::error("Plugin load failed: {}", made.error());
                   report.error = made.error();
                   (void)done.try_send(std::move(report));
               });
}

void spawn_fx_plugin_load(PlixApp& app, std::uint64_t track, const std::string& path, const std::string& name) {
    if (track >= app.document.state.tracks.size()) return;
    auto& t = app.document.state.tracks[track];
    model::FxSlotData slot;
    slot.fx_type = name;
    slot.plugin_path = path;
    t.data.fx_slots.push_back(std::move(slot));
    t.impulse_responses.resize(t.data.fx_slots.size());
    auto [param_tx, param_rx] = rt::unbounded<commands::ParamAnswer>();
    app.engine_link.track_mirrors.of(t.id).param_reply = std::move(param_rx);
    auto factories = factories_of(app);
    PluginLoadReport report{PluginLoadReport::Kind::Effect, t.id, t.data.fx_slots.size() - 1, path, name, false};
    run_worker(factories, "Plix-BrowserPluginFxLoad",
               [factories, rate = engine_rate(app), track, report, tx = app.engine_link.command_tx, done = app.files.plugin_load_tx,
                param_tx = std::move(param_tx)]() mutable {
                   log::debug("[FX] Loading plugin FX from browser: '{}'", report.path);
                   auto made = project::create_slot_fx(factories, report.path, rate);
                   if (made) {
                       // The track by its identity: tracks above it may have come or gone
                       // while the plug-in loaded.
                       auto add = commands::prepared_track_effect(std::move(made).value(), track);
                       add.track_id = report.track_id;
                       (void)tx.try_send(std::move(add));
                       (void)tx.try_send(commands::cmd::GetTrackParams{std::move(param_tx), track, commands::prepare_param_answer(),
                                                                       report.track_id});
                       log::info("[FX] \u2713 Browser plugin FX loaded");
                       report.ok = true;
                   } else {
                       log::error("[FX] \u2717 Failed to load plugin FX: {}", made.error());
                       report.error = made.error();
                   }
                   (void)done.try_send(std::move(report));
               });
}

void start_saved_track_fx(PlixApp& app, const project::PluginFactories& factories, double rate,
                          const project_convert::step::PluginEffect& fx) {
    const auto& tracks = app.document.state.tracks;
    const Uuid track = fx.index < tracks.size() ? tracks[fx.index].id : Uuid{};
    auto [reply_tx, reply_rx] = rt::unbounded<commands::ParamAnswer>();
    if (!track.is_nil()) app.engine_link.track_mirrors.of(track).param_reply = std::move(reply_rx);
    project::start_fx_job(factories, project::FxJobKind::ProjectTrack, app.engine_link.command_tx,
                          {project::FxJobTarget::Chain::Track, fx.index, fx.slot, fx.bypass, fx.values, track}, fx.path,
                          rate, std::move(reply_tx));
}

void stop_waking_for_loads() {
    std::vector<FinishedInstrument> uninstalled;
    {
        std::lock_guard hold(instrument_loads().lock);
        instrument_loads().repaint = nullptr;
        uninstalled.swap(instrument_loads().finished);
    }
    // Their tracks go with the window: the nodes die here, on the main thread, not at exit.
}

// A new instrument names its keys anew: what the one it replaced named must not stay.
void ask_note_names(PlixApp& app, const Uuid& track, std::uint64_t index) {
    auto [tx, rx] = rt::reply_channel<nodes::NoteNames>();
    (void)app.engine_link.command_tx.try_send(commands::cmd::GetInstrumentNoteNames{std::move(tx), index});
    app.engine_link.note_names_query = engine_link::NoteNamesQuery{track, std::move(rx)};
}

void apply_plugin_load_reports(PlixApp& app) {
    std::vector<FinishedInstrument> finished;
    {
        auto& loads = instrument_loads();
        std::lock_guard hold(loads.lock);
        finished.swap(loads.finished);
    }
    for (auto& f : finished) {
        std::uint64_t index = 0;
        auto* t = track_by_id(app, f.track, &index);
        const auto latest = instrument_loads().latest.find(f.track.to_string());
        if (!t || latest == instrument_loads().latest.end() || latest->second != f.generation) {
            log::info("[BG] Dropped the instrument '{}': its track is gone or chose another since", f.name);
            continue;  // the node dies here, on the main thread
        }
        if (f.opened) {
            // The project's own instrument: no step of the history, and the project as it was.
            if (!f.node) {
                app.document.state.silent_instruments.push_back(fmt::format(
                    "Track '{}' is silent: its instrument {} could not be loaded ({})", t->data.name, f.path, f.error));
                continue;
            }
            (void)app.engine_link.command_tx.try_send(
                commands::prepare_replace_instrument(t->data.name, f.path, std::move(f.node), index));
            // Asked now, not at the open: the open's mirrors were made anew after it started.
            auto [param_tx, param_rx] = rt::unbounded<commands::ParamAnswer>();
            app.engine_link.track_mirrors.of(f.track).param_reply = std::move(param_rx);
            (void)app.engine_link.command_tx.try_send(commands::cmd::GetTrackParams{std::move(param_tx), index, commands::prepare_param_answer()});
            t->instrument_stand_in = false;
            continue;
        }
        if (f.restored_parameters) {
            (void)app.engine_link.command_tx.try_send(
                commands::prepare_replace_instrument(f.name, f.path, std::move(f.node), index));
            send_parameters(app, index, *f.restored_parameters);
            (void)app.engine_link.command_tx.try_send(commands::cmd::GetTrackParams{std::move(f.param_tx), index, commands::prepare_param_answer()});
            continue;
        }
        record_replaced_instrument(app, index, f.path, f.name);
        (void)app.engine_link.command_tx.try_send(
            commands::prepare_replace_instrument(f.name, f.path, std::move(f.node), index));
        (void)app.engine_link.command_tx.try_send(commands::cmd::GetTrackParams{std::move(f.param_tx), index, commands::prepare_param_answer()});
        ask_note_names(app, f.track, index);
        // Named for the plug-in only now that it plays: a failed load leaves the track as it was.
        take_instrument(*t, f.path, f.name);
        app.document.mark_dirty();
    }
    while (auto r = app.files.plugin_load_rx.try_recv()) {
        // Said whether or not the track is still there: the user asked for the plug-in.
        if (!r->ok) note_refused_file(nodes::file_part(r->path), r->error);
        std::uint64_t index = 0;
        auto* t = track_by_id(app, r->track_id, &index);
        if (!t) continue;  // the track went meanwhile
        if (r->kind == PluginLoadReport::Kind::Instrument) {
            // An instrument an undo step brought back is the track's already; the engine kept
            // the one it had, so a save writes the state the step gave back.
            if (r->restore && !r->ok) {
                if (t->data.plugin_path == r->path) t->instrument_stand_in = true;
                continue;
            }
            if (!r->ok) continue;  // the track keeps its instrument, as the engine does
            take_instrument(*t, r->path, r->name);
            app.document.mark_dirty();
            continue;
        }
        if (r->ok) continue;
        // The slot shown for a load that failed goes: the engine never had an effect for it.
        auto& slots = t->data.fx_slots;
        auto matches = [&](std::size_t k) { return k < slots.size() && slots[k].plugin_path == r->path; };
        std::optional<std::size_t> at;
        if (matches(r->slot)) at = r->slot;
        else
            for (std::size_t k = slots.size(); k-- > 0 && !at;)
                if (matches(k)) at = k;
        if (!at) continue;
        slots.erase(slots.begin() + static_cast<std::ptrdiff_t>(*at));
        if (*at < t->impulse_responses.size())
            t->impulse_responses.erase(t->impulse_responses.begin() + static_cast<std::ptrdiff_t>(*at));
        app.document.mark_dirty();
    }
}

}  // namespace plix::app
