/*
 * Keeps the map from MIDI controllers and notes to the things they drive, learns new entries,
 * applies incoming messages and stores the map as JSON. A request arms a target, and the next
 * suitable message binds it; later messages are looked up by channel and number, decoded to a
 * position from 0 to 1, scaled to the binding's range and sent on. Bindings and key indexes are
 * two views of the same data, so code that changes one must change the other. Results that the
 * frame has to carry out, show or send back to the device are left in queues. The map is written
 * through a temporary file and a rename.
 */
#include "midi_learn/midi_learn_state.hpp"

#include "midi_learn/device_templates.hpp"

#include "commands/areas/song.hpp"
#include "commands/effect_chain_commands.hpp"
#include "commands/engine_command.hpp"
#include "json/record.hpp"
#include "settings/config_dir.hpp"
#include "settings/midi_learn_json.hpp"
#include "settings/settings_file.hpp"

#include <fmt/core.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <system_error>
#include <tuple>

namespace plix::midi_learn {

namespace {

// The saved form of the map. It holds bindings by target and no key index; the indexes are rebuilt
// on loading.
struct MidiMapFile {
    std::uint32_t schema_version = 1;
    std::vector<std::pair<LearnTarget, StoredBinding>> bindings;
    TakeoverMode takeover_mode = TakeoverMode::Jump;
    // Target, then channel, then note number.
    std::vector<std::tuple<LearnTarget, std::uint8_t, std::uint8_t>> note_bindings;
};

// Written into each saved map, and the highest schema accepted on reading.
constexpr std::uint32_t map_schema_version = 1;

}  // namespace

const json::Enum<TakeoverMode>& json_enum(json::Tag<TakeoverMode>) {
    static const json::Enum<TakeoverMode> e{"TakeoverMode", {{TakeoverMode::Jump, "Jump"}, {TakeoverMode::Pickup, "Pickup"}}};
    return e;
}

const json::Record<MidiBinding>& json_record(json::Tag<MidiBinding>) {
    using T = MidiBinding;
    static const json::Record<T> r{"MidiBinding", {
        json::field<&T::channel>("channel"),
        json::field<&T::cc>("cc"),
        json::field<&T::cc_lsb>("cc_lsb").or_default(std::nullopt),
        json::field<&T::mode>("mode").or_default(CcMode::Absolute),
    }};
    return r;
}

const json::Record<StoredBinding>& json_record(json::Tag<StoredBinding>) {
    using T = StoredBinding;
    static const json::Record<T> r{"StoredBinding", {
        json::field<&T::binding>("binding"),
        json::field<&T::min>("min"),
        json::field<&T::max>("max"),
        json::field<&T::last_value_norm>("last_value_norm").or_default(std::nullopt),
        json::field<&T::feedback>("feedback").or_default(false),
    }};
    return r;
}

namespace {

const json::Record<MidiMapFile>& json_record(json::Tag<MidiMapFile>) {
    using T = MidiMapFile;
    static const json::Record<T> r{"MidiMapFile", {
        json::field<&T::schema_version>("schema_version"),
        json::field<&T::bindings>("bindings"),
        json::field<&T::takeover_mode>("takeover_mode").or_default(TakeoverMode::Jump),
        json::field<&T::note_bindings>("note_bindings").or_type_default(),
    }};
    return r;
}

bool relative(CcMode m) { return m != CcMode::Absolute; }

// Drops the controller keys of a binding that still lead to its target.
void erase_keys(std::map<ControllerKey, LearnTarget>& keys, const LearnTarget& target, const MidiBinding& b) {
    // Both the main controller and the optional second one are tried. A key is dropped only while
    // it still points at this target, because another target may have taken it over since, and
    // that one must keep it.
    for (std::optional<std::uint8_t> k : {std::optional<std::uint8_t>(b.cc), b.cc_lsb}) {
        auto it = k ? keys.find({b.channel, *k}) : keys.end();
        if (it != keys.end() && it->second == target) keys.erase(it);
    }
}

// Targets without a track, such as the master volume, give 0, so the number means something only
// together with the kind of target.
std::uint64_t track_of(const LearnTarget& t) {
    return std::visit(
        [](const auto& v) -> std::uint64_t {
            if constexpr (requires { v.track_index; }) return v.track_index;
            else return 0;
        },
        t);
}

// Without a sender the command is dropped. The result of the send is ignored, so a command that
// was not accepted is not repeated here.
void send(const ApplyContext& ctx, commands::EngineCommand c) {
    if (ctx.command_tx) (void)ctx.command_tx->try_send(std::move(c));
}

// The stop, launch and transport kinds are actions the frame carries out; the others take a value.
bool takes_value(const LearnTarget& target) {
    using namespace target;
    return std::visit(
        [](const auto& t) {
            using T = std::decay_t<decltype(t)>;
            return !(std::is_same_v<T, TrackStop> || std::is_same_v<T, SceneLaunch> || std::is_same_v<T, ClipLaunch> ||
                     std::is_same_v<T, StopAllClips> || std::is_same_v<T, TransportPlay> ||
                     std::is_same_v<T, TransportStop> || std::is_same_v<T, TransportRecord> ||
                     std::is_same_v<T, TransportRecordStop>);
        },
        target);
}

// The engine command of a target kind with a (scaled) value; the action kinds send nothing.
void send_value(const LearnTarget& target, float value, const ApplyContext& ctx) {
    namespace cmd = commands::cmd;
    // With a writer in the context, values go to it instead of to the engine, never to both.
    // Action kinds are filtered out, since they travel through the action queue.
    if (ctx.write) {
        if (takes_value(target)) ctx.write(target, value);
        return;
    }
    using Chain = commands::EffectChainTarget::Kind;
    using namespace target;
    std::visit(
        [&](const auto& t) {
            using T = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<T, PluginParam>) send(ctx, cmd::SetInstrumentParam{t.track_index, t.param_id, value});
            else if constexpr (std::is_same_v<T, ModulatorParam>)
                send(ctx, cmd::SetModulatorParam{commands::RackLocation{0, t.track_index}, t.modulator_id, t.param_id, value});
            else if constexpr (std::is_same_v<T, FxParam>)
                send(ctx, commands::effect_param_command({Chain::Track, t.track_index}, t.slot_index, t.param_index, value));
            else if constexpr (std::is_same_v<T, ReturnFxParam>)
                send(ctx, commands::effect_param_command({Chain::ReturnBus, t.return_index}, t.slot_index, t.param_index, value));
            else if constexpr (std::is_same_v<T, MasterFxParam>)
                send(ctx, commands::effect_param_command({Chain::Master, 0}, t.slot_index, t.param_index, value));
            else if constexpr (std::is_same_v<T, MidiFxParam>)
                send(ctx, cmd::SetMidiEffectParam{t.track_index, t.slot_index, t.param_index, value});
            else if constexpr (std::is_same_v<T, TrackVolume>) send(ctx, cmd::SetTrackVolume{t.track_index, value});
            else if constexpr (std::is_same_v<T, TrackPan>) send(ctx, cmd::SetTrackPan{t.track_index, value});
            else if constexpr (std::is_same_v<T, TrackMute>) send(ctx, cmd::SetTrackMute{t.track_index, value >= 0.5f});
            else if constexpr (std::is_same_v<T, TrackSolo>) send(ctx, cmd::SetTrackSolo{t.track_index, value >= 0.5f});
            // A track's arm is told to the engine only as the song's writer tells it.
            else if constexpr (std::is_same_v<T, MasterVolume>) send(ctx, cmd::SetMasterVolume{value});
            else if constexpr (std::is_same_v<T, Bpm>) send(ctx, cmd::SetBpm{value});
            else if constexpr (std::is_same_v<T, Swing>) send(ctx, commands::prepare_swing_command(value));
        },
        target);
}

// The kinds that give an action here are exactly those refused by `takes_value`. A new action kind
// has to be added to both, or its value would also be handed to the writer.
std::optional<LearnTrigger> action_of(const LearnTarget& target) {
    using K = LearnTrigger::Kind;
    using namespace target;
    return std::visit(
        [](const auto& t) -> std::optional<LearnTrigger> {
            using T = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<T, TrackStop>) return LearnTrigger{K::StopTrack, t.track_index, 0};
            else if constexpr (std::is_same_v<T, SceneLaunch>) return LearnTrigger{K::LaunchScene, t.scene_index, 0};
            else if constexpr (std::is_same_v<T, ClipLaunch>) return LearnTrigger{K::LaunchClip, t.track_index, t.clip_index};
            else if constexpr (std::is_same_v<T, StopAllClips>) return LearnTrigger{K::StopAllClips, 0, 0};
            else if constexpr (std::is_same_v<T, TransportPlay>) return LearnTrigger{K::Play, 0, 0};
            else if constexpr (std::is_same_v<T, TransportStop>) return LearnTrigger{K::Stop, 0, 0};
            else if constexpr (std::is_same_v<T, TransportRecord>) return LearnTrigger{K::Record, 0, 0};
            else if constexpr (std::is_same_v<T, TransportRecordStop>) return LearnTrigger{K::RecordStop, 0, 0};
            else return std::nullopt;
        },
        target);
}

