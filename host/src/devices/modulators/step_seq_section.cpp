// The step-sequencer modulator's section of the detail editor: the steps drawn with the mouse
// and their playhead, the control row (count, random filling, shape tool, shifts, rate or
// division, glide, depth), the sync row, the shape tool while it is open, and the randomizer that
// runs once per cycle.
#include "devices/modulators/sections.hpp"
#include "devices/modulators/step_seq.hpp"
#include "devices/midi_fx/kind_controls.hpp"

#include "ui/buttons.hpp"
#include "ui/context.hpp"
#include "ui/editor_helpers.hpp"
#include "ui/icons.hpp"
#include "ui/knobs.hpp"
#include "ui/painting.hpp"
#include "devices/param_controls.hpp"
#include "devices/param_gestures.hpp"
#include "ui/repaint.hpp"
#include "ui/response.hpp"
#include "ui/widgets.hpp"

#include <imgui_internal.h>
#include <fmt/format.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>

namespace plix::devices::modulators {

namespace {

using namespace step_seq;

constexpr float kColumn = 16.0f;
constexpr float kEditorHeight = 60.0f;
constexpr ImU32 kEditorFill = IM_COL32(0x10, 0x11, 0x14, 255);
constexpr ImU32 kColumnFill = IM_COL32(0x16, 0x18, 0x1c, 255);
constexpr ImU32 kCurrentColumnFill = IM_COL32(0x22, 0x26, 0x2c, 255);
constexpr ImU32 kCentreLine = IM_COL32(0x23, 0x23, 0x23, 255);
constexpr ImU32 kStepNumber = IM_COL32(0x8a, 0x90, 0x9c, 255);  // read on the columns, lit or not
// Quiet beside the values, yet 4.5:1 on the darkest fills it is drawn on.
constexpr ImU32 kHint = IM_COL32(0x8a, 0x90, 0x9c, 255);
constexpr ImU32 kAutoOn = IM_COL32(0x64, 0xc8, 0xff, 255);
constexpr char32_t kAutoGlyph = 0xE3F6;
constexpr char32_t kShapeGlyph = 0xE802;

// The key carries the modulator's id, so strokes in two sequencers do not share an anchor.
ImGuiID anchor_id(const Uuid& id) { return ui::memory_id(fmt::format("step_seq_anchor_{}", id.to_string())); }

// It speaks for the last submitted item and so has to follow its widget before another one is
// drawn.
void tooltip(const char* text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

void gap() {
    ImGui::SameLine(0, 3);
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine(0, 3);
}

// Handles the pointer first and paints afterwards, both on one wide item inside a scrolling child.
// The count must be at least 1: the column lookup clamps to count - 1, which would wrap around for
// an unsigned 0.
void step_editor(devices::ModulatorParamContext& ctx, std::uint32_t count, std::optional<std::uint32_t> current) {
    const std::string scroll_id = fmt::format("step_seq_scroll_{}", ctx.modulator_id.to_string());
    const float avail = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    // The strip fills the view at least, and grows past it with the steps: 32 steps need 512
    // points, so a 400-point view scrolls. The child is then taller by the scrollbar, which would
    // otherwise cover the lower end of the bars.
    const float width = std::max(static_cast<float>(count) * kColumn, avail);
    const float scrollbar = width > avail ? ImGui::GetStyle().ScrollbarSize : 0.0f;
    ImGui::BeginChild(scroll_id.c_str(), ImVec2(avail, kEditorHeight + scrollbar), false,
                      ImGuiWindowFlags_HorizontalScrollbar | ImGuiWindowFlags_NoBackground);
    const ui::Response r = ui::interact("##steps", ImVec2(width, kEditorHeight), "step_seq_steps");
    const ImVec2 pointer = ImGui::GetIO().MousePos;
    // ImGui reports a missing mouse as a huge negative position; used unchecked, it would turn
    // into a step and a value at the limits.
    const bool pointer_known = ImGui::IsMousePosValid(&pointer);
    const float left = r.min.x, top = r.min.y, bottom = r.max.y;
    // A full bar is 27 points long, 0.45 of the 60, which leaves 3 points free at the top and the
    // bottom.
    const float centre = (top + bottom) * 0.5f, half = 0.45f * kEditorHeight;
    // The column comes from the strip's left edge on screen, which moves with the scrolling, so no
    // scroll offset is added. 50 points in is step 3; 20 points left of the strip floors to -2 and
    // clamps to step 0, so a stroke that leaves the strip goes on writing the end steps.
    const auto step_under = [&] {
        const float x = std::floor((pointer.x - left) / kColumn);
        return static_cast<std::uint32_t>(std::clamp(x, 0.0f, static_cast<float>(count - 1)));
    };

    const ImGuiID anchor_key = anchor_id(ctx.modulator_id);
    // A stroke over the bars is one step from its press to its release.
    devices::follow_values_drag(ctx, r.id, r.held && pointer_known);
    if (r.held && pointer_known) {
        // The anchor of the previous frame is copied out of the memory before the insert below
        // replaces the entry the pointer refers to.
        const auto* stored = ui::memory().get_persisted<StepDrawAnchor>(anchor_key);
        const std::optional<StepDrawAnchor> anchor = stored ? std::optional(*stored) : std::nullopt;
        // The centre line is 0 and up is positive: 13.5 points above it give 0.5, and from 27
        // points on the value stays at 1.
        const float value = std::clamp((centre - pointer.y) / half, -1.0f, 1.0f);
        // What draw_steps returns is given back to it on the next frame of the same stroke.
        ui::memory().insert_persisted(anchor_key, draw_steps(ctx, count, anchor, step_under(), value));
    } else {
        // With the button up or the pointer gone the anchor is dropped, so the next press starts a
        // stroke of its own instead of continuing from the old place.
        ui::memory().remove<StepDrawAnchor>(anchor_key);
    }
    if (r.secondary_clicked && pointer_known) {
        const std::uint32_t i = step_under();
        // Step i is stored as parameter i, so the index is also held below the largest step count
        // before it is written.
        if (i < count && i < kMaxSteps) devices::choose_value(ctx, i, 0.0f);
    }

    if (r.visible) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled(r.min, r.max, kEditorFill, 3.0f);
        const float number_size = 7.0f;
        for (std::uint32_t i = 0; i < count && i < ctx.values.size(); ++i) {
            const float x0 = left + kColumn * static_cast<float>(i), x1 = x0 + kColumn;
            const bool is_current = current == i;
            dl->AddRectFilled(ImVec2(x0 + 0.5f, top + 0.5f), ImVec2(x1 - 0.5f, bottom - 0.5f),
                              is_current ? kCurrentColumnFill : kColumnFill);
            // Clamping lets a NaN through, so it is replaced first and such a step is drawn as 0.
            const float v = std::isnan(ctx.values[i]) ? 0.0f : std::clamp(ctx.values[i], -1.0f, 1.0f);
            const float bar = v * half;
            // A bar of half a point or less is left out and only the centre line shows: a value of
            // 0.01 would be 0.27 points long.
            if (std::fabs(bar) > 0.5f)
                dl->AddRectFilled(ImVec2(x0 + 1, std::min(centre, centre - bar)), ImVec2(x1 - 1, std::max(centre, centre - bar)),
                                  bar_colour(v, is_current));
            ui::line(dl, ImVec2(x0, centre), ImVec2(x1, centre), kCentreLine, 0.5f);
            // The step being played shows a dot where the others show their number. Without a
            // playhead the comparison matches no step, and all of them show numbers.
            if (is_current) {
                ui::fill_circle(dl, ImVec2(x0 + 8, bottom - 3), 2.0f, ui::colours::accent_green);
            } else {
                const std::string_view label = ui::step_label(i);
                const ImVec2 ts = ui::text_size(number_size, label);
                ui::paint_text(dl, ImVec2(x0 + 8 - ts.x * 0.5f, bottom - 6 - ts.y * 0.5f), number_size, kStepNumber,
                                    label);
            }
        }
    }
    ImGui::EndChild();
}

// A knob of the row at 40 points with its hooks; a value that moved is stored and sent.
void row_knob(devices::ModulatorParamContext& ctx, const char* id, std::uint32_t index, bool log, float min, float max,
              const char* tip) {
    float value = devices::current_value(ctx, index);
    // Both earlier values have to be read before the knob runs, as it changes the value in place:
    // one tells a real move from a mere report, the other is where the undo step begins.
    const float before = value;
    const devices::ParamValue shown = devices::shown_value(ctx, index);
    ui::Response r = ui::rotary_knob(id, value, log, min, max, 40.0f);
    const devices::GestureEdges edges = devices::gesture_edges();
    if (const auto target = devices::learn_target(ctx, index)) r = devices::attach_param_interactions(r, *target, min, max);
    if (r.hovered) ImGui::SetTooltip("%s", tip);
    if (r.changed && value != before) devices::write_value(ctx, index, value);
    // The drag is one step from the press to the release.
    devices::follow_param_gesture(edges, ctx, index, shown);
}

// Rate (or the division box), Glide and Depth with their captions, as the row draws them.
float knob_row_width(const devices::ModulatorParamContext& ctx) {
    // These widths repeat what the control row draws, with the same 40-point knobs, 80-point
    // division box, 9-point captions and glide text, so a change there belongs here too. With a
    // spacing of 8 and sync off the sum is 160 points plus the three texts.
    const float gap = ImGui::GetStyle().ItemSpacing.x;
    const float rate = sync_on(ctx.values) ? 80.0f : 40.0f + gap + ui::text_size(9, "Rate").x;
    const float glide = 40.0f + gap + ui::text_size(9, fmt::format("Glide {:.0f}ms", ctx.values[kGlide] * 200.0f)).x;
    const float depth = 40.0f + gap + ui::text_size(9, "Depth").x;
    return rate + glide + depth + 2 * gap;
}

void caption(const std::string& text) {
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ui::label_sized(text, 9, ui::colours::muted_text);
}

void auto_fields(StepSeqUiState& state) {
    ImGui::SameLine();
    ui::label_sized("Auto", 10, ui::colours::accent_green);
    ImGui::SameLine();
    // A whole multiplier is shown without decimals, 4 as ×4 and 2.5 as ×2.5. The format is picked
    // before the drag, so it follows a change on the next frame.
    const float m = state.cycle_multiplier;
    const char* format = m == std::floor(m) ? "\u00d7%.0f" : "\u00d7%.1f";
    ImGui::SetNextItemWidth(48);
    // The result is rounded to tenths, the finest the field can show: 3.14 is kept as 3.1.
    if (ImGui::DragFloat("##cycle_multiplier", &state.cycle_multiplier, 0.25f, 0.5f, 64.0f, format,
                         ImGuiSliderFlags_AlwaysClamp))
        state.cycle_multiplier = std::round(state.cycle_multiplier * 10.0f) / 10.0f;
    ui::log_last_item("cycle_multiplier");
    tooltip("Cycle multiplier for auto-random step trigger");
    ImGui::SameLine();
    ui::label("Range");
    const auto pct_field = [](const char* id, std::uint8_t& value) {
        ImGui::SameLine();
        int v = value;
        ImGui::SetNextItemWidth(44);
        if (ImGui::DragInt(id, &v, 1.0f, 0, 100, "%d%%", ImGuiSliderFlags_AlwaysClamp))
            value = static_cast<std::uint8_t>(std::clamp(v, 0, 100));
        // The log name is the ID without its leading "##", so each ID given here has to begin with
        // those two characters.
        ui::log_last_item(id + 2);
    };
    pct_field("##random_min", state.random_min_pct);
    ImGui::SameLine();
    ui::label("\u2014");
    pct_field("##random_max", state.random_max_pct);
}

// Edits of the steps go out through the context, while the switches and ranges change only the
// state, which the caller stores at the end of the frame. The count is the one read at the start
// of the frame, so a click on plus or minus shows on the next one.
void control_row(devices::ModulatorParamContext& ctx, StepSeqUiState& state, std::uint32_t count) {
    ImGui::AlignTextToFramePadding();
    ui::label_sized("Steps:", 10, ui::colours::muted_text);
    ImGui::SameLine();
    if (ui::button("\u2212##fewer_steps") && count > 1) devices::choose_value(ctx, kCount, static_cast<float>(count - 1));
    tooltip("Fewer steps");
    ImGui::SameLine();
    ui::bold_label(fmt::format("{}", count), 11, ui::colours::light_text);
    ImGui::SameLine();
    if (ui::button("+##more_steps") && count < kMaxSteps) devices::choose_value(ctx, kCount, static_cast<float>(count + 1));
    tooltip("More steps");
    gap();

    if (ui::icon_button_dice("step_randomize")) step_seq_randomize(ctx, count, state.random_min_pct, state.random_max_pct);
    ui::log_last_item("randomize_steps");
    tooltip("Randomize all active steps");
    ImGui::SameLine();
    // The flag is flipped only after the colour is popped. Flipping it between the two tests would
    // leave ImGui's colour stack one entry off.
    if (state.auto_randomize) ImGui::PushStyleColor(ImGuiCol_Text, kAutoOn);
    const bool flip_auto = ui::icon_button(kAutoGlyph, 18, "step_auto_randomize");
    if (state.auto_randomize) ImGui::PopStyleColor();
    ui::log_last_item("auto_randomize");
    tooltip("Auto-randomize all active steps each cycle");
    if (flip_auto) {
        // Each flip also forgets the last cycle seen, so auto-randomizing does not start from a
        // cycle remembered before it was switched off.
        state.auto_randomize = !state.auto_randomize;
        state.last_cycle.reset();
    }
    if (state.auto_randomize) {
        auto_fields(state);
        // Dragging one bound past the other makes them trade places: 80 and 30 become 30 and 80,
        // so the range is in order when the frame ends.
        if (state.random_max_pct < state.random_min_pct) std::swap(state.random_min_pct, state.random_max_pct);
    }
    gap();

    if (ui::icon_button(kShapeGlyph, 18, "step_shape_generator")) state.shape.open = !state.shape.open;
    ui::log_last_item("shape_generator");
    tooltip("Shape generator");
    ImGui::SameLine();
    if (ui::icon_button_caret_left("step_shift_left")) shift_steps(ctx, count, true);
    ui::log_last_item("shift_left");
    tooltip("Shift left");
    ImGui::SameLine();
    if (ui::icon_button_caret_right("step_shift_right")) shift_steps(ctx, count, false);
    ui::log_last_item("shift_right");
    tooltip("Shift right");
    ImGui::SameLine();
    if (ui::icon_button_caret_down(18, "step_shift_down")) nudge_steps(ctx, count, -0.1f);
    ui::log_last_item("shift_down");
    tooltip("Shift values down");
    ImGui::SameLine();
    if (ui::icon_button_caret_up(18, "step_shift_up")) nudge_steps(ctx, count, 0.1f);
    ui::log_last_item("shift_up");
    tooltip("Shift values up");
    // The cursor has to be back on the buttons' line before the width left on it is measured.
    ImGui::SameLine();
    // In a card the buttons leave no room for the knobs: they go on a line of their own rather
    // than past the card's edge, where nobody can reach them.
    if (ImGui::GetContentRegionAvail().x < knob_row_width(ctx)) ImGui::NewLine();

    // Rate and division share one place in the row, and the width estimate above makes the same
    // choice.
    if (sync_on(ctx.values)) {
        step_seq_division_menu(ctx);
    } else {
        // The range starts above 0 because a logarithmic scale has no place for 0.
        row_knob(ctx, "Rate##step_rate", kRate, true, 0.01f, 50.0f, "Cycle rate in Hz");
        caption("Rate");
    }
    ImGui::SameLine();
    row_knob(ctx, "Glide##step_glide", kGlide, false, 0.0f, 1.0f, "Smooth step transitions");
    caption(fmt::format("Glide {:.0f}ms", ctx.values[kGlide] * 200.0f));
    ImGui::SameLine();
    row_knob(ctx, "Depth##step_depth", kDepth, false, 0.0f, 1.0f, "Output depth");
    caption("Depth");
}

void sync_row(devices::ModulatorParamContext& ctx) {
    const bool on = sync_on(ctx.values);
    // The explicit width is needed because a selectable without one stretches over the rest of the
    // row and would catch clicks meant for the space beside it.
    const ImVec2 size(ui::text_size(ImGui::GetFontSize(), "Sync").x, 0);
    // A selectable's face reaches half the item spacing past its text on each side: it starts
    // that far in, so that the face stays inside the card.
    ImGui::SetCursorPosX(ImGui::GetCursorPosX() + ImGui::GetStyle().ItemSpacing.x * 0.5f);
    if (ImGui::Selectable("Sync##step_sync", on, 0, size)) devices::choose_value(ctx, kSync, on ? 0.0f : 1.0f);
    ui::log_last_item("Sync");
    tooltip("Sync rate to tempo");
    ImGui::SameLine();
    ImGui::AlignTextToFramePadding();
    ui::label_sized("Right-click bar to reset", 9, kHint);
}

}  // namespace

void step_seq_section(const SectionArgs& args) {
    auto& m = args.modulator;
    // The parameters are completed before anything reads them, as the step count, the context and
    // the controls all work on this same list.
    complete_params(m.params);
    const std::uint32_t count = step_count(m.params);
    devices::ModulatorParamContext ctx{args.owner, m.params, args.tx, m.id};
    // This is a working copy for the frame: the rows edit it and the store at the end keeps it. A
    // return added in between would lose the edits.
    StepSeqUiState state = load_ui_state(m.id);
    const ui::TransportSnapshot& transport = args.transport;
    ImGui::PushID("step_seq_section");

    const auto current = playhead_step(m.params, count, transport);
    // While there is a playhead the next frame is asked for after 16 ms, about 60 a second;
    // without one the section requests no frames of its own.
    if (current) ui::repaint().request_repaint_after(std::chrono::milliseconds(16));
    step_editor(ctx, count, current);
    ImGui::Dummy(ImVec2(0, 4));
    control_row(ctx, state, count);
    sync_row(ctx);
    if (state.shape.open) {
        ImGui::Dummy(ImVec2(0, 3));
        ImGui::Separator();
        ImGui::Dummy(ImVec2(0, 3));
        step_seq_shape_picker_row(m.id, state.shape);
        step_seq_shape_params_row(state.shape);
        step_seq_shape_apply_row(state.shape, ctx, count);
    }

    ImGui::PopID();
    // This runs after the rows, so a range or switch changed on this frame already counts. The
    // store comes last to keep the state as the whole frame left it.
    auto_randomize(state, ctx, count, transport);
    store_ui_state(m.id, state);
}

}  // namespace plix::devices::modulators
