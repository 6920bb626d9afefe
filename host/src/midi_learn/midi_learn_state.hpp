#pragma once
// The MIDI-learn state of the workstation: which controller and which note drive which target,
// the pickup and relative-encoder state of each binding, the control armed for learning, and the
// three queues the controller handler fills for the frame to empty (transport and launch actions,
// controller feedback, mixer values). The panels never change it directly: they queue requests,
// and the frame applies them. The bindings live in `midi_map.json`.

#include "base/result.hpp"
#include "commands/command_channel.hpp"
#include "settings/device_template.hpp"
#include "settings/learn_target.hpp"

#include <cstdint>
#include <deque>
#include <filesystem>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <utility>
#include <variant>
#include <vector>

namespace plix::midi_learn {

enum class TakeoverMode : std::uint8_t { Jump, Pickup };

struct MidiBinding {
    std::uint8_t channel = 0;
    std::uint8_t cc = 0;
    std::optional<std::uint8_t> cc_lsb;  // the low half of a 14-bit pair
    CcMode mode = CcMode::Absolute;
    bool operator==(const MidiBinding&) const = default;
};

struct StoredBinding {
    MidiBinding binding;
    float min = 0.0f;
    float max = 1.0f;
    std::optional<float> last_value_norm;
    bool feedback = false;
    bool operator==(const StoredBinding&) const = default;
};

// The control the next controller (or, for switch-like targets, the next note) binds to.
struct ArmedTarget {
    LearnTarget target;
    float min = 0.0f;
    float max = 1.0f;
    std::optional<std::uint8_t> lsb;
    CcMode mode = CcMode::Absolute;
};

struct Pickup {
    std::optional<float> last;  // the hardware's last normalised value
    bool engaged = false;       // the hardware has reached the stored value
    bool operator==(const Pickup&) const = default;
};

using ControllerKey = std::pair<std::uint8_t, std::uint8_t>;  // (channel, controller or note)

struct LearnTrigger {
    enum class Kind : std::uint8_t { Play, Stop, Record, RecordStop, StopTrack, LaunchScene, LaunchClip, StopAllClips };
    Kind kind = Kind::Play;
    std::uint64_t a = 0;
    std::uint64_t b = 0;
    bool operator==(const LearnTrigger&) const = default;
};

struct FeedbackItem {
    std::uint8_t channel = 0;
    std::uint8_t controller = 0;
    std::uint8_t value = 0;
    bool operator==(const FeedbackItem&) const = default;
};

struct LearnMirrorUpdate {
    enum class Kind : std::uint8_t { Volume, Pan, Mute, Solo, Arm, MasterVolume };
    Kind kind = Kind::Volume;
    bool flag = false;
    float value = 0.0f;
    std::uint64_t track = 0;
    bool operator==(const LearnMirrorUpdate&) const = default;
};

namespace request {
struct Arm {
    float min = 0.0f;
    float max = 1.0f;
    LearnTarget target;
};
struct ArmPluginParam {
    std::uint32_t param_id = 0;
    float min = 0.0f;
    float max = 1.0f;
    std::uint64_t track = 0;
};
struct Unbind {
    LearnTarget target;
};
struct ClearAll {};
struct SetRange {
    float min = 0.0f;
    float max = 1.0f;
    LearnTarget target;
};
struct UnbindPluginParam {
    std::uint32_t param_id = 0;
    std::uint64_t track = 0;
};
struct CancelArm {};
struct SetLearnMode {
    bool on = false;
};
struct SetTakeover {
    TakeoverMode mode = TakeoverMode::Jump;
};
struct SetMode {
    CcMode mode = CcMode::Absolute;
    LearnTarget target;
};
struct SetLsb {
    std::optional<std::uint8_t> lsb;
    LearnTarget target;
};
struct LoadTemplate {
    std::unique_ptr<DeviceTemplate> device;
};
struct SetFeedback {
    bool on = false;
    LearnTarget target;
};
}  // namespace request

using MidiLearnRequest =
    std::variant<request::Arm, request::ArmPluginParam, request::Unbind, request::ClearAll, request::SetRange,
                 request::UnbindPluginParam, request::CancelArm, request::SetLearnMode, request::SetTakeover,
                 request::SetMode, request::SetLsb, request::LoadTemplate, request::SetFeedback>;

// What learnable controls draw from in the next frame.
struct MidiLearnUiContext {
    std::optional<LearnTarget> armed;
    std::map<LearnTarget, StoredBinding> bindings;
    std::map<LearnTarget, ControllerKey> note_bindings;
    std::set<LearnTarget> awaiting_pickup;
    bool learn_mode = false;
    TakeoverMode takeover_mode = TakeoverMode::Jump;
    // The parameter names of the bound and armed targets, where the project's tables know them:
    // a short label says only where a parameter sits.
    std::map<LearnTarget, std::string> names;
};

// "T1 fx0.3 \u00b7 Filter \u2192 Cutoff": the short label, and the target's name where the
// context knows one.
std::string named_label(const MidiLearnUiContext& context, const LearnTarget& target);

// Where a value a controller sets goes: the engine, and the selected track's shown values.
struct ApplyContext {
    commands::CommandSender* command_tx = nullptr;
    std::uint64_t selected_track = 0;
    std::map<std::uint32_t, float>* selected_params = nullptr;
    // The song's writer, when the workstation hands one: each value a target takes (a switch's
    // as 0 or 1) is written where the song keeps it and told to the engine from there, so that it
    // is saved and the title shows the change. Without one the value goes to the engine alone.
    std::function<void(const LearnTarget&, float value)> write;
};

class MidiLearnState {
public:
    std::optional<ArmedTarget> armed;
    std::map<LearnTarget, StoredBinding> bindings;
    std::map<ControllerKey, LearnTarget> by_controller;
    std::map<LearnTarget, Pickup> pickup;
    std::map<LearnTarget, float> relative_values;
    std::map<LearnTarget, ControllerKey> note_bindings;
    std::map<ControllerKey, LearnTarget> notes_by_key;
    std::map<ControllerKey, std::uint8_t> last_cc_values;
    std::map<LearnTarget, bool> note_toggles;
    bool learn_mode = false;
    TakeoverMode takeover_mode = TakeoverMode::Jump;
    bool changed = false;  // something the map file holds changed since the frame last looked
    std::deque<LearnTrigger> action_queue;
    std::deque<FeedbackItem> feedback_queue;
    std::deque<LearnMirrorUpdate> ui_updates;

