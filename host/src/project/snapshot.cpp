#include "project/snapshot.hpp"

#include "commands/engine_command.hpp"
#include "project/command_sink.hpp"
#include "project_convert/effect_slots.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <array>
#include <thread>

namespace plix::project {

namespace {

model::Track snapshot_track(const TrackState& rec, std::optional<std::vector<std::uint8_t>> plugin_state) {
    model::Track t = rec.data;
    t.id = rec.id;  // group targets name this identity, so it stays across saves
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
    t.automation.expanded = rec.automation_expanded;
    t.modulation_rack = model::routings_to_records(rec.modulators);
    return t;
}

}  // namespace

std::optional<float> export_true_peak(const model::MasterConsoleSettings& console) {
    if (!console.export_target_lufs) return std::nullopt;
    static constexpr std::array<float, 8> ceilings = {-1.0f, -1.0f, -1.0f, -1.0f, -2.0f, -1.0f, -1.0f, -0.3f};
    if (console.loudness_target_index < ceilings.size()) return ceilings[console.loudness_target_index];
    return console.custom_target_tp;
}

model::Project build_project_snapshot_local(const ProjectState& s, const PluginStates& states,
                                            SnapshotSettings settings) {
    model::Project p = model::Project::make_default();
    p.name = "Project";
    p.bpm = s.bpm;
    p.master_volume = s.master_volume;
    p.tracks.reserve(s.tracks.size());
    for (std::size_t i = 0; i < s.tracks.size(); ++i)
        p.tracks.push_back(snapshot_track(s.tracks[i], i < states.size() ? states[i] : std::nullopt));
    // What the user set is what is saved: groove, loop region and arrangement mode included.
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
    if (settings.browser_settings) p.browser_settings = *settings.browser_settings;
    if (settings.key_bindings) p.key_bindings = *settings.key_bindings;
    p.master_console = s.master_console;
    p.master_console.expanded = s.master_expanded;
    p.master_console.export_target_tp_db = export_true_peak(s.master_console);
    p.master_fx = s.master_fx;
    p.master_modulation_rack = model::routings_to_records(s.master_modulators);
    p.master_automation = s.master_automation;
    p.return_buses.reserve(s.return_buses.size());
    for (const auto& bus : s.return_buses) {
        model::ReturnBusData b;
        b.name = bus.name;
        b.volume = bus.volume;
        b.fx = bus.fx;
        b.modulation_rack = model::routings_to_records(bus.modulators);
        b.automation = bus.automation;
        p.return_buses.push_back(std::move(b));
    }
    return p;
}

namespace {

using Clock = std::chrono::steady_clock;
using InstrumentAnswer = rt::ReplyReceiver<std::optional<std::vector<std::uint8_t>>>;
using ChainAnswer = rt::ReplyReceiver<std::vector<commands::EffectSlotRecord>>;

// What is left of the one wait of a collection.
std::chrono::nanoseconds left(Clock::time_point deadline) {
    return std::max(Clock::duration::zero(), deadline - Clock::now());
}

bool is_plugin_instrument(const std::string& path) { return !path.empty() && path.rfind("builtin://", 0) != 0; }

bool held_back_fx(const ProjectState& state, HeldBackChain chain, std::uint64_t index, std::uint64_t slot) {
    return std::any_of(state.held_back_plugins.begin(), state.held_back_plugins.end(), [&](const HeldBackPlugin& h) {
        return h.chain == chain && h.index == index && h.slot == slot;
    });
}

// One chain of the interface's records, with the engine's answer for it.
struct ChainAsk {
    std::vector<model::FxSlotData>* slots = nullptr;
    HeldBackChain chain = HeldBackChain::TrackFx;
    std::uint64_t index = 0;
    std::string label;
    ChainAnswer answer;
};

bool asks_for(const ProjectState& state, const ChainAsk& ask, std::size_t s) {
    const auto& slot = (*ask.slots)[s];
    return project_convert::has_plugin(slot) && !held_back_fx(state, ask.chain, ask.index, s);
}

// The engine's record for a plug-in slot is taken when it is of the plug-in's kind and, for a
// native plug-in, carries state bytes after its path (an insert whose own thread never saved
// answers with its path alone). A script's values are its parameters, none at all included.
bool take_effect_state(model::FxSlotData& slot, const commands::EffectSlotRecord& record) {
    const auto kind = project_convert::plugin_fx_kind(*slot.plugin_path);
    const auto& values = record.state.values;
    if (record.state.fx_type.tag != kind.tag) return false;
    if (kind.tag != builtin_fx::FxKind::Tag::Script &&
        (values.empty() || !(values[0] >= 0.0f) || static_cast<double>(values.size()) <= 1.0 + values[0]))
        return false;
    slot.values = values;
    return true;
}

InstrumentAnswer ask_instrument(CommandSink& sink, std::size_t track) {
    auto [tx, rx] = rt::reply_channel<std::optional<std::vector<std::uint8_t>>>();
    sink.send(commands::cmd::GetInstrumentState{std::move(tx), track});
    return std::move(rx);
}

// A plug-in answers "no state" while its own thread has not saved since its latest load; asked
// again a moment later it has one. Anything else without a state is taken at its first word.
std::optional<std::vector<std::uint8_t>> instrument_state(CommandSink& sink, std::size_t track, bool plugin,
                                                          InstrumentAnswer rx, Clock::time_point deadline) {
    constexpr auto again = std::chrono::milliseconds(5);
    for (;;) {
        auto answer = rx.recv_timeout(left(deadline));
        if (answer && *answer) return std::move(*answer);
        if (!answer || !plugin || Clock::now() + again >= deadline) return std::nullopt;
        std::this_thread::sleep_for(again);
        rx = ask_instrument(sink, track);
    }
}

void ask_chain(CommandSink& sink, ChainAsk& ask, commands::EffectChainTarget target) {
    auto [tx, rx] = rt::reply_channel<std::vector<commands::EffectSlotRecord>>();
    sink.send(commands::cmd::GetEffectStates{std::move(tx), target});
    ask.answer = std::move(rx);
}

}  // namespace

CollectedStates collect_current_states(ProjectState& state, CommandSink& sink, std::chrono::milliseconds wait) {
    using Target = commands::EffectChainTarget;
    const auto deadline = Clock::now() + wait;
    // Every question goes out before any answer is waited for: the plug-ins save side by side,
    // and the whole collection takes at most `wait`.
    std::vector<std::optional<InstrumentAnswer>> instruments(state.tracks.size());
    for (std::size_t i = 0; i < state.tracks.size(); ++i)
        if (!state.tracks[i].instrument_stand_in) instruments[i] = ask_instrument(sink, i);
    std::vector<ChainAsk> chains;
    auto add_chain = [&](std::vector<model::FxSlotData>& slots, HeldBackChain chain, std::uint64_t index,
                         std::string label, Target target) {
        ChainAsk ask{&slots, chain, index, std::move(label), {}};
        bool any = false;
        for (std::size_t s = 0; s < slots.size(); ++s) any = any || asks_for(state, ask, s);
        if (!any) return;
        ask_chain(sink, ask, target);
        chains.push_back(std::move(ask));
    };
    for (std::size_t t = 0; t < state.tracks.size(); ++t)
        add_chain(state.tracks[t].data.fx_slots, HeldBackChain::TrackFx, t, fmt::format("track {}", t),
                  {Target::Kind::Track, t});
    for (std::size_t b = 0; b < state.return_buses.size(); ++b)
        add_chain(state.return_buses[b].fx, HeldBackChain::ReturnFx, b, fmt::format("return bus {}", b),
                  {Target::Kind::ReturnBus, b});
    add_chain(state.master_fx, HeldBackChain::MasterFx, 0, "master bus", {Target::Kind::Master, 0});

    CollectedStates out;
    out.instruments.reserve(state.tracks.size());
    for (std::size_t i = 0; i < state.tracks.size(); ++i) {
        auto& rec = state.tracks[i];
        // No answer in time, nobody to answer, or an instrument that could not save this time (or
        // is not there, its load having failed): the last known state is saved, never nothing.
        // A new instrument clears the kept state when it is chosen, so this never keeps another's.
        if (instruments[i]) {
            const bool plugin = is_plugin_instrument(rec.data.plugin_path);
            if (auto answer = instrument_state(sink, i, plugin, std::move(*instruments[i]), deadline))
                rec.kept_plugin_state = std::move(*answer);
            else if (plugin)
                out.unanswered.push_back(fmt::format("instrument '{}' of track {}", rec.data.plugin_path, i));
        }
        out.instruments.push_back(rec.kept_plugin_state);
    }
    for (auto& ask : chains) {
        const auto records = ask.answer.recv_timeout(left(deadline));
        for (std::size_t s = 0; s < ask.slots->size(); ++s) {
            if (!asks_for(state, ask, s)) continue;
            auto& slot = (*ask.slots)[s];
            if (records && s < records->size() && take_effect_state(slot, (*records)[s])) continue;
            out.unanswered.push_back(fmt::format("FX plugin '{}' on {} slot {}", *slot.plugin_path, ask.label, s));
        }
    }
    return out;
}

std::optional<std::string> unanswered_notice(const std::vector<std::string>& unanswered) {
    if (unanswered.empty()) return std::nullopt;
    std::string names;
    for (const auto& n : unanswered) names += (names.empty() ? "" : ", ") + n;
    return fmt::format("Saved, but {} plug-in(s) gave no current state in time and keep their last known state: {}",
                       unanswered.size(), names);
}

PluginStates collect_plugin_states(ProjectState& state, CommandSink& sink, std::chrono::milliseconds wait) {
    return collect_current_states(state, sink, wait).instruments;
}

model::Project build_project_snapshot(ProjectState& state, CommandSink& sink, SnapshotSettings settings,
                                      std::chrono::milliseconds wait, std::vector<std::string>* unanswered) {
    auto collected = collect_current_states(state, sink, wait);
    auto p = build_project_snapshot_local(state, collected.instruments, settings);
    p.name = state.project_name;
    if (unanswered) *unanswered = std::move(collected.unanswered);
    return p;
}

}  // namespace plix::project
