/*
 * Draws the controls the modulator sections share and turns clicks and drags into parameter edits.
 * A section calls open_section once and hands the resulting Ctx to the controls, which read
 * ctx.values by parameter index. Single picks are written with devices::choose_value. Drags go
 * through devices::write_value, and the value shown before the widget is then passed with the
 * gesture's edges to follow_param_gesture. The picture functions edit nothing: they reserve room,
 * ask for repaints and paint the trail.
 */
#include "devices/modulators/generator_controls.hpp"

#include "commands/engine_command.hpp"
#include "ui/context.hpp"
#include "devices/midi_fx/kind_controls.hpp"
#include "ui/painting.hpp"
#include "devices/param_controls.hpp"
#include "devices/param_gestures.hpp"
#include "devices/param_interactions.hpp"
#include "ui/knobs.hpp"
#include "ui/response.hpp"
#include "ui/widgets.hpp"

#include <algorithm>
#include <array>
#include <optional>
#include <string>

namespace plix::devices::modulators::gen {

namespace {
constexpr ImU32 kWhite = IM_COL32(255, 255, 255, 255);
constexpr ImU32 kUnmarkedFill = IM_COL32(0x26, 0x28, 0x2e, 255);
constexpr ImU32 kOffFill = IM_COL32(0x18, 0x1a, 0x1e, 255);
// knob and beside_knobs both centre on this height, so captions and small controls stay level with
// the knobs when it changes.
constexpr float kKnobSize = 40;

// The position is the stored value: bipolar 0, unipolar plus 1, unipolar minus 2. Reordering would
// change what stored modulators select.
constexpr std::array<Choice, 3> kPolarity = {{
    {"\u00b1", "Bipolar (\u22121 to +1)"},
    {"+", "Unipolar+ (0 to +1)"},
    {"\u2212", "Unipolar\u2212 (\u22121 to 0)"},
}};
}  // namespace

// The parameters are completed in place before the context is made, because the controls index
// them at fixed positions and a modulator may come with fewer values than its kind has.
Ctx open_section(const SectionArgs& args) {
    complete_params(args.modulator.params, generator_defaults(args.modulator.source_kind));
    return Ctx{args.owner, args.modulator.params, args.tx, args.modulator.id};
}

// The same row number that addresses the rack in the engine's display tables.
std::uint64_t owner_key(const commands::RackLocation& rack) {
    return core::display_rack(rack.kind, rack.index);
}

void knob(Ctx& ctx, const char* label, std::uint32_t index, const char* tooltip, bool hooked) {
    ImGui::PushID(static_cast<int>(index));
    float value = ctx.values[index];
    // Taken before the knob can change anything, since follow_param_gesture needs the value from
    // before the edit.
    const devices::ParamValue shown = devices::shown_value(ctx, index);
    ui::Response r = ui::rotary_knob(label, value, false, 0.0f, 1.0f, kKnobSize);
    // gesture_edges is given no item, so it is asked directly after the knob, before a tooltip or
    // the attached interactions can come in between.
    const devices::GestureEdges edges = devices::gesture_edges();
    if (tooltip && r.hovered) ImGui::SetTooltip("%s", tooltip);
    // Without a learn target the knob still works, only without the attached interactions. With
    // one, the returned response replaces the knob's own, and the write below goes by it.
    if (hooked)
        if (const auto target = devices::learn_target(ctx, index)) r = devices::attach_param_interactions(r, *target, 0.0f, 1.0f);
    if (r.changed) devices::write_value(ctx, index, value);
    // The drag is one step from the press to the release.
    devices::follow_param_gesture(edges, ctx, index, shown);
    ImGui::PopID();
    // The caption to the right, centred on the knob's height.
    ImGui::SameLine();
    // The caption is an item as high as the knob, so the row keeps one height; the text is painted
    // into it by hand. A text 10 high starts (40 - 10) / 2 = 15 below the top.
    const ImVec2 ts = ui::text_size(9, label);
    const ImVec2 pos = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(ts.x, kKnobSize));
    if (ImGui::IsItemVisible())
        ui::paint_text(ImGui::GetWindowDrawList(), ImVec2(pos.x, pos.y + (kKnobSize - ts.y) * 0.5f), 9, ui::colours::muted_text,
                       label);
}

void caption(std::string_view text) {
    ImGui::AlignTextToFramePadding();
    ui::label_sized(text, 9, ui::colours::muted_text);
}

// Lowers controls of frame height to the middle of a knob: a frame height of 20 gives 10 of
// padding, and one above 40 gives none. The group makes whatever draw() lays out one item, so a
// following SameLine continues beside all of it.
void beside_knobs(const std::function<void()>& draw) {
    const float pad = std::max(0.0f, (kKnobSize - ImGui::GetFrameHeight()) * 0.5f);
    ImGui::BeginGroup();
    const ImVec2 at = ImGui::GetCursorPos();
    ImGui::SetCursorPos(ImVec2(at.x, at.y + pad));
    draw();
    ImGui::EndGroup();
}

