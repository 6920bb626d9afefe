// The step sequencer's shape tool with its two settings rows, its division list and the small
// frameless icon buttons of the tool.
#include "devices/modulators/step_seq.hpp"
#include "devices/midi_fx/kind_controls.hpp"

#include "ui/icons.hpp"
#include "ui/painting.hpp"
#include "ui/response.hpp"
#include "ui/widgets.hpp"

#include <imgui_internal.h>

#include <fmt/format.h>

#include <algorithm>
#include <cfloat>
#include <functional>
#include <string>

namespace plix::devices::modulators::step_seq {

namespace {

constexpr char32_t kMirrorGlyph = 0xE0A0;
constexpr char32_t kInvertGlyph = 0xE098;
constexpr char32_t kRemoveGlyph = 0xE4F6;
constexpr ImU32 kPreviewFill = IM_COL32(0x14, 0x14, 0x14, 255);
constexpr ImU32 kPreviewLine = IM_COL32(0x64, 0xc8, 0xff, 255);

// Logged under `name` beside its glyph; `hover`, when given, is its tooltip.
bool frameless_icon_button(char32_t glyph, float size, const char* name, const char* hover, const char* words) {
    // ImGui hashes the whole string for the ID but draws only the part before "##", so two buttons
    // with the same glyph stay apart as long as their names differ.
    const std::string label = ui::icons::label(glyph, words) + "##" + name;
    ImFont* font = ImGui::GetFont();
    ImGui::PushStyleColor(ImGuiCol_Button, IM_COL32(0, 0, 0, 0));
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.0f);
    // The window's font scale is the wanted size over the font's own size: 20 over a 16-point font
    // gives 1.25. It is put back to 1 afterwards, so the caller is expected to be drawing at scale
    // 1.
    ImGui::SetWindowFontScale(size / font->FontSize);
    const bool clicked = ImGui::Button(label.c_str());
    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopStyleVar();
    ImGui::PopStyleColor();
    ui::log_last_item(label);
    ui::log_last_item(name);
    // The hover test refers to the last submitted item, so no other widget may come between the
    // button and this line.
    if (hover && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover);
    return clicked;
}

void row_label(const char* text) {
    ImGui::AlignTextToFramePadding();
    ui::label(text, ui::colours::muted_text);
    ImGui::SameLine();
}

// A drag field over a float of the settings, logged under its caption.
void float_field(const char* caption, const char* id, float& value, float speed, float lo, float hi,
                 const char* format) {
    row_label(caption);
    ImGui::SetNextItemWidth(56);
    ImGui::DragFloat(id, &value, speed, lo, hi, format, ImGuiSliderFlags_AlwaysClamp);
    ui::log_last_item(caption);
    // The cursor stays on the row, so fields follow one another without further layout calls;
    // whoever draws the last field has to end the line.
    ImGui::SameLine();
}

// ImGui drags an int, so the byte goes through a copy that is stored only when the drag reports a
// change. The bounds must lie within 0 to 255, or the narrowing cast would wrap the clamped value.
// At a speed of 0.25 the value moves by one for every four pixels.
void byte_field(const char* caption, const char* id, std::uint8_t& value, float speed, int lo, int hi) {
    row_label(caption);
    int v = value;
    ImGui::SetNextItemWidth(44);
    if (ImGui::DragInt(id, &v, speed, lo, hi, "%d", ImGuiSliderFlags_AlwaysClamp))
        value = static_cast<std::uint8_t>(std::clamp(v, lo, hi));
    ui::log_last_item(caption);
    ImGui::SameLine();
}

}  // namespace

// The tooltip doubles as the log name and as the ID's suffix, so two of these in one ID scope need
// different texts.
bool apply_icon_button(const char* hover) { return frameless_icon_button(ui::icons::check, 20, hover, hover, "\u2713"); }
bool remove_icon_button(float size, const char* name) {
    return frameless_icon_button(kRemoveGlyph, size, name, nullptr, "\u00d7");
}

void step_seq_shape_picker_row(const Uuid& modulator, ShapeGenSettings& s) {
    ImGui::PushID("step_seq_shape_settings");
    row_label("Shape:");
    const std::string combo_id = fmt::format("##step_shape_{}", modulator.to_string());
    const char* shown = shape_name(s.shape);
    // The list writes the picked shape straight into the settings and reports whether anything was
    // picked on this frame.
    devices::midi_fx_panels::combo_box(combo_id, shown, 110, [&s] {
        bool chosen = false;
        for (std::size_t i = 0; i < kShapeCount; ++i) {
            if (ImGui::Selectable(shape_names()[i], s.shape == i)) s.shape = i, chosen = true;
            ui::log_last_item(shape_names()[i]);
        }
        return chosen;
    });
    ImGui::SameLine();
    // The field is drawn for the shape at index 6 alone. Nothing here resets the levels when
    // another shape is picked, so they are still there on return.
    if (s.shape == 6) byte_field("Levels:", "##levels", s.levels, 0.1f, 2, 16);
    float_field("Cycles:", "##cycles", s.cycles, 0.05f, 0.125f, 8.0f, "%.3f");
    float_field("Phase:", "##phase", s.phase, 0.01f, 0.0f, 1.0f, "%.2f");
    // The last field left the cursor on its line; without this break the next row would continue
    // beside it.
    ImGui::NewLine();
    ImGui::PopID();
}