// Chosen by the position of the alternative in the target variant, so reordering or inserting
// alternatives changes the meaning of these numbers without a compile error.
// `trigger_note_binding` relies on the same positions 8 to 10.
std::optional<LearnMirrorUpdate::Kind> mirror_of(const LearnTarget& target) {
    using K = LearnMirrorUpdate::Kind;
    switch (target.index()) {
        case 6: return K::Volume;
        case 7: return K::Pan;
        case 8: return K::Mute;
        case 9: return K::Solo;
        case 10: return K::Arm;
        case 12: return K::MasterVolume;
        default: return std::nullopt;
    }
}

// Rounds to the nearest step: 0.5 gives 63.5 and so 64. The clamp keeps the result within the 7
// bits of a controller value.
std::uint8_t to_cc(float x) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(x, 0.0f, 1.0f) * 127.0f));
}

}  // namespace

// Removes the target from the controller side and the note side alike, with the takeover, relative
// and toggle state that belongs to it. `changed` is set only if something was there, so unbinding
// an unbound target does nothing.
void MidiLearnState::unbind_target(const LearnTarget& target) {
    if (auto it = bindings.find(target); it != bindings.end()) {
        // The keys go first, because they are read from the binding that is erased next.
        erase_keys(by_controller, target, it->second.binding);
        bindings.erase(it);
        pickup.erase(target);
        relative_values.erase(target);
        changed = true;
    }
    if (auto it = note_bindings.find(target); it != note_bindings.end()) {
        auto k = notes_by_key.find(it->second);
        // The note may lead to another target by now; its key is then left in place.
        if (k != notes_by_key.end() && k->second == target) notes_by_key.erase(k);
        note_bindings.erase(it);
        note_toggles.erase(target);
        changed = true;
    }
}

