#include "midi_learn/midi_learn_state.hpp"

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

struct MidiMapFile {
    std::uint32_t schema_version = 1;
    std::vector<std::pair<LearnTarget, StoredBinding>> bindings;
    TakeoverMode takeover_mode = TakeoverMode::Jump;
    std::vector<std::tuple<LearnTarget, std::uint8_t, std::uint8_t>> note_bindings;
};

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
        json::field<&T::cc_lsb>("cc_lsb"),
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
        json::field<&T::last_value_norm>("last_value_norm"),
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

bool note_learnable(const LearnTarget& t) {
    const auto i = t.index();
    return (i >= 8 && i <= 11) || (i >= 15 && i <= 21);
}

bool relative(CcMode m) { return m != CcMode::Absolute; }

CcMode mode_of(std::uint8_t m) {
    // Every non-zero mode beyond the known ones reads as offset binary, as the handler treats it.
    return m == 0 ? CcMode::Absolute : m <= 3 ? static_cast<CcMode>(m) : CcMode::RelBinaryOffset;
}

std::uint64_t track_of(const LearnTarget& t) {
    return std::visit(
        [](const auto& v) -> std::uint64_t {
            if constexpr (requires { v.track_index; }) return v.track_index;
            else return 0;
        },
        t);
}

void send(const ApplyContext& ctx, commands::EngineCommand c) {
    if (ctx.command_tx) (void)ctx.command_tx->try_send(std::move(c));
}

// The engine command of a target kind with a (scaled) value; the action kinds send nothing.
void send_value(const LearnTarget& target, float value, const ApplyContext& ctx) {
    namespace cmd = commands::cmd;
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
            else if constexpr (std::is_same_v<T, TrackArm>) send(ctx, cmd::SetTrackRecordArm{t.track_index, value >= 0.5f});
            else if constexpr (std::is_same_v<T, MasterVolume>) send(ctx, cmd::SetMasterVolume{value});
            else if constexpr (std::is_same_v<T, Bpm>) send(ctx, cmd::SetBpm{value});
            else if constexpr (std::is_same_v<T, Swing>) send(ctx, commands::prepare_swing_command(value));
        },
        target);
}

std::optional<ControllerAction> action_of(const LearnTarget& target) {
    using K = ControllerAction::Kind;
    using namespace target;
    return std::visit(
        [](const auto& t) -> std::optional<ControllerAction> {
            using T = std::decay_t<decltype(t)>;
            if constexpr (std::is_same_v<T, TrackStop>) return ControllerAction{K::StopTrack, t.track_index, 0};
            else if constexpr (std::is_same_v<T, SceneLaunch>) return ControllerAction{K::TriggerScene, t.scene_index, 0};
            else if constexpr (std::is_same_v<T, ClipLaunch>) return ControllerAction{K::TriggerClip, t.track_index, t.clip_index};
            else if constexpr (std::is_same_v<T, StopAllClips>) return ControllerAction{K::StopAll, 0, 0};
            else if constexpr (std::is_same_v<T, TransportPlay>) return ControllerAction{K::Play, 0, 0};
            else if constexpr (std::is_same_v<T, TransportStop>) return ControllerAction{K::Stop, 0, 0};
            else if constexpr (std::is_same_v<T, TransportRecord>) return ControllerAction{K::RecordStart, 0, 0};
            else if constexpr (std::is_same_v<T, TransportRecordStop>) return ControllerAction{K::RecordStop, 0, 0};
            else return std::nullopt;
        },
        target);
}

std::optional<MixerMirrorUpdate::Kind> mirror_of(const LearnTarget& target) {
    using K = MixerMirrorUpdate::Kind;
    switch (target.index()) {
        case 6: return K::TrackVolume;
        case 7: return K::TrackPan;
        case 8: return K::TrackMute;
        case 9: return K::TrackSolo;
        case 10: return K::TrackArm;
        case 12: return K::MasterVolume;
        default: return std::nullopt;
    }
}

std::uint8_t to_cc(float x) {
    return static_cast<std::uint8_t>(std::lround(std::clamp(x, 0.0f, 1.0f) * 127.0f));
}

}  // namespace

