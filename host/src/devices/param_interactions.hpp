#pragma once
// What every parameter control of a device panel gets from one call after it has drawn: its
// MIDI-learn badge, tint and arming click, its place as a modulation drop target while a cable
// is dragged, and the right-click menu with the learn section. Also the records the controls read
// for this: the learn context, and the modulation overlay map the device chain publishes.

#include "devices/mod_cable.hpp"
#include "base/uuid.hpp"
#include "midi_learn/midi_learn_state.hpp"
#include "settings/learn_target.hpp"
#include "ui/response.hpp"

#include <compare>
#include <cstdint>
#include <map>
#include <optional>
#include <vector>

namespace plix::devices {

// Which parameter a modulation overlay entry belongs to.
struct ModOverlayKey {
    enum class Kind : std::uint8_t { SynthParam = 0, FxParam = 1, MidiFxParam = 2, ModulatorParam = 3 };
    Kind kind = Kind::SynthParam;
    std::uint32_t param_id = 0;     // SynthParam; the parameter index of ModulatorParam
    std::uint64_t slot_index = 0;   // FxParam, MidiFxParam
    std::uint64_t param_index = 0;  // FxParam, MidiFxParam
    Uuid modulator_id;              // ModulatorParam

    static ModOverlayKey synth(std::uint32_t id) { return {Kind::SynthParam, id, 0, 0, {}}; }
    static ModOverlayKey fx(std::uint64_t slot, std::uint64_t param) { return {Kind::FxParam, 0, slot, param, {}}; }
    static ModOverlayKey midi_fx(std::uint64_t slot, std::uint64_t param) {
        return {Kind::MidiFxParam, 0, slot, param, {}};
    }
    static ModOverlayKey modulator(std::uint32_t param, Uuid id) { return {Kind::ModulatorParam, param, 0, 0, id}; }
    auto operator<=>(const ModOverlayKey&) const = default;
};

// One routing drawn over a parameter.
struct ModRouteView {
    std::uint64_t position = 0;  // the modulator's place in its rack
    float amount = 0.0f;         // signed
    ImU32 colour = IM_COL32(255, 255, 255, 255);
    float value = 0.0f;          // the modulator's live output
    std::uint32_t accent = 0;    // 0..255
    // Which way the routing moves the value: 1 upward only, 2 downward only, anything else both.
    std::uint8_t polarity = 0;
};

struct ModOverlayMap {
    std::map<ModOverlayKey, std::vector<ModRouteView>> routes;
    // Replaces the map of the last frame; controls drawn earlier in a frame see the old one.
    static void publish(ModOverlayMap map);
};

// The routings stored for `key`; empty without a map or an entry.
std::vector<ModRouteView> mod_routes_for_target(const ModOverlayKey& key);

// The route target a control's learn target stands for as a modulation drop; none for targets
// that are never modulated (mute, solo, transport, launches ...).
std::optional<commands::ModRouteTarget> route_target_of(const midi_learn::LearnTarget& target);
// Whether a cable from `rack` may drive `target`: a master rack only master effects, a return
// bus's rack only its own effects, a track's rack every master and return effect and anything
// else of its own track.
bool rack_accepts(const commands::RackLocation& rack, const midi_learn::LearnTarget& target);
// Distance from a point to a rectangle, 0 inside.
float distance_to_rect(ImVec2 p, ImVec2 min, ImVec2 max);
inline constexpr float drop_reach = 22.0f;

// The full set: learn hook, drop target, right-click menu with the modulation entries.
ui::Response attach_param_interactions(ui::Response response, const midi_learn::LearnTarget& target, float min, float max);

// A modulator's wish to capture the next touched instrument knob as a routing target: the
// modulator's UUID in the first two words, the track whose instrument is watched in the third.
struct PendingModAssign {
    std::uint64_t words[3] = {0, 0, 0};
    static PendingModAssign listen(const Uuid& modulator, std::uint64_t track);
    Uuid modulator() const;
    std::uint64_t track() const { return words[2]; }
    bool operator==(const PendingModAssign&) const = default;
    static void store(PendingModAssign request);
    static std::optional<PendingModAssign> peek();
    static void clear();
};

}  // namespace plix::devices

namespace plix::devices {

// A parameter of the instrument of the track at `track` was touched while a modulator listened:
// it goes first in the track's list of recently touched parameters (no duplicates, at most 8),
// kept by the track's identity, and the listening ends. Nothing happens when no modulator listens
// to that track.
void remember_recent_mod_param(std::uint64_t track, const Uuid& track_id, std::uint32_t param_id);
std::vector<std::uint32_t> recent_mod_params(const Uuid& track);
void clear_recent_mod_params(const Uuid& track);

}  // namespace plix::devices

namespace plix::devices::learnable {

// The context the frame logic published, or an empty one.
midi_learn::MidiLearnUiContext learn_context();
bool is_learn_mode();

// The first step of every control's interactions: badges and learn-mode looks, and in learn mode
// a primary click on a control not yet armed queues its arming. Never changes the response.
void learn_hook(const ui::Response& response, const midi_learn::LearnTarget& target, float min, float max);
// Paints over the control: the CC badge top right, the note badge top left, the armed pulse or
// the learn-mode tint.
void paint_learn_state(const ui::Response& response, bool learn_mode, bool armed,
                       std::optional<std::uint8_t> cc, std::optional<std::uint8_t> note);

}  // namespace plix::devices::learnable

namespace plix::devices::midi_fx_panels {

// The learn-only variant for MIDI-effect controls that cannot be modulated.
ui::Response learnable_control_popup(ui::Response response, const midi_learn::LearnTarget& target, float min,
                                          float max);

}  // namespace plix::devices::midi_fx_panels
