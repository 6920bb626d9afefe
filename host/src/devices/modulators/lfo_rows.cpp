// The rows of the LFO's section, each writing the list first and then sending one change.
#include "devices/modulators/lfo_rows.hpp"

#include "devices/midi_fx/kind_controls.hpp"
#include "devices/modulators/handmade_editor.hpp"
#include "devices/modulators/handmade_table.hpp"
#include "devices/modulators/lfo_values.hpp"
#include "ui/painting.hpp"
#include "devices/param_controls.hpp"
#include "devices/param_gestures.hpp"
#include "devices/param_owners.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>

#include <optional>
#include <string>

namespace plix::devices::modulators::lfo {

namespace {

// Quiet beside the values, yet 4.5:1 on the option buttons' face it also labels.
constexpr ImU32 kCaption = IM_COL32(0x8a, 0x90, 0x9c, 255);

void caption(const char* text, ImU32 colour = kCaption) {
    ImGui::AlignTextToFramePadding();
    ui::label_sized(text, 9, colour);
    ImGui::SameLine();
}

// The modulator's id in the key keeps the drop-downs of two LFOs apart.
std::string keyed(const char* prefix, const devices::ModulatorParamContext& ctx) {
    return prefix + ctx.modulator_id.to_string();
}

// A drop-down of `labels` showing entry `current`; the chosen entry when it differs.
template <std::size_t N>
std::optional<std::size_t> choice_combo(const std::string& id, const std::array<const char*, N>& labels,
                                        std::size_t current, float width) {
    // Stays empty until an entry is picked, and the lambda reports that to the drop-down as its
    // result.
    std::optional<std::size_t> chosen;
    devices::midi_fx_panels::combo_box(id, labels[current], width, [&] {
        for (std::size_t i = 0; i < N; ++i)
            if (devices::midi_fx_panels::popup_entry(labels[i], i == current)) chosen = i;
        return chosen.has_value();
    });
    // Picking the entry already shown counts as no choice, so callers make no step and send
    // nothing for it. An empty `chosen` never equals `current` and is returned as it is.
    if (chosen == current) return std::nullopt;
    return chosen;
}

// A value a click sets (a polarity, a division): one step of the open document; without one,
// written and sent.
void choose(devices::ModulatorParamContext& ctx, std::uint32_t id, float v) {
    // The edit runs on the record that `edit_modulator` hands in, whose list may be shorter than
    // `id`, hence the growth before the write. A list of 2 values written at index 3 grows to 4,
    // with index 2 set to zero. A false result means the edit was not taken as a step, and the
    // value goes out through `write_value` instead.
    const bool stepped = devices::edit_modulator(ctx.rack, ctx.modulator_id, [&](model::LiveModulator& m) {
        if (m.params.size() <= id) m.params.resize(id + 1, 0.0f);
        m.params[id] = v;
    });
    if (!stepped) devices::write_value(ctx, id, v);
}

}  // namespace

void shape_sync_row(devices::ModulatorParamContext& ctx, std::optional<std::vector<float>>& table) {
    caption("Shape");
    // A stored shape of 7 or more plays as a sine, so it shows as one here too, as in the preview.
    const std::size_t current = shape_index(ctx.values[param::shape]);
    if (const auto chosen = choice_combo(keyed("lfo_shape_", ctx), shape_names, current, 90)) {
        const auto shape = static_cast<float>(*chosen);
        // Only the change to the hand-drawn shape may need a starting table; the other shapes
        // leave a stored table alone, so it is still there when the user comes back to it.
        const bool seeds = *chosen == handmade_shape;
        // The shape and the table the hand-drawn one starts from are one step of the open
        // document: its undo takes both back.
        const bool stepped = devices::edit_modulator(ctx.rack, ctx.modulator_id, [&](model::LiveModulator& m) {
            if (m.params.size() <= param::shape) m.params.resize(param::shape + 1, 0.0f);
            m.params[param::shape] = shape;
            // The test is on the record being edited, not on the `table` argument, so a curve
            // drawn earlier is never replaced by the sine.
            if (seeds && !m.handmade_table) m.handmade_table = handmade::default_sine();
        });
        // The same two changes without a step: the shape first, then the sine, which is stored in
        // the record before it is sent so that the canvas and the engine start from the same
        // values.
        if (!stepped) {
            devices::write_value(ctx, param::shape, shape);
            if (seeds && !table) {
                table = handmade::default_sine();
                handmade::send({ctx.rack, ctx.modulator_id, ctx.command_tx}, *table);
            }
        }
    }
    ImGui::SameLine(0, 8);
    const float z = ui::panel_zoom();
    const float width = ui::text_size(10 * z, "Sync").x + 24 * z;
    // The corner must be read before the switch is drawn, because drawing moves the cursor. The
    // tooltip test below uses it to rebuild the switch's rectangle.
    const ImVec2 at = ImGui::GetCursorScreenPos();
    devices::param_toggle_modulator(ctx, param::sync, "Sync", width);
    // The window test keeps the tooltip away while another window or an open popup covers the
    // switch.
    if (ImGui::IsMouseHoveringRect(at, ImVec2(at.x + width, at.y + 15 * z)) && ImGui::IsWindowHovered())
        ImGui::SetTooltip("Tempo-sync LFO rate");
}

void division_combo(devices::ModulatorParamContext& ctx) {
    caption("Div");
    // Built at compile time from `divisions`, so a label's position is also the number stored for
    // it.
    static constexpr auto labels = [] {
        std::array<const char*, divisions.size()> out{};
        for (std::size_t i = 0; i < divisions.size(); ++i) out[i] = divisions[i].label;
        return out;
    }();
    // A stored number past the end shows the last division.
    const std::size_t current = division_index(ctx.values[param::division]);
    if (const auto chosen = choice_combo(keyed("lfo_div_", ctx), labels, current, 84))
        choose(ctx, param::division, static_cast<float>(*chosen));
}

void knob_row(devices::ModulatorParamContext& ctx, bool synced, float z) {
    static constexpr devices::ParamSpec rate{"Rate", param::rate, true, 0.01f, 50.0f};
    static constexpr devices::ParamSpec others[] = {{"Depth", param::depth, false, 0.0f, 1.0f},
                                                    {"Phase", param::phase, false, 0.0f, 1.0f},
                                                    {"Fade In", param::fade_in, false, 0.0f, 5000.0f}};
    if (!synced) {
        devices::param_knob_cell(ctx, rate, 30 * z);
        ImGui::SameLine();
    }
    for (const auto& spec : others) {
        // Comparing addresses finds the first knob, which needs no SameLine: it either starts the
        // row or follows the one already issued after "Rate".
        if (&spec != others) ImGui::SameLine();
        devices::param_knob_cell(ctx, spec, 30 * z);
    }
}

void steps_field(devices::ModulatorParamContext& ctx) {
    // Fractions are cut off and NaN or negative values read as 0, so a stored 12.7 shows as 12 and
    // a stored 0 shows as off.
    const std::uint32_t steps = whole_u32(ctx.values[param::steps]);
    const bool on = steps >= 2;
    caption("Steps", on ? ui::colours::accent_green : kCaption);
    std::uint32_t v = steps;
    static constexpr std::uint32_t lo = 1, hi = 64;
    // The suffix goes into the printf-style format itself: 12 steps give "%u  (12 tones)". It is
    // made from the value before the drag, so it follows a change in the next frame.
    const std::string format = "%u" + steps_suffix(steps);
    ImGui::SetNextItemWidth(110);
    // Must be read before the field can change the value, since the gesture below needs the value
    // from before this frame's edit.
    const devices::ParamValue shown = devices::shown_value(ctx, param::steps);
    // The label is the same for every LFO; the section's PushID with the modulator's id is what
    // tells the fields apart. AlwaysClamp holds typed numbers to 1..64 as well as dragged ones.
    const bool changed = ImGui::DragScalar("##lfo_steps", ImGuiDataType_U32, &v, 0.15f, &lo, &hi, format.c_str(),
                                           ImGuiSliderFlags_AlwaysClamp);
    // Read straight after the field, before another item is submitted, as ImGui's item queries
    // refer to the last one.
    const devices::GestureEdges edges = devices::gesture_edges();
    ui::log_last_item("lfo_steps");
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Quantize LFO to discrete steps.\n1 = off (smooth). 2+ = stepped arpeggiator.\n12 steps + depth "
                          "1 oct \u2192 chromatic arpeggio.\nSaw = up, Triangle/Sine = up/down.");
    // Comparing whole numbers leaves a stored fraction alone until the count really changes: 12.7
    // stays in the list while the field stays at 12.
    if (changed && v != steps) devices::write_value(ctx, param::steps, static_cast<float>(v));
    // The drag is one step from the press to the release, as a knob's is.
    if (const auto at = devices::param_address(ctx, param::steps))
        devices::follow_param_gesture(edges, *at, shown, devices::shown_value(ctx, param::steps));
}