std::string debug_text(const LearnTarget& target) {
    const std::string_view name = kLearnTargetNames[target.index()];
    std::vector<std::pair<const char*, std::string>> fields;
    std::visit(
        [&](const auto& t) {
            using T = std::decay_t<decltype(t)>;
            using namespace target;
            const auto u = [](std::uint64_t v) { return std::to_string(v); };
            if constexpr (std::is_same_v<T, PluginParam>) fields = {{"track_index", u(t.track_index)}, {"param_id", u(t.param_id)}};
            else if constexpr (std::is_same_v<T, ModulatorParam>)
                fields = {{"track_index", u(t.track_index)}, {"modulator_id", t.modulator_id.to_string()}, {"param_id", u(t.param_id)}};
            else if constexpr (std::is_same_v<T, FxParam> || std::is_same_v<T, MidiFxParam>)
                fields = {{"track_index", u(t.track_index)}, {"slot_index", u(t.slot_index)}, {"param_index", u(t.param_index)}};
            else if constexpr (std::is_same_v<T, ReturnFxParam>)
                fields = {{"return_index", u(t.return_index)}, {"slot_index", u(t.slot_index)}, {"param_index", u(t.param_index)}};
            else if constexpr (std::is_same_v<T, MasterFxParam>) fields = {{"slot_index", u(t.slot_index)}, {"param_index", u(t.param_index)}};
            else if constexpr (std::is_same_v<T, SceneLaunch>) fields = {{"scene_index", u(t.scene_index)}};
            else if constexpr (std::is_same_v<T, ClipLaunch>) fields = {{"track_index", u(t.track_index)}, {"clip_index", u(t.clip_index)}};
            else if constexpr (requires { t.track_index; }) fields = {{"track_index", u(t.track_index)}};
        },
        target);
    if (fields.empty()) return std::string(name);
    std::string out = std::string(name) + " { ";
    for (std::size_t i = 0; i < fields.size(); ++i) {
        if (i) out += ", ";
        out += fields[i].first;
        out += ": ";
        out += fields[i].second;
    }
    return out + " }";
}

void MidiLearnState::unbind_target(const LearnTarget& target) {
    if (auto it = bindings_by_target.find(target); it != bindings_by_target.end()) {
        const auto& b = it->second.binding;
        for (std::optional<std::uint8_t> key : {std::optional<std::uint8_t>(b.cc), b.cc_lsb}) {
            if (!key) continue;
            auto k = targets_by_controller.find({b.channel, *key});
            if (k != targets_by_controller.end() && k->second == target) targets_by_controller.erase(k);
        }
        bindings_by_target.erase(it);
        pickup.erase(target);
        accumulators.erase(target);
        dirty = true;
    }
    if (auto it = note_bindings_by_target.find(target); it != note_bindings_by_target.end()) {
        auto k = targets_by_note.find(it->second);
        if (k != targets_by_note.end() && k->second == target) targets_by_note.erase(k);
        note_bindings_by_target.erase(it);
        note_toggles.erase(target);
        dirty = true;
    }
}

void MidiLearnState::rebuild_indexes(std::vector<std::pair<LearnTarget, StoredBinding>> list) {
    bindings_by_target.clear();
    targets_by_controller.clear();
    pickup.clear();
    accumulators.clear();
    last_cc_values.clear();
    for (auto& [target, stored] : list) {
        const auto& b = stored.binding;
        targets_by_controller[{b.channel, b.cc}] = target;
        if (b.cc_lsb) targets_by_controller[{b.channel, *b.cc_lsb}] = target;
        pickup[target] = Pickup{};
        if (relative(b.mode)) accumulators[target] = stored.last_value_norm.value_or(0.5f);
        bindings_by_target[target] = std::move(stored);
    }
    dirty = false;
}