// Replaces the controller bindings and all state derived from them; note bindings are not touched,
// so they survive loading a template. It ends with `changed` cleared, and a caller that counts
// this as an edit has to set the flag afterwards.
void MidiLearnState::rebuild_indexes(std::vector<std::pair<LearnTarget, StoredBinding>> list) {
    bindings.clear();
    by_controller.clear();
    pickup.clear();
    relative_values.clear();
    last_cc_values.clear();
    for (auto& [target, stored] : list) {
        // A later binding of the same target replaces the earlier one with its keys.
        if (auto old = bindings.find(target); old != bindings.end()) erase_keys(by_controller, target, old->second.binding);
        const auto& b = stored.binding;
        // If two targets in the list share a controller, the later one gets the key.
        by_controller[{b.channel, b.cc}] = target;
        if (b.cc_lsb) by_controller[{b.channel, *b.cc_lsb}] = target;
        pickup[target] = Pickup{};
        // A relative controller has no position of its own, so its running value starts from the
        // stored one, or from the middle if none is stored.
        if (relative(b.mode)) relative_values[target] = stored.last_value_norm.value_or(0.5f);
        else relative_values.erase(target);
        bindings[target] = std::move(stored);
    }
    changed = false;
}

// Carries out one request from the window. Requests naming a target that has no controller
// binding, or asking for what is already set, return without touching `changed`.
void MidiLearnState::apply_request(MidiLearnRequest req) {
    namespace rq = request;
    std::visit(
        [this](auto& r) {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, rq::Arm>) {
                // Arming binds nothing yet: it replaces any earlier armed target and waits for the
                // next note or controller message. The range given here becomes the binding's
                // range if a controller is learned.
                armed = ArmedTarget{r.target, r.min, r.max, std::nullopt, CcMode::Absolute};
            } else if constexpr (std::is_same_v<R, rq::ArmPluginParam>) {
                armed = ArmedTarget{target::PluginParam{r.track, r.param_id}, r.min, r.max, std::nullopt, CcMode::Absolute};
            } else if constexpr (std::is_same_v<R, rq::Unbind>) {
                unbind_target(r.target);
            } else if constexpr (std::is_same_v<R, rq::UnbindPluginParam>) {
                unbind_target(target::PluginParam{r.track, r.param_id});
            } else if constexpr (std::is_same_v<R, rq::ClearAll>) {
                // Looked at before the clearing, so that emptying an empty map does not count as a
                // change.
                const bool any = !bindings.empty() || !by_controller.empty() || !note_bindings.empty();
                bindings.clear();
                by_controller.clear();
                pickup.clear();
                relative_values.clear();
                note_bindings.clear();
                notes_by_key.clear();
                last_cc_values.clear();
                note_toggles.clear();
                if (any) changed = true;
            } else if constexpr (std::is_same_v<R, rq::SetRange>) {
                auto it = bindings.find(r.target);
                // An infinite or NaN limit would make each value scaled from it useless. A minimum
                // above the maximum is accepted and turns the control around.
                if (!std::isfinite(r.min) || !std::isfinite(r.max) || it == bindings.end()) return;
                it->second.min = r.min;
                it->second.max = r.max;
                changed = true;
                // The takeover state starts over, as the same position now stands for a different
                // value.
                pickup[r.target] = Pickup{};
            } else if constexpr (std::is_same_v<R, rq::CancelArm>) {
                armed.reset();
            } else if constexpr (std::is_same_v<R, rq::SetLearnMode>) {
                learn_mode = r.on;
                // Leaving learn mode also disarms, or the next message would still be learned.
                if (!r.on) armed.reset();
            } else if constexpr (std::is_same_v<R, rq::SetTakeover>) {
                if (r.mode == takeover_mode) return;
                takeover_mode = r.mode;
                // On the switch to Pickup each control has to meet its target's value again before
                // it moves it. The switch to Jump needs no such step, since that mode does not
                // look at the flag.
                if (r.mode == TakeoverMode::Pickup)
                    for (auto& [t, p] : pickup) p.engaged = false;
                changed = true;
            } else if constexpr (std::is_same_v<R, rq::SetMode>) {
                auto it = bindings.find(r.target);
                const CcMode mode = r.mode;
                if (it == bindings.end() || it->second.binding.mode == mode) return;
                it->second.binding.mode = mode;
                changed = true;
                pickup[r.target] = Pickup{};
                // Entering a relative mode continues from the last known position, so the first
                // turn does not jump; back in absolute mode the running value has no use.
                if (relative(mode)) relative_values[r.target] = it->second.last_value_norm.value_or(0.5f);
                else relative_values.erase(r.target);
            } else if constexpr (std::is_same_v<R, rq::SetLsb>) {
                auto it = bindings.find(r.target);
                if (it == bindings.end()) return;
                auto& b = it->second.binding;
                const std::optional<std::uint8_t> lsb = r.lsb;
                if (lsb == b.cc_lsb) return;
                // The old second controller is released before the new one is stored, and only if
                // its key still leads here.
                if (b.cc_lsb) {
                    auto k = by_controller.find({b.channel, *b.cc_lsb});
                    if (k != by_controller.end() && k->second == r.target) by_controller.erase(k);
                }
                b.cc_lsb = lsb;
                changed = true;
                // The second controller gets a key of its own, so that a message for either half
                // finds this target.
                if (lsb) by_controller[{b.channel, *lsb}] = r.target;
                pickup[r.target] = Pickup{};
            } else if constexpr (std::is_same_v<R, rq::LoadTemplate>) {
                if (!r.device) return;
                // The rebuild clears `changed`, so the flag has to be set after it, not before.
                rebuild_indexes(template_bindings(*r.device));
                changed = true;
            } else if constexpr (std::is_same_v<R, rq::SetFeedback>) {
                auto it = bindings.find(r.target);
                if (it == bindings.end() || it->second.feedback == r.on) return;
                it->second.feedback = r.on;
                changed = true;
            }
        },
        req);
}