void polarity_buttons(devices::ModulatorParamContext& ctx) {
    ImGui::AlignTextToFramePadding();
    ui::label_sized("Polarity", 9, kCaption);
    ImGui::SameLine(0, 4);
    struct Choice {
        const char* label;
        const char* tooltip;
    };
    // The order is the stored code: 0 is both ways, 1 upward, 2 downward, as `with_polarity` reads
    // it. Reordering the entries would change what existing projects mean.
    static constexpr Choice choices[] = {{"Bi", "Bipolar \u2014 modulates \u00b1"},
                                         {"+", "Unipolar+ \u2014 modulates only upward (0 to +1)"},
                                         {"\u2212", "Unipolar\u2212 \u2014 modulates only downward (\u22121 to 0)"}};
    static constexpr devices::midi_fx_panels::OptionLook look{ui::colours::accent_green, IM_COL32(0x26, 0x3c, 0x2a, 255), kCaption,
                                              IM_COL32(0x1e, 0x20, 0x26, 255)};
    const std::size_t current = polarity_index(ctx.values[param::polarity]);
    for (std::size_t code = 0; code < 3; ++code) {
        if (code) ImGui::SameLine();
        const bool lit = code == current;
        const auto r = devices::midi_fx_panels::option_button(choices[code].label, lit, ImVec2(24, 18), 10, look, choices[code].tooltip);
        // The lit button is skipped so that a click on it leaves no empty step to undo.
        if (r.clicked && !lit) choose(ctx, param::polarity, static_cast<float>(code));
    }
}

}  // namespace plix::devices::modulators::lfo