// The text is also the id, so buttons with equal text need different ids pushed around them.
// min_size is only a lower bound: a text 30 wide in a button of minimum 22 makes it 38 wide.
// Clicks are reported whatever the colours, so callers filter out the marked choice themselves.
bool text_button(const char* text, ImU32 text_colour, ImU32 fill, ImVec2 min_size, float text_size,
                 const char* tooltip) {
    ImGui::PushID(text);
    const ImVec2 ts = ui::text_size(text_size, text);
    const ImVec2 size(std::max(min_size.x, ts.x + 8), std::max(min_size.y, ts.y + 4));
    const ui::Response r = ui::interact("##button", size, text);
    // Only the painting is skipped when the button is out of view; its room in the layout is
    // already taken.
    if (r.visible) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled(r.min, r.max, fill, 3.0f);
        const ImVec2 c = r.center();
        ui::paint_text(dl, ImVec2(c.x - ts.x * 0.5f, c.y - ts.y * 0.5f), text_size, text_colour, text);
    }
    if (tooltip && r.hovered) ImGui::SetTooltip("%s", tooltip);
    ImGui::PopID();
    return r.clicked;
}

// Writes the opposite of the state the caller passes in, as exactly 0 or 1: a stored 0.7 that the
// caller counts as on becomes 0. The index is pushed as id because two toggles may show the same
// text.
void state_toggle(Ctx& ctx, std::uint32_t index, bool on, const ToggleLook& look, const char* tooltip) {
    ImGui::PushID(static_cast<int>(index));
    const bool clicked = text_button(on ? look.text_on : look.text_off, on ? look.colour_on : look.colour_off,
                                     on ? look.fill_on : look.fill_off, ImVec2(0, 0), 9.5f, tooltip);
    ImGui::PopID();
    if (clicked) devices::choose_value(ctx, index, on ? 0.0f : 1.0f);
}

void sync_toggle(Ctx& ctx, std::uint32_t index, bool synced) {
    // The icon font's stopwatch: the text faces have no U+23F1.
    static constexpr ToggleLook look{"\ue492 sync", "\ue492 free",           ui::colours::accent_green,
                                     kUnmarkedFill, ui::colours::muted_text, kOffFill};
    state_toggle(ctx, index, synced, look, "Toggle tempo sync");
}

// The chosen entry's position is stored as the value, after the list has been drawn. A stored
// position past the last option marks no entry.
void option_combo(Ctx& ctx, const std::string& id, std::uint32_t index, std::span<const char* const> options,
                  const char* shown, float width) {
    const std::uint64_t current = choice_of(ctx.values[index]);
    std::optional<std::size_t> chosen;
    (void)devices::midi_fx_panels::combo_box(id, shown, width, [&] {
        for (std::size_t i = 0; i < options.size(); ++i)
            if (devices::midi_fx_panels::popup_entry(options[i], i == current)) chosen = i;
        return chosen.has_value();
    });
    if (chosen) devices::choose_value(ctx, index, static_cast<float>(*chosen));
}

// Only one of rate and division is drawn, and the sync button writes neither, so each keeps its
// value while the other is in use.
void rate_row(Ctx& ctx, const RateRow& row, bool synced) {
    if (synced) {
        caption("Div");
        ImGui::SameLine();
        option_combo(ctx, row.division_id, row.division, kDivisions, division_text(ctx.values[row.division]), 68);
        ImGui::SameLine();
        sync_toggle(ctx, row.sync, synced);
    } else {
        knob(ctx, "Rate", row.rate, "Clock rate (0=slow, 1=~32 Hz)");
        ImGui::SameLine();
        beside_knobs([&] { sync_toggle(ctx, row.sync, synced); });
    }
}

void choice_buttons(Ctx& ctx, std::uint32_t index, std::span<const Choice> choices, ImVec2 min_size, float text_size,
                    ImU32 marked_fill) {
    // A value past the last choice marks no button, and then a click on any of them counts.
    // Otherwise a click on the marked one is ignored, so it adds no edit. The third button stores
    // 2.0.
    const std::uint64_t current = choice_of(ctx.values[index]);
    ImGui::PushID(static_cast<int>(index));
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(2, ImGui::GetStyle().ItemSpacing.y));
    std::optional<std::size_t> clicked;
    for (std::size_t i = 0; i < choices.size(); ++i) {
        if (i) ImGui::SameLine();
        const bool marked = i == current;
        if (text_button(choices[i].text, marked ? kWhite : ui::colours::muted_text,
                        marked ? marked_fill : kUnmarkedFill, min_size, text_size, choices[i].tooltip) &&
            !marked)
            clicked = i;
    }
    ImGui::PopStyleVar();
    ImGui::PopID();
    if (clicked) devices::choose_value(ctx, index, static_cast<float>(*clicked));
}