// A copy of what the window shows, so drawing does not hold on to the live maps. Targets not
// engaged are listed whatever the takeover mode, which is passed beside them. The display names
// are not filled in here.
MidiLearnUiContext MidiLearnState::ui_context() const {
    MidiLearnUiContext c;
    if (armed) c.armed = armed->target;
    c.bindings = bindings;
    c.note_bindings = note_bindings;
    for (const auto& [t, p] : pickup)
        if (!p.engaged) c.awaiting_pickup.insert(t);
    c.learn_mode = learn_mode;
    c.takeover_mode = takeover_mode;
    return c;
}

// The common end of the controller paths: `x` is the position from 0 to 1, and it is scaled,
// remembered and sent, then queued for feedback, display and action as the target requires. A
// target without a controller binding is ignored.
void MidiLearnState::apply_value(const LearnTarget& target, float x, const ApplyContext& ctx) {
    auto it = bindings.find(target);
    if (it == bindings.end()) return;
    auto& stored = it->second;
    // With a range of -12 to 0, a position of 0.25 gives -12 + 12 * 0.25 = -9. With a range of 1
    // to 0 it gives 0.75, a reversed control.
    const float value = stored.min + (stored.max - stored.min) * x;
    // The position is remembered, not the scaled value, so it stays usable when the range changes.
    // Pickup compares against it later.
    stored.last_value_norm = x;
    send_value(target, value, ctx);
    // The device gets the position back, not the scaled value, since its ring or fader shows
    // travel: position 0.5 is sent as 64 whatever the range.
    if (stored.feedback) feedback_queue.push_back({stored.binding.channel, stored.binding.cc, to_cc(x)});
    // The song's writer has put the value where the window shows it from: replayed later in the
    // frame, the values of a sweep would move it back and forth again, a switch a step each time.
    if (!ctx.write)
        if (auto kind = mirror_of(target)) ui_updates.push_back({*kind, value >= 0.5f, value, track_of(target)});
    // A clip launch is a note's to trigger: a fader or knob passing the middle never launches one.
    if (value >= 0.5f && !std::holds_alternative<target::ClipLaunch>(target))
        if (auto action = action_of(target)) action_queue.push_back(*action);
    // The parameter values held for the selected track are updated at once; for another track, or
    // without such values, there is nothing to update.
    if (const auto* p = std::get_if<target::PluginParam>(&target))
        if (p->track_index == ctx.selected_track && ctx.selected_params) (*ctx.selected_params)[p->param_id] = value;
}

