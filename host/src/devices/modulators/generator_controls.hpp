#pragma once
// The controls the generator modulators' sections are drawn from: knobs with a tooltip,
// captions, the sync and division pair of the clocked kinds, rows of choice buttons, the
// polarity buttons, whole-number fields, text toggles and the picture box with its repaint.
// A click is one step of the open document and a drag one from its press to its release; without
// a document each edit writes the modulator's list and sends one SetModulatorParam.

#include "devices/modulators/generator_tables.hpp"
#include "devices/modulators/sections.hpp"
#include "devices/param_gestures.hpp"
#include "devices/param_owners.hpp"

#include <imgui.h>

#include <chrono>
#include <cstdint>
#include <functional>
#include <span>
#include <string>
#include <string_view>

namespace plix::devices::modulators::gen {

using Ctx = devices::ModulatorParamContext;

// The modulator's list completed with its kind's defaults (nothing is sent for that) and the
// context its controls edit it through.
Ctx open_section(const SectionArgs& args);

// The rack's key in the ids of pop-ups: the track index, 128 the master, 129 + i return bus i.
std::uint64_t owner_key(const commands::RackLocation& rack);

// A 40-point knob over 0..1 on `index` with its description on hover and its caption to the
// right; on a track's rack `hooked` gives it MIDI learn and the modulation drop target.
void knob(Ctx& ctx, const char* label, std::uint32_t index, const char* tooltip, bool hooked = true);
// A 9-point muted caption, aligned with the row's framed controls.
void caption(std::string_view text);
// Draws a row's framed controls (buttons, fields, captions) as one group centred on the height of
// the knobs beside them.
void beside_knobs(const std::function<void()>& draw);

// A button of at least `min_size` showing `text` in `text_colour` on `fill`; logged under the text.
bool text_button(const char* text, ImU32 text_colour, ImU32 fill, ImVec2 min_size, float text_size,
                 const char* tooltip);

// A two-state button on `index`: `on` decides text and colours; a click stores the other state
// and sends it.
struct ToggleLook {
    const char* text_on;
    const char* text_off;
    ImU32 colour_on;
    ImU32 fill_on;
    ImU32 colour_off;
    ImU32 fill_off;
};
void state_toggle(Ctx& ctx, std::uint32_t index, bool on, const ToggleLook& look, const char* tooltip);
// "⏱ sync" / "⏱ free".
void sync_toggle(Ctx& ctx, std::uint32_t index, bool synced);

// A combo box of `width` showing option k of the stored choice (`shown` when past the list); a
// choice, also of the marked entry, stores and sends its position.
void option_combo(Ctx& ctx, const std::string& id, std::uint32_t index, std::span<const char* const> options,
                  const char* shown, float width);
// The rate row of the clocked kinds: "Div" and the division box when synced, else the rate knob;
// then the sync toggle.
struct RateRow {
    std::uint32_t rate;
    std::uint32_t sync;
    std::uint32_t division;
    std::string division_id;
};
void rate_row(Ctx& ctx, const RateRow& row, bool synced);

struct Choice {
    const char* text;
    const char* tooltip;
};
// One button per choice; the one at the stored choice is marked (none past the list). A click
// on another stores its position and sends it.
void choice_buttons(Ctx& ctx, std::uint32_t index, std::span<const Choice> choices, ImVec2 min_size, float text_size,
                    ImU32 marked_fill);
// "±", "+", "−" on `index`.
void polarity_buttons(Ctx& ctx, std::uint32_t index);
inline constexpr ImU32 kGreenChoice = IM_COL32(0x35, 0x98, 0x46, 179);
inline constexpr ImU32 kBlueChoice = IM_COL32(0x3f, 0x69, 0xb3, 179);

// A whole-number drag field of `width` logged under `log_label` and under the text it shows
// (`zero_text` in place of 0 when given). The field's new number, when it changed.
// `edges`, when given, receives the field's gesture edges.
std::optional<int> whole_field(const char* log_label, int shown, int lo, int hi, float speed, const char* tooltip,
                               const char* zero_text = nullptr, float width = 44.0f,
                               devices::GestureEdges* edges = nullptr);
// A whole-number field (44 points wide) on the modulator's value `index`: the number it is
// dragged or typed to is stored as `stored` maps it, and the drag is one step of the open
// document from its press to its release.
struct WholeField {
    const char* log_label;
    int shown, lo, hi;
    float speed;
    const char* tooltip;
    const char* zero_text = nullptr;
};
void whole_value_field(Ctx& ctx, std::uint32_t index, const WholeField& field, const std::function<float(int)>& stored);
// The seed field on `index`: 0..255, 0.25 per point; the new number is stored and sent.
void seed_field(Ctx& ctx, std::uint32_t index, const char* tooltip, const char* zero_text = nullptr);

// A picture box min(available width, `max_width`) by `height` that only senses hovering, logged
// under `log_label`. `visible` false when clipped away: then nothing is to be drawn.
struct Picture {
    ImVec2 min, max;
    bool visible = false;
    ImDrawList* painter = nullptr;
    float width() const { return max.x - min.x; }
    float height() const { return max.y - min.y; }
    ImVec2 centre() const { return ImVec2((min.x + max.x) * 0.5f, (min.y + max.y) * 0.5f); }
};
Picture picture(const char* log_label, float max_width, float height);
// Asks for the next frame after `delay` (the pictures that move).
void animate(std::chrono::milliseconds delay);
// The 32 samples of a preview ring as a fading path from oldest to newest, segment k in
// `colour` faded by f0 + f1 k / 32, and the newest sample as a dot of `head_radius`.
void paint_trail(const Picture& pic, const core::TrailPreview& ring, ImU32 colour, float f0, float f1,
                 float head_radius);

}  // namespace plix::devices::modulators::gen