void MidiLearnState::apply_request(MidiLearnRequest req) {
    namespace rq = request;
    std::visit(
        [this](auto& r) {
            using R = std::decay_t<decltype(r)>;
            if constexpr (std::is_same_v<R, rq::Arm>) {
                armed = ArmedTarget{r.target, r.min, r.max, std::nullopt, std::nullopt};
            } else if constexpr (std::is_same_v<R, rq::ArmPluginParam>) {
                armed = ArmedTarget{target::PluginParam{r.track, r.param_id}, r.min, r.max, std::nullopt, std::nullopt};
            } else if constexpr (std::is_same_v<R, rq::Unbind>) {
                unbind_target(r.target);
            } else if constexpr (std::is_same_v<R, rq::UnbindPluginParam>) {
                unbind_target(target::PluginParam{r.track, r.param_id});
            } else if constexpr (std::is_same_v<R, rq::ClearAll>) {
                const bool any = !bindings_by_target.empty() || !targets_by_controller.empty() || !note_bindings_by_target.empty();
                bindings_by_target.clear();
                targets_by_controller.clear();
                pickup.clear();
                accumulators.clear();
                note_bindings_by_target.clear();
                targets_by_note.clear();
                last_cc_values.clear();
                note_toggles.clear();
                if (any) dirty = true;
            } else if constexpr (std::is_same_v<R, rq::SetRange>) {
                auto it = bindings_by_target.find(r.target);
                if (!std::isfinite(r.min) || !std::isfinite(r.max) || it == bindings_by_target.end()) return;
                it->second.min = r.min;
                it->second.max = r.max;
                dirty = true;
                if (!pickup.empty()) pickup[r.target] = Pickup{0.0f, false};
            } else if constexpr (std::is_same_v<R, rq::CancelArm>) {
                armed.reset();
            } else if constexpr (std::is_same_v<R, rq::SetLearnMode>) {
                learn_mode = r.on;
                if (!r.on) armed.reset();
            } else if constexpr (std::is_same_v<R, rq::SetTakeoverPickup>) {
                if (r.on == takeover_pickup) return;
                takeover_pickup = r.on;
                if (r.on)
                    for (auto& [t, p] : pickup) p.engaged = false;
                dirty = true;
            } else if constexpr (std::is_same_v<R, rq::SetMode>) {
                auto it = bindings_by_target.find(r.target);
                const CcMode mode = mode_of(r.mode);
                if (it == bindings_by_target.end() || it->second.binding.mode == mode) return;
                it->second.binding.mode = mode;
                dirty = true;
                pickup[r.target] = Pickup{0.0f, false};
                if (relative(mode)) accumulators[r.target] = it->second.last_value_norm.value_or(0.5f);
                else accumulators.erase(r.target);
            } else if constexpr (std::is_same_v<R, rq::SetLsb>) {
                auto it = bindings_by_target.find(r.target);
                if (it == bindings_by_target.end()) return;
                auto& b = it->second.binding;
                const std::optional<std::uint8_t> lsb = r.on ? std::optional<std::uint8_t>(r.lsb) : std::nullopt;
                if (lsb == b.cc_lsb) return;
                if (b.cc_lsb) {
                    auto k = targets_by_controller.find({b.channel, *b.cc_lsb});
                    if (k != targets_by_controller.end() && k->second == r.target) targets_by_controller.erase(k);
                }
                b.cc_lsb = lsb;
                dirty = true;
                if (lsb) targets_by_controller[{b.channel, *lsb}] = r.target;
                pickup[r.target] = Pickup{0.0f, false};
            } else if constexpr (std::is_same_v<R, rq::LoadTemplate>) {
                if (!r.device) return;
                std::vector<std::pair<LearnTarget, StoredBinding>> list;
                for (const auto& tb : r.device->bindings)
                    list.emplace_back(tb.target, StoredBinding{MidiBinding{tb.channel, tb.cc, tb.cc_lsb, tb.mode}, tb.min, tb.max,
                                                               std::nullopt, false});
                rebuild_indexes(std::move(list));
                dirty = true;
            } else if constexpr (std::is_same_v<R, rq::SetFeedback>) {
                auto it = bindings_by_target.find(r.target);
                if (it == bindings_by_target.end() || it->second.feedback == r.on) return;
                it->second.feedback = r.on;
                dirty = true;
            }
        },
        req);
}

MidiLearnUiContext MidiLearnState::ui_context() const {
    MidiLearnUiContext c;
    if (armed) c.armed = armed->target;
    c.bindings = bindings_by_target;
    c.note_bindings = note_bindings_by_target;
    for (const auto& [t, p] : pickup)
        if (!p.engaged) c.awaiting_pickup.insert(t);
    c.learn_mode = learn_mode;
    c.takeover_pickup = takeover_pickup;
    return c;
}

void MidiLearnState::apply_value(const LearnTarget& target, float x, const ApplyContext& ctx) {
    auto it = bindings_by_target.find(target);
    if (it == bindings_by_target.end()) return;
    auto& stored = it->second;
    const float value = stored.min + (stored.max - stored.min) * x;
    stored.last_value_norm = x;
    send_value(target, value, ctx);
    if (stored.feedback) feedback_queue.push_back({stored.binding.channel, stored.binding.cc, to_cc(x)});
    if (auto kind = mirror_of(target)) mixer_updates.push_back({*kind, value >= 0.5f, value, track_of(target)});
    // A clip launch answers notes only: a fader or knob has no single press.
    if (value >= 0.5f && !std::holds_alternative<target::ClipLaunch>(target))
        if (auto action = action_of(target)) action_queue.push_back(*action);
    if (const auto* p = std::get_if<target::PluginParam>(&target))
        if (p->track_index == ctx.selected_track && ctx.selected_params) (*ctx.selected_params)[p->param_id] = value;
}

