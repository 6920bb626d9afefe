#pragma once
// The pieces the MIDI-effect kinds' panels are drawn from beside the shared knob cells, toggles
// and drop-downs: knobs that take their range from the kind's parameter table, combo boxes with
// the learn and modulation hook, division boxes, the rate and choice rows of the generators,
// option buttons and whole-number drag fields. Every edit writes the list first and then sends
// one parameter change.

#include "devices/midi_fx/kind_tables.hpp"
#include "devices/midi_fx/mod.hpp"
#include "ui/response.hpp"

#include <array>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

namespace plix::devices::midi_fx_panels {

using Ctx = MidiFxParamCtx;

struct KindRange {
    float min = 0.0f;
    float max = 1.0f;
};
// The range a control of the kind turns over: the kind's parameter table, stopped where the
// effect itself stops reading (the cellular width at 32 cells, the echo at 8 repeats).
KindRange kind_range(model::MidiFxKind kind, std::uint32_t index);

// The learn and modulation hook of a control the panel drew itself, over the parameter's range.
ui::Response hook(const Ctx& ctx, ui::Response r, std::uint32_t index);
ui::Response hook(const Ctx& ctx, ui::Response r, std::uint32_t index, KindRange range);

// A knob cell of nominal size `size` (already zoomed) over the kind's range of `index`.
void knob_cell(Ctx& ctx, const char* label, std::uint32_t index, float size, bool log = false);

// A caption of the panels' rows: 11 points, muted, not zoomed.
void row_label(std::string_view text);
// A small dimmed heading inside a popup, not selectable.
void popup_heading(std::string_view text, float size);
// One selectable entry of a popup, logged under its text; `colour` 0 keeps the text colour.
bool popup_entry(const char* text, bool marked, ImU32 colour = 0);

// A combo box of fixed `width` under the toolkit id `id`, showing `shown`, logged under the
// shown text; `list` draws the popup's entries and returns true when one was chosen, which closes
// the popup. The response is the box's.
ui::Response combo_box(const std::string& id, std::string_view shown, float width,
                            const std::function<bool()>& list);

// A division box: the nearest division's text; entries marked within `tolerance` of the stored
// value. The chosen division's value, also when it was marked already.
struct DivisionBox {
    std::string id;
    std::span<const Division> list;
    float tolerance;
    float width;
    bool coloured = false;  // the note echo's triplet and dotted colours
};
std::optional<float> division_box(Ctx& ctx, const DivisionBox& box, std::uint32_t index);

// A labelled combo box of named options on one parameter: option k shown (k truncated and
// capped), option i stored on a click. With `hooked`, the kind's learn and modulation hook.
void choice_box(Ctx& ctx, std::string_view label, const std::string& id, std::uint32_t index,
                std::span<const char* const> options, float width, bool hooked);

// The generators' rate row on index 0: "Rate" and its division box.
void generator_rate_row(Ctx& ctx, const std::string& id_text, float width);

// The colours of an option button, marked and not.
struct OptionLook {
    ImU32 text_on, fill_on, text_off, fill_off;
};
inline constexpr OptionLook kGreenOption{IM_COL32(255, 255, 255, 255), IM_COL32(0x4c, 0xd9, 0x64, 255),
                                         IM_COL32(0x96, 0x96, 0x96, 255), IM_COL32(0x26, 0x26, 0x26, 255)};
// A filled button of at least `min_size` with its label at `text_size`; logged under the label.
ui::Response option_button(const char* label, bool marked, ImVec2 min_size, float text_size,
                                const OptionLook& look, const char* tooltip);

// A whole-number drag field logged under `log_label`; the new number when it changed.
std::optional<int> int_field(const char* id, const char* log_label, int shown, int lo, int hi, float speed,
                             float width, const char* tooltip, ui::Response* response = nullptr);

// The random gate generator's three-way selector on `index`: the option at the truncated value
// marked (none from 3 on); a click on another stores its position.
void segmented_param_selector(Ctx& ctx, std::array<const char*, 3> options, std::uint32_t index);

// Continues the row after a gap (the toolkit's spacing when negative) when `width` more still
// fits the area, else starts the next line: a row wider than its card keeps every control in
// reach.
void same_line_or_wrap(float width, float gap = -1.0f);

// The response of the toolkit item drawn last.
ui::Response last_item_response();

// The context of a kind's panel over the slot, its list first completed with the kind's
// starting values (in the list only; nothing is sent for that).
Ctx open_panel(model::MidiFxSlotData& slot, commands::CommandSender& tx, std::uint64_t track, std::uint64_t slot_index);

}  // namespace plix::devices::midi_fx_panels
