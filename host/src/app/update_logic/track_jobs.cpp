#include "app/update_logic/track_jobs.hpp"

#include "app/plix_app.hpp"
#include "app/update_logic/freeze_job.hpp"
#include "app/update_logic/live_bounce.hpp"
#include "app/update_logic/sound_window_requests.hpp"
#include "audio_engine/audio_engine.hpp"
#include "base/job_registry.hpp"
#include "base/log.hpp"
#include "builtin_fx/factory.hpp"
#include "commands/areas/duplication.hpp"
#include "commands/duplication_commands.hpp"
#include "commands/areas/instrument_state.hpp"
#include "commands/effect_chain_commands.hpp"
#include "commands/track_rooms.hpp"
#include "model/effect_names.hpp"
#include "nodes/gain_node.hpp"
#include "project/fx_loading.hpp"
#include "rt/reply.hpp"

#include <pthread.h>

#include <chrono>
#include <optional>

#include <system_error>
#include <thread>
#include <utility>

namespace plix::app::update_logic {

void FrameSteps::run_track_requests(app::PlixApp& app) { app::update_logic::run_track_requests(app); }

namespace {

// Effects for the copy, built here with their states: built-in kinds by name, plug-in slots as
// pass-through stand-ins that keep their kind and state (a plug-in is only ever opened by its
// own loader, never guessed into a built-in effect fed with its values).
std::vector<nodes::EffectNodePtr> copy_effects(const std::vector<model::FxSlotData>& slots, float rate) {
    std::vector<nodes::EffectNodePtr> out;
    out.reserve(slots.size());
    for (const auto& s : slots) {
        if (s.plugin_path) {
            auto kind = project::plugin_fx_kind(*s.plugin_path);
            auto fx = builtin_fx::make_placeholder(kind);
            (void)fx->load_state(nodes::EffectState{kind, s.values, s.bypass});
            out.push_back(std::move(fx));
            continue;
        }
        const auto kind = model::fx_kind_from_name(s.fx_type);
        const nodes::EffectState state{builtin_fx::FxKind{kind}, s.values, s.bypass};
        auto prepared = commands::prepare_effect(kind, rate, &state);
        if (prepared.effect) out.push_back(std::move(prepared.effect));
    }
    return out;
}

// The record the engine appends: the interface's copy with its clips put back in.
model::Track engine_copy(const project::TrackState& copy) {
    model::Track t = copy.data;
    t.id = copy.id;
    t.clips.clear();
    for (const auto& s : copy.slots) t.clips.push_back(s.clip);
    return t;
}

// What a duplicate worker takes with it.
struct DuplicateOrder {
    commands::CommandSender tx;
    std::string plugin_path;
    nodes::PluginHostMode mode = nodes::PluginHostMode::InProcess;
    double rate = 48000.0;
    std::size_t source = 0;
    std::size_t index = 0;
    Uuid id;
    model::Track track;
    std::vector<model::FxSlotData> fx_slots;
    std::vector<nodes::EffectNodePtr> effects;
    std::shared_ptr<const commands::TrackRoomMaker> rooms;
    project::PluginFactories::InstrumentMaker make_instrument;
    std::optional<std::vector<uint8_t>> kept_state;
    std::chrono::milliseconds state_wait{500};