void MidiLearnState::trigger_note_binding(const LearnTarget& target, const ApplyContext& ctx) {
    const auto i = target.index();
    if (i >= 8 && i <= 10) {
        bool& on = note_toggles[target];
        on = !on;
        send_value(target, on ? 1.0f : 0.0f, ctx);
        mixer_updates.push_back({*mirror_of(target), on, on ? 1.0f : 0.0f, track_of(target)});
    } else if (auto action = action_of(target)) {
        action_queue.push_back(*action);
    } else {
        send_value(target, 1.0f, ctx);
    }
}

bool MidiLearnState::handle_note_on(std::uint8_t note, const ApplyContext& ctx) {
    if (auto a = std::exchange(armed, std::nullopt)) {
        if (!note_learnable(a->target)) {
            armed = std::move(a);
            return false;
        }
        const LearnTarget target = a->target;
        // The target leaves its controller and its earlier note behind.
        unbind_target(target);
        const ControllerKey key{0, note};
        if (auto k = targets_by_note.find(key); k != targets_by_note.end()) {
            note_bindings_by_target.erase(k->second);
            note_toggles.erase(k->second);
            targets_by_note.erase(k);
        }
        note_bindings_by_target[target] = key;
        targets_by_note[key] = target;
        dirty = true;
        trigger_note_binding(target, ctx);
        return true;
    }
    if (auto k = targets_by_note.find({0, note}); k != targets_by_note.end()) {
        const LearnTarget target = k->second;
        trigger_note_binding(target, ctx);
        return true;
    }
    return false;
}

void MidiLearnState::handle_control_change(std::uint8_t channel, std::uint8_t controller, std::uint8_t value,
                                           const ApplyContext& ctx) {
    const ControllerKey key{channel, controller};
    if (auto a = std::exchange(armed, std::nullopt)) {
        const LearnTarget target = a->target;
        // The controller leaves the target it drove; the target leaves its earlier controller
        // and note, so that one control is never driven from two places.
        if (auto k = targets_by_controller.find(key); k != targets_by_controller.end() && !(k->second == target)) {
            const LearnTarget other = k->second;
            auto& was = bindings_by_target;
            if (auto o = was.find(other); o != was.end()) {
                const auto& ob = o->second.binding;
                if (ob.cc_lsb) {
                    auto lk = targets_by_controller.find({ob.channel, *ob.cc_lsb});
                    if (lk != targets_by_controller.end() && lk->second == other) targets_by_controller.erase(lk);
                }
                was.erase(o);
            }
            pickup.erase(other);
            accumulators.erase(other);
        }
        targets_by_controller.erase(key);
        unbind_target(target);
        const float x = static_cast<float>(value) / 127.0f;
        const CcMode mode = a->pending_mode.value_or(CcMode::Absolute);
        bindings_by_target[target] = StoredBinding{MidiBinding{channel, controller, a->pending_lsb, mode}, a->min, a->max, x, false};
        targets_by_controller[key] = target;
        if (a->pending_lsb) targets_by_controller[{channel, *a->pending_lsb}] = target;
        if (relative(mode)) accumulators[target] = x;
        pickup[target] = Pickup{x, true};
        dirty = true;
        apply_value(target, x, ctx);
        return;
    }
    last_cc_values[key] = value;
    auto t = targets_by_controller.find(key);
    if (t == targets_by_controller.end()) return;
    const LearnTarget target = t->second;
    auto b = bindings_by_target.find(target);
    if (b == bindings_by_target.end()) return;
    const StoredBinding& stored = b->second;
    const MidiBinding& binding = stored.binding;
    if (binding.mode != CcMode::Absolute) {
        int d = 0;
        if (binding.mode == CcMode::RelSignedBit) d = (value & 0x40) ? (value & 0x3F) : -(value & 0x3F);
        else if (binding.mode == CcMode::RelTwosComp) d = value < 64 ? value : value - 128;
        else d = value - 64;
        float acc = 0.5f;
        if (auto it = accumulators.find(target); it != accumulators.end()) acc = it->second;
        else if (stored.last_value_norm) acc = *stored.last_value_norm;
        const float x = std::clamp(acc + static_cast<float>(d) / 127.0f, 0.0f, 1.0f);
        accumulators[target] = x;
        apply_value(target, x, ctx);
        return;
    }
    float x = 0.0f;
    if (binding.cc_lsb) {
        const auto half = [&](std::uint8_t number) -> int {
            auto it = last_cc_values.find({channel, number});
            return it == last_cc_values.end() ? 0 : it->second;
        };
        x = static_cast<float>(half(binding.cc) * 128 + half(*binding.cc_lsb)) / 16383.0f;
    } else {
        x = static_cast<float>(value) / 127.0f;
    }
    if (!takeover_pickup) {
        apply_value(target, x, ctx);
        return;
    }
    Pickup& p = pickup[target];
    const std::optional<float> v = stored.last_value_norm;
    if (p.engaged || !v) {
        p.last = x;
        p.engaged = true;
        apply_value(target, x, ctx);
        return;
    }
    const std::optional<float> previous = p.last;
    p.last = x;
    const bool reached = previous ? ((x >= *v && *v >= *previous) || (x <= *v && *v <= *previous))
                                  : std::fabs(x - *v) <= 1.0f / 127.0f;
    if (!reached) return;
    p.engaged = true;
    apply_value(target, x, ctx);
}

