/*
 * Draws the parameter controls of the device panels for four kinds of owner: modulators, effects,
 * instruments and MIDI effects. Templates for knobs, sliders, toggles, drop-downs and curve boxes
 * read the current value, draw the control and hand a new value to a write function, and the
 * public wrappers differ mainly in that function. Overloads on the owner's type supply the range,
 * unit, learn target and overlay key. Knob, slider, toggle and drop-down edits read the shown
 * value before and after the write to record one undo step. The end of the code turns modulation
 * routings into marks painted over these controls.
 */
#include "devices/param_controls.hpp"

#include "midi_fx/descriptors.hpp"
#include "ui/buttons.hpp"
#include "ui/context.hpp"
#include "ui/knobs.hpp"
#include "ui/painting.hpp"
#include "devices/param_gestures.hpp"
#include "ui/sliders.hpp"
#include "ui/toggle_chip.hpp"
#include "ui/widgets.hpp"


#include <fmt/format.h>
#include <imgui_internal.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

namespace plix::devices {

namespace {

namespace t = midi_learn::target;

// An instrument parameter can always be learned; the overloads for modulators and effects may
// return nothing, which is why the result is optional.
std::optional<midi_learn::LearnTarget> learn_target(const InstrumentParamContext& o, std::uint32_t id) {
    return t::PluginParam{o.track, id};
}

// The overload picks the key's kind, and with it the routings a control shows. A modulator's key
// adds the modulator's id and an effect's its slot, while an instrument's key is the parameter id
// alone.
ModOverlayKey overlay_key(const ModulatorParamContext& o, std::uint32_t id) { return ModOverlayKey::modulator(id, o.modulator_id); }
ModOverlayKey overlay_key(const FxParamContext& o, std::uint32_t id) { return ModOverlayKey::fx(o.slot, id); }
ModOverlayKey overlay_key(const InstrumentParamContext&, std::uint32_t id) { return ModOverlayKey::synth(id); }
ModOverlayKey overlay_key(const MidiFxParamContext& o, std::uint32_t id) { return ModOverlayKey::midi_fx(o.slot, id); }

// The learn hook and drop target of a control, by its owner's kind.
template <class Owner>
ui::Response hook(ui::Response r, const Owner& o, std::uint32_t id, float min, float max) {
    // MIDI effects have a hook of their own because their descriptors decide what a parameter
    // allows. The choice is made at compile time, so no learn target is looked up for their
    // context here.
    if constexpr (std::is_same_v<Owner, MidiFxParamContext>) {
        return devices::midi_fx_panels::param_interactions(r, o, id, min, max);
    } else {
        const auto target = learn_target(o, id);
        // Without a learn target the control still works, and its response goes back unchanged.
        if (!target) return r;
        return attach_param_interactions(r, *target, min, max);
    }
}

// The unit an owner's table gives a parameter; only effect tables carry units.
template <class Owner>
std::string_view unit_of(const Owner&, std::uint32_t) {
    return {};
}
std::string_view unit_of(const FxParamContext& o, std::uint32_t id) {
    for (const auto& d : o.defaults)
        if (d.index == id) return d.unit;
    return {};
}

// The plain overloads below win over this template for effects and instruments, whose tables may
// replace the cell's bounds; the other owners use the bounds as written in the cell.
template <class Owner>
ParamRange range_of(const Owner&, const ParamSpec& spec) {
    return {spec.min, spec.max};
}
ParamRange range_of(const FxParamContext& o, const ParamSpec& spec) { return param_range(o, spec); }
ParamRange range_of(const InstrumentParamContext& o, const ParamSpec& spec) { return param_range(o, spec); }

// A drag soon leaves the control's rectangle: its value stays in view for the whole gesture.
void show_readout(const ui::Response& r, const char* label, float value, std::string_view unit, ParamRange range) {
    if (r.hovered || r.dragged || r.held)
        ImGui::SetTooltip("%s", param_readout(label, value, unit, range.min, range.max).c_str());
}

// If either side is NaN the first argument is returned, even when it is the NaN itself: (18, NaN)
// gives 18 and (NaN, 22) gives NaN.
float nan_safe_max(float a, float b) { return (std::isnan(a) || std::isnan(b)) ? a : std::max(a, b); }

// A caption centred under a control, at the cell's width.
void centred_caption(const char* label, ImVec2 origin, float cell_width, float y) {
    // Half of the free width goes on the left: a 24-point text in a 40-point cell starts 8 points
    // in. A text wider than the cell sticks out equally on both sides.
    const float tw = ui::text_size(8 * ui::panel_zoom(), label).x;
    ImGui::SetCursorScreenPos(ImVec2(origin.x + (cell_width - tw) * 0.5f, y));
    ui::caption_label_muted(label);
}

// A drag of a knob or slider is one undo step: what it showed at the press and holds at the
// release go to the gesture list. Every owner names where its values live.
template <class Owner>
ParamValue gesture_value(const Owner& o, std::uint32_t id) {
    return shown_value(o, id);
}
template <class Owner>
void follow_gesture(const GestureEdges& edges, const Owner& o, std::uint32_t id, ParamValue shown) {
    // Called on each frame but idle between press and release. On the press, the value passed in
    // was read before the control could change it; the value read here is the one after the write.
    if (!edges.began && !edges.ended) return;
    if (const auto at = param_address(o, id)) follow_param_gesture(edges, *at, shown, shown_value(o, id));
}
// A click's change is one step as a drag's is.
template <class Owner, class Write>
void write_as_step(Owner& o, std::uint32_t id, Write write, float v) {
    // The old value has to be read before the write and the new one after it. If the owner gives
    // no address, the value is still written but no undo step is noted.
    const ParamValue shown = shown_value(o, id);
    write(v);
    if (const auto at = param_address(o, id)) note_param_edit(*at, shown, shown_value(o, id));
}

// A knob or slider cell: the control centred at the top of its box with its learn hook, gesture,
// read-out and modulation marks, and the caption `caption_gap` below the control's height.
// `control` draws the control at the cursor over the range, `marks` its modulation overlay.
template <class Owner, class Control, class Marks, class Write>
void param_cell(Owner& o, const ParamSpec& spec, ImVec2 box, ImVec2 control_size, float caption_gap, Control control,
                Marks marks, Write write) {
    // The corner is kept because the control and the caption both move the cursor. At the end the
    // cursor returns here and an empty item of the full box size is laid down, so the surrounding
    // layout sees one cell of a known size whatever was drawn in it.
    const ImVec2 origin = ImGui::GetCursorScreenPos();
    float value = current_value(o, spec.id);
    // Label and id together form the scope, so cells that share a caption on one panel do not
    // share their drag state.
    ImGui::PushID(spec.label);
    ImGui::PushID(static_cast<int>(spec.id));
    ImGui::SetCursorScreenPos(ImVec2(origin.x + (box.x - control_size.x) * 0.5f, origin.y));
    const ParamRange range = range_of(o, spec);
    note_param_range(spec.id, spec.label, range.min, range.max);
    // This must come before the control, which may change the value on the frame of the press;
    // read later, the undo step would begin at the already moved value.
    const ParamValue shown = gesture_value(o, spec.id);
    ui::Response r = control(value, range);
    const GestureEdges edges = gesture_edges();
    r = hook(r, o, spec.id, range.min, range.max);
    // The control has changed only the local copy; the owner's value changes here. The write comes
    // before the gesture is followed, so that a release records the final value.
    if (r.changed) write(value);
    follow_gesture(edges, o, spec.id, shown);
    show_readout(r, spec.label, value, unit_of(o, spec.id), range);
    marks(r, range.min, range.max, spec.log, mod_routes_for_target(overlay_key(o, spec.id)), value);
    centred_caption(spec.label, origin, box.x, origin.y + control_size.y + caption_gap);
    ImGui::PopID();
    ImGui::PopID();
    ImGui::SetCursorScreenPos(origin);
    ImGui::Dummy(box);
}

template <class Owner, class Write>
void knob_cell(Owner& o, const ParamSpec& spec, float size, Write write) {
    const float z = ui::panel_zoom();
    // The knob's diameter is 1.35 times the nominal size, 27 for 20, and knob_cell_size uses the
    // same factor; the two must change together or the knob no longer fits its box. The size is
    // not multiplied by the zoom here, only the margins are.
    const float s = 1.35f * size;
    const auto knob = [&](float& value, ParamRange range) {
        return ui::rotary_knob(spec.label, value, spec.log, range.min, range.max, s);
    };
    param_cell(o, spec, knob_cell_size(size, z), ImVec2(s, s), z, knob, devices::solaris::knob_mod_overlay, write);
}

template <class Write>
void slider_cell(InstrumentParamContext& o, const ParamSpec& spec, float width, float height, Write write) {
    // As with knobs, the zoom reaches only the margins and the caption's gap; width and height are
    // used as the caller gives them.
    const float z = ui::panel_zoom();
    const auto slider = [&](float& value, ParamRange range) {
        return ui::vertical_slider(value, spec.log, spec.label, range.min, range.max, width, height);
    };
    param_cell(o, spec, slider_cell_size(width, height, z), ImVec2(width, height), 2 * z, slider,
               devices::solaris::slider_mod_overlay, write);
}

// Parameters 0 to 2 also send the recipe again, after the write so that the callback finds the new
// value in place. The callback may be unset, and then only the value is written.
void alchemy_write(InstrumentParamContext& o, std::uint32_t id, float v) {
    write_value(o, id, v);
    if (id <= 2 && o.send_recipe) o.send_recipe();
}

template <class Owner, class Write>
void toggle(Owner& o, std::uint32_t id, const char* label, float width, Write write) {
    const float z = ui::panel_zoom();
    const float value = current_value(o, id);
    // Anything above 0.5 is on, so a stored 0.5 or a NaN shows as off. A click writes exactly 0 or
    // 1, whatever value was there before.
    const bool on = value > 0.5f;
    ImGui::PushID(static_cast<int>(id));
    ui::Response r = ui::bevel_toggle_button(label, on, width, z);
    r = hook(r, o, id, 0.0f, 1.0f);
    if (r.clicked) write_as_step(o, id, write, on ? 0.0f : 1.0f);
    devices::solaris::mod_indicator(r.min, r.max, mod_routes_for_target(overlay_key(o, id)));
    ImGui::PopID();
}

template <class Owner, class Write>
void dropdown(Owner& o, std::uint32_t id, std::span<const char* const> options, float width, Write write) {
    const float z = ui::panel_zoom();
    const std::uint64_t index = option_index(current_value(o, id), options.size());
    // The index is already capped to the list, so the question mark appears only for an empty one.
    const char* text = index < options.size() ? options[index] : "?";
    ImGui::PushID(static_cast<int>(id));
    const std::string label = std::string(text) + "##dropdown";
    const ui::Response r = ui::bevel_button(label.c_str(), width, z);
    // The popup's ID comes from a fixed text inside the parameter's scope, so it stays the same
    // when a pick changes the button's label.
    const ImGuiID popup = ImGui::GetID("##dropdown_popup");
    // The flag is kept in the window's storage because the press that sets it and the release that
    // reads it can fall on different frames. Its key is the popup's ID plus one.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // A click on the button while the list is open closes it: the press outside the list has
    // closed it already, so the release must not open it again.
    if (ImGui::IsItemActivated()) storage->SetBool(popup + 1, ImGui::IsPopupOpen(popup, 0));
    if (r.clicked && !storage->GetBool(popup + 1, false)) ImGui::OpenPopupEx(popup);
    ImGui::SetNextWindowPos(ImVec2(r.min.x, r.max.y));
    // The colour and the two style variables are pushed whether or not the popup is open, so the
    // pops stand after its block and run in both cases.
    ImGui::PushStyleColor(ImGuiCol_FrameBg, IM_COL32(0x18, 0x1a, 0x1e, 255));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, std::clamp(std::trunc(4 * z), 0.0f, 255.0f));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 2 * z));
    if (ImGui::BeginPopupEx(popup, ImGuiWindowFlags_AlwaysAutoResize | ImGuiWindowFlags_NoTitleBar |
                                       ImGuiWindowFlags_NoSavedSettings)) {
        bool chosen = false;
        ImFont* font = ImGui::GetFont();
        ImGui::SetWindowFontScale(9 * z / font->FontSize);
        for (std::size_t i = 0; i < options.size(); ++i) {
            const bool selected = i == index;
            ImGui::PushStyleColor(ImGuiCol_Text, selected ? ui::colours::accent_green : ui::colours::light_text);
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(options[i], selected)) {
                // Picking the entry that is already selected writes it again.
                write_as_step(o, id, write, static_cast<float>(i));
                chosen = true;
            }
            ui::log_last_item(options[i]);
            ImGui::PopID();
            ImGui::PopStyleColor();
        }
        ImGui::SetWindowFontScale(1.0f);
        // The popup is closed after the loop, so every entry is still drawn and logged on the
        // frame of the pick. The call has to stand before the popup ends, as it acts on the popup
        // being filled.
        if (chosen) ImGui::CloseCurrentPopup();
        ImGui::EndPopup();
    }
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor();
    // Drawn after the popup has ended, so the frame goes into the panel's draw list and around the
    // button, not into the list's window.
    devices::solaris::mod_indicator(r.min, r.max, mod_routes_for_target(overlay_key(o, id)));
    ImGui::PopID();
}