void step_seq_shape_params_row(ShapeGenSettings& s) {
    ImGui::PushID("step_seq_shape_modifiers");
    float_field("Skew:", "##skew", s.skew, 0.01f, -1.0f, 1.0f, "%.2f");
    float_field("Depth:", "##depth", s.depth, 0.01f, 0.0f, 1.0f, "%.2f");
    byte_field("Smooth:", "##smooth", s.smooth, 0.25f, 0, 4);
    byte_field("Quant:", "##quant", s.quant, 0.25f, 0, 16);
    ImGui::Checkbox("Bipolar", &s.bipolar);
    ui::log_last_item("Bipolar");
    ImGui::PopID();
}

// Editing the settings changes only the preview. The steps are touched by the apply, mirror and
// invert buttons, each of which gets the current step count, and the close button just clears the
// open flag in the settings, which the caller has to store.
void step_seq_shape_apply_row(ShapeGenSettings& s, devices::ModulatorParamContext& ctx, std::size_t count) {
    ImGui::PushID("step_seq_shape_tool");
    constexpr float kWidth = 140, kHeight = 36;
    // The box is reserved even when it is scrolled out of view, so the buttons beside it keep
    // their place while the curve is neither computed nor drawn.
    ImGui::Dummy(ImVec2(kWidth, kHeight));
    ui::log_last_item("step_shape_preview");
    const ImVec2 min = ImGui::GetItemRectMin();
    if (ImGui::IsItemVisible()) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled(min, ImVec2(min.x + kWidth, min.y + kHeight), kPreviewFill, 2.0f);
        // One value is asked for per point of width, so the index of a value is also its x offset,
        // 0 to 139.
        const std::vector<float> values = shape_preview_values(s, static_cast<std::size_t>(kWidth));
        std::vector<ImVec2> points(values.size());
        // Values count upward from the lower edge: 0 lies on it, 0.5 is 18 points above it and 1
        // reaches the top.
        const float bottom = min.y + kHeight;
        for (std::size_t i = 0; i < values.size(); ++i)
            points[i] = ImVec2(min.x + static_cast<float>(i), bottom - kHeight * values[i]);
        dl->AddPolyline(points.data(), static_cast<int>(points.size()), kPreviewLine, 0, 1.5f);
    }
    ImGui::SameLine();
    if (apply_icon_button("Apply shape to steps")) apply_shape(ctx, s, count);
    ImGui::SameLine();
    if (frameless_icon_button(kMirrorGlyph, 20, "Mirror step order", "Mirror step order", "\u21c4")) mirror_steps(ctx, count);
    ImGui::SameLine();
    if (frameless_icon_button(kInvertGlyph, 20, "Invert values", "Invert values", "\u00b1")) invert_steps(ctx, count);
    ImGui::SameLine();
    if (remove_icon_button(18, "close_shape_tool")) s.open = false;
    ImGui::PopID();
}

bool division_row(devices::ModulatorParamContext& ctx, std::uint64_t current) {
    bool chosen = false;
    for (std::size_t i = 0; i < kDivisionCount; ++i) {
        const char* label = division_labels()[i];
        // The index is the ID scope, so entries with equal labels would still be separate items.
        ImGui::PushID(static_cast<int>(i));
        if (ImGui::Selectable(label, current == i)) {
            devices::choose_value(ctx, kDivision, static_cast<float>(i));
            chosen = true;
        }
        ui::log_last_item(label);
        ImGui::PopID();
    }
    return chosen;
}

void step_seq_division_menu(devices::ModulatorParamContext& ctx) {
    const std::uint64_t division = choice_index(ctx.values[kDivision]);
    // Only the caption is capped: an index past the list shows the last label, while the list
    // itself gets the uncapped index and then highlights no entry.
    const char* shown = division_labels()[std::min<std::uint64_t>(division, kDivisionCount - 1)];
    devices::midi_fx_panels::combo_box("step_division", shown, 80, [&] { return division_row(ctx, division); });
}

}  // namespace plix::devices::modulators::step_seq