    // Removes every binding of the target, its controller keys and its note key.
    void unbind_target(const LearnTarget& target);
    // Replaces the controller bindings by `list` (note bindings stay); leaves `changed` false.
    void rebuild_indexes(std::vector<std::pair<LearnTarget, StoredBinding>> list);
    void apply_request(MidiLearnRequest request);
    MidiLearnUiContext ui_context() const;

    // A learned or bound controller's normalised value x (0..1) applied to its target.
    void apply_value(const LearnTarget& target, float x, const ApplyContext& ctx);
    // The note action of a target bound to a note.
    void trigger_note_binding(const LearnTarget& target, const ApplyContext& ctx);
    // A control change: learns the armed control or drives the bound target.
    void handle_control_change(std::uint8_t channel, std::uint8_t controller, std::uint8_t value,
                               const ApplyContext& ctx);
    // A note-on; true when it was taken by learning or a note binding (then it is not played).
    bool handle_note_on(std::uint8_t note, const ApplyContext& ctx);

    // The file's content in the order it is written; the same bindings give the same bytes.
    std::string serialize() const;
    // Writes `midi_map.json` in the configuration folder: the text goes to "midi_map.json.tmp"
    // beside it, which is renamed over the file (and left there when the rename fails). A map
    // that could not be read nor kept aside is never replaced. Failures are printed on standard
    // error; the result tells whether the file now holds the state.
    bool save() const;
    bool save_to(const std::filesystem::path& file) const;
};

// The start-up reader, the rule of every settings file: a file that does not read (damaged, too
// large, not a file, or of a newer schema) is reported and kept as "midi_map.json.bad" before
// anything can write over it; the state starts empty then.
struct LoadedMap {
    MidiLearnState state;
    std::optional<std::string> error;  // why the file was set aside
    std::optional<std::string> text;   // what the state read would write, when it loaded
};
LoadedMap load_midi_map(const std::filesystem::path& file);
LoadedMap load_midi_map();  // from the configuration folder; empty when it has none
Result<MidiLearnState> parse_midi_map(std::string_view text);

}  // namespace plix::midi_learn