template <class Write>
void curve_box(const ParamSpec& spec, InstrumentParamContext& o, Write write) {
    const float z = ui::panel_zoom();
    const float v = current_value(o, spec.id);
    ImGui::PushID(static_cast<int>(spec.id));
    const ParamRange range = range_of(o, spec);
    note_param_range(spec.id, spec.label, range.min, range.max);
    const ui::Response r = ui::interact(spec.label, ImVec2(36 * z, 23 * z), spec.label);
    if (r.visible) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        ui::paint_inset_box(dl, r.min, r.max, z);
        const float left = r.min.x + 3 * z, width = (r.max.x - r.min.x) - 6 * z;
        const float bottom = r.max.y - 3 * z, height = (r.max.y - r.min.y) - 6 * z;
        // Twenty segments need 21 points, both ends included; curve_point divides by the same 20.
        ImVec2 points[21];
        for (int k = 0; k <= 20; ++k) points[k] = curve_point(v, k, left, bottom, width, height);
        // A wide, faint line lies under the thin bright one as a glow. Both widths follow the zoom
        // and are skipped when it is not positive.
        if (2.5f * z > 0) dl->AddPolyline(points, 21, IM_COL32(0x4c, 0xd9, 0x64, 40), 0, 2.5f * z);
        if (z > 0) dl->AddPolyline(points, 21, ui::colours::accent_green, 0, z);
    }
    // Screen y grows downward, so the sign is turned: 10 points up add 1.8. The frame's movement
    // is added to the value read on this frame, and the result is held in range. A plain click
    // writes 0, which draws the straight line.
    if (r.dragged) write(std::clamp(v - 0.18f * r.drag_delta.y, range.min, range.max));
    else if (r.clicked) write(0.0f);
    if (r.hovered) {
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeNS);
        ImGui::SetTooltip("%s: %.2f\nDrag to adjust \u00b7 Click to reset", spec.label, static_cast<double>(v));
    }
    devices::solaris::mod_indicator(r.min, r.max, mod_routes_for_target(ModOverlayKey::synth(spec.id)));
    ImGui::PopID();
}

}  // namespace