// A note has no position, so its effect depends on the target: mute, solo and arm flip, action
// kinds queue their action, and the others receive 1. The range of a controller binding is not
// applied here.
void MidiLearnState::trigger_note_binding(const LearnTarget& target, const ApplyContext& ctx) {
    const auto i = target.index();
    if (i >= 8 && i <= 10) {
        // A target not seen before starts as off, so the first note switches it on and the second
        // off. The state is the notes' own and is not read from the track.
        bool& on = note_toggles[target];
        on = !on;
        send_value(target, on ? 1.0f : 0.0f, ctx);
        // The kind can be taken without a check because `mirror_of` has an answer for 8, 9 and 10.
        if (!ctx.write) ui_updates.push_back({*mirror_of(target), on, on ? 1.0f : 0.0f, track_of(target)});
    } else if (auto action = action_of(target)) {
        action_queue.push_back(*action);
    } else {
        send_value(target, 1.0f, ctx);
    }
}

// Returns whether the note was used, either learned or found bound. Notes are looked up under
// channel 0, as no channel is passed in.
bool MidiLearnState::handle_note_on(std::uint8_t note, const ApplyContext& ctx) {
    if (auto a = std::exchange(armed, std::nullopt)) {
        if (!note_triggerable(a->target)) {
            // A target that a note cannot drive stays armed and goes on waiting for a controller;
            // the note is reported as unused.
            armed = std::move(a);
            return false;
        }
        const LearnTarget target = a->target;
        // The target leaves its controller and its earlier note behind: relearned, it answers
        // to the new note alone.
        unbind_target(target);
        const ControllerKey key{0, note};
        // The note may still belong to another target. That binding is removed from both maps,
        // with its toggle state, so that one note drives one target.
        if (auto k = notes_by_key.find(key); k != notes_by_key.end()) {
            note_bindings.erase(k->second);
            note_toggles.erase(k->second);
            notes_by_key.erase(k);
        }
        note_bindings[target] = key;
        notes_by_key[key] = target;
        changed = true;
        // The note that teaches the binding also triggers it, so the user sees the effect at once.
        trigger_note_binding(target, ctx);
        return true;
    }
    if (auto k = notes_by_key.find({0, note}); k != notes_by_key.end()) {
        const LearnTarget target = k->second;
        trigger_note_binding(target, ctx);
        return true;
    }
    return false;
}

