/*
 * Draws and edits the routings of one modulator in immediate mode: the whole section is run again
 * each frame and changes the modulator in place. The head comes first with its picker and Listen
 * button, then the rows in columns, and a removal asked for by a row is carried out last. Row
 * edits and removals reach the engine as a pair of modulator states, before and after, so a copy
 * is taken ahead of each edit. What must outlast a frame, the picker's open flag and list height,
 * sits in the UI memory under the modulator's identity.
 */
#include "device_chain/mod_routing.hpp"

#include "builtin_fx/factory.hpp"
#include "commands/areas/modulation_rack.hpp"
#include "commands/areas/queries.hpp"
#include "device_chain/routing_targets.hpp"
#include "document/modulation_racks.hpp"
#include "midi_fx/descriptors.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "ui/knobs.hpp"
#include "devices/param_gestures.hpp"
#include "devices/param_interactions.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>

#include <fmt/format.h>

#include <algorithm>
#include <cfloat>
#include <cmath>

namespace plix::device_chain {

namespace {

using Kind = model::LiveModTarget::Kind;

// The result points into the caller's list and lives no longer than it. Master and track effects
// are told apart by the descriptor's target type, since slot and parameter numbers alone can be
// the same in both.
const commands::AutomatableParam* find_fx_descriptor(std::span<const commands::AutomatableParam> list,
                                                     std::uint64_t slot, std::uint64_t param, bool master) {
    for (const auto& d : list) {
        if (master) {
            if (const auto* t = std::get_if<model::autom_target::MasterFxParam>(&d.target))
                if (t->slot_index == slot && t->param_index == param) return &d;
        } else if (const auto* t = std::get_if<model::autom_target::FxParam>(&d.target)) {
            if (t->slot_index == slot && t->param_index == param) return &d;
        }
    }
    return nullptr;
}

// The first entry of either form wins. The plain form carries no bus number to compare, so the
// list passed in has to be the one belonging to `bus`.
const commands::AutomatableParam* find_return_descriptor(std::span<const commands::AutomatableParam> list,
                                                         std::uint64_t bus, std::uint64_t slot, std::uint64_t param) {
    for (const auto& d : list) {
        if (const auto* t = std::get_if<model::autom_target::ReturnFxParam>(&d.target))
            if (t->return_index == bus && t->slot_index == slot && t->param_index == param) return &d;
        // A bus's own list may name its effects as plain effect parameters.
        if (const auto* t = std::get_if<model::autom_target::FxParam>(&d.target))
            if (t->slot_index == slot && t->param_index == param) return &d;
    }
    return nullptr;
}

std::string descriptor_text(const commands::AutomatableParam& d) {
    // The engine names an effect parameter's effect in its group.
    return d.group.empty() ? d.name : fmt::format("{} \u2192 {}", d.group, d.name);
}

// The built-in effect's name and its parameter's name (or "P{}") for a slot that exists.
std::pair<std::string, std::string> builtin_names(const model::FxSlotData& slot, std::uint64_t param) {
    // A type the factory does not know keeps its stored name as the effect's name. Parameters are
    // matched by their index field, not by their place in the table.
    const auto built = builtin_fx::factory_kind_named(slot.fx_type);
    std::string effect = built ? std::string(builtin_fx::display_name(builtin_fx::FxKind{*built})) : slot.fx_type;
    for (const auto& p : builtin_fx::param_table_for_name(slot.fx_type))
        if (p.index == param) return {effect, p.name};
    return {effect, fmt::format("P{}", param)};
}

// With no descriptor for the id the label falls back to the number: id 12 gives "Synth P12", or
// "Plugin P12" for a plugin.
std::string synth_like(std::span<const commands::AutomatableParam> list, std::uint32_t id, bool plugin) {
    for (const auto& d : list) {
        if (plugin) {
            if (const auto* t = std::get_if<model::autom_target::PluginParam>(&d.target); t && t->id == id) return d.name;
        } else if (const auto* t = std::get_if<model::autom_target::SynthParam>(&d.target); t && t->id == id) {
            return d.name;
        }
    }
    return fmt::format("{} P{}", plugin ? "Plugin" : "Synth", id);
}

}  // namespace

std::string_view midi_fx_display_name(model::MidiFxKind kind) {
    // The gate-and-pitch generator is named by what it does, not after the hardware module it echoes.
    static constexpr std::string_view names[] = {
        "Arpeggiator", "Chord",     "Velocity",   "Scale Quantize", "Note Length", "Random", "Note Delay",
        "Random Gates", "Markov",   "L-System",   "Cellular",       "Thue-Morse",  "Recamán", "Sequence",
        "Shepard",     "Walks",     "Ornaments",  "Tuplets",        "Script",
    };
    // The enum's value is the index into the table, so the names must stay in the enum's order; a
    // value past the end reads as "Script".
    const auto i = static_cast<std::size_t>(kind);
    return i < std::size(names) ? names[i] : "Script";
}

// Effect names are sought in steps: the engine's descriptor, then the built-in tables for the
// slot's type, then bare numbers. A routing whose slot is gone therefore still gets a label: slot
// 2, parameter 5 reads "FX[2] → P5", with "Master " in front on the master.
std::string routing_target_label(const model::LiveModTarget& t, const RoutingNames& names) {
    switch (t.kind) {
        case Kind::SynthParam: return synth_like(names.track_params, t.param_id, false);
        case Kind::PluginParam: return synth_like(names.track_params, t.param_id, true);
        case Kind::FxParam:
        case Kind::MasterFxParam: {
            const bool master = t.kind == Kind::MasterFxParam;
            if (const auto* d = find_fx_descriptor(master ? names.master_params : names.track_params, t.slot_index,
                                                   t.param_index, master))
                return descriptor_text(*d);
            const auto slots = master ? names.master_fx : names.track_fx;
            const std::string prefix = master ? "Master " : "";
            if (t.slot_index >= slots.size()) return fmt::format("{}FX[{}] \u2192 P{}", prefix, t.slot_index, t.param_index);
            const auto [effect, param] = builtin_names(slots[t.slot_index], t.param_index);
            return fmt::format("{}{} \u2192 {}", prefix, effect, param);
        }
        // Without a bus to name, the return number is shown from one while slot and parameter stay
        // counted from zero: bus 0, slot 0, parameter 3 gives "Ret1 FX[0] → P3".
        case Kind::ReturnFxParam: {
            if (t.return_index >= names.returns.size())
                return fmt::format("Ret{} FX[{}] \u2192 P{}", t.return_index + 1, t.slot_index, t.param_index);
            const auto& bus = names.returns[t.return_index];
            if (const auto* d = find_return_descriptor(bus.params, t.return_index, t.slot_index, t.param_index))
                return descriptor_text(*d);
            if (t.slot_index >= bus.fx.size())
                return fmt::format("{} FX[{}] \u2192 P{}", bus.name, t.slot_index, t.param_index);
            const auto [effect, param] = builtin_names(bus.fx[t.slot_index], t.param_index);
            return fmt::format("{} {} \u2192 {}", bus.name, effect, param);
        }
        case Kind::MidiFxParam: {
            if (t.slot_index >= names.midi_fx.size())
                return fmt::format("MIDI FX[{}] \u2192 P{}", t.slot_index, t.param_index);
            const auto kind = names.midi_fx[t.slot_index].fx_type.kind;
            for (const auto& p : midi_fx::param_descriptors(kind))
                if (p.index == t.param_index) return fmt::format("{} \u2192 {}", midi_fx_display_name(kind), p.name);
            return fmt::format("{} \u2192 P{}", midi_fx_display_name(kind), t.param_index);
        }
        case Kind::TrackVolume: return "Track Volume";
        case Kind::TrackPan: return "Track Pan";
        case Kind::ModulatorParam: return fmt::format("Modulator P{}", t.param_id);
        case Kind::Other: break;
    }
    return "Unknown";
}

std::string routing_amount_text(float amount) {
    // A small negative amount rounds to minus zero, which would print as "-0%"; the comparison
    // catches it and prints "+0%". An amount of 0.256 gives "+26%".
    const double pct = std::round(static_cast<double>(amount) * 100.0);
    return fmt::format("{:+.0f}%", pct == 0.0 ? 0.0 : pct);
}

namespace {

// Keyed by the modulator's identity rather than its place in the rack, so the flag stays with the
// modulator when the rack is reordered.
ImGuiID picker_open_id(const Uuid& modulator) {
    return ui::memory_id(fmt::format("mod_routing_picker_open_{}", modulator.to_string()));
}

ImGuiID picker_tallest_id(const Uuid& modulator) {
    return ui::memory_id(fmt::format("mod_routing_picker_tallest_{}", modulator.to_string()));
}

// The button and, while the picker is open, its window: a click while open closes it, a click
// while closed opens it, and the window's own close button closes it as well.
bool add_routing_button(model::LiveModulator& m, const commands::RackLocation& rack, const RoutingNames& names,
                        commands::CommandSender& tx) {
    const std::string text = fmt::format("{} Add Routing", ui::icons::text(ui::icons::plus));
    const bool clicked = ImGui::SmallButton((text + "##mod_routing_picker_open").c_str());
    ui::log_last_item("Add Routing");
    const ImVec2 button = ImGui::GetItemRectMin();
    const ImVec2 button_end = ImGui::GetItemRectMax();
    const ImGuiID open_id = picker_open_id(m.id);
    const bool was_open = routing_picker_open(m.id);
    // Equality covers two cases: closed and not clicked, where nothing is to be done, and open and
    // clicked, where the flag is cleared. What goes on below is a picker just opened or one still
    // open.
    if (clicked == was_open) {
        if (was_open) ui::memory().insert_persisted(open_id, false);
        return false;
    }
    const ImGuiViewport* screen = ImGui::GetMainViewport();
    // The list's largest height leaves 220 pixels of the screen free within fixed bounds: a work
    // area of 1080 gives 860, cut to 800; one of 700 gives 480; one of 400 gives 180, raised to
    // 240.
    const float h = std::clamp(screen->WorkSize.y - 220.0f, 240.0f, 800.0f);
    // The part after "###" alone makes the window's ImGui identity, so each modulator has its own
    // picker and the visible caption may change without making it a new window.
    const std::string title =
        fmt::format("{} Add Routing###mod_routing_picker_{}", ui::icons::text(ui::icons::plus), m.id.to_string());
    // The tallest the list has been since the picker opened (0 until it is known): the window is
    // as tall as that, so that its search row stands near the button instead of a screen away.
    const float tallest = was_open ? ui::memory().persisted_or<float>(picker_tallest_id(m.id), [] { return 0.0f; }) : 0.0f;
    // The picker stands on its button: its bottom edge just above it, its height the list's
    // largest and the rows above it, so that a short or filtered list, or a section opened in it,
    // moves nothing under the pointer. Where there is no room above it hangs below the button.
    const ImGuiStyle& style = ImGui::GetStyle();
    // The height of all that is not the list. The body is later given the window's height less
    // this, so the two must agree or the list is cut off or leaves a gap.
    const float chrome = 2 * ImGui::GetFrameHeight() + 2 * style.WindowPadding.y + 2 * style.ItemSpacing.y;
    constexpr float gap = 4.0f;
    // Until a height has been measured the largest one is assumed.
    const float full = (tallest > 0.0f ? std::min(tallest, h) : h) + chrome;
    const float room_above = button.y - gap - screen->WorkPos.y;
    const float room_below = screen->WorkPos.y + screen->WorkSize.y - (button_end.y + gap);
    // Above wins if the window fits there or if there is at least as much room as below. For a
    // full height of 500, with 300 above and 600 below, it hangs below at 500; with 300 above and
    // 200 below it stands above, cut to 300.
    const bool above = room_above >= full || room_above >= room_below;
    // The lower bound leaves the list at least one pixel even when the button is scrolled to where
    // neither side has room, so the body never gets a zero or negative height.
    const float height = std::max(std::min(full, above ? room_above : room_below), chrome + 1.0f);
    // Position and size are set in every frame, so the window follows its button when the card
    // moves or scrolls.
    ImGui::SetNextWindowPos(ImVec2(button.x, above ? button.y - gap - height : button_end.y + gap), ImGuiCond_Always);
    ImGui::SetNextWindowSize(ImVec2(340, height), ImGuiCond_Always);
    bool open = true;
    bool added = false;
    if (ImGui::Begin(title.c_str(), &open,
                     ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_NoSavedSettings | ImGuiWindowFlags_NoMove |
                         ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoScrollbar | ImGuiWindowFlags_NoScrollWithMouse))
    {
        // The storage read after the body belongs to the current window, so it must happen between
        // Begin and End, and only after the body has had its chance to measure.
        added = mod_routing_picker_body(m, rack, names, tx, height - chrome);
        // The list's height as the body measured it, in this window's own storage.
        const float list = ImGui::GetStateStorage()->GetFloat(ImGui::GetID("mod_routing_list_height"), 0.0f);
        // This frame was laid out with the old height, so another is needed to show the new one.
        // The half pixel of slack keeps rounding differences from asking for repaints without end.
        if (list > tallest + 0.5f) ui::repaint().request_repaint();
        // On the opening frame `tallest` is 0, so a height left from an earlier opening is
        // overwritten here; from then on it can only grow until the picker closes.
        ui::memory().insert_persisted(picker_tallest_id(m.id), std::max(list, tallest));
    }
    // ImGui requires End for each Begin, even when Begin returned false.
    ImGui::End();
    // Stores true on the frame that opens the picker and while it stays open, and false once the
    // close button has cleared `open`.
    ui::memory().insert_persisted(open_id, open);
    return added;
}

// A toggle on the pending assignment: it counts as listening only if that assignment names this
// modulator. A click then clears it; otherwise the click stores a new request for this modulator
// and track, also when one for another modulator was pending.
void listen_button(const Uuid& modulator, std::uint64_t track) {
    const auto pending = devices::PendingModAssign::peek();
    const bool listening = pending && pending->modulator() == modulator;
    const std::string text = ui::icons::text(0xE70C) + (listening ? " Listen\u2026" : " Listen");
    ImGui::PushStyleColor(ImGuiCol_Text, listening ? ImGui::ColorConvertU32ToFloat4(ui::rgb(255, 59, 48))
                                                   : ImGui::ColorConvertU32ToFloat4(ui::palette::inactive));
    ImGui::PushFont(ui::current_window().shared().fonts.font(10));
    const bool clicked = ImGui::SmallButton((text + "##listen").c_str());
    ImGui::PopFont();
    ImGui::PopStyleColor();
    ui::log_last_item(listening ? "Listen\u2026" : "Listen");
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("%s", listening ? "Listening \u2014 move a knob to capture it"
                                          : "Click to listen, then move a synth knob");
    if (!clicked) return;
    if (listening) devices::PendingModAssign::clear();
    else devices::PendingModAssign::store(devices::PendingModAssign::listen(modulator, track));
}

}  // namespace

bool routing_picker_open(const Uuid& modulator) {
    // A modulator whose picker was never opened has no stored flag and counts as closed.
    const bool* v = ui::memory().get_persisted<bool>(picker_open_id(modulator));
    return v && *v;
}

// Only a routing added by the picker is reported; starting or stopping Listen changes no routing
// and so does not mark the project.
bool mod_routing_section(model::LiveModulator& m, const commands::RackLocation& rack, const RoutingNames& names,
                         commands::CommandSender& tx) {
    ui::label_sized(ui::icons::text(0xE6EC) + " Routings", 10, ui::rgb(0x9B, 0xA0, 0xAA));
    ImGui::SameLine();
    const bool added = add_routing_button(m, rack, names, tx);
    // Only a track's instrument answers to a touch.
    if (rack.kind == 0) {
        ImGui::SameLine();
        listen_button(m.id, rack.index);
    }
    return added;
}

// The index serves as widget identity, gesture address and removal request, so it must be the
// routing's place in the modulator's list, not in its column. A removal is only noted in `remove`
// and does not make the result true.
bool mod_routing_row(model::LiveModRouting& routing, std::size_t index, const commands::RackLocation& rack,
                     const Uuid& modulator, const RoutingNames& names, std::optional<std::size_t>& remove) {
    bool changed = false;
    // The widgets below have the same labels in each row; the pushed index keeps their ImGui
    // identities apart.
    ImGui::PushID(static_cast<int>(index));
    const ImVec2 row = ImGui::GetCursorScreenPos();
    bool enabled = routing.enabled;
    if (ImGui::Checkbox("##on", &enabled)) {
        routing.enabled = enabled;
        changed = true;
    }
    ui::log_last_item(fmt::format("routing on {}", index));
    ImGui::SameLine();

    // The label takes what the column leaves beside the knob, the read-out and the button.
    const std::string amount_text = routing_amount_text(routing.amount);
    const std::string x = ui::icons::label(0xE4F6, "\u00d7") + "##rm";
    ImFont* small = ui::current_window().shared().fonts.font(9);
    ImFont* button_font = ui::current_window().shared().fonts.font(10);
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    const float readout_w = small ? small->CalcTextSizeA(9, FLT_MAX, 0, "+100%").x : 30.0f;
    const float button_w = (button_font ? button_font->CalcTextSizeA(10, FLT_MAX, 0, x.c_str(), nullptr).x : 10.0f) +
                           ImGui::GetStyle().FramePadding.x * 2;
    const ImVec2 at = ImGui::GetCursorScreenPos();
    const float used = at.x - row.x;
    // The 26 is the knob's size and the 4 the gap before it. With 30 used by the checkbox, a
    // read-out of 24, a button of 18 and a spacing of 8, the label gets 190 - 30 - 4 - 26 - 24 -
    // 18 - 24 = 64 pixels; it never gets less than 20.
    const float room = std::max(20.0f, routing_column_width - used - 4.0f - 26.0f - readout_w - button_w - 3 * spacing);
    const std::string label = routing_target_label(routing.target, names);
    // A long name is cut at its room instead of running under the knob; the tooltip shows it in
    // full.
    ImGui::PushClipRect(at, ImVec2(at.x + room, at.y + 40), true);
    ui::label_sized(label, 10, ui::rgb(0xEB, 0xEB, 0xF0));
    ImGui::PopClipRect();
    if (ImGui::IsMouseHoveringRect(at, ImVec2(at.x + room, ImGui::GetItemRectMax().y)))
        ImGui::SetTooltip("%s", label.c_str());
    ImGui::SameLine();
    // Placed by the reserved room rather than the label's own width, so the knobs line up however
    // long the names are.
    ImGui::SetCursorScreenPos(ImVec2(at.x + room + 4, at.y));

    float amount = routing.amount;
    // The depth before this frame's turn, kept as the gesture's starting value because `amount` is
    // about to be changed by the knob.
    const float shown = amount;
    const bool turned = ui::rotary_knob("##depth", amount, false, -1.0f, 1.0f, 26.0f).changed;
    const devices::GestureEdges edges = devices::gesture_edges();
    if (turned) {
        amount = std::clamp(amount, -1.0f, 1.0f);
        // A drag at the end of the range changes nothing and sends nothing.
        if (amount != routing.amount) {
            routing.amount = amount;
            changed = true;
        }
    }
    // The drag is one undo step, whichever rack holds the modulator.
    using Owner = devices::ParamAddress::Owner;
    const Owner owner = rack.kind == 1 ? Owner::ReturnModAmount : rack.kind == 2 ? Owner::MasterModAmount : Owner::ModAmount;
    // Called whether or not the depth changed, since a drag can begin or end in a frame that moves
    // nothing. The master has a single rack, so its address uses index 0.
    devices::follow_param_gesture(edges, {owner, rack.kind == 2 ? 0 : rack.index, index, modulator, 0}, {shown, true},
                                  {routing.amount, true});
    ui::log_last_item(fmt::format("routing depth {}", index));
    ImGui::SameLine();
    // Formatted from the routing again, so that the read-out shows the depth after this frame's
    // turn.
    ui::label_sized(routing_amount_text(routing.amount), 9, ui::rgb(0x8A, 0x90, 0x9C));
    ImGui::SameLine();
    ImGui::PushFont(button_font);
    if (ImGui::SmallButton(x.c_str())) remove = index;
    ImGui::PopFont();
    ui::log_last_item(fmt::format("remove routing {}", index));
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Remove routing");
    ImGui::PopID();
    return changed;
}

bool routing_rows_column(model::LiveModulator& m, std::size_t start, std::size_t end, const commands::RackLocation& rack,
                         const RoutingNames& names, std::optional<std::size_t>& remove) {
    // Each row's result is gathered with `|=`, which does not short-circuit: once one row has
    // changed, the rest must still be drawn.
    bool changed = false;
    for (std::size_t i = start; i < std::min(end, m.routings.size()); ++i)
        changed |= mod_routing_row(m.routings[i], i, rack, m.id, names, remove);
    return changed;
}

bool mod_routing_columns(model::LiveModulator& m, const commands::RackLocation& rack, const RoutingNames& names,
                         commands::CommandSender& tx, std::optional<std::size_t>& remove) {
    bool changed = false;
    // The rows switch and turn the routings; the engine hears of them by the document's rule for
    // racks, each frame of a drag as it moves.
    const std::vector<model::LiveModulator> was{m};
    // Counted after the head has run: 7 routings give (7 + 5) / 6 = 2 columns, and none give 0, so
    // nothing is drawn.
    const std::size_t columns = routing_column_count(m.routings.size());
    for (std::size_t c = 0; c < columns; ++c) {
        if (c > 0) ImGui::SameLine();
        ImGui::BeginGroup();
        // An empty item of full width keeps the group from shrinking to its rows, so the next
        // column starts at the same distance whatever the rows hold.
        ImGui::Dummy(ImVec2(routing_column_width, 0));
        // The last column may be short: with 8 routings the second covers rows 6 and 7, as min(8,
        // 12) is 8.
        const std::size_t end = std::min(m.routings.size(), (c + 1) * routings_per_column);
        changed |= routing_rows_column(m, c * routings_per_column, end, rack, names, remove);
        ImGui::EndGroup();
    }
    // Sent once after all columns, so edits to several rows in a frame go out as one step from
    // `was` to the present state.
    if (changed) document::send_rack_change(rack, was, {m}, tx, std::nullopt);
    return changed;
}

bool remove_routing(model::LiveModulator& m, std::size_t index, const commands::RackLocation& rack,
                    commands::CommandSender& tx) {
    if (index >= m.routings.size()) return false;
    // The copy must come before the erase, as the engine is told by comparing the two states.
    const std::vector<model::LiveModulator> was{m};
    m.routings.erase(m.routings.begin() + static_cast<std::ptrdiff_t>(index));
    document::send_rack_change(rack, was, {m}, tx, std::nullopt);
    return true;
}

bool routing_section(model::LiveModulator& m, const commands::RackLocation& rack, const RoutingNames& names,
                     commands::CommandSender& tx) {
    ImGui::BeginGroup();
    bool changed = mod_routing_section(m, rack, names, tx);
    std::optional<std::size_t> gone;
    // The call stands on the right of `|=` so that the rows are drawn even when the picker has
    // just added a routing.
    changed |= mod_routing_columns(m, rack, names, tx, gone);
    ImGui::EndGroup();
    // After every row is drawn, so that no row of this frame reads a moved index.
    if (gone && remove_routing(m, *gone, rack, tx)) changed = true;
    return changed;
}

}  // namespace plix::device_chain
