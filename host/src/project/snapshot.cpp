#include "project/snapshot.hpp"

#include "commands/engine_command.hpp"
#include "project/command_sink.hpp"

#include <array>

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

PluginStates collect_plugin_states(ProjectState& state, CommandSink& sink, std::chrono::milliseconds wait) {
    PluginStates out;
    out.reserve(state.tracks.size());
    for (std::size_t i = 0; i < state.tracks.size(); ++i) {
        auto& rec = state.tracks[i];
        if (rec.instrument_stand_in) {
            out.push_back(rec.kept_plugin_state);
            continue;
        }
        auto [tx, rx] = rt::reply_channel<std::optional<std::vector<std::uint8_t>>>();
        sink.send(commands::cmd::GetInstrumentState{std::move(tx), i});
        // No answer in time, nobody to answer, or an instrument that could not save this time (or
        // is not there, its load having failed): the last known state is saved, never nothing.
        // A new instrument clears the kept state when it is chosen, so this never keeps another's.
        if (auto answer = rx.recv_timeout(wait); answer && *answer) rec.kept_plugin_state = std::move(*answer);
        out.push_back(rec.kept_plugin_state);
    }
    return out;
}

model::Project build_project_snapshot(ProjectState& state, CommandSink& sink, SnapshotSettings settings,
                                      std::chrono::milliseconds wait) {
    auto states = collect_plugin_states(state, sink, wait);
    auto p = build_project_snapshot_local(state, states, settings);
    p.name = state.project_name;
    return p;
}

}  // namespace plix::project