std::string param_readout(std::string_view label, float value, std::string_view unit, float range_min, float range_max) {
    if (unit == "%") {
        // A percentage may be stored as a fraction or as percent, and the range tells which: with
        // bounds within -1 to 1, 0.42 reads "42 %"; with bounds of 0 to 100, 42 reads the same.
        const bool fraction = std::fabs(range_min) <= 1.0f && std::fabs(range_max) <= 1.0f;
        return fmt::format("{}: {:.0f} %", label, fraction ? value * 100.0f : value);
    }
    std::string text = fmt::format("{}: {:.3f}", label, value);
    if (!unit.empty()) text += fmt::format(" {}", unit);
    return text;
}

std::optional<midi_learn::LearnTarget> learn_target(const ModulatorParamContext& o, std::uint32_t id) {
    // Only a modulator in a rack of kind 0 can be learned; in other racks its controls get no
    // learn hook.
    if (o.rack.kind != 0) return std::nullopt;
    return t::ModulatorParam{o.rack.index, o.modulator_id, id};
}

std::optional<midi_learn::LearnTarget> learn_target(const FxParamContext& o, std::uint32_t id) {
    using Tag = FxSlotLocation::Tag;
    // The target names the place as well as the parameter: tracks and return buses add their
    // index, the master needs only the slot. Any other place has no learn target.
    switch (o.location.tag) {
        case Tag::Track: return t::FxParam{o.location.index, o.slot, id};
        case Tag::ReturnBus: return t::ReturnFxParam{o.location.index, o.slot, id};
        case Tag::Master: return t::MasterFxParam{o.slot, id};
        default: return std::nullopt;
    }
}

