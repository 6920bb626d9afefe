// Every incoming MIDI message: notes play the target track live and feed the recorder unless a
// note is bound; control changes learn the armed control or drive their bound targets.

#include "app/plix_app.hpp"
#include "app/update_logic/midi_steps.hpp"
#include "commands/areas/live_note.hpp"
#include "commands/areas/mixer.hpp"
#include "commands/areas/song.hpp"
#include "commands/areas/track_level.hpp"
#include "commands/areas/transport.hpp"
#include "commands/engine_command.hpp"
#include "document/record_difference.hpp"
#include "devices/fx/dispatch.hpp"
#include "document/edit_inlet.hpp"
#include "document/undo_history.hpp"
#include "model/project.hpp"
#include "project/tempo_rescale.hpp"

#include <algorithm>

namespace plix::app::update_logic {

namespace {

template <class C>
void send(app::PlixApp& app, C&& c) { (void)app.engine_link.command_tx.try_send(std::forward<C>(c)); }

// An effect's list of values shorter than the parameter is filled with the effect's own defaults,
// as its panel fills it, so that the value has a place in the record and is saved. An effect whose
// defaults are not known here (a plug-in's) keeps its list.
void fill_effect_values(std::vector<model::FxSlotData>& chain, std::uint64_t slot, std::uint64_t param) {
    if (slot >= chain.size() || param < chain[slot].values.size()) return;
    if (param >= devices::fx::new_effect_values(chain[slot].fx_type).size()) return;
    devices::fx::pad_from_new_effect(chain[slot].values, chain[slot].fx_type, static_cast<std::size_t>(param) + 1);
}

// A learned controller's value, written by the document where the song keeps it and told to the
// engine from there, so that the song saves it and shows as changed. A continuous value is kept
// out of the history, as a sweep would otherwise leave a step for every message; a switch is one
// step, as the same switch clicked in the window is. A place that is gone takes nothing.
void write_learned_value(app::PlixApp& app, const midi_learn::LearnTarget& target, float value) {
    using Owner = document::ParamAddress::Owner;
    namespace lt = midi_learn::target;
    const document::EditInlet edits{app.document, [&app] { return edit_target(app); }};
    auto& song = app.document.state;
    // The engine hears every value the controller sends; one the song holds already is told to it
    // again, and changes nothing else.
    const auto retell = [&](bool written, commands::EngineCommand c) {
        if (!written) send(app, std::move(c));
    };
    const auto device_value = [&](const document::ParamAddress& at, document::ParamValue before) {
        auto edit = document::parameter_step({at, before, {value, true}}, song.tracks, song.return_buses);
        retell(edit && edits.apply_unstepped(std::move(*edit)), document::value_command(at, value));
    };
    // The value a list holds at `index`; one it does not hold yet counts as unset, so that the
    // document stores it.
    const auto held = [&](const std::vector<float>& list, std::uint64_t index) {
        return index < list.size() ? document::ParamValue{list[index], true} : document::ParamValue{value, false};
    };
    std::visit(
        [&](const auto& t) {
            using T = std::decay_t<decltype(t)>;
            if constexpr (requires { t.track_index; }) {
                if (t.track_index >= song.tracks.size()) return;
            }
            if constexpr (std::is_same_v<T, lt::PluginParam>) {
                const auto& values = song.tracks[t.track_index].data.parameters;
                const auto it = values.find(t.param_id);
                device_value({Owner::Instrument, t.track_index, 0, {}, t.param_id},
                             it != values.end() ? document::ParamValue{it->second, true} : document::ParamValue{value, false});
            } else if constexpr (std::is_same_v<T, lt::ModulatorParam>) {
                const auto& rack = song.tracks[t.track_index].modulators;
                const auto m = std::find_if(rack.begin(), rack.end(), [&](const model::LiveModulator& x) { return x.id == t.modulator_id; });
                if (m == rack.end()) return;
                device_value({Owner::Modulator, t.track_index, 0, t.modulator_id, t.param_id}, held(m->params, t.param_id));
            } else if constexpr (std::is_same_v<T, lt::FxParam>) {
                auto& chain = song.tracks[t.track_index].data.fx_slots;
                if (t.slot_index >= chain.size()) return;
                fill_effect_values(chain, t.slot_index, t.param_index);
                device_value({Owner::Effect, t.track_index, t.slot_index, {}, static_cast<std::uint32_t>(t.param_index)},
                             held(chain[t.slot_index].values, t.param_index));
            } else if constexpr (std::is_same_v<T, lt::ReturnFxParam>) {
                if (t.return_index >= song.return_buses.size()) return;
                auto& chain = song.return_buses[t.return_index].fx;
                if (t.slot_index >= chain.size()) return;
                fill_effect_values(chain, t.slot_index, t.param_index);
                device_value({Owner::ReturnEffect, t.return_index, t.slot_index, {}, static_cast<std::uint32_t>(t.param_index)},
                             held(chain[t.slot_index].values, t.param_index));
            } else if constexpr (std::is_same_v<T, lt::MasterFxParam>) {
                auto& chain = song.master_fx;
                if (t.slot_index >= chain.size()) return;
                fill_effect_values(chain, t.slot_index, t.param_index);
                device_value({Owner::MasterEffect, 0, t.slot_index, {}, static_cast<std::uint32_t>(t.param_index)},
                             held(chain[t.slot_index].values, t.param_index));
            } else if constexpr (std::is_same_v<T, lt::MidiFxParam>) {
                const auto& chain = song.tracks[t.track_index].data.midi_fx;
                if (t.slot_index >= chain.size()) return;
                device_value({Owner::MidiEffect, t.track_index, t.slot_index, {}, static_cast<std::uint32_t>(t.param_index)},
                             held(chain[t.slot_index].parameters, t.param_index));
            } else if constexpr (std::is_same_v<T, lt::TrackVolume>) {
                const auto& track = song.tracks[t.track_index];
                retell(edits.apply_unstepped({track.id, {.volume = track.data.volume}, {.volume = value}}),
                       commands::cmd::SetTrackVolume{t.track_index, value});
            } else if constexpr (std::is_same_v<T, lt::TrackPan>) {
                const auto& track = song.tracks[t.track_index];
                retell(edits.apply_unstepped({track.id, {.pan = track.data.pan}, {.pan = value}}),
                       commands::cmd::SetTrackPan{t.track_index, value});
            } else if constexpr (std::is_same_v<T, lt::TrackMute>) {
                const auto& track = song.tracks[t.track_index];
                retell(edits.apply(document::action::RecordChange{track.id, {.mute = track.data.mute}, {.mute = value >= 0.5f}}),
                       commands::cmd::SetTrackMute{t.track_index, value >= 0.5f});
            } else if constexpr (std::is_same_v<T, lt::TrackSolo>) {
                const auto& track = song.tracks[t.track_index];
                retell(edits.apply(document::action::RecordChange{track.id, {.solo = track.data.solo}, {.solo = value >= 0.5f}}),
                       commands::cmd::SetTrackSolo{t.track_index, value >= 0.5f});
            } else if constexpr (std::is_same_v<T, lt::TrackArm>) {
                const auto& track = song.tracks[t.track_index];
                (void)edits.apply(document::action::RecordChange{track.id, {.record_armed = track.data.record_armed}, {.record_armed = value >= 0.5f}});
            } else if constexpr (std::is_same_v<T, lt::MasterVolume>) {
                retell(edits.apply_unstepped({{}, {.master_volume = song.master_volume}, {.master_volume = value}}),
                       commands::cmd::SetMasterVolume{value});
            } else if constexpr (std::is_same_v<T, lt::Bpm>) {
                // A sweep goes on while its last value is what the song holds; any other change of
                // the tempo or the clips starts the next one from there.
                auto& sweep = app.windows.frame_logic.learned_tempo;
                const auto now = project::begin_tempo_edit(song.tracks, song.bpm);
                if (!sweep || sweep->left != now) sweep = FrameState::LearnedTempoSweep{now, now};
                const bool moved = edits.apply_unstepped_tempo(value, sweep->start);
                if (moved) sweep->left = project::begin_tempo_edit(song.tracks, song.bpm);
                retell(moved, commands::cmd::SetBpm{value});
            } else if constexpr (std::is_same_v<T, lt::Swing>) {
                retell(edits.apply_unstepped({{}, {.groove = song.groove}, {.groove = model::mpc_swing(value)}}),
                       commands::cmd::SetGroove{model::mpc_swing(value)});
            }
        },
        target);
}

midi_learn::ApplyContext apply_context(app::PlixApp& app) {
    midi_learn::ApplyContext ctx;
    ctx.command_tx = &app.engine_link.command_tx;
    ctx.selected_track = app.document.state.selected_track;
    // The selected track's shown values are its record's, which the document writes.
    ctx.write = [&app](const midi_learn::LearnTarget& target, float value) { write_learned_value(app, target, value); };
    return ctx;
}

}  // namespace

void handle_midi_message(app::PlixApp& app, const MidiInputMessage& message) {
    auto& learn = app.windows.frame_logic.shared.midi_learn;
    const std::uint64_t track = note_target_track(app);
    if (const auto* on = std::get_if<midi_msg::NoteOn>(&message)) {
        if (learn.handle_note_on(on->note, apply_context(app))) return;
        send(app, commands::cmd::LiveNoteOn{track, on->note, on->velocity});
        record_note_on(app, on->note);
    } else if (const auto* off = std::get_if<midi_msg::NoteOff>(&message)) {
        // Also for notes whose note-on a binding took: the instrument never hangs.
        send(app, commands::cmd::LiveNoteOff{track, off->note});
        record_note_off(app, off->note);
    } else if (const auto* cc = std::get_if<midi_msg::ControlChange>(&message)) {
        // Without a selected track (an empty project) nothing learns or moves.
        if (app.document.state.selected_track >= app.document.state.tracks.size()) return;
        learn.handle_control_change(cc->channel, cc->controller, cc->value, apply_context(app));
    }
}

}  // namespace plix::app::update_logic