    void send(nodes::InstrumentNodePtr instrument) {
        (void)tx.try_send(commands::prepare_duplicate_track(
            track, source, id, std::move(instrument), std::move(fx_slots), std::move(effects), rooms.get(), index));
    }
    // The source instrument's state as the engine has it now, or the last one the interface
    // knows when no answer comes in time.
    std::optional<std::vector<uint8_t>> source_state() {
        auto [reply, answer] = rt::reply_channel<std::optional<std::vector<uint8_t>>>();
        if (!tx.try_send(commands::cmd::GetInstrumentState{std::move(reply), source}))
            if (auto got = answer.recv_timeout(state_wait); got && *got) return std::move(*got);
        return kept_state;
    }
    void run() {
        auto made = make_instrument ? make_instrument(plugin_path, mode, rate)
                                    : Result<nodes::InstrumentNodePtr>(fail("Plug-in hosting is not available"));
        if (!made) {
            log::warn("[UI] Error loading plugin for duplicate: {}", made.error());
            send(std::make_unique<nodes::GainNode>(1.0f));
            return;
        }
        // The copy starts from the source's state, loaded here: the engine no longer copies it on
        // the audio thread. A state the instrument refuses leaves it as it was made.
        auto instrument = std::move(made).value();
        if (auto state = source_state(); state && !state->empty()) (void)instrument->load_state(std::move(*state));
        send(std::move(instrument));
    }
};

}  // namespace

settings::ClipLaunchBindings renumber_launch_keys(const settings::ClipLaunchBindings& keys, std::size_t removed) {
    settings::ClipLaunchBindings out;
    for (const auto& [chord, action] : keys) {
        if (const auto* c = std::get_if<settings::TriggerClip>(&action)) {
            if (c->track_idx == removed) continue;
            out.emplace(chord, settings::TriggerClip{c->track_idx > removed ? c->track_idx - 1 : c->track_idx, c->clip_idx});
        } else if (const auto* s = std::get_if<settings::StopTrack>(&action)) {
            if (s->track_idx == removed) continue;
            out.emplace(chord, settings::StopTrack{s->track_idx > removed ? s->track_idx - 1 : s->track_idx});
        } else {
            out.emplace(chord, action);
        }
    }
    return out;
}

bool delete_track_job(app::PlixApp& app, std::size_t index) {
    if (!delete_track(app, index)) return false;
    app.prefs.key_bindings.clip_launches = renumber_launch_keys(app.prefs.key_bindings.clip_launches, index);
    app.document.state.selected_clip = 0;
    log::info("[UI] Deleted Track {}", index);
    return true;
}

bool duplicate_track_job(app::PlixApp& app, std::size_t s) {
    if (s >= app.document.state.tracks.size()) return false;
    const auto& source = app.document.state.tracks[s];
    auto copy = project::new_track_state();
    copy.data = source.data;
    copy.data.id = copy.id;  // a track of its own, with a seed and panel state of its own
    copy.data.name = source.data.name + " (Copy)";
    copy.data.active_clip_index.reset();
    copy.data.queued_clip_index.reset();
    copy.slots = source.slots;
    {
        const project::TrackView shown = app.view.track_views.get(source.id);
        auto& copy_shown = app.view.track_views.of(copy.id);
        copy_shown.automation_expanded = shown.automation_expanded;
        copy_shown.editor_zoom = shown.editor_zoom;
    }
    copy.modulators = source.modulators;
    copy.kept_plugin_state = source.kept_plugin_state;
    copy.instrument_stand_in = source.instrument_stand_in;
    copy.scratch_sample_label = source.scratch_sample_label;
    copy.scratch_sample = source.scratch_sample;
    copy.sampler_cache = source.sampler_cache;
    copy.impulse_responses = source.impulse_responses;

    const double rate = app.engine_link.engine ? static_cast<double>(app.engine_link.engine->sample_rate) : 48000.0;
    DuplicateOrder order;
    order.tx = app.engine_link.command_tx;
    order.plugin_path = source.data.plugin_path;
    order.mode = load_services(app).host_mode;
    order.rate = rate;
    order.source = s;
    order.index = app.document.state.tracks.size();
    order.id = copy.id;
    order.track = engine_copy(copy);
    order.track.name = source.data.name;  // the engine's copy is named from its source
    order.fx_slots = copy.data.fx_slots;
    order.kept_state = source.kept_plugin_state;
    order.effects = copy_effects(copy.data.fx_slots, static_cast<float>(rate));
    if (app.engine_link.engine && app.engine_link.engine->cells) order.rooms = app.engine_link.engine->cells->track_rooms;
    const bool gain_only = source.data.plugin_path.empty() || source.data.sampler.has_value();
    app.document.state.tracks.push_back(std::move(copy));

    if (gain_only) {
        order.send(std::make_unique<nodes::GainNode>(1.0f));
    } else {
        const auto factories = app.files.plugin_factories ? *app.files.plugin_factories : project::PluginFactories::make_default();
        order.make_instrument = factories.instrument;
        if (factories.run_job) {
            factories.run_job([o = std::make_shared<DuplicateOrder>(std::move(order))] { o->run(); });
        } else {
            auto shared = std::make_shared<DuplicateOrder>(std::move(order));
            if (!jobs::program_jobs().start("track-duplicate", [shared] { shared->run(); })) {
                // The copy is in the list already: the engine must get its track too, or every
                // later track index would be off by one.
                log::warn("[UI] Cannot start the duplicate worker; the copy gets a GainNode.");
                shared->send(std::make_unique<nodes::GainNode>(1.0f));
            }
        }
    }
    log::info("[UI] Duplicated Track {}", s);
    // The copy is a track added, one step of the history as the launcher's + MIDI is: undo takes
    // it away and a close asks to save it.
    app.document.history.push(document::added_track_step(app.document.state.tracks.back().id), [&app] { app.document.mark_dirty(); });
    return true;
}

void run_track_requests(app::PlixApp& app) {
    // Each request finds its track's row now: the delete just before may have moved it.
    auto& requests = app.view.track_requests;
    const auto row_of = [&app](const Uuid& id) { return project::track_index(app.document.state.tracks, id); };
    if (auto id = std::exchange(requests.pending_delete_track, std::nullopt))
        if (const auto row = row_of(*id)) (void)delete_track_job(app, *row);
    if (auto id = std::exchange(requests.pending_duplicate_track, std::nullopt))
        if (const auto row = row_of(*id)) (void)duplicate_track_job(app, *row);
    // The launcher's menu and the timeline's both ask for a freeze.
    if (auto id = std::exchange(requests.pending_freeze_track, std::nullopt))
        if (const auto row = row_of(*id)) (void)start_freeze_job(app, *row);
    if (auto f = std::exchange(app.view.session.pending_freeze, std::nullopt))
        if (const auto row = row_of(*f)) (void)start_freeze_job(app, *row);
    if (auto b = std::exchange(requests.pending_live_bounce, std::nullopt)) {
        if (const auto row = row_of(b->first))
            (void)start_arrangement_live_bounce(app, *row, static_cast<std::size_t>(b->second));
        else
            log::warn("[LiveBounce] No track {} in the project", b->first.to_string());
    }
    if (auto b = std::exchange(app.view.session.pending_clip_bounce, std::nullopt)) {
        if (const auto row = row_of(b->first))
            (void)start_session_live_bounce(app, *row, b->second);
        else
            log::warn("[LiveBounce/Session] No track {} in the project", b->first.to_string());
    }
    run_sound_window_requests(app);
    // A bounce whose end the playhead reached goes to its writer; the results of freezes started
    // in earlier frames, then written bounces, which become tracks.
    finish_live_bounce(app);
    apply_freeze_results(app);
    apply_bounce_results(app);
}

}  // namespace plix::app::update_logic