void note_param_range(std::uint32_t id, const char* label, float min, float max) {
    // Does nothing when no window is being drawn, so it may be called from anywhere.
    if (ui::has_current_window()) ui::current_window().widgets.record_range(id, label, min, max);
}

// The device's own parameter table bounds its values; a panel's cell only repeats them, so the
// table wins where the two disagree and the cell's bounds serve a parameter the table lacks.
ParamRange param_range(const FxParamContext& o, const ParamSpec& spec) {
    // The first entry with this id decides. The cell's bounds are reached only when the table has
    // none.
    for (const auto& d : o.defaults)
        if (d.index == spec.id) return {d.min, d.max};
    return {spec.min, spec.max};
}

ParamRange param_range(const InstrumentParamContext& o, const ParamSpec& spec) {
    for (const auto& d : o.descriptors)
        if (d.id == spec.id) return {static_cast<float>(d.min), static_cast<float>(d.max)};
    return {spec.min, spec.max};
}

ImVec2 knob_cell_size(float size, float z) {
    const float s = 1.35f * size;
    // For size 20 at zoom 1 the knob is 27, so the cell is 31 wide and 39 high. The minimum width
    // of 22 takes over for sizes below about 13.3, which keeps room for the caption.
    return ImVec2(nan_safe_max(4 * z + s, 22 * z), 12 * z + s);
}

ImVec2 slider_cell_size(float width, float height, float z) {
    // A slider 14 wide and 80 high at zoom 1 gets a cell of 34 by 95: 16 + 14 is only 30, so the
    // minimum width applies.
    return ImVec2(nan_safe_max(16 * z + width, 34 * z), 15 * z + height);
}

// --- Knob cells ----------------------------------------------------------------------------------

template <class Owner>
    requires(!std::is_same_v<Owner, FxParamContext>)
void param_knob_cell(Owner& o, const ParamSpec& spec, float size) {
    // The constraint keeps effects out of this template; they have a function of their own below.
    knob_cell(o, spec, size, [&](float v) { write_value(o, spec.id, v); });
}
// The template's body is visible only here, so each owner type that other sources use needs its
// instantiation in this list, or linking fails.
template void param_knob_cell(ModulatorParamContext&, const ParamSpec&, float);
template void param_knob_cell(InstrumentParamContext&, const ParamSpec&, float);
template void param_knob_cell(MidiFxParamContext&, const ParamSpec&, float);

void param_knob_cell_fx(FxParamContext& o, const ParamSpec& param, float size) {
    knob_cell(o, param, size, [&](float v) { write_value(o, param.id, v); });
}

void param_knob_row_fx(FxParamContext& owner, std::initializer_list<ParamSpec> params, float size) {
    bool first = true;
    for (const auto& p : params) {
        // The line is continued before each knob but the first, so the row ends without a pending
        // SameLine and the next widget starts on a new line.
        if (!first) ImGui::SameLine();
        first = false;
        param_knob_cell_fx(owner, p, size);
    }
}

void param_knob_cell_eq(FxParamContext& o, const ParamSpec& spec, float size) {
    knob_cell(o, spec, size, [&](float v) {
        // The value is stored in the owner's list first and the effect's parameters are sent
        // afterwards, since the send takes its values from the owner.
        store_fx_value(o.values, o.defaults, spec.id, v);
        devices::fx::send_fx_params(o);
    });
}

void param_knob_cell_multiband(FxParamContext& o, const ParamSpec& spec, float size) {
    // The new value passes through multiband_crossover together with the current values before it
    // is written, so what is stored can differ from what the knob proposed. The multiband toggle
    // takes the same path.
    knob_cell(o, spec, size, [&](float v) { write_value(o, spec.id, multiband_crossover(o.values, spec.id, v)); });
}

void param_knob_cell_alchemy(InstrumentParamContext& o, const ParamSpec& spec, float size) {
    knob_cell(o, spec, size, [&](float v) { alchemy_write(o, spec.id, v); });
}

void param_knob_cell_midi_fx(MidiFxParamContext& o, const ParamSpec& spec, float size) {
    // The write goes through set_param_constrained instead of a plain write_value, which the MIDI
    // effect drop-downs and toggles use.
    knob_cell(o, spec, size, [&](float v) { devices::midi_fx_panels::set_param_constrained(o, spec.id, v); });
}

// --- Slider cells and chips ----------------------------------------------------------------------

void param_slider_cell_by_id_bass_synth(InstrumentParamContext& o, const ParamSpec& spec, float width, float height) {
    slider_cell(o, spec, width, height, [&](float v) { write_value(o, spec.id, v); });
}
void param_slider_cell_by_id_polysynth(InstrumentParamContext& o, const ParamSpec& spec, float width, float height) {
    param_slider_cell_by_id_bass_synth(o, spec, width, height);
}
void param_slider_cell_by_id_alchemy(InstrumentParamContext& o, const ParamSpec& spec, float width, float height) {
    // Sliders, knobs, drop-downs and toggles of this instrument share alchemy_write, so that
    // whichever control edits parameters 0 to 2, the recipe is sent again.
    slider_cell(o, spec, width, height, [&](float v) { alchemy_write(o, spec.id, v); });
}
void param_slider_cell_by_id_zirkan(InstrumentParamContext& o, const ParamSpec& spec, float height) {
    param_slider_cell_by_id_polysynth(o, spec, 14.0f, height);
}

