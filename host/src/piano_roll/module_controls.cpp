/*
 * Wraps the shared chip, toggle, knob and slider widgets for the module panel. The knob and the
 * slider both run through drive, which lets the widget move a snapped copy of the value and keeps
 * the unrounded value in the window's storage from frame to frame. The bound value is written only
 * in frames in which the widget reports a change. Around that, both lay a caption under the
 * control inside one group, so that the caller sees a single item.
 */
#include "piano_roll/module_controls.hpp"

#include "ui/buttons.hpp"
#include "ui/knobs.hpp"
#include "ui/painting.hpp"
#include "ui/sliders.hpp"
#include "ui/toggle_chip.hpp"

#include <fmt/core.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <limits>

namespace plix::piano_roll::step_seq_view {

namespace {

// Limits before the cast, since converting a double outside the integer's range is undefined.
// Halves round away from zero: 2.5 gives 3 and -2.5 gives -3.
std::int32_t saturate_i32(double v) {
    if (std::isnan(v)) return 0;
    return static_cast<std::int32_t>(std::clamp<double>(std::round(v), std::numeric_limits<std::int32_t>::min(),
                                                        std::numeric_limits<std::int32_t>::max()));
}

// Whole steps count from `min`, not from zero: with min 0.5, a value of 2.2 becomes round(1.7) +
// 0.5 = 2.5. The second clamp catches a step past the end: over 0..2.5, the value 2.5 rounds to 3
// and comes back to 2.5.
float snapped(float v, float min, float max, bool integer) {
    v = std::clamp(v, min, max);
    if (integer) v = std::clamp(std::round(v - min) + min, min, max);
    return v;
}

// A formatter wins over the integer flag; without either the value shows two decimals.
std::string value_text(float v, bool integer, ValueFormatter format) {
    if (format) return format(v);
    if (integer) return fmt::format("{}", saturate_i32(v));
    return fmt::format("{:.2f}", v);
}

// The unrounded value under drag lives in the window's storage, keyed by the label within the
// control's place; NaN means none yet.
struct DragValue {
    ImGuiStorage* storage;
    ImGuiID id;
    float get() const { return storage->GetFloat(id, std::numeric_limits<float>::quiet_NaN()); }
    void set(float v) const { storage->SetFloat(id, v); }
};

// One frame of the shared rule: the control draws on a copy showing the snapped start value, and
// a move is added to the unrounded start so that slow drags of an integer control add up.
template <class Draw>
bool drive(const char* label, float& value, float min, float max, bool integer, Draw&& draw) {
    // The xor keeps this entry apart from anything stored under the label's plain id.
    const DragValue drag{ImGui::GetStateStorage(), ImGui::GetID(label) ^ 0x5eedu};
    const float remembered = drag.get();
    const float start = std::isnan(remembered) ? value : remembered;
    const float shown = snapped(start, min, max, integer);
    float work = shown;
    if (draw(work)) {
        // Only the widget's movement is added to the unrounded start. For an integer knob at 5
        // moved by 0.3 a frame, the first frame stores 5.3 and writes 5; the second starts from
        // 5.3, stores 5.6 and writes 6. The first frame also returns true, although the whole
        // number did not change.
        const float u = std::clamp(start + (work - shown), min, max);
        value = snapped(u, min, max, integer);
        drag.set(u);
        return true;
    }
    // Without a move the stored remainder survives as long as it still rounds to the bound value.
    // When something else has changed the value, the stored one is out of date and is replaced, so
    // the next drag starts from what is shown.
    if (std::isnan(remembered) || std::fabs(value - snapped(remembered, min, max, integer)) > 0.0001f) drag.set(value);
    return false;
}

void hover_text(const ui::Response& r, const char* label, float value, bool integer, ValueFormatter format) {
    if (!(r.hovered || r.dragged)) return;
    const std::string v = value_text(value, integer, format);
    // The text goes through "%s" because a formatted value may itself hold a percent sign, which
    // must not be read as a format.
    if (label[0] != '\0') ImGui::SetTooltip("%s: %s", label, v.c_str());
    else ImGui::SetTooltip("%s", v.c_str());
}

// Centres an item of width `inner` in a column of width `outer` that starts at `left`; a wider
// item starts at the column's left edge, so that a long caption is never cut on the left.
void centre(float left, float outer, float inner) {
    ImGui::SetCursorScreenPos(ImVec2(left + std::max(outer - inner, 0.0f) * 0.5f, ImGui::GetCursorScreenPos().y));
}

void caption_centred(float left, float outer, const char* label) {
    const float z = ui::panel_zoom();
    const ImVec2 t = ui::text_size(8 * z, label);
    centre(left, outer, t.x);
    ui::caption_label_muted(label);
}

}  // namespace

std::string format_percent(float v) { return fmt::format("{}%", saturate_i32(v)); }

// The fraction is cut off, not rounded: 61.9 is key 61, "C#3". Not-a-number counts as key 0,
// "C-2".
std::string format_note_name(float v) {
    static constexpr std::array<const char*, 12> names = {"C", "C#", "D", "D#", "E", "F", "F#", "G", "G#", "A", "A#", "B"};
    const float c = std::isnan(v) ? 0.0f : std::clamp(v, 0.0f, 255.0f);
    const int n = static_cast<int>(c);
    return fmt::format("{}{}", names[static_cast<std::size_t>(n % 12)], n / 12 - 2);
}

bool chip_button(std::string_view label, float width, float height) {
    return ui::toggle_chip(label, false, width, height, ui::panel_zoom()).clicked;
}

bool bevel_toggle(const char* label, bool& flag, float width) {
    if (!ui::bevel_toggle_button(label, flag, width, ui::panel_zoom()).clicked) return false;
    flag = !flag;
    return true;
}

ui::Response small_knob(float min, float max, float size, const char* label, float& value, bool integer,
                             ValueFormatter format) {
    const float z = ui::panel_zoom();
    const float d = 1.35f * size;
    // At zoom 1 a size of 20 gives a knob of 27 pixels in a box of 31 by 39; the 12 below are for
    // the caption.
    const float w = std::max(4 * z + d, 22 * z), h = 12 * z + d;
    const ImVec2 top = ImGui::GetCursorScreenPos();
    ImGui::BeginGroup();
    ui::Response r;
    const bool changed = drive(label, value, min, max, integer, [&](float& work) {
        centre(top.x, w, d);
        r = ui::rotary_knob(label, work, false, min, max, d);
        return r.changed;
    });
    r.changed = changed;
    caption_centred(top.x, w, label);
    // Going back to the top and laying a dummy over the whole box gives the group at least this
    // size, even where knob and caption cover less.
    ImGui::SetCursorScreenPos(top);
    ImGui::Dummy(ImVec2(w, h));
    ImGui::EndGroup();
    hover_text(r, label, value, integer, format);
    return r;
}

bool small_slider(const char* label, float& value, float width, float height) {
    const float z = ui::panel_zoom();
    const float w = std::max(width + 16 * z, 34 * z), h = 15 * z + height;
    const ImVec2 top = ImGui::GetCursorScreenPos();
    ImGui::BeginGroup();
    ui::Response r;
    // The range and the whole-number steps are fixed here, so `value` is a percentage to the
    // caller, not a fraction.
    const bool changed = drive(label, value, 0.0f, 100.0f, true, [&](float& work) {
        centre(top.x, w, width);
        r = ui::vertical_slider(work, false, label, 0.0f, 100.0f, width, height);
        return r.changed;
    });
    caption_centred(top.x, w, label);
    ImGui::SetCursorScreenPos(top);
    ImGui::Dummy(ImVec2(w, h));
    ImGui::EndGroup();
    hover_text(r, label, value, true, format_percent);
    return changed;
}

}  // namespace plix::piano_roll::step_seq_view
