/*
 * Turns the interface's records into a Project document and gathers from the engine the plug-in
 * states those records lack. A StateCollection sends its questions when it is made, and `poll`
 * takes the answers until all have settled or the deadline has passed. The results then go into a
 * document with `apply_to`, or back into the records with `keep_in`. The blocking
 * `build_project_snapshot` uses the second way: effect values reach the document through the
 * updated records, instrument states through a list matched to the tracks by position.
 */
#include "project/snapshot.hpp"

#include "commands/areas/effect_chain.hpp"
#include "commands/areas/instrument_state.hpp"
#include "model/sequenced_grid_crossing.hpp"
#include "project/command_sink.hpp"
#include "project_convert/effect_slots.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <thread>

namespace plix::project {

namespace {

// The references of master plug-ins the engine holds outside the chain (a comparison slot that is
// not shown) wait at numbers beyond every slot; a document names only what is in the chains, so
// they are left out as the plug-ins themselves are.
std::vector<model::ModulatorData> records_of_chains(const std::vector<model::LiveModulator>& rack) {
    auto records = model::routings_to_records(rack);
    std::erase_if(records, [](const model::ModulatorData& m) {
        const auto* fx = std::get_if<model::OwnerFx>(&m.owner);
        return fx && fx->slot >= commands::parked_slot_base;
    });
    // A modulator that stays may still have a routing to a parked master plug-in. Only that
    // routing goes; the modulator and its other routings are kept.
    for (auto& m : records)
        std::erase_if(m.routings, [](const model::ModRoutingData& r) {
            return r.target_type == "master_fx_param" && r.slot_index >= commands::parked_slot_base;
        });
    return records;
}

}  // namespace

// The stored state is exactly what the caller passes: with nullopt the document's track has none,
// even if `rec` keeps a last known state. Callers pick the answer or the kept state beforehand.
model::Track snapshot_track(const TrackState& rec, std::optional<std::vector<std::uint8_t>> plugin_state) {
    model::Track t = rec.data;
    t.id = rec.id;  // group targets name this identity, so it stays across saves
    // The slots hold the current clips, so whatever clips came along with `rec.data` are dropped
    // before the slots are copied in, empty ones included. Clip n of the document is therefore
    // slot n of the track.
    t.clips.clear();
    t.clips.reserve(rec.slots.size());
    for (const auto& slot : rec.slots) {
        model::Clip c = slot.clip;
        c.name = "Clip";
        t.clips.push_back(std::move(c));
    }
    t.plugin_state = std::move(plugin_state);
    t.freeze_loop_frames.reset();
    t.arrangement.solo = rec.data.solo;
    t.modulation_rack = records_of_chains(rec.modulators);
    model::cross_sequenced_grids(t.fx_slots, model::clone_fx_slots);
    return t;
}

// The true-peak ceiling to store beside the loudness target, or none when no loudness target is
// set. Index 4 gives -2.0, index 7 gives -0.3 and the other indices below 8 give -1.0; from 8 on
// the user's own ceiling is taken.
std::optional<float> export_true_peak(const model::MasterConsoleSettings& console) {
    if (!console.export_target_lufs) return std::nullopt;
    static constexpr std::array<float, 8> ceilings = {-1.0f, -1.0f, -1.0f, -1.0f, -2.0f, -1.0f, -1.0f, -0.3f};
    if (console.loudness_target_index < ceilings.size()) return ceilings[console.loudness_target_index];
    return console.custom_target_tp;
}

// Builds the document from the records alone, without asking the engine. Everything is copied, so
// later edits of `s` do not reach the result.
model::Project build_project_snapshot_local(const ProjectState& s, const PluginStates& states,
                                            SnapshotSettings settings) {
    model::Project p = model::Project::make_default();
    // A fixed name; `build_project_snapshot` puts the project's own name over it.
    p.name = "Project";
    p.bpm = s.bpm;
    p.master_volume = s.master_volume;
    p.random_seed = s.random_seed;
    p.tracks.reserve(s.tracks.size());
    // States belong to tracks by position, so `states` must be in the present track order. A short
    // list is allowed: with three tracks and two states the third track is stored without one.
    for (std::size_t i = 0; i < s.tracks.size(); ++i)
        p.tracks.push_back(snapshot_track(s.tracks[i], i < states.size() ? states[i] : std::nullopt));
    // The view is looked up by the document track's id, which `snapshot_track` has already set to
    // the record's identity.
    if (settings.track_views)
        for (auto& t : p.tracks) t.automation.expanded = settings.track_views->get(t.id).automation_expanded;
    // What the user set is what is saved, groove, loop region and arrangement mode included:
    // fixed values here would lose them at every save.
    p.arrangement_mode = s.arrangement_mode;
    p.clip_launch_mode = s.clip_launch_mode;
    p.time_signature = s.time_signature;
    p.groove = s.groove;
    p.tempo_map = s.tempo_map;
    p.time_sig_map = s.time_sig_map;
    p.punch_region = s.punch_region;
    p.metering_mode = s.metering_mode;
    p.markers = s.markers;
    p.loop_region = s.loop_region;
    p.scene_chain = s.scene_chain;
    p.scenes = s.scenes;
    // A null settings pointer leaves the defaults from `make_default` in the document.
    if (settings.browser_settings) p.browser_settings = *settings.browser_settings;
    if (settings.key_bindings) p.key_bindings = *settings.key_bindings;
    p.master_console = s.master_console;
    // Derived anew at each snapshot, so it follows the console's present target and not a ceiling
    // stored earlier.
    p.master_console.export_target_tp_db = export_true_peak(s.master_console);
    p.bottom_panel_height = s.bottom_panel_height;
    p.master_fx = s.master_fx;
    model::cross_sequenced_grids(p.master_fx, model::clone_fx_slots);
    p.master_modulation_rack = records_of_chains(s.master_modulators);
    p.master_automation = s.master_automation;
    p.return_buses.reserve(s.return_buses.size());
    for (const auto& bus : s.return_buses) {
        model::ReturnBusData b;
        b.name = bus.name;
        b.volume = bus.volume;
        b.fx = bus.fx;
        model::cross_sequenced_grids(b.fx, model::clone_fx_slots);
        b.modulation_rack = records_of_chains(bus.modulators);
        b.automation = bus.automation;
        p.return_buses.push_back(std::move(b));
    }
    return p;
}

namespace {

using Clock = std::chrono::steady_clock;
using Target = commands::EffectChainTarget;
using InstrumentAnswer = rt::ReplyReceiver<std::optional<std::vector<std::uint8_t>>>;
using ChainAnswer = rt::ReplyReceiver<std::vector<commands::EffectStateAnswer>>;

// A plug-in that answered "no state yet" is asked again after this.
constexpr auto ask_again_after = std::chrono::milliseconds(5);

bool is_plugin_instrument(const std::string& path) { return !path.empty() && path.rfind("builtin://", 0) != 0; }

// Matches all three of chain kind, owner index and slot; the master chain goes by index 0. A
// held-back plug-in was not started, so its slot is not asked and its values stay as they are.
bool held_back_fx(const ProjectState& state, HeldBackChain chain, std::uint64_t index, std::uint64_t slot) {
    return std::any_of(state.held_back_plugins.begin(), state.held_back_plugins.end(), [&](const HeldBackPlugin& h) {
        return h.chain == chain && h.index == index && h.slot == slot;
    });
}

InstrumentAnswer ask_instrument(CommandSink& sink, std::size_t track) {
    auto [tx, rx] = rt::reply_channel<std::optional<std::vector<std::uint8_t>>>();
    sink.send(commands::cmd::GetInstrumentState{std::move(tx), track});
    return std::move(rx);
}

// `slots` is the length of the whole chain, not the number of plug-ins in it, because the answer
// is read by slot number.
ChainAnswer ask_chain(CommandSink& sink, Target target, std::size_t slots) {
    auto [tx, rx] = rt::reply_channel<std::vector<commands::EffectStateAnswer>>();
    sink.send(commands::cmd::GetEffectStates{std::move(tx), target, commands::prepare_effect_state_answer(slots)});
    return std::move(rx);
}

// The record of a track: at its old place when it is still there, else wherever it went.
TrackState* find_track(ProjectState& state, std::size_t at, const Uuid& id) {
    if (at < state.tracks.size() && state.tracks[at].id == id) return &state.tracks[at];
    for (auto& t : state.tracks)
        if (t.id == id) return &t;
    return nullptr;
}

}  // namespace

// The questions of one collection and what came back. An entry is open until `settled`; if it
// settles without an `answer`, the last known state stands. While `ask_again` is set the last
// reply is used up, and `rx` is not read until a new question has gone out.
struct StateCollection::Questions {
    struct Instrument {
        Uuid track_id;
        std::string path;
        // `keep_in` compares this with the record's kept state to notice a change made while the
        // question was out.
        std::optional<std::vector<std::uint8_t>> kept;  // the last known state when asked
        bool plugin = false;
        bool asked = false;  // stand-ins are not
        bool settled = false;
        InstrumentAnswer rx;
        std::optional<Clock::time_point> ask_again;
        std::optional<std::vector<std::uint8_t>> answer;
    };
    struct Slot {
        std::size_t slot = 0;
        std::string path;
        std::vector<float> values;  // the last known values when asked
        // The engine holds a stand-in, or a plug-in that keeps no state: the values stay, and
        // nobody is missed.
        bool stand_in = false;
        std::optional<std::vector<float>> answer;
    };
    struct Chain {
        Target target;
        Uuid track_id;  // for a track's chain
        std::string label;
        std::size_t slot_count = 0;
        std::vector<Slot> slots;  // the plug-in slots asked
        bool settled = false;
        ChainAnswer rx;
        std::optional<Clock::time_point> ask_again;
    };