std::uint8_t flag_mask(float value) {
    // The negated test also catches NaN, which then counts as no flags. Both limits are handled
    // before the cast, because converting a float outside a byte's range is undefined. 37.9
    // becomes 37.
    if (!(value > 0)) return 0;
    if (value >= 255) return 255;
    return static_cast<std::uint8_t>(value);
}

void param_flag_chips_bass_synth(InstrumentParamContext& o, std::uint32_t id) {
    static constexpr const char* names[8] = {"Cut", "Pit", "Vol", "Res", "Drv", "Pan", "Sub", "Nse"};
    static constexpr const char* hovers[8] = {"Cutoff", "Pitch", "Volume", "Resonance", "Drive", "Pan", "Sub", "Noise"};
    const float z = ui::panel_zoom();
    // The parameter holds eight flags as one number, and chip n stands for bit n in the order of
    // the names. A click flips its own bit and leaves the rest: with 5, Cut and Vol are lit, and a
    // click on Pit writes 7.
    const std::uint8_t mask = flag_mask(current_value(o, id));
    ImGui::PushID(static_cast<int>(id));
    for (int bit = 0; bit < 8; ++bit) {
        if (bit) ImGui::SameLine(0, 2 * z);
        const bool on = (mask >> bit) & 1u;
        const ui::Response r = ui::toggle_chip(names[bit], on, 25 * z, 13 * z, z);
        if (r.hovered) ImGui::SetTooltip("%s", hovers[bit]);
        if (r.clicked) write_value(o, id, static_cast<float>(mask ^ (1u << bit)));
    }
    ImGui::PopID();
}

// --- Drop-downs ----------------------------------------------------------------------------------

std::uint64_t option_index(float value, std::size_t option_count) {
    std::uint64_t index;
    // NaN and negative values select the first option. The upper bound is 2 to the 64th: casting a
    // float from there on to 64 bits is undefined, so it is caught first. Fractions are cut off:
    // with four options 2.9 gives 2, and 9 is capped to 3.
    if (!(value > 0)) index = 0;
    else if (value >= 18446744073709551616.0f) index = UINT64_MAX;
    else index = static_cast<std::uint64_t>(value);
    // An empty list leaves the index as it is (the last index wraps around), so it shows "?".
    return std::min<std::uint64_t>(index, static_cast<std::uint64_t>(option_count) - 1);
}

void param_dropdown_fx(FxParamContext& o, std::uint32_t id, std::span<const char* const> options, float width) {
    dropdown(o, id, options, width, [&](float v) { write_value(o, id, v); });
}
void param_dropdown_synth(InstrumentParamContext& o, std::uint32_t id, std::span<const char* const> options, float width) {
    dropdown(o, id, options, width, [&](float v) { write_value(o, id, v); });
}
void param_dropdown_bass_synth(InstrumentParamContext& o, std::uint32_t id, std::span<const char* const> options,
                               float width) {
    param_dropdown_synth(o, id, options, width);
}
void param_dropdown_polysynth(InstrumentParamContext& o, std::uint32_t id, std::span<const char* const> options,
                              float width) {
    param_dropdown_synth(o, id, options, width);
}
void param_dropdown_midi_fx(MidiFxParamContext& o, std::uint32_t id, std::span<const char* const> options, float width) {
    dropdown(o, id, options, width, [&](float v) { write_value(o, id, v); });
}
void param_dropdown_alchemy(InstrumentParamContext& o, std::uint32_t id, std::span<const char* const> options,
                            float width) {
    dropdown(o, id, options, width, [&](float v) { alchemy_write(o, id, v); });
}

// --- Toggles -------------------------------------------------------------------------------------

void param_toggle_modulator(ModulatorParamContext& o, std::uint32_t id, const char* label, float width) {
    toggle(o, id, label, width, [&](float v) { write_value(o, id, v); });
}
void param_toggle_multiband(FxParamContext& o, std::uint32_t id, const char* label, float width) {
    toggle(o, id, label, width, [&](float v) { write_value(o, id, multiband_crossover(o.values, id, v)); });
}
void param_toggle_fx(FxParamContext& o, std::uint32_t id, const char* label, float width) {
    toggle(o, id, label, width, [&](float v) { write_value(o, id, v); });
}
void param_toggle_synth(InstrumentParamContext& o, std::uint32_t id, const char* label, float width) {
    toggle(o, id, label, width, [&](float v) { write_value(o, id, v); });
}
void param_toggle_bass_synth(InstrumentParamContext& o, std::uint32_t id, const char* label, float width) {
    param_toggle_synth(o, id, label, width);
}
void param_toggle_polysynth(InstrumentParamContext& o, std::uint32_t id, const char* label, float width) {
    param_toggle_synth(o, id, label, width);
}
void param_toggle_alchemy(InstrumentParamContext& o, std::uint32_t id, const char* label, float width) {
    toggle(o, id, label, width, [&](float v) { alchemy_write(o, id, v); });
}
void param_toggle_midi_fx(MidiFxParamContext& o, std::uint32_t id, const char* label, float width) {
    toggle(o, id, label, width, [&](float v) { write_value(o, id, v); });
}