void polarity_buttons(Ctx& ctx, std::uint32_t index) {
    choice_buttons(ctx, index, kPolarity, ImVec2(18, 14), 10, kBlueChoice);
}

// Returns a number only when the field moved away from the shown one. The caller does the writing,
// and gets the gesture's edges through the pointer even in a frame without a change.
std::optional<int> whole_field(const char* log_label, int shown, int lo, int hi, float speed, const char* tooltip,
                               const char* zero_text, float width, devices::GestureEdges* edges) {
    int v = shown;
    const std::string text = zero_text && shown == 0 ? std::string(zero_text) : std::to_string(shown);
    ImGui::PushID(log_label);
    // zero_text is handed to ImGui as a printf format, so it must not contain a percent sign.
    // AlwaysClamp holds typed numbers to lo and hi too, not just dragged ones.
    ImGui::SetNextItemWidth(width * ui::panel_zoom());
    // The shown text as the format: a literal word for the zero value, the number otherwise.
    const bool changed = ImGui::DragInt("##field", &v, speed, lo, hi, zero_text && shown == 0 ? zero_text : "%d",
                                        ImGuiSliderFlags_AlwaysClamp);
    // Asked while the field is still the last item, ahead of the logging and the tooltip.
    if (edges) *edges = devices::gesture_edges();
    ui::log_last_item(log_label);
    ui::log_last_item(text);
    if (tooltip && ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tooltip);
    ImGui::PopID();
    if (!changed || v == shown) return std::nullopt;
    return v;
}

// The field works in whole numbers, and stored turns them into the parameter's own scale. The
// plate's source count of 4 becomes (4 - 2) * 0.25 = 0.5, while a cellular rule is kept as its
// number.
void whole_value_field(Ctx& ctx, std::uint32_t index, const WholeField& field, const std::function<float(int)>& stored) {
    const devices::ParamValue shown = devices::shown_value(ctx, index);
    devices::GestureEdges edges;
    if (auto v = whole_field(field.log_label, field.shown, field.lo, field.hi, field.speed, field.tooltip, field.zero_text,
                             44.0f, &edges))
        devices::write_value(ctx, index, stored(*v));
    devices::follow_param_gesture(edges, ctx, index, shown);
}

void seed_field(Ctx& ctx, std::uint32_t index, const char* tooltip, const char* zero_text) {
    whole_value_field(ctx, index, {"Seed field", field_int(ctx.values[index]), 0, 255, 0.25f, tooltip, zero_text},
                      [](int v) { return static_cast<float>(v); });
}

// Takes the room left in the region up to max_width: 120 left with a maximum of 160 gives 120, and
// negative room gives 0. The room is reserved even when nothing will be painted, so the layout
// stays put while scrolling. Callers return early when visible is false, which also keeps empty
// pictures out of their cell sizes.
Picture picture(const char* log_label, float max_width, float height) {
    Picture pic;
    const float w = std::max(0.0f, std::min(ImGui::GetContentRegionAvail().x, max_width));
    ImGui::Dummy(ImVec2(w, height));
    ui::log_last_item(log_label);
    pic.min = ImGui::GetItemRectMin();
    pic.max = ImGui::GetItemRectMax();
    pic.visible = ImGui::IsItemVisible() && w > 0 && height > 0;
    pic.painter = ImGui::GetWindowDrawList();
    return pic;
}

// Asks for one later frame only, so a moving picture has to call it each time it is drawn.
void animate(std::chrono::milliseconds delay) { ui::repaint().request_repaint_after(delay); }

// Joins the points in ring order, each segment stronger than the one before when f1 is positive:
// with f0 0.2 and f1 0.6, the segment to point 16 gets 0.2 + 0.6 * 16 / 32 = 0.5. The dot marks
// the last point. The scale of 0.48 is 76.8 on a picture 160 wide, just short of the half width of
// 80.
void paint_trail(const Picture& pic, const core::TrailPreview& ring, ImU32 colour, float f0, float f1,
                 float head_radius) {
    const ImVec2 c = pic.centre();
    const float sx = 0.48f * pic.width(), sy = 0.48f * pic.height();
    ImVec2 previous = trail_point(ring, 0, c, sx, sy);
    for (std::size_t k = 1; k < core::trail_points; ++k) {
        const ImVec2 p = trail_point(ring, k, c, sx, sy);
        ui::line(pic.painter, previous, p, faded(colour, f0 + f1 * static_cast<float>(k) / 32.0f), 1.2f);
        previous = p;
    }
    ui::fill_circle(pic.painter, previous, head_radius, colour);
}

}  // namespace plix::devices::modulators::gen