    Clock::time_point deadline;
    std::vector<Instrument> instruments;  // one per track, in the order of then
    std::vector<Chain> chains;
    // Once true, `poll` returns at once: no more questions are sent and no late answers are taken.
    bool over = false;

    // The engine's answer for a plug-in slot is taken when it has the plug-in's state: the bytes a
    // native plug-in's own thread saved, a script's values (its parameters, none at all included).
    static bool take(Slot& slot, const commands::EffectStateAnswer& a) {
        // False means not ready yet, and the chain is asked again while time remains.
        if (!a.filled) return false;
        if (a.stand_in || a.no_state) {
            slot.stand_in = true;
            return true;
        }
        // Scripts are handled before the test for empty bytes: a script without parameters answers
        // with an empty list, which counts as an answer and must not be asked for again.
        if (project_convert::plugin_fx_kind(slot.path).tag == model::FxKind::Script) {
            slot.answer = a.values;
            return true;
        }
        if (a.saved.empty()) return false;
        slot.answer = project_convert::plugin_slot_values(slot.path, a.saved);
        return true;
    }

    // One step for one instrument, never blocking: send the repeated question when it is due, then
    // look for a reply. `track` is the position the question is addressed to.
    void poll_instrument(Instrument& q, std::size_t track, CommandSink& sink, Clock::time_point now) {
        if (q.ask_again) {
            if (now < *q.ask_again) return;
            q.ask_again.reset();
            q.rx = ask_instrument(sink, track);
        }
        rt::RecvError why = rt::RecvError::empty;
        auto got = q.rx.try_recv(&why);
        if (!got) {
            if (why != rt::RecvError::empty) q.settled = true;  // nobody will answer
            return;
        }
        // Two levels of optional: `got` says whether a reply came, `*got` whether that reply holds
        // a state.
        if (*got) {
            q.answer = std::move(*got);
            q.settled = true;
        } else if (!q.plugin || now + ask_again_after >= deadline) {
            // An instrument that could not save this time (or is not there, its load having
            // failed): the last known state is saved, never nothing.
            q.settled = true;
        } else {
            // Repeated only if the new question would go out before the deadline. With the
            // deadline at 100 ms, an empty reply at 94 ms is asked again at 99 ms, while one at 95
            // ms settles with the kept state.
            q.ask_again = now + ask_again_after;
        }
    }