// --- Curve boxes ---------------------------------------------------------------------------------

ImVec2 curve_point(float value, int k, float left, float bottom, float width, float height) {
    // The value bends the line through an exponent between 1 and 4. At 0 it is straight; at 5 the
    // middle point lies at 0.5 to the fourth, 0.0625 of the height; at -5 the curve is mirrored
    // and the middle lies at 0.9375. Values beyond 5 either way draw as the limit.
    const float u = std::clamp(value, -5.0f, 5.0f) / 5.0f;
    const float e = 3 * u;
    const float x = static_cast<float>(k) / 20.0f;
    const float y = u >= 0 ? std::pow(x, 1 + e) : 1 - std::pow(1 - x, 1 - e);
    return ImVec2(left + x * width, bottom - y * height);
}

void param_curve_box_bass_synth(const ParamSpec& spec, InstrumentParamContext& o) {
    curve_box(spec, o, [&](float v) { write_value(o, spec.id, v); });
}
void param_curve_box_polysynth(const ParamSpec& spec, InstrumentParamContext& o) {
    param_curve_box_bass_synth(spec, o);
}

}  // namespace plix::devices

namespace plix::devices::midi_fx_panels {

ui::Response param_interactions(ui::Response r, const devices::MidiFxParamContext& o, std::uint32_t index,
                                     float min, float max) {
    // Without a track there is nothing a learn target could name, so the control goes unhooked.
    if (o.track == devices::no_track) return r;
    const midi_learn::LearnTarget target = midi_learn::target::MidiFxParam{o.track, o.slot, index};
    // Script effects skip the descriptor lookup. For the other kinds a parameter marked as not
    // modulatable gets only the learn popup; one missing from the table is treated like any
    // modulatable parameter.
    if (o.kind.kind != model::MidiFxKind::Script)
        for (const auto& row : midi_fx::param_descriptors(o.kind.kind))
            if (row.index == index) {
                if (!row.modulatable) return learnable_control_popup(r, target, min, max);
                break;
            }
    return devices::attach_param_interactions(r, target, min, max);
}

// Draws the buttons and reports a pick but writes nothing; storing the choice is up to the caller.
// An empty result means that nothing was clicked, or only the button already selected.
std::optional<std::size_t> choice_button_row(devices::MidiFxParamContext& o, std::uint32_t index, std::size_t current,
                                             std::initializer_list<std::pair<const char*, const char*>> choices) {
    std::optional<std::size_t> picked;
    std::size_t i = 0;
    ImGui::PushID(static_cast<int>(index));
    for (const auto& [label, tooltip] : choices) {
        if (i) ImGui::SameLine(0, 2);
        const bool selected = i == current;
        const ImVec2 size = ui::text_size(11, label);
        ImGui::PushID(static_cast<int>(i));
        // The button grows with its text and has a minimum of 24 by 20: a text 10 wide gets 24,
        // one 30 wide gets 38.
        ui::Response r =
            ui::interact("##choice", ImVec2(std::max(24.0f, size.x + 8), std::max(20.0f, size.y + 4)), label);
        if (r.visible) {
            ImDrawList* dl = ImGui::GetWindowDrawList();
            dl->AddRectFilled(r.min, r.max, selected ? IM_COL32(0x5a, 0x96, 0xff, 255) : IM_COL32(0x26, 0x26, 0x26, 255), 3);
            const ImVec2 c = r.center();
            ui::paint_text(dl, ImVec2(c.x - size.x / 2, c.y - size.y / 2), 11,
                                selected ? IM_COL32(255, 255, 255, 255) : IM_COL32(0x8c, 0x8c, 0x8c, 255), label);
        }
        if (r.hovered) ImGui::SetTooltip("%s", tooltip);
        // The learn range runs from the first to the last index, 0 to 2 for three buttons. The
        // click below is read from the response this returns.
        r = param_interactions(r, o, index, 0.0f, static_cast<float>(choices.size() - 1));
        if (r.clicked && i != current) picked = i;
        ImGui::PopID();
        ++i;
    }
    ImGui::PopID();
    return picked;
}

void direction_selector(devices::MidiFxParamContext& o, std::uint32_t index) {
    // A parameter the list does not hold yet counts as 0, the first button.
    const float v = index < o.values.size() ? o.values[index] : 0.0f;
    std::size_t current = 0;
    // A value too large for the cast becomes the largest index. It is not capped to the three
    // buttons, so a value of 3 or more highlights none of them and a click on any is taken as a
    // change.
    if (v > 0) current = v >= 1.8446744e19f ? SIZE_MAX : static_cast<std::size_t>(v);
    const auto picked = choice_button_row(
        o, index, current,
        {{"\u00b1", "Both directions"}, {"+", "Positive only"}, {"\u2212", "Negative only"}});
    if (picked) devices::write_value(o, index, static_cast<float>(*picked));
}

}  // namespace plix::devices::midi_fx_panels