// An armed target learns the controller and is done. Otherwise the value is recorded, the target
// looked up, and the message decoded as a relative step, a two-part value or a plain one; absolute
// values then pass the takeover rule before they are applied.
void MidiLearnState::handle_control_change(std::uint8_t channel, std::uint8_t controller, std::uint8_t value,
                                           const ApplyContext& ctx) {
    const ControllerKey key{channel, controller};
    if (auto a = std::exchange(armed, std::nullopt)) {
        const LearnTarget target = a->target;
        // The controller leaves the target it drove, which keeps no controller binding at all, so
        // that one controller never drives two targets.
        if (auto k = by_controller.find(key); k != by_controller.end() && !(k->second == target)) {
            const LearnTarget other = k->second;
            by_controller.erase(k);
            if (auto o = bindings.find(other); o != bindings.end()) {
                erase_keys(by_controller, other, o->second.binding);
                bindings.erase(o);
            }
            pickup.erase(other);
            relative_values.erase(other);
        }
        // What is left under this key can only be the target itself, being relearned on the same
        // controller; the key is set again below.
        by_controller.erase(key);
        // The target's earlier controller keys go, or the old controller would still move it
        // beside the new one; a note binding of it stays.
        if (auto old = bindings.find(target); old != bindings.end()) erase_keys(by_controller, target, old->second.binding);
        const float x = static_cast<float>(value) / 127.0f;
        const CcMode mode = a->mode;
        // Learning stores a new binding: the range comes from the armed target, the learned
        // position becomes the last value, and feedback is off even if the earlier binding had it
        // on.
        bindings[target] = StoredBinding{MidiBinding{channel, controller, a->lsb, mode}, a->min, a->max, x, false};
        by_controller[key] = target;
        if (a->lsb) by_controller[{channel, *a->lsb}] = target;
        if (relative(mode)) relative_values[target] = x;
        else relative_values.erase(target);
        // Engaged from the start: the control has just set the value, so there is nothing for it
        // to catch up with.
        pickup[target] = Pickup{x, true};
        changed = true;
        apply_value(target, x, ctx);
        return;
    }
    // Recorded before the lookup and for unbound controllers too, because a two-part value is put
    // together from the last message of each half.
    last_cc_values[key] = value;
    auto t = by_controller.find(key);
    if (t == by_controller.end()) return;
    const LearnTarget target = t->second;
    auto b = bindings.find(target);
    if (b == bindings.end()) return;
    const StoredBinding& stored = b->second;
    const MidiBinding& binding = stored.binding;
    if (binding.mode != CcMode::Absolute) {
        int d = 0;
        // Three encodings of a step. With the sign bit, 67 is +3 and 3 is -3; in two's complement,
        // 3 is +3 and 125 is -3; in the remaining one, 64 means no movement, 67 is +3 and 61 is
        // -3.
        if (binding.mode == CcMode::RelSignedBit) d = (value & 0x40) ? (value & 0x3F) : -(value & 0x3F);
        else if (binding.mode == CcMode::RelTwosComp) d = value < 64 ? value : value - 128;
        else d = value - 64;
        // The start is the running value if there is one, else the stored position, else the
        // middle.
        float acc = 0.5f;
        if (auto it = relative_values.find(target); it != relative_values.end()) acc = it->second;
        else if (stored.last_value_norm) acc = *stored.last_value_norm;
        // One step is 1/127 of the travel, so +3 from 0.5 gives about 0.524. The clamped result is
        // what is kept, so after turning past an end the first step back takes effect at once.
        // Takeover is not consulted, as an endless knob has no position to match.
        const float x = std::clamp(acc + static_cast<float>(d) / 127.0f, 0.0f, 1.0f);
        relative_values[target] = x;
        apply_value(target, x, ctx);
        return;
    }
    float x = 0.0f;
    if (binding.cc_lsb) {
        // A half that has not been received yet counts as 0.
        const auto half = [&](std::uint8_t number) -> int {
            auto it = last_cc_values.find({channel, number});
            return it == last_cc_values.end() ? 0 : it->second;
        };
        // The main controller carries the upper 7 bits: 64 and 0 give 8192 / 16383, about 0.5, and
        // 127 and 127 give exactly 1. Each arriving half computes the whole value again, using the
        // other half as last received.
        x = static_cast<float>(half(binding.cc) * 128 + half(*binding.cc_lsb)) / 16383.0f;
    } else {
        x = static_cast<float>(value) / 127.0f;
    }
    if (takeover_mode == TakeoverMode::Jump) {
        apply_value(target, x, ctx);
        return;
    }
    Pickup& p = pickup[target];
    // Copied, because `apply_value` overwrites the stored position in this same binding.
    const std::optional<float> v = stored.last_value_norm;
    // A control that has already caught the value moves it freely. So does one whose target has no
    // known position, since there is nothing to catch.
    if (p.engaged || !v) {
        p.last = x;
        p.engaged = true;
        apply_value(target, x, ctx);
        return;
    }
    // Taken before the new position replaces it, as the crossing test needs both ends of the
    // movement.
    const std::optional<float> previous = p.last;
    p.last = x;
    // The value is reached when it lies between the previous and the new position, in either
    // direction: with 0.5 stored, a move from 0.4 to 0.6 catches it even though no message said
    // 0.5. Without a previous position, being within one controller step counts, so 64 (0.504)
    // would do.
    const bool reached = previous ? ((x >= *v && *v >= *previous) || (x <= *v && *v <= *previous))
                                  : std::fabs(x - *v) <= 1.0f / 127.0f;
    // Until then nothing is sent, but the position just recorded lets the next message be tested
    // for a crossing.
    if (!reached) return;
    p.engaged = true;
    apply_value(target, x, ctx);
}