    // Like `poll_instrument`, but one reply covers the whole chain. A repeated question asks for
    // all slots again, though only those still open are read from it.
    void poll_chain(Chain& c, CommandSink& sink, Clock::time_point now) {
        if (c.ask_again) {
            if (now < *c.ask_again) return;
            c.ask_again.reset();
            c.rx = ask_chain(sink, c.target, c.slot_count);
        }
        rt::RecvError why = rt::RecvError::empty;
        auto got = c.rx.try_recv(&why);
        if (!got) {
            if (why != rt::RecvError::empty) c.settled = true;
            return;
        }
        bool all = true;
        for (auto& slot : c.slots) {
            // The first answer of a slot stands; later rounds, sent for a slower neighbour, do not
            // replace it.
            if (slot.answer || slot.stand_in) continue;
            if (slot.slot < got->size() && take(slot, (*got)[slot.slot])) continue;
            all = false;
        }
        if (all || now + ask_again_after >= deadline) c.settled = true;
        else c.ask_again = now + ask_again_after;
    }
};

StateCollection::StateCollection(const ProjectState& state, CommandSink& sink, std::chrono::milliseconds wait)
    : q_(std::make_unique<Questions>()) {
    q_->deadline = Clock::now() + wait;
    // Every question goes out before any answer is looked at: the plug-ins save side by side,
    // and the whole collection takes at most `wait`.
    q_->instruments.resize(state.tracks.size());
    // Every track gets an entry, even if it is not asked, so that entry i is track i in
    // `instruments` and `apply_to`.
    for (std::size_t i = 0; i < state.tracks.size(); ++i) {
        const auto& rec = state.tracks[i];
        auto& q = q_->instruments[i];
        q.track_id = rec.id;
        q.path = rec.data.plugin_path;
        q.kept = rec.kept_plugin_state;
        q.plugin = is_plugin_instrument(rec.data.plugin_path);
        q.asked = !rec.instrument_stand_in;
        q.settled = !q.asked;
        if (q.asked) q.rx = ask_instrument(sink, i);
    }
    auto add_chain = [&](const std::vector<model::FxSlotData>& slots, HeldBackChain chain, std::uint64_t index,
                         std::string label, Target target, Uuid track_id) {
        Questions::Chain c;
        c.target = target;
        c.track_id = track_id;
        c.label = std::move(label);
        c.slot_count = slots.size();
        for (std::size_t s = 0; s < slots.size(); ++s)
            if (project_convert::has_plugin(slots[s]) && !held_back_fx(state, chain, index, s))
                c.slots.push_back({s, *slots[s].plugin_path, slots[s].values, false, std::nullopt});
        // A chain without a running plug-in sends no command and cannot hold up the collection.
        if (c.slots.empty()) return;
        c.rx = ask_chain(sink, target, c.slot_count);
        q_->chains.push_back(std::move(c));
    };
    for (std::size_t t = 0; t < state.tracks.size(); ++t)
        add_chain(state.tracks[t].data.fx_slots, HeldBackChain::TrackFx, t, fmt::format("track {}", t),
                  {Target::Kind::Track, t}, state.tracks[t].id);
    for (std::size_t b = 0; b < state.return_buses.size(); ++b)
        add_chain(state.return_buses[b].fx, HeldBackChain::ReturnFx, b, fmt::format("return bus {}", b),
                  {Target::Kind::ReturnBus, b}, {});
    add_chain(state.master_fx, HeldBackChain::MasterFx, 0, "master bus", {Target::Kind::Master, 0}, {});
    // A first look, so that a collection with nothing to ask is over as soon as it is made. With a
    // `wait` of zero this is also the only look.
    poll(sink);
}

// Defaulted here, where `Questions` is complete, since destroying the `unique_ptr` needs the full
// type. A moved-from collection holds no questions and may only be destroyed or assigned to.
StateCollection::~StateCollection() = default;
StateCollection::StateCollection(StateCollection&&) noexcept = default;
StateCollection& StateCollection::operator=(StateCollection&&) noexcept = default;

// Gives true once the collection is over. Call it repeatedly with the sink, as it also sends the
// repeated questions.
bool StateCollection::poll(CommandSink& sink) {
    auto& q = *q_;
    if (q.over) return true;
    // One time for the whole pass, so every entry is measured against the same moment.
    const auto now = Clock::now();
    bool open = false;
    for (std::size_t i = 0; i < q.instruments.size(); ++i) {
        auto& ask = q.instruments[i];
        if (!ask.settled) q.poll_instrument(ask, i, sink, now);
        open = open || !ask.settled;
    }
    for (auto& c : q.chains) {
        if (!c.settled) q.poll_chain(c, sink, now);
        open = open || !c.settled;
    }
    // Past the deadline whatever has not answered keeps its last known state.
    q.over = !open || now >= q.deadline;
    return q.over;
}

// Blocks the caller, looking about every millisecond; the deadline ends it even if the engine
// never answers.
void StateCollection::wait(CommandSink& sink) {
    while (!poll(sink)) std::this_thread::sleep_for(std::chrono::milliseconds(1));
}

bool StateCollection::over() const { return q_->over; }

// One entry per track in the order at the time of asking: the fresh answer, else the state kept
// then, which may itself be none.
PluginStates StateCollection::instruments() const {
    PluginStates out;
    out.reserve(q_->instruments.size());
    for (const auto& q : q_->instruments) out.push_back(q.answer ? q.answer : q.kept);
    return out;
}

std::vector<std::string> StateCollection::unanswered() const {
    std::vector<std::string> out;
    for (std::size_t i = 0; i < q_->instruments.size(); ++i) {
        const auto& q = q_->instruments[i];
        if (q.asked && q.plugin && !q.answer) out.push_back(fmt::format("instrument '{}' of track {}", q.path, i));
    }
    for (const auto& c : q_->chains)
        for (const auto& slot : c.slots)
            if (!slot.answer && !slot.stand_in)
                out.push_back(fmt::format("FX plugin '{}' on {} slot {}", slot.path, c.label, slot.slot));
    return out;
}

// Goes by position with no check of identity, so `p` must have its tracks, buses and slots in the
// order of the time of asking. Where no answer came, the document keeps what it has.
void StateCollection::apply_to(model::Project& p) const {
    for (std::size_t i = 0; i < q_->instruments.size() && i < p.tracks.size(); ++i)
        if (q_->instruments[i].answer) p.tracks[i].plugin_state = q_->instruments[i].answer;
    for (const auto& c : q_->chains) {
        std::vector<model::FxSlotData>* slots = nullptr;
        if (c.target.kind == Target::Kind::Track && c.target.index < p.tracks.size()) slots = &p.tracks[c.target.index].fx_slots;
        if (c.target.kind == Target::Kind::ReturnBus && c.target.index < p.return_buses.size())
            slots = &p.return_buses[c.target.index].fx;
        if (c.target.kind == Target::Kind::Master) slots = &p.master_fx;
        if (!slots) continue;
        for (const auto& slot : c.slots)
            if (slot.answer && slot.slot < slots->size()) (*slots)[slot.slot].values = *slot.answer;
    }
}

// Writes the answers into the live records, which may have changed since the questions went out.
// Tracks are found by identity, and an answer is dropped when its record no longer matches what
// was asked about.
void StateCollection::keep_in(ProjectState& state) const {
    for (std::size_t i = 0; i < q_->instruments.size(); ++i) {
        const auto& q = q_->instruments[i];
        if (!q.answer) continue;
        // A new instrument clears the kept state when it is chosen: a changed path or kept state
        // means the answer belongs to what was there before.
        auto* rec = find_track(state, i, q.track_id);
        if (rec && rec->data.plugin_path == q.path && rec->kept_plugin_state == q.kept) rec->kept_plugin_state = q.answer;
    }
    for (const auto& c : q_->chains) {
        std::vector<model::FxSlotData>* slots = nullptr;
        if (c.target.kind == Target::Kind::Track) {
            if (auto* rec = find_track(state, c.target.index, c.track_id)) slots = &rec->data.fx_slots;
        } else if (c.target.kind == Target::Kind::ReturnBus) {
            if (c.target.index < state.return_buses.size()) slots = &state.return_buses[c.target.index].fx;
        } else {
            slots = &state.master_fx;
        }
        if (!slots) continue;
        for (const auto& slot : c.slots) {
            if (!slot.answer || slot.slot >= slots->size()) continue;
            auto& now = (*slots)[slot.slot];
            // An edit made meanwhile wins: if a value was 0.2 when asked and the user has since
            // set 0.5, an answer of 0.3 is dropped.
            if (now.plugin_path == slot.path && now.values == slot.values) now.values = *slot.answer;
        }
    }
}

// Blocks for up to about `wait`. The answers are in `state` before this returns, which
// `build_project_snapshot` relies on.
CollectedStates collect_current_states(ProjectState& state, CommandSink& sink, std::chrono::milliseconds wait) {
    StateCollection collection(state, sink, wait);
    collection.wait(sink);
    collection.keep_in(state);
    return {collection.instruments(), collection.unanswered()};
}

// The line to show after a save, or none when every plug-in answered. Two names "a" and "b" give
// "2 plug-in(s)" and end in "a, b".
std::optional<std::string> unanswered_notice(const std::vector<std::string>& unanswered) {
    if (unanswered.empty()) return std::nullopt;
    std::string names;
    for (const auto& n : unanswered) names += (names.empty() ? "" : ", ") + n;
    return fmt::format("Saved, but {} plug-in(s) gave no current state in time and keep their last known state: {}",
                       unanswered.size(), names);
}

// For callers that need only the instrument states; the effect values are still written into
// `state`.
PluginStates collect_plugin_states(ProjectState& state, CommandSink& sink, std::chrono::milliseconds wait) {
    return collect_current_states(state, sink, wait).instruments;
}

model::Project build_project_snapshot(ProjectState& state, CommandSink& sink, SnapshotSettings settings,
                                      std::chrono::milliseconds wait, std::vector<std::string>* unanswered) {
    // Must come before the build: it updates the effect values in `state`, and the build copies
    // them from there.
    auto collected = collect_current_states(state, sink, wait);
    auto p = build_project_snapshot_local(state, collected.instruments, settings);
    p.name = state.project_name;
    // `unanswered` may be null when the caller does not want the list; otherwise its old content
    // is replaced.
    if (unanswered) *unanswered = std::move(collected.unanswered);
    return p;
}

}  // namespace plix::project