std::string MidiLearnState::serialize() const {
    MidiMapFile file;
    file.schema_version = map_schema_version;
    std::vector<std::pair<std::string, std::pair<LearnTarget, StoredBinding>>> bindings;
    for (const auto& [t, b] : bindings_by_target) bindings.push_back({debug_text(t), {t, b}});
    std::sort(bindings.begin(), bindings.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [text, entry] : bindings) file.bindings.push_back(std::move(entry));
    std::vector<std::pair<std::string, std::tuple<LearnTarget, std::uint8_t, std::uint8_t>>> notes;
    for (const auto& [t, key] : note_bindings_by_target) notes.push_back({debug_text(t), {t, key.first, key.second}});
    std::sort(notes.begin(), notes.end(), [](const auto& a, const auto& b) { return a.first < b.first; });
    for (auto& [text, entry] : notes) file.note_bindings.push_back(std::move(entry));
    file.takeover_mode = takeover_pickup ? TakeoverMode::Pickup : TakeoverMode::Jump;
    std::string text = json::write(file);
    while (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

void MidiLearnState::save() const {
    const auto dir = settings::config_dir();
    if (!dir) return;
    save_to(*dir / "midi_map.json");
}

void MidiLearnState::save_to(const std::filesystem::path& file) const {
    if (Status s = settings_file::write(file, serialize()); !s)
        std::fprintf(stderr, "%s\n", fmt::format("[midi_learn] Cannot write {}: {}", file.string(), s.error()).c_str());
}

Result<MidiLearnState> parse_midi_map(std::string_view text) {
    auto file = json::read<MidiMapFile>(text);
    if (!file) return fail(file.error());
    if (file->schema_version != map_schema_version)
        return fail(fmt::format("schema version {} is not {}", file->schema_version, map_schema_version));
    MidiLearnState state;
    state.rebuild_indexes(std::move(file->bindings));
    for (const auto& [target, channel, note] : file->note_bindings) {
        if (channel > 15 || note > 127) continue;
        state.note_bindings_by_target[target] = {channel, note};
        state.targets_by_note[{channel, note}] = target;
    }
    state.takeover_pickup = file->takeover_mode == TakeoverMode::Pickup;
    state.dirty = false;
    return state;
}

LoadedMap load_midi_map(const std::filesystem::path& file) {
    LoadedMap out;
    // Read like every settings file: what does not read is reported and kept aside.
    auto text = settings_file::read_text(file, "[midi_learn]");
    if (!text) {
        std::error_code ec;
        if (std::filesystem::symlink_status(file, ec).type() != std::filesystem::file_type::not_found)
            out.error = "cannot be read";
        return out;
    }
    auto parsed = parse_midi_map(*text);
    if (!parsed) {
        out.error = parsed.error();
        settings_file::reject(file, *text, "[midi_learn]", parsed.error());
        return out;
    }
    out.state = std::move(parsed).value();
    return out;
}

LoadedMap load_midi_map() {
    const auto dir = settings::config_dir();
    if (!dir) return {};
    return load_midi_map(*dir / "midi_map.json");
}

}  // namespace plix::midi_learn