// Entries are ordered by the debug text of their target, not by the order of the containers, so
// the saved text follows one readable order. Armed targets, takeover progress and toggle states
// are not part of it.
std::string MidiLearnState::serialize() const {
    MidiMapFile file;
    file.schema_version = map_schema_version;
    std::vector<std::pair<std::string, std::pair<LearnTarget, StoredBinding>>> cc;
    for (const auto& [t, b] : bindings) cc.push_back({debug_text(t), {t, b}});
    std::sort(cc.begin(), cc.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    for (auto& [text, entry] : cc) file.bindings.push_back(std::move(entry));
    std::vector<std::pair<std::string, std::tuple<LearnTarget, std::uint8_t, std::uint8_t>>> notes;
    for (const auto& [t, key] : note_bindings) notes.push_back({debug_text(t), {t, key.first, key.second}});
    std::sort(notes.begin(), notes.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    for (auto& [text, entry] : notes) file.note_bindings.push_back(std::move(entry));
    file.takeover_mode = takeover_mode;
    std::string text = json::write(file);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

// Without a configuration folder nothing is written and the answer is false.
bool MidiLearnState::save() const {
    const auto dir = settings::config_dir();
    if (!dir) return false;
    return save_to(*dir / "midi_map.json");
}

// The checks come before the first write, and the new text goes to a temporary file first, so a
// failure at any step up to the rename leaves the existing map as it was. Each failure prints its
// reason and returns false.
bool MidiLearnState::save_to(const std::filesystem::path& file) const {
    namespace fs = std::filesystem;
    const auto print = [](const std::string& line) { std::fprintf(stderr, "%s\n", line.c_str()); };
    // A map that could not be read nor kept aside is the only copy of the user's bindings: a
    // save must not write over it.
    if (!settings_file::replaceable(file)) {
        print(fmt::format("[midi_learn] write {} failed: it could not be read, nor kept as {}", file.string(),
                          settings_file::bad_copy_path(file).string()));
        return false;
    }
    std::error_code ec;
    // A link is written through, as every settings file is: the file it leads to is replaced,
    // beside itself. A FIFO, a device or a socket there is left alone (a folder refuses the
    // rename by itself).
    fs::path target = file;
    // The link itself is examined here, not what it leads to; renaming over it would replace the
    // link with a plain file.
    if (fs::is_symlink(fs::symlink_status(file, ec))) {
        target = fs::weakly_canonical(file, ec);
        if (ec) {
            print(fmt::format("[midi_learn] write {} failed: {}", file.string(), ec.message()));
            return false;
        }
    }
    // This status follows links. A target that does not exist yet passes, as the first save has to
    // create it.
    if (const auto st = fs::status(target, ec); fs::exists(st) && !fs::is_regular_file(st) && !fs::is_directory(st)) {
        print(fmt::format("[midi_learn] write {} failed: not a regular file", file.string()));
        return false;
    }
    const fs::path dir = target.parent_path();
    // A bare file name has no parent, and there is then no folder to create.
    if (!dir.empty()) {
        fs::create_directories(dir, ec);
        if (ec) {
            print(fmt::format("[midi_learn] mkdir {} failed: {}", dir.string(), ec.message()));
            return false;
        }
    }
    fs::path temp = target;
    // "midi_map.json" becomes "midi_map.json.tmp" in the same folder, which keeps the rename
    // within one file system.
    temp.replace_extension("json.tmp");
    if (Status s = settings_file::write(temp, serialize()); !s) {
        print(fmt::format("[midi_learn] write {} failed: {}", temp.string(), s.error()));
        return false;
    }
    fs::rename(temp, target, ec);
    if (ec) {
        print(fmt::format("[midi_learn] rename {} failed: {}", file.string(), ec.message()));
        return false;
    }
    return true;
}

// Builds a state from the saved text without touching a file. Malformed JSON and a newer schema
// both come back as an error, never as a partly filled state.
Result<MidiLearnState> parse_midi_map(std::string_view text) {
    auto file = json::read<MidiMapFile>(text);
    if (!file) return fail(file.error());
    if (file->schema_version > map_schema_version)
        return fail(fmt::format("has schema {} (host expects <= {}) -- ignoring", file->schema_version, map_schema_version));
    MidiLearnState state;
    state.rebuild_indexes(std::move(file->bindings));
    // In file order: a later entry for the same target or the same note wins.
    for (const auto& [target, channel, note] : file->note_bindings) {
        const ControllerKey key{channel, note};
        // Both directions are cleared before the entry is stored: the target's earlier note, then
        // the note's earlier target. If two targets list note 60, the first loses its binding and
        // the second keeps it.
        if (auto old = state.note_bindings.find(target); old != state.note_bindings.end()) state.notes_by_key.erase(old->second);
        if (auto old = state.notes_by_key.find(key); old != state.notes_by_key.end()) state.note_bindings.erase(old->second);
        state.note_bindings[target] = key;
        state.notes_by_key[key] = target;
    }
    state.takeover_mode = file->takeover_mode;
    // Reading a map is not an edit of it.
    state.changed = false;
    return state;
}

// Gives a default state when there is no map, and the same with `error` set when there is one that
// could not be used, so the caller can tell a first start from a damaged file.
LoadedMap load_midi_map(const std::filesystem::path& file) {
    LoadedMap out;
    // Read like every settings file: what cannot be read is reported and kept aside. The map's
    // lines are plain ones on standard error, like its writer's; they take the settings files'
    // shared wording because only that one tells the reason and where the damaged file was kept.
    auto text = settings_file::read_text(file, "[midi_learn]", settings_file::Report::standard_error);
    if (!text) {
        std::error_code ec;
        // No text can also mean that there is no file, which is not an error. The link itself is
        // tested, so a link leading nowhere counts as present and is reported.
        if (std::filesystem::symlink_status(file, ec).type() != std::filesystem::file_type::not_found)
            out.error = "cannot be read";
        return out;
    }
    // A damaged map and one of a newer version alike: one line, and a copy beside the file that
    // survives the first write of a new map.
    auto parsed = parse_midi_map(*text);
    if (!parsed) {
        out.error = parsed.error();
        settings_file::reject(file, *text, "[midi_learn]", parsed.error(), settings_file::Report::standard_error);
        return out;
    }
    out.state = std::move(parsed).value();
    // The text is written anew from the state, so it can differ from the file in layout, order and
    // dropped duplicates.
    out.text = out.state.serialize();
    return out;
}

LoadedMap load_midi_map() {
    const auto dir = settings::config_dir();
    if (!dir) return {};
    return load_midi_map(*dir / "midi_map.json");
}

// The name is added after a middle dot only if the context has a non-empty one for this target;
// otherwise the short label stands alone.
std::string named_label(const MidiLearnUiContext& context, const LearnTarget& target) {
    std::string label = short_label(target);
    if (const auto it = context.names.find(target); it != context.names.end() && !it->second.empty())
        label += " \u00b7 " + it->second;
    return label;
}

}  // namespace plix::midi_learn
