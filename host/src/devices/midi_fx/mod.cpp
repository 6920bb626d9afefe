/*
 * Holds the catalogue of built-in MIDI effects and the helpers that their panels lean on. Names,
 * icons, starting values and the filling of short lists are all looked up in that one table, while
 * knob ranges and the modulatable flag come from the effects' own descriptor tables. kind_panel
 * picks the panel for a slot's kind. Controls that a panel draws itself find their address through
 * a single record in the UI memory, so it has to be stored before the panel is drawn; param_hook
 * reads it back after each such control.
 */
#include "devices/midi_fx/mod.hpp"

#include "base/utf8.hpp"
#include "commands/engine_command.hpp"
#include "midi_fx/descriptors.hpp"
#include "ui/app_memory.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "devices/midi_fx/panels.hpp"
#include "devices/param_interactions.hpp"

namespace plix::devices::midi_fx_panels {

namespace {

using K = model::MidiFxKind;

// The one key that store, load and param_hook share. There is a single record, not one per slot,
// so it describes whichever effect was stored last.
ImGuiID panel_ctx_key() { return ui::memory_id("midi_fx_panel_ctx"); }

}  // namespace

// Built on the first call and kept until the program ends, so references and spans into the rows
// stay valid. The position of a number in a row is its parameter index, which the panels use as a
// literal; reordering a row changes what their controls read.
const std::vector<MidiFxKindRow>& midi_fx_kinds() {
    static const std::vector<MidiFxKindRow> rows = {
        {K::Arpeggiator, 0xE13C, "Arpeggiator", {0.25f, 1, 0, 0.8f, 0, 0, 0, 0, 0}},
        {K::Chord, 0xE340, "Chord", {1, 0, 0, 0, 0, 0, 0, 1, 0, 0, 0, 0}},
        {K::Velocity, 0xE44A, "Velocity", {0, 0, 127, 0, 0, 100, 0, 0, 127, 0}},
        {K::ScaleQuantize, 0xE33C, "Scale", {0, 0, 0, 0}},
        {K::NoteLength, 0xEA9A, "Note Length", {0, 0.25f, 1, 0.125f, 2, 0}},
        {K::Random, 0xE1EE, "Random", {0, 0, 0, 0, 0, 1, 0, 0, 0}},
        {K::NoteDelay, 0xE2DE, "Note Echo", {0.25f, 3, 0.7f, 0, 0.8f, 0.1f}},
        // Named by what it does: the kind's own name is another maker's module.
        {K::Marbles, 0xE1EE, "Random Gates", {0.5f, 0.5f, 0, 0, 1, 0.5f, 0.5f, 0, 0, 1, 0, 0.5f, 0, 0, 4, 0.5f, 0, 8, 0, 7, 0, 100}},
        {K::Markov, 0xE422, "Markov", {0.25f, 0.5f, 0, 48, 84, 100, 0, 0}},
        {K::LSystem, 0xE6A2, "L-System", {0.25f, 0.5f, 0, 4, 2, 60, 100, 24}},
        {K::Cellular, 0xE2F6, "Cellular", {0.25f, 0.5f, 30, 16, 48, 84, 100, 0}},
        {K::ThueMorse, 0xEA9A, "Thue-Morse", {0.25f, 0.5f, 60, 67, 80, 110, 16}},
        {K::Recaman, 0xE33C, "Recam\u00e1n", {0.25f, 0.5f, 60, 12, 100, 0, 64}},
        {K::Sequence, 0xE422, "Sequence", {0.25f, 0.5f, 0, 48, 24, 100, 0, 7}},
        {K::Shepard, 0xE094, "Shepard", {0.25f, 0.5f, 0, 1, 0, 36, 84, 100}},
        {K::Walks, 0xEA9A, "Walks", {0.25f, 0.5f, 3, 0, 48, 84, 100, 0}},
        {K::Ornaments, 0xE6A2, "Ornaments", {0, 2, 0.0625f, 0.5f, 0.7f, 0.85f}},
        {K::Tuplets, 0xE340, "Tuplets", {3, 1, 1, 0, 1}},
    };
    return rows;
}

// Examples: "fx/arp.v2.lua" gives "arp.v2", ".hidden" stays ".hidden" because its dot comes first,
// and "fx/" gives "Script" since nothing follows the slash. Only '/' separates components.
std::string script_stem(std::string_view path) {
    std::string_view last = path;
    if (const auto slash = last.rfind('/'); slash != std::string_view::npos) last = last.substr(slash + 1);
    std::string stem(last);
    if (const auto dot = stem.rfind('.'); dot != std::string::npos && dot > 0) stem.resize(dot);
    // The dot names are tested on the uncut component: ".." has already been cut to "." in stem by
    // now.
    if (last.empty() || last == "." || last == ".." || stem.empty() || !utf8::valid(stem)) stem = "Script";
    return stem;
}

SlotName slot_display_name(const model::MidiFxType& type) {
    if (type.kind != K::Script) {
        for (const auto& r : midi_fx_kinds())
            if (r.kind == type.kind) return {ui::icons::text(r.icon), r.name};
        // Reached only by a kind that is neither a script nor in the catalogue; the icon is then
        // empty.
        return {"", "MIDI FX"};
    }
    // The text font has no scroll emoji: the icon font's scroll stands for it.
    return {ui::icons::text(ui::icons::scroll), script_stem(type.script_path)};
}

// Kinds without a case of their own, scripts included, get 220.
float midi_fx_card_width(model::MidiFxKind kind) {
    switch (kind) {
        case K::Arpeggiator:
        case K::Chord:
        case K::ScaleQuantize:
        case K::Sequence: return 320;
        case K::Marbles: return 460;
        default: return 220;
    }
}

void MidiFxPanelCtx::store(MidiFxPanelCtx ctx) { ui::memory().insert_persisted(panel_ctx_key(), std::move(ctx)); }

// Hands out a copy, so a later store doesn't change what the caller holds.
std::optional<MidiFxPanelCtx> MidiFxPanelCtx::load() {
    if (const auto* c = ui::memory().get_persisted<MidiFxPanelCtx>(panel_ctx_key())) return *c;
    return std::nullopt;
}

// Reads the record in place instead of through load, which would copy the type with its script
// path for every control.
ui::Response param_hook(ui::Response response, std::uint64_t index, float min, float max) {
    const auto* rec = ui::memory().get_persisted<MidiFxPanelCtx>(panel_ctx_key());
    if (!rec || rec->track == devices::no_track) return response;
    const midi_learn::LearnTarget target = midi_learn::target::MidiFxParam{rec->track, rec->slot, index};
    if (rec->fx_type.kind != K::Script)
        for (const auto& row : midi_fx::param_descriptors(rec->fx_type.kind))
            if (row.index == index) {
                // The kind's own table gives only the flag here; the range passed on is still the
                // caller's, unlike in knob().
                if (!row.modulatable) return learnable_control_popup(response, target, min, max);
                break;
            }
    return devices::attach_param_interactions(response, target, min, max);
}

// The span points into the static catalogue, so it outlives the call. A kind without a row gives
// an empty span, which makes pad_defaults do nothing.
std::span<const float> kind_defaults(model::MidiFxKind kind) {
    for (const auto& r : midi_fx_kinds())
        if (r.kind == kind) return r.defaults;
    return {};
}

// Example: a Tuplets list of {5, 2} becomes {5, 2, 1, 0, 1}. A list as long as the defaults or
// longer is left alone, and the size test also keeps the start iterator within the defaults.
void pad_defaults(std::vector<float>& values, model::MidiFxKind kind) {
    const auto defaults = kind_defaults(kind);
    if (values.size() < defaults.size()) values.insert(values.end(), defaults.begin() + values.size(), defaults.end());
}

// Label and log flag are always the caller's; only the range is replaced when the table has the
// index.
MidiFxKnob knob(model::MidiFxKind kind, std::uint32_t index, const char* label, float min, float max, bool log) {
    for (const auto& row : midi_fx::param_descriptors(kind))
        if (row.index == index) return {label, index, log, row.min, row.max};
    return {label, index, log, min, max};
}

void write_param(MidiFxParamCtx& ctx, std::uint32_t index, float value) { devices::write_value(ctx, index, value); }

// There is no default case, so a compiler that checks enum switches can point out a new kind
// without a panel. A kind that matches no case draws nothing.
void kind_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track, std::uint64_t slot_index) {
    switch (slot.fx_type.kind) {
        case K::Arpeggiator: return arpeggiator_panel(slot, tx, track, slot_index);
        case K::Chord: return chord_panel(slot, tx, track, slot_index);
        case K::Velocity: return velocity_panel(slot, tx, track, slot_index);
        case K::ScaleQuantize: return scale_quantize_panel(slot, tx, track, slot_index);
        case K::NoteLength: return note_length_panel(slot, tx, track, slot_index);
        case K::Random: return random_panel(slot, tx, track, slot_index);
        case K::NoteDelay: return note_delay_panel(slot, tx, track, slot_index);
        case K::Marbles: return marbles_panel(slot, tx, track, slot_index);
        case K::Markov: return markov_panel(slot, tx, track, slot_index);
        case K::LSystem: return lsystem_panel(slot, tx, track, slot_index);
        case K::Cellular: return cellular_panel(slot, tx, track, slot_index);
        case K::ThueMorse: return thue_morse_panel(slot, tx, track, slot_index);
        case K::Recaman: return recaman_panel(slot, tx, track, slot_index);
        case K::Sequence: return sequence_panel(slot, tx, track, slot_index);
        case K::Shepard: return shepard_panel(slot, tx, track, slot_index);
        case K::Walks: return walks_panel(slot, tx, track, slot_index);
        case K::Ornaments: return ornaments_panel(slot, tx, track, slot_index);
        case K::Tuplets: return tuplets_panel(slot, tx, track, slot_index);
        case K::Script: {
            // A copy: the panel may grow the list, never the kind, but the path is read meanwhile.
            const std::string path = slot.fx_type.script_path;
            return script_midi_fx_panel(slot, tx, track, slot_index, path);
        }
    }
}

}  // namespace plix::devices::midi_fx_panels
