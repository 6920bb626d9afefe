#pragma once
// What every MIDI-effect panel shares: the catalogue of the built-in kinds (icon, name, the
// values a new slot starts with), the record that tells the hooks which effect is being drawn,
// the hook for controls a panel draws itself, the padding of a short value list, and the
// dispatch from a slot's kind to its panel.
//
// The chain of cards that calls the panels stays with the device chain (device_chain/
// midi_fx_chain): it opens the modulator drawer, which is the device chain's own, and this layer
// sits beneath it.
//
// The shared knob cells, toggles and drop-downs are the ones every device panel uses
// (devices/param_controls.hpp): devices::param_knob_cell (every kind's knob),
// devices::param_knob_cell_midi_fx (the velocity effect's, through set_param_constrained),
// devices::param_toggle_midi_fx, devices::param_dropdown_midi_fx, devices::midi_fx_panels::param_interactions,
// devices::midi_fx_panels::choice_button_row and devices::midi_fx_panels::direction_selector. Each writes the value into the
// list first (growing it with zeros) and then sends one SetMidiEffectParam.

#include "commands/command_channel.hpp"
#include "model/midi_fx_slots.hpp"
#include "devices/param_controls.hpp"
#include "ui/response.hpp"

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace plix::devices::midi_fx_panels {

// One built-in kind as the add menu offers it: icon, name and the values a new slot starts with.
// The starting values are also the defaults a kind's panel fills a short list with.
struct MidiFxKindRow {
    model::MidiFxKind kind;
    char32_t icon;
    const char* name;
    std::vector<float> defaults;
};
// The 18 built-in kinds in menu order.
const std::vector<MidiFxKindRow>& midi_fx_kinds();

struct SlotName {
    std::string icon;
    std::string name;
};
// A built-in kind's row icon and name; a script's scroll and its file's stem ("Script" without one).
SlotName slot_display_name(const model::MidiFxType& type);
// The stem a script is shown by: the last path component cut before its last "." (unless that dot
// is its first character); "Script" when the component is no plain file name or not UTF-8.
std::string script_stem(std::string_view path);
// Points before zoom.
float midi_fx_card_width(model::MidiFxKind kind);

// What the shared controls are handed: the slot's values, the sender, the kind and the address.
// A track of devices::no_track means no address: no learn and no modulation hook.
using MidiFxParamCtx = devices::MidiFxParamContext;
// A knob cell's record: label, parameter index, logarithmic flag, minimum, maximum.
using MidiFxKnob = devices::ParamSpec;

// The effect being drawn, for controls that find their address through the hook. The chain
// stores one before each slot's panel; another caller of the panels stores one with no track,
// so that its controls are not taken for the last slot the chain drew.
struct MidiFxPanelCtx {
    model::MidiFxType fx_type;
    std::uint64_t track = devices::no_track;
    std::uint64_t slot = 0;
    static void store(MidiFxPanelCtx ctx);
    static std::optional<MidiFxPanelCtx> load();
};

// For a control a panel draws itself (combo box, option buttons, drag field), called right after
// it with the parameter's index and range: MIDI learn only for a parameter the kind's table marks
// as not modulatable, learn and a modulation drop target otherwise (a script's every parameter,
// an index beyond the table). Unchanged without a stored record or with one without a track.
ui::Response param_hook(ui::Response response, std::uint64_t index, float min, float max);

// The kind's starting values; empty for a script.
std::span<const float> kind_defaults(model::MidiFxKind kind);
// Appends the kind's default of every missing index at the end of the list; the values there stay
// and nothing is sent.
void pad_defaults(std::vector<float>& values, model::MidiFxKind kind);
// The knob record of a kind's parameter, its range from the effect's own parameter table (the
// range given here when the table has no such index).
MidiFxKnob knob(model::MidiFxKind kind, std::uint32_t index, const char* label, float min = 0.0f, float max = 1.0f,
                bool log = false);

// Write then send, for controls a panel draws itself: grows the list with zeros, stores, sends.
void write_param(MidiFxParamCtx& ctx, std::uint32_t index, float value);

// The panel of the slot's kind (a script's with its path). Every panel builds its MidiFxParamCtx
// from its arguments, pads the list with its kind's defaults and draws its controls.
void kind_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track, std::uint64_t slot_index);

}  // namespace plix::devices::midi_fx_panels