namespace plix::devices::solaris {

namespace {

// Routings with less depth than this get no arc, line or dot on knobs and sliders. They still keep
// their ring or column, so the others do not jump when a depth passes the limit.
constexpr float kMinDepth = 0.005f;

// A routing's colour at an unmultiplied alpha, truncated after clamping.
ImU32 with_alpha(ImU32 colour, float alpha) {
    const auto a = static_cast<ImU32>(std::clamp(alpha, 0.0f, 255.0f));
    // The colour's own alpha is replaced, not scaled, so a routing's transparency has no effect on
    // its marks.
    return (colour & ~IM_COL32_A_MASK) | (a << IM_COL32_A_SHIFT);
}

float signed_live(const devices::ModRouteView& r) {
    // Polarity 1 only pushes upward and 2 only downward; any other keeps the sign. A live value of
    // -0.4 becomes 0.4, -0.4 and -0.4 in turn.
    if (r.polarity == 1) return std::abs(r.value);
    if (r.polarity == 2) return -std::abs(r.value);
    return r.value;
}

ImVec2 on_ring(ImVec2 c, float r, float deg) {
    // Degrees start at the top and run clockwise: 0 is straight up, 90 is to the right and -135 is
    // at the lower left.
    const float a = deg * 3.14159265f / 180.0f;
    return ImVec2(c.x + r * std::sin(a), c.y - r * std::cos(a));
}

// Every overlay first asks for the next frame while it has routings, so live values keep moving;
// a control without routings costs nothing and keeps no repaint going.
bool prelude(const std::vector<devices::ModRouteView>& routes, ImVec2 min, ImVec2 max) {
    if (routes.empty()) return false;
    ui::repaint().request_repaint_after(std::chrono::milliseconds(16));
    return ImGui::IsRectVisible(min, max);
}

}  // namespace

float mod_normalized(float x, float min, float max, bool log) {
    float t;
    // The logarithmic form needs a positive minimum, so other ranges fall back to the linear one.
    // The value is raised to the minimum first to keep the logarithm defined. On a range of 20 to
    // 20000, 200 lands at one third.
    if (min > 0 && log) t = (std::log(std::max(x, min)) - std::log(min)) / (std::log(max) - std::log(min));
    else t = (x - min) / (max - min);
    // A range without width divides 0 by 0 when the value equals its bounds; the clamp would pass
    // that NaN on into the angles.
    if (std::isnan(t)) return 0.0f;
    return std::clamp(t, 0.0f, 1.0f);
}

// Returns one mark per routing in the same order, hidden ones included, because the painter uses
// the ring number to find the routing's colour.
std::vector<KnobModMark> knob_mod_marks(const std::vector<devices::ModRouteView>& routes, float radius, float t) {
    std::vector<KnobModMark> out;
    out.reserve(routes.size());
    const float theta_t = 270 * t - 135;
    for (std::size_t i = 0; i < routes.size(); ++i) {
        const auto& r = routes[i];
        KnobModMark m;
        m.ring = i;
        // Each routing has a ring of its own: the first lies 3.5 points outside the given radius
        // and each further one 3 points beyond the last.
        m.radius = radius + 3.5f + 3.0f * static_cast<float>(i);
        m.shown = std::abs(r.amount) >= kMinDepth;
        // The travel is 270 degrees, so a depth of 0.2 reaches 54 each way. From the middle
        // position the arc runs from -54 to 54; with polarity 1 it runs from 0 to 108, the double
        // reach on a single side. All arcs are cut off at the ends of the travel.
        const float s = 270 * std::abs(r.amount);
        if (r.polarity == 1) m.from_deg = std::max(theta_t, -135.0f), m.to_deg = std::min(theta_t + 2 * s, 135.0f);
        else if (r.polarity == 2) m.from_deg = std::max(theta_t - 2 * s, -135.0f), m.to_deg = std::min(theta_t, 135.0f);
        else m.from_deg = std::max(theta_t - s, -135.0f), m.to_deg = std::min(theta_t + s, 135.0f);
        // An arc can vanish although the routing is shown, as with polarity 1 on a knob already at
        // its maximum. The dot is painted all the same.
        m.arc = m.shown && m.from_deg < m.to_deg;
        // The dot stands at the knob's position moved by depth times live value: 0.5 with a depth
        // of 0.2 and a live value of 1 gives 0.7, which is 54 degrees.
        const float p = std::clamp(t + r.amount * signed_live(r), 0.0f, 1.0f);
        m.dot_deg = 270 * p - 135;
        m.live = std::abs(r.value);
        out.push_back(m);
    }
    return out;
}

std::vector<SliderModMark> slider_mod_marks(const std::vector<devices::ModRouteView>& routes, float t) {
    std::vector<SliderModMark> out;
    out.reserve(routes.size());
    for (std::size_t i = 0; i < routes.size(); ++i) {
        const auto& r = routes[i];
        SliderModMark m;
        m.index = i;
        m.shown = std::abs(r.amount) >= kMinDepth;
        const float d = std::abs(r.amount);
        // The same reach as on a knob, but as fractions of the slider's height: position 0.7 and
        // depth 0.2 give 0.5 to 0.9, and with polarity 1 the 0.7 to 1.1 is cut off at 1.
        float lo, hi;
        if (r.polarity == 1) lo = t, hi = t + 2 * d;
        else if (r.polarity == 2) lo = t - 2 * d, hi = t;
        else lo = t - d, hi = t + d;
        m.lower = std::clamp(lo, 0.0f, 1.0f);
        m.upper = std::clamp(hi, 0.0f, 1.0f);
        m.position = std::clamp(t + r.amount * signed_live(r), 0.0f, 1.0f);
        m.live = std::abs(r.value);
        out.push_back(m);
    }
    return out;
}

void paint_mod_arcs(ImDrawList* dl, const std::vector<devices::ModRouteView>& routes, ImVec2 c, float radius,
                    float t) {
    const auto marks = knob_mod_marks(routes, radius, t);
    // The arcs are painted in a pass of their own, so that the dots and glows of all routings lie
    // on top of them.
    for (const auto& m : marks) {
        if (!m.arc) continue;
        const ImU32 colour = routes[m.ring].colour;
        ui::paint_arc(dl, with_alpha(colour, 160), c, m.radius, m.from_deg, m.to_deg, 2.5f);
        dl->AddCircleFilled(on_ring(c, m.radius, m.from_deg), 1.5f, with_alpha(colour, 200), 12);
        dl->AddCircleFilled(on_ring(c, m.radius, m.to_deg), 1.5f, with_alpha(colour, 200), 12);
    }
    for (const auto& m : marks) {
        if (!m.shown) continue;
        const ImU32 colour = routes[m.ring].colour;
        const float k = std::min(m.live, 1.0f);
        // The lower limit keeps the dot faintly visible while its source rests: at 0.2 the middle
        // disc still has an alpha of 48 out of 255.
        const float kk = std::min(std::max(m.live, 0.2f), 1.0f);
        if (k >= 0.01f) {
            // Squaring makes the glow grow slowly at first: a live value of 0.5 gives an alpha of
            // 12 for the disc and 6 for its rim, and 1 gives 50 and 25.
            const int g = static_cast<int>(std::clamp(50 * k * k, 0.0f, 255.0f));
            dl->AddCircleFilled(c, m.radius + 3, with_alpha(colour, static_cast<float>(g)), 48);
            dl->AddCircle(c, m.radius + 3, with_alpha(colour, static_cast<float>(g / 2)), 48, 1.5f);
        }
        if (m.live >= 0.005f)
            dl->AddLine(on_ring(c, 0.7f * radius, m.dot_deg), on_ring(c, 1.15f * radius, m.dot_deg),
                        with_alpha(colour, 40 + 180 * k), 1.8f);
        const ImVec2 dot = on_ring(c, m.radius, m.dot_deg);
        dl->AddCircleFilled(dot, 4.8f, with_alpha(colour, 80 * kk), 16);
        dl->AddCircleFilled(dot, 2.8f, with_alpha(colour, 240 * kk), 12);
        dl->AddCircleFilled(dot, 1.12f, with_alpha(IM_COL32(0xeb, 0xeb, 0xf0, 255), 240 * kk), 8);
    }
}

void knob_mod_overlay(const ui::Response& knob, float min, float max, bool log,
                      const std::vector<devices::ModRouteView>& routes, float value) {
    if (!prelude(routes, knob.min, knob.max)) return;
    const float t = mod_normalized(value, min, max, log);
    // The radius follows the width of the knob's box, about 10.5 for a 27-point knob, and stays at
    // 5 or more so that the arcs around a tiny knob keep some size.
    const float radius = std::max(0.39f * (knob.max.x - knob.min.x), 5.0f);
    paint_mod_arcs(ImGui::GetWindowDrawList(), routes, knob.center(), radius, t);
}

void slider_mod_overlay(const ui::Response& slider, float min, float max, bool log,
                        const std::vector<devices::ModRouteView>& routes, float value) {
    if (!prelude(routes, slider.min, slider.max)) return;
    const float t = mod_normalized(value, min, max, log);
    const float z = ui::panel_zoom();
    const float top = slider.min.y + 5 * z, bottom = slider.max.y - 5 * z;
    // Maps a fraction to the screen, where y grows downward: 1 is the upper end, 0 the lower. Both
    // ends lie 5 zoomed points inside the slider's box.
    auto y = [&](float f) { return f * top + (1 - f) * bottom; };
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (const auto& m : slider_mod_marks(routes, t)) {
        if (!m.shown) continue;
        const ImU32 colour = routes[m.index].colour;
        // The lines stand to the right of the slider, outside its box: the first 2.5 zoomed points
        // from the edge, each further routing 3 beyond the one before.
        const float x = slider.max.x + 2.5f * z + 3 * z * static_cast<float>(m.index);
        dl->AddLine(ImVec2(x, y(m.lower)), ImVec2(x, y(m.upper)), with_alpha(colour, 150), 1.6f * z);
        dl->AddCircleFilled(ImVec2(x, y(m.lower)), 1.3f * z, with_alpha(colour, 190), 10);
        dl->AddCircleFilled(ImVec2(x, y(m.upper)), 1.3f * z, with_alpha(colour, 190), 10);
        const float kk = std::min(std::max(m.live, 0.2f), 1.0f);
        // The dot swells with the live value, from a radius of 2.04 at rest to 3 at full, while
        // its alpha rises from 184 to 240.
        dl->AddCircleFilled(ImVec2(x, y(m.position)), (1.8f + 1.2f * kk) * z, with_alpha(colour, 170 + 70 * kk), 12);
    }
}

void mod_indicator(ImVec2 min, ImVec2 max, const std::vector<devices::ModRouteView>& routes) {
    if (!prelude(routes, min, max)) return;
    // The most active source, tiny depths included; the later one wins a tie.
    const devices::ModRouteView* strongest = &routes.front();
    for (const auto& r : routes)
        if (std::abs(r.value) >= std::abs(strongest->value)) strongest = &r;
    // The frame's alpha runs from 110 for a resting source to 190 for a live value of 1 or more,
    // so a routed control stays recognisable while nothing moves.
    const float a = 90 + 100 * std::min(std::max(std::abs(strongest->value), 0.2f), 1.0f);
    ui::stroke_rect(ImGui::GetWindowDrawList(), ImVec2(min.x - 1, min.y - 1), ImVec2(max.x + 1, max.y + 1),
                         with_alpha(strongest->colour, a), 1, 1, ui::StrokePlace::Outside);
}

}  // namespace plix::devices::solaris
