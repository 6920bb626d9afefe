/*
 * Draws the drum synthesizer's editor: a Main or FX page of panels for the selected channel, or a
 * sequencer of step rows with macro knobs and an optional per-step lane. editor_page sets the
 * panel zoom first, because the tab bar, toolbar, rows and lane read it back. The rows take
 * instrument values from the track's override map and hand moved ones to the document. Pattern
 * edits instead change the editor state in place and raise a shared `changed` flag, which seq_page
 * turns into a single store_pattern call after everything is drawn. Row geometry is computed once
 * per frame, so rows and lane share their columns.
 */
#include "synth_panels/drum_page.hpp"
#include "synth_panels/instrument_drags.hpp"
#include "synth_panels/drum_sections.hpp"
#include "synth_panels/drum_effects.hpp"

#include "commands/areas/drum_synth.hpp"
#include "commands/areas/track_level.hpp"
#include "commands/command_channel.hpp"
#include "synth_panels/drum_generators.hpp"
#include "synth_panels/random_patch.hpp"
#include "synth_panels/synth_preset.hpp"
#include "synths/zirka/zirka_synth.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "devices/drum_cells.hpp"
#include "ui/icons.hpp"
#include "ui/painting.hpp"
#include "devices/param_controls.hpp"
#include "devices/param_interactions.hpp"
#include "ui/widgets.hpp"

#include <fmt/format.h>
#include <imgui.h>
#include <imgui_internal.h>

#include <algorithm>
#include <cmath>

namespace plix::synth_panels::zirka_ui {

namespace {

using synth_panels::ZirkaEditorState;
using zirkan::ConditionKind;

// Indexed by channel number, 0 to 7, like `short_names`; channel_name guards the index, while the
// rows index `short_names` directly and so rely on staying below 8.
constexpr const char* channel_names[] = {"KICK", "SNARE", "HI-HAT", "BASS", "TOM", "PERC", "CYMBAL", "FX"};
constexpr const char* short_names[] = {"KICK", "SNR", "HH", "BASS", "TOM", "PERC", "CYM", "FX"};
// The position of a tab is the value stored in `section`, so this order must match
// `section_titles` and the branches of main_section; the last entry, 5, is drawn by
// master_section.
constexpr const char* main_tabs[] = {"OSC", "NOISE", "CLICK \u00b7 DYN", "FILTER", "LFO", "MASTER"};
constexpr const char* section_titles[] = {"OSCILLATORS", "NOISE", "CLICK \u00b7 DYNAMICS", "FILTER", "LFO", "MASTER"};
// Positions are the values of `fx_tab`: they pick the title in `fx_titles` and are passed to
// effect_panel, so an entry can't be moved in one array alone.
constexpr const char* fx_tabs[] = {"DIST", "FREQ SH", "RING", "DELAY", "REVERB", "PHASER", "CHORUS", "EQ", "WIDTH"};
constexpr const char* fx_titles[] = {"DISTORTION", "FREQ SHIFT", "RING MOD", "DELAY", "REVERB",
                                     "PHASER",     "CHORUS",     "EQ",       "WIDTH"};
constexpr const char* seq_tabs[] = {"A: 1-4", "B: 5-8"};
// Lane number order, shared with `lane_colours`, `toolbar_lanes`, each channel's `lane_lengths`
// and the switch in lane_panel. Moving one entry means moving it in all of them.
constexpr const char* lane_short[] = {"VEL", "PROB", "PITCH", "RATCH", "COND", "PAN", "NUDGE", "GATE", "SLIDE"};
constexpr ImU32 lane_colours[] = {ui::rgb(0x64, 0xC8, 0xFF), ui::rgb(0xFF, 0xC8, 0x64), ui::rgb(0x50, 0xC8, 0x78),
                                  ui::rgb(0xFF, 0x78, 0x50), ui::rgb(0xB4, 0x78, 0xFF), ui::rgb(0x78, 0xDC, 0xDC),
                                  ui::rgb(0xC8, 0xC8, 0x64), ui::rgb(0xC8, 0x78, 0xC8), ui::rgb(0x78, 0xC8, 0xC8)};
// Positions are the numeric values of zirkan::StepRate: the row's combo casts the chosen index
// straight to that type, and `rate_steps` is read by the same index.
constexpr const char* rate_names[] = {"1/4", "1/8", "1/8T", "1/16", "1/16T", "1/32"};
// Steps in one beat for each rate: 1/16 gives 4, and the triplet 1/8T gives 3.
constexpr double rate_steps[] = {1, 2, 3, 4, 6, 8};
constexpr const char* toolbar_lanes[] = {"Velocity", "Prob", "Pitch", "Ratchet", "Cond", "Pan", "Nudge", "Gate", "Slide"};
// Positions are the archetype numbers kept per channel in the editor state, which go to the
// pattern generators and, with a sound request, to the engine.
constexpr const char* archetype_names[] = {"Kick", "Snare", "HiHat", "Bass", "Tom", "Perc", "Cymbal", "FX"};
// The index is what randomize_channel_sound sends to the engine as the style byte, so the order is
// part of that request and not only of the menu.
constexpr const char* style_names[] = {"Random", "Clean", "Analog", "Digital", "Industrial", "Chaos"};

constexpr ImU32 row_yellow = ui::rgb(0xFF, 0xDC, 0x64);
constexpr ImU32 grey_text = ui::grey(0xA0);
constexpr ImU32 dark_fill = ui::rgb(0x1C, 0x1E, 0x23);
// Stored premultiplied as 0, 200, 255, 90.
constexpr ImU32 playhead_bytes[4] = {0, 200, 255, 90};

// Accepts a number past the last channel and answers with a neutral word, so the tab bar can name
// whatever it is given.
const char* channel_name(std::uint64_t c) { return c < 8 ? channel_names[c] : "CHANNEL"; }

// Turns a channel's rate into steps per beat for the playhead and the beat shading. A rate outside
// the table counts as 1/16, which is 4 steps.
double rate_steps_per_beat(zirkan::StepRate r) {
    const auto i = static_cast<std::size_t>(r);
    return i < 6 ? rate_steps[i] : 4.0;
}

// The averaged colour of a playing step: the fill's stored bytes and the highlight's, alpha 255.
ImU32 playhead_mix(ImU32 fill) {
    // Takes one byte of the packed colour. With the fill 0x75, 0x75, 0x7F the mix is (117+0)/2 =
    // 58, (117+200)/2 = 158 and (127+255)/2 = 191, in whole numbers.
    const auto ch = [&](int shift) { return (fill >> shift) & 0xFF; };
    return IM_COL32((ch(IM_COL32_R_SHIFT) + playhead_bytes[0]) / 2, (ch(IM_COL32_G_SHIFT) + playhead_bytes[1]) / 2,
                    (ch(IM_COL32_B_SHIFT) + playhead_bytes[2]) / 2, 255);
}

// A colour's red, green and blue scaled in linear light (alpha kept, or scaled with them).
ImU32 scaled_linear(ImU32 c, float f, bool alpha_too) {
    // The sRGB curve and its inverse below. Scaling happens between the two, since multiplying the
    // stored bytes directly would darken by a different amount than `f` asks for.
    const auto to_lin = [](float v) { return v <= 0.04045f ? v / 12.92f : std::pow((v + 0.055f) / 1.055f, 2.4f); };
    const auto to_srgb = [](float v) {
        v = std::clamp(v, 0.0f, 1.0f);
        return v <= 0.0031308f ? v * 12.92f : 1.055f * std::pow(v, 1.0f / 2.4f) - 0.055f;
    };
    // Traced for a byte of 255 and f = 0.2: linear 1.0 becomes 0.2, which encodes to about 0.485,
    // stored as 124. With `alpha_too` an opaque alpha becomes 0.2, or 51.
    ImVec4 v = ImGui::ColorConvertU32ToFloat4(c);
    v.x = to_srgb(to_lin(v.x) * f);
    v.y = to_srgb(to_lin(v.y) * f);
    v.z = to_srgb(to_lin(v.z) * f);
    if (alpha_too) v.w *= f;
    return ImGui::ColorConvertFloat4ToU32(v);
}

// Joins a per-channel parameter index with a channel into the id that keys the override map; the
// tables in this code hold the bare index.
std::uint32_t param_id(std::uint64_t index, std::uint64_t channel) {
    return devices::zirkan_param_id(static_cast<std::int32_t>(index), static_cast<std::int32_t>(channel));
}

// The map holds only values that were set, so a missing entry means the caller's default and must
// not be read as zero.
float map_value(const PageContext& ctx, std::uint32_t id, float fallback) {
    auto it = ctx.overrides.find(id);
    return it == ctx.overrides.end() ? fallback : it->second;
}

// A value the control drawn last moved (none: it did not), handed to the document: a drag is one
// step at its release, a click one step at once.
void follow_value(PageContext& ctx, std::uint32_t id, float shown, std::optional<float> moved) {
    devices::InstrumentParamContext owner{ctx.overrides, ctx.descriptors, ctx.command_tx, ctx.track, {}, ctx.track_id, ctx.edits};
    synth_panels::drag_instrument_value(owner, id, shown, moved);
}

// A knob of a channel's row over the value `id`, `fallback` shown while the value has none of its own.
bool value_knob(PageContext& ctx, std::uint32_t id, float& v, float fallback, const std::function<bool(float&)>& knob) {
    // Whatever the caller had in `v` is replaced here, so after the call it holds the value to
    // show in the tooltip and the modulation rings.
    v = map_value(ctx, id, fallback);
    // Copied before the knob runs, because the knob changes `v` in place and the document needs
    // the value from before the movement too.
    const float shown = v;
    const bool turned = knob(v);
    // Runs on still frames as well, passing none, so that the frame in which the button is let go
    // is reported and the drag can end as one step.
    follow_value(ctx, id, shown, turned ? std::optional<float>(v) : std::nullopt);
    return turned;
}

// Covers all five buttons ImGui tracks. seq_page passes the answer to store_pattern as `held`, so
// an edit made while a button is down is treated as part of a stroke.
bool pointer_down_any() {
    for (int b = 0; b < 5; ++b)
        if (ImGui::IsMouseDown(b)) return true;
    return false;
}

// Tests the raw pointer position instead of ImGui's hover, because while one cell is held the
// others don't count as hovered and a paint drag has to reach them. Edges are inclusive.
bool pointer_in(ImVec2 mn, ImVec2 mx) {
    const ImVec2 p = ImGui::GetIO().MousePos;
    return ImGui::IsMousePosValid(&p) && p.x >= mn.x && p.y >= mn.y && p.x <= mx.x && p.y <= mx.y;
}

// A click that was not the end of a drag.
bool plain_click(bool pressed) {
    // ImGui records how far the pointer strayed since the left press, squared, hence the threshold
    // is squared too. A stroke that returns to its first cell still counts as a drag and doesn't
    // toggle it.
    const float t = ImGui::GetIO().MouseDragThreshold;
    return pressed && ImGui::GetIO().MouseDragMaxDistanceSqr[0] < t * t;
}

// Pushes four style colours and leaves them pushed: the caller has to pop exactly four. Hover and
// press use the same fill, so the button doesn't change under the pointer.
void sized_text_button_colours(ImU32 text, ImU32 fill) {
    ImGui::PushStyleColor(ImGuiCol_Text, text);
    ImGui::PushStyleColor(ImGuiCol_Button, fill);
    ImGui::PushStyleColor(ImGuiCol_ButtonHovered, fill);
    ImGui::PushStyleColor(ImGuiCol_ButtonActive, fill);
}

// `label` carries the ImGui identity and `log` the name the item is recorded under, so the two can
// differ, as for "M##mute".
bool coloured_button(const char* label, const char* log, ImVec2 size, float text_size, ImU32 text, ImU32 fill) {
    sized_text_button_colours(text, fill);
    // GetFontSize already includes the window's current scale, and multiplying by that scale
    // cancels it. For 9 points over an unscaled 13 the factor is 9/13, about 0.69, whatever the
    // scale was before.
    ImGui::SetWindowFontScale(text_size / ImGui::GetFontSize() * ImGui::GetCurrentWindow()->FontWindowScale);
    const bool clicked = ImGui::Button(label, size);
    // The scale belongs to the window and not to the button, so it has to go back to 1 or the
    // items drawn next would shrink as well.
    ImGui::SetWindowFontScale(1.0f);
    ImGui::PopStyleColor(4);
    ui::log_last_item(log);
    return clicked;
}

// ---- frames ------------------------------------------------------------------------------

// The page's raised frame; the body is drawn in a child inset by 4z. False when clipped away.
void page_frame(float z, const std::function<void(float)>& body) {
    // Fills the available width up to 1260 zoomed units, so a wide window leaves room at the right
    // and doesn't stretch the page.
    const float w = std::min(ImGui::GetContentRegionAvail().x, 1260.0f * z);
    // editor_page computes the frame's inner bottom edge from the same 248, so both numbers must
    // change together.
    const float h = 248.0f * z;
    const ImVec2 mn = ImGui::GetCursorScreenPos();
    const ImVec2 mx(mn.x + w, mn.y + h);
    // Reserves the frame's full area first; the body is then drawn over it from a moved cursor, so
    // its content can't push the layout below further down.
    ImGui::Dummy(ImVec2(w, h));
    // Only the painting depends on visibility. The body runs in either case.
    if (ImGui::IsItemVisible()) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        ui::paint_vertical_gradient(dl, mn, mx, ui::rgb(0x1A, 0x1C, 0x21), ui::rgb(0x0D, 0x0E, 0x10));
        ui::stroke_rect(dl, mn, mx, ui::colours::outline, 0.0f, z, ui::StrokePlace::Inside);
        ui::paint_bevel_frame(dl, mn, mx, false, z);
    }
    const ImVec2 after = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(mn.x + 4 * z, mn.y + 4 * z));
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3 * z, 2 * z));
    // Intersected with the current clip area, so a body taller or wider than the frame is cut off
    // at the inset and doesn't draw over the frame's border.
    ImGui::PushClipRect(ImVec2(mn.x + 4 * z, mn.y + 4 * z), ImVec2(mx.x - 4 * z, mx.y - 4 * z), true);
    // The width handed on is what remains after the inset of 4z on each side.
    body(w - 8 * z);
    ImGui::PopClipRect();
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    // Returns the cursor to just below the reserved area; the empty item after it commits that
    // position, as ImGui expects after a cursor move.
    ImGui::SetCursorScreenPos(after);
    ImGui::Dummy(ImVec2(0, 0));
}

// The section or effect box under a Main or FX tab bar: its title, and the section or effect
// panel drawn inside it.
void section_box(float z, float bottom, float w, const char* title, const std::function<void()>& content = {}) {
    // Takes the height from the cursor down to `bottom`, so it shrinks with whatever was drawn
    // above, and stops at 10 so the reserved area never becomes zero or negative.
    const float h = std::max(bottom - ImGui::GetCursorScreenPos().y - 4.0f, 10.0f);
    const ImVec2 mn = ImGui::GetCursorScreenPos();
    const ImVec2 mx(mn.x + w, mn.y + h);
    ImGui::Dummy(ImVec2(w, h));
    if (ImGui::IsItemVisible()) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        ui::paint_drop_shadow(dl, mn, mx, z);
        ui::paint_panel_background(dl, mn, mx, z);
    }
    // Same scheme as page_frame: the box is reserved as one item, the content is drawn over it,
    // and the cursor then goes back to where the box ended.
    const ImVec2 after = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(mn.x + 2 * z, mn.y + 2 * z));
    ImGui::BeginGroup();
    ui::bold_label(title, 9 * z, ui::colours::light_text);
    ui::log_last_item(std::string("section_title_") + title);
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 3));
    ImGui::PushItemWidth(w - 4 * z);
    // Called inside the pushed spacing and item width, after the title, so content that asks for
    // the cursor position gets the space left below the title.
    if (content) content();
    ImGui::PopItemWidth();
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    ImGui::SetCursorScreenPos(after);
}

// ---- pages -------------------------------------------------------------------------------

// The channel's output: mix, level, pan and feedback, the choke group, ring modulation and the
// hi-hat mode. The other sections draw their own panels.
void master_section(PageContext& ctx, float width, float height) {
    devices::InstrumentParamContext owner{ctx.overrides, ctx.descriptors, ctx.command_tx, ctx.track, {}};
    // The parameter indices in the tables below are per channel; this number selects whose values
    // the knobs show and change.
    const auto voice = static_cast<std::int32_t>(ctx.state.channel);
    static constexpr devices::VoiceKnobSpec outputs[] = {
        {"Mix", 100, false, 0, 1}, {"Level", 105, false, 0, 1}, {"Pan", 104, false, -1, 1}, {"Feedbk", 309, false, 0, 1}};
    static constexpr devices::VoiceKnobSpec choke[] = {{"Choke", 300, false, 0, 4}};
    // A child area, so that the knob rows share out the section's width and not the window's.
    ImGui::BeginChild("##master", ImVec2(width, std::max(height, 10.0f)), false,
                      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
    devices::equal_width_cells(owner, voice, outputs, 44);
    ImGui::Dummy(ImVec2(0, 6));
    devices::equal_width_cells(owner, voice, choke, 44);
    ImGui::Dummy(ImVec2(0, 6));
    devices::param_toggle_cell_zirkan(owner, voice, 310, "Ring Mod", 72);
    ImGui::SameLine();
    ui::caption_label_muted("Hat");
    ImGui::SameLine();
    static constexpr const char* hat_modes[] = {"Normal", "Closed", "Open", "Pedal"};
    devices::param_dropdown_zirkan(owner, voice, 311, hat_modes, 80);
    // ImGui wants EndChild whatever BeginChild returned, which is why the result isn't tested in
    // any of these sections.
    ImGui::EndChild();
}

// The synthesis sections of the Main page, by tab.
void main_section(PageContext& ctx, std::uint64_t section, float width, float height) {
    devices::InstrumentParamContext owner{ctx.overrides, ctx.descriptors, ctx.command_tx, ctx.track, {}};
    ZirkaPanelCtx panel{owner, static_cast<std::int32_t>(ctx.state.channel)};
    // ImGui reads a child size of zero as "all that is left" and a negative one as a distance from
    // the far edge, so both sizes are held at 10 or more.
    const float h = std::max(height, 10.0f);
    ImGui::BeginChild("##main_section", ImVec2(std::max(width, 10.0f), h), false,
                      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
    // The oscillator blocks share what is left after the two separators (each its line and the
    // spacing either side) and the mix column's least width, so the mix is never pushed past the edge.
    const float column = std::max((width - 2 * (12.0f + 1.0f) - kOscMixLeast) * 0.5f, 100.0f);
    // The numbers follow `main_tabs`. Tab 5 and above match no branch, because editor_page sends
    // them to master_section.
    if (section == 0) osc_section(panel, column, h, ui::rgb(0x50, 0xC8, 0x78));
    else if (section == 1) noise_section(panel, column, h);
    else if (section == 2) {
        // The click column takes 36 percent of the width within limits: at 1000 it would be 360
        // and is held at 260, at 500 it would be 180 and is raised to 190.
        const float click = std::clamp(width * 0.36f, 190.0f, 260.0f);
        // Each of the two separators takes its line and the spacing either side of it.
        const float rest = width - click - 2 * (12.0f + 1.0f);
        // For a width of 1000, `rest` is 1000 - 260 - 26 = 714, dynamics takes about 343 and the
        // remaining 371 go to the last column. The floor of 120 holds in narrow windows.
        const float dynamics = std::max(rest * 0.48f, 120.0f);
        click_dyn_section(panel, click, dynamics, rest - dynamics, h);
    } else if (section == 3) {
        filter_section(panel, std::max(width - 214.0f, 60.0f), h);
    } else if (section == 4) {
        // The separator between the two LFOs takes its line and 6 points either side.
        lfo_section(panel, std::floor((width - 13.0f) / 2), h);
    }
    ImGui::EndChild();
}

// The selected effect of the FX page, in an area of its own so that the panel's display and
// controls share out the box's height.
void fx_section(PageContext& ctx, float width, float height) {
    devices::InstrumentParamContext owner{ctx.overrides, ctx.descriptors, ctx.command_tx, ctx.track, {}};
    ZirkaPanelCtx panel{owner, static_cast<std::int32_t>(ctx.state.channel)};
    // Pushed before the child opens, so the spacing applies to the panel inside it, and popped
    // only after EndChild to keep the style stack balanced.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(6, 4));
    ImGui::BeginChild("##fx_section", ImVec2(std::max(width, 10.0f), std::max(height, 10.0f)), false,
                      ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
    effect_panel(panel, ctx.state.fx_tab);
    ImGui::EndChild();
    ImGui::PopStyleVar();
}

// Draws toolbar, channel rows, macro window and lane in that order, collecting pattern edits in
// `changed`. The frame's edges come in as screen positions, so the space left is measured after
// the toolbar has taken its height.
void seq_page(PageContext& ctx, float frame_bottom, float frame_right) {
    ZirkaEditorState& st = ctx.state;
    const float z = ctx.zoom;
    bool changed = false;
    ImGui::BeginGroup();
    // Has to come before the geometry: the toolbar can switch the lane on or off, and the rows of
    // this same frame are laid out from the result.
    seq_toolbar(ctx, changed);
    ImGui::EndGroup();
    ImGui::Dummy(ImVec2(0, 2));

    const ImVec2 avail(frame_right - ImGui::GetCursorScreenPos().x, frame_bottom - ImGui::GetCursorScreenPos().y);
    const RowGeometry g = row_geometry(st, z, avail.x, avail.y);
    const Transport t{ctx.transport.playing, ctx.transport.beat};
    // Ends a paint stroke once both painting buttons are up. It stands before the rows so that a
    // cell never sees a stroke left over from an earlier press.
    if (!ImGui::IsMouseDown(ImGuiMouseButton_Left) && !ImGui::IsMouseDown(ImGuiMouseButton_Right)) st.paint_value = 2;

    const std::uint64_t first = 4 * st.bank;
    // The lane takes the place of the last row in the bank. Bank 1 starts at channel index 4 and
    // ends before 8, or before 7 while the lane is shown.
    const std::uint64_t end = std::min<std::uint64_t>(first + 4 - (st.show_lane ? 1 : 0), 8);
    for (std::uint64_t c = first; c < end; ++c) {
        // The rows reuse ids such as "##steps" and "##level"; the channel number on the id stack
        // keeps them apart.
        ImGui::PushID(static_cast<int>(c));
        ImGui::BeginGroup();
        channel_row(ctx, c, g, t, changed);
        ImGui::EndGroup();
        ImGui::PopID();
    }

    if (st.macro_picker) {
        // Copied out, because the optional is reset below while the number is still needed for the
        // title and the call.
        const std::uint64_t c = *st.macro_picker;
        bool close = false;
        // ImGui takes the window's identity from the part after "###", so the visible text can be
        // reworded without losing the window. Index 2 reads CH3 and has the id ending in 2.
        const std::string title = fmt::format("Add Macro \u2014 CH{}###zirka_macro_picker_{}", c + 1, c);
        ImGui::SetNextWindowSize(ImVec2(200, 0), ImGuiCond_FirstUseEver);
        // Opened on top, beside the pointer that opened it and clear of the button that closes
        // it again.
        const ImGuiWindow* existing = ImGui::FindWindowByName(title.c_str());
        // True when the window was not drawn in the previous frame, that is on opening or
        // reopening. On later frames focus and position are left alone, so the user can move the
        // window.
        if (!existing || !existing->WasActive) {
            ImGui::SetNextWindowFocus();
            const ImVec2 display = ImGui::GetIO().DisplaySize;
            ImVec2 at = ImGui::GetIO().MousePos;
            // Without a usable pointer position, or with one off the display, the window opens in
            // the middle at 30 percent of the height.
            if (!ImGui::IsMousePosValid(&at) || at.x < 0 || at.y < 0 || at.x > display.x || at.y > display.y)
                at = ImVec2(display.x * 0.5f, display.y * 0.3f);
            ImGui::SetNextWindowPos(ImVec2(at.x + 12, at.y + 12));
        }
        // A collapsed or clipped window skips the content, but End below runs regardless, as ImGui
        // requires.
        if (ImGui::Begin(title.c_str(), nullptr,
                         ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize)) {
            ui::log_last_item(fmt::format("Add Macro \u2014 CH{}", c + 1));
            macro_picker(st, c, close);
        }
        ImGui::End();
        // Closing waits until the window has ended, so the picker only raises a flag and never
        // changes the optional while it is being drawn.
        if (close) st.macro_picker.reset();
    }

    if (st.show_lane) {
        ImGui::BeginGroup();
        lane_panel(ctx, g, t, changed);
        ImGui::EndGroup();
    }

    // The track keeps what the rows show, so assignments reach the project without a pattern edit.
    if (ctx.macro_assignments) {
        auto& out = *ctx.macro_assignments;
        // Rebuilt from nothing each frame, in channel order and then knob order. It follows the
        // rows and the picker, so a knob added or removed in this frame is already included.
        out.clear();
        for (std::uint64_t c = 0; c < zirkan::kChannelCount; ++c)
            for (const auto& m : st.macro_lists[c]) out.push_back({c, m.local_param_id, m.name, m.min, m.max, m.log});
    }

    // One call per frame however many cells changed. A left click toggles at release, when no
    // button is down, and so becomes a step at once; a drag or a right press comes with a button
    // held and belongs to a stroke.
    if (changed)
        store_pattern(st, PatternPlace{ctx.clips, ctx.selected_clip.value_or(0), ctx.edits, ctx.track_id, ctx.track},
                      ctx.command_tx, pointer_down_any());
}

}  // namespace

// Draws a title strip whose tabs write their index into `selected`. The caller's variable is both
// input and output, so the same strip serves sections, effects and sequencer banks. A value beyond
// the labels highlights none.
void section_tab_bar(const char* title, std::uint64_t channel, std::uint64_t& selected,
                     std::span<const char* const> labels, float w) {
    const float z = ui::panel_zoom();
    const ImVec2 mn = ImGui::GetCursorScreenPos();
    const ImVec2 mx(mn.x + w, mn.y + 32 * z);
    // The strip is reserved as a single item and its contents are drawn over it, so its height
    // stays 32 zoomed units whatever the text measures.
    ImGui::Dummy(ImVec2(w, 32 * z));
    if (ImGui::IsItemVisible()) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        dl->AddRectFilled(mn, mx, ui::rgb(0x18, 0x1A, 0x1E));
        ui::stroke_rect(dl, mn, mx, ui::colours::outline, 0.0f, 1.0f, ui::StrokePlace::Inside);
    }
    const ImVec2 after = ImGui::GetCursorScreenPos();
    ImGui::SetCursorScreenPos(ImVec2(mn.x + 3, mn.y + 3));
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(5, 0));
    ui::bold_label(title, 11 * z, ui::colours::light_text);
    ui::log_last_item(std::string("tab_title_") + title);
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
    synth_panels::sized_label(channel_name(channel), 9 * z, ui::colours::muted_text);
    ui::log_last_item(std::string("tab_channel_") + channel_name(channel));
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    for (std::size_t i = 0; i < labels.size(); ++i) {
        ImGui::SameLine();
        // The index is pushed so that tabs are told apart by position and not by their text.
        ImGui::PushID(static_cast<int>(i));
        ImGui::PushFont(ui::current_window().shared().fonts.font(10 * z, ui::FontFamily::Bold));
        // The factor brings the pushed font to exactly 10 zoomed units by cancelling the window's
        // present scale, as in coloured_button; it is undone before the font is popped.
        ImGui::SetWindowFontScale(10 * z / ImGui::GetFontSize() * ImGui::GetCurrentWindow()->FontWindowScale);
        const bool on = selected == i;
        const ImVec2 ts = ImGui::CalcTextSize(labels[i]);
        // The measured text size is passed because a Selectable without a width stretches over the
        // rest of the line, which would leave no room for the next tab.
        if (ImGui::Selectable(labels[i], on, 0, ts)) selected = i;
        ImGui::SetWindowFontScale(1.0f);
        ImGui::PopFont();
        // Names the tab by its state at the start of the frame: one clicked just now is still
        // recorded under its plain label.
        ui::log_last_item(on ? std::string("selected_tab_") + labels[i] : std::string(labels[i]));
        ImGui::PopID();
    }
    ImGui::PopStyleVar();
    ImGui::EndGroup();
    ImGui::SetCursorScreenPos(after);
}

// Entry of the drawn page: header first, then one of three pages in a frame of fixed height. A
// page number above 2 leaves the header alone.
void editor_page(PageContext& ctx) {
    ZirkaEditorState& st = ctx.state;
    const float z = ctx.zoom;
    // Must precede all drawing. Several functions here take no zoom and ask for the panel zoom
    // instead, and they would use another panel's value.
    ui::set_panel_zoom(z);
    ImGui::PushID("zirka_editor");
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(4, 2));
    ImGui::BeginGroup();
    header(ctx);
    ImGui::EndGroup();
    ImGui::Dummy(ImVec2(0, 2));
    if (st.page <= 2) {
        // The frame's inner bottom edge: its full height less the inset. It is taken before the
        // frame opens, when the cursor stands at the frame's top.
        const float bottom = ImGui::GetCursorScreenPos().y + 248.0f * z - 4 * z;
        page_frame(z, [&](float w) {
            // Measured inside the frame, where the cursor already sits at the left inset, so
            // adding the inner width gives the right inner edge.
            const float right = ImGui::GetCursorScreenPos().x + w;
            if (st.page == 0) {
                section_tab_bar("ZIRKAN MAIN", st.channel, st.section, main_tabs, w);
                ImGui::Dummy(ImVec2(0, 2));
                // Section values above 5 share the MASTER title, in line with the test below that
                // draws them with master_section.
                section_box(z, bottom, w, section_titles[std::min<std::uint64_t>(st.section, 5)], [&] {
                    const float section_w = w - 4 * z;
                    // Evaluated when the box calls back, after the title was drawn, so the title's
                    // height is already taken off.
                    const float section_h = bottom - ImGui::GetCursorScreenPos().y - 6 * z;
                    if (st.section >= 5) master_section(ctx, section_w, section_h);
                    else main_section(ctx, st.section, section_w, section_h);
                });
            } else if (st.page == 1) {
                section_tab_bar("ZIRKAN FX", st.channel, st.fx_tab, fx_tabs, w);
                ImGui::Dummy(ImVec2(0, 2));
                section_box(z, bottom, w, fx_titles[std::min<std::uint64_t>(st.fx_tab, 8)],
                            [&] { fx_section(ctx, w - 4 * z, bottom - ImGui::GetCursorScreenPos().y - 6 * z); });
            } else {
                section_tab_bar("SEQUENCER", st.channel, st.bank, seq_tabs, w);
                ImGui::Dummy(ImVec2(0, 2));
                seq_page(ctx, bottom, right);
            }
        });
    }
    ImGui::PopStyleVar();
    ImGui::PopID();
}

// Works out the columns shared by all rows and the lane. Trace at z = 1 with 1252 by 200 free, two
// macros at most and 16 steps: the height is 48.5, the grid starts at 112 + 194 + 27 + 103 + 19 =
// 455, and a cell is (797 - 45) / 16 = 47 wide.
RowGeometry row_geometry(const ZirkaEditorState& st, float z, float wa, float ha) {
    // Equal to the item spacing page_frame pushes around its body. The rows are spaced by that
    // style, so a change in one place needs the other.
    const float sx = 3 * z, sy = 2 * z;
    RowGeometry g;
    // Four rows with three gaps share the height, and the lane counts as one of the four. Below 18
    // a row stops shrinking.
    g.cell_height = std::max((ha - 3 * sy) / 4, 18.0f);
    std::uint64_t longest = 0;
    for (const auto& c : st.pattern.channels) longest = std::max(longest, c.length);
    // A lane can be longer than its channel's pattern; counting it makes its extra steps visible
    // and editable.
    if (st.show_lane) longest = std::max(longest, st.pattern.channels[st.channel].lane_lengths[st.lane]);
    g.visible_steps = std::min<std::uint64_t>(longest, 64);
    for (const auto& l : st.macro_lists) g.most_macros = std::max<std::uint64_t>(g.most_macros, l.size());
    // Holds the column layout to the ten knobs a channel may have, even if a list arrives with
    // more.
    g.most_macros = std::min<std::uint64_t>(g.most_macros, synth_panels::kZirkaMacrosPerChannel);
    const float h = g.cell_height;
    const auto m = static_cast<float>(g.most_macros);
    // The four cell heights are the steps, level, pan and swing knobs, and `m` slots follow for
    // macros. The last term is the add button, which disappears from a row with ten macros, so it
    // counts only while the fullest row has fewer.
    g.grid_left = 112 * z + 4 * h + 9 * sx + m * (h + sx) + (g.most_macros < 10 ? 16 * z + sx : 0.0f);
    const auto n = static_cast<float>(g.visible_steps);
    // No steps means no division, just the least width. Otherwise the gaps are taken off first and
    // the remainder is split evenly, never below 4, so many steps can run past the frame and be
    // clipped.
    g.cell_width = g.visible_steps == 0 ? 4.0f
                                        : std::max((std::max(wa - g.grid_left, 0.0f) - std::max(n - 1, 0.0f) * sx) / n, 4.0f);
    return g;
}

// ---- toolbar -----------------------------------------------------------------------------

void randomize_channel_sound(PageContext& ctx) {
    ZirkaEditorState& st = ctx.state;
    // A style outside the list falls back to 0, whereas the archetype on the next line is held at
    // its last entry.
    const auto style = static_cast<std::uint8_t>(st.rnd_style >= 6 ? 0 : st.rnd_style);
    const auto archetype = static_cast<std::uint8_t>(std::min<std::uint64_t>(st.archetypes[st.channel], 7));
    // The sending half travels with the request, and the engine's answer comes back through `rx`.
    auto [tx, rx] = rt::reply_channel<commands::DrumSynthAnswerPtr>();
    (void)ctx.command_tx.try_send(synths::zirka::randomise_request(std::move(tx), ctx.track, st.channel, style, archetype));
    // Waits on the drawing thread, for `sound_answer_wait` at the longest. With no answer in time,
    // an empty one or one of another kind, the override map stays as it is.
    if (auto got = rx.recv_timeout(sound_answer_wait); got && *got)
        if (auto* answer = dynamic_cast<synths::zirka::ZirkaAnswer*>(got->get()))
            for (const auto& [id, v] : answer->values) ctx.overrides[id] = v;
}

void seq_toolbar(PageContext& ctx, bool& changed) {
    ZirkaEditorState& st = ctx.state;
    const float z = ui::panel_zoom();
    // The tools below work on the selected channel, which need not be one of the four rows on
    // screen.
    auto& channel = st.pattern.channels[st.channel];
    auto& rng = synth_panels::ui_thread_random();
    // Narrows the horizontal spacing for the toolbar alone while keeping the vertical one; the pop
    // is at the very end, so an early return would unbalance the style stack.
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(3, ImGui::GetStyle().ItemSpacing.y));
    {
        const ImU32 text = st.fill ? ui::rgb(0xFF, 0x64, 0x64) : grey_text;
        const ImU32 fill = st.fill ? scaled_linear(text, 0.2f, true) : dark_fill;
        if (coloured_button("FILL", "FILL", ImVec2(30, 18), 9 * z, text, fill)) {
            // Fill mode is sent to the engine directly. It isn't part of the pattern, so `changed`
            // is left untouched.
            st.fill = !st.fill;
            (void)ctx.command_tx.try_send(commands::cmd::SetDrumSynthFillMode{ctx.track, st.fill});
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Toggle fill mode (FILL/!FILL conditions)");
    }
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
    const std::string lane_icon = ui::icons::text(st.show_lane ? 0xE136 : 0xE13A) + "##lane_switch";
    if (synth_panels::sized_button(lane_icon.c_str(), 10 * z, ui::colours::light_text)) st.show_lane = !st.show_lane;
    ui::log_last_item("lane_switch");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Show/hide per-step parameter lane (3rd row becomes the lane)");
    if (st.show_lane) {
        ImGui::SameLine();
        synth_panels::text_dropdown("##zirka_lane_select", toolbar_lanes[std::min<std::uint64_t>(st.lane, 8)], 62, 9 * z, [&] {
            bool picked = false;
            for (std::uint64_t i = 0; i < 9; ++i) {
                // Records the choice and reports it through `picked`, which the dropdown receives
                // as the result of this callback.
                if (ImGui::Selectable(toolbar_lanes[i], st.lane == i)) st.lane = i, picked = true;
                ui::log_last_item(std::string("lane_item_") + toolbar_lanes[i]);
            }
            return picked;
        });
        ImGui::SameLine();
        const std::string dice = ui::icons::text(0xE1EE) + "##lane_dice";
        if (synth_panels::sized_button(dice.c_str(), 9 * z, ui::colours::light_text, ImVec2(16, 18))) {
            synth_panels::drum_tools::randomize_pattern_lane(channel, st.lane, rng);
            changed = true;
        }
        ui::log_last_item("lane_dice");
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Randomize selected lane");
        ImGui::SameLine();
        const std::string all = ui::icons::text(0xE1EE) + "ALL";
        if (synth_panels::sized_button(all.c_str(), 8 * z, ui::colours::light_text, ImVec2(24, 18))) {
            // Runs the single-lane randomizer over all nine lanes and raises the flag once, so the
            // whole pattern change is stored together.
            for (std::uint64_t l = 0; l < 9; ++l) synth_panels::drum_tools::randomize_pattern_lane(channel, l, rng);
            changed = true;
        }
        ui::log_last_item("ALL");
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Randomize all lanes");
    }
    ImGui::SameLine();
    ImGui::SeparatorEx(ImGuiSeparatorFlags_Vertical);
    ImGui::SameLine();
    // A reference into the per-channel list: each channel remembers its own archetype, and the
    // generators and the sound request read the same entry.
    auto& arch = st.archetypes[st.channel];
    synth_panels::text_dropdown("##zirka_seq_archetype", archetype_names[std::min<std::uint64_t>(arch, 7)], 56, 9 * z, [&] {
        bool picked = false;
        for (std::uint64_t i = 0; i < 8; ++i) {
            if (ImGui::Selectable(archetype_names[i], arch == i)) arch = i, picked = true;
            ui::log_last_item(std::string("seq_archetype_") + archetype_names[i]);
        }
        return picked;
    });
    // Draws one labelled tool and returns whether it was clicked. Several tools share an icon, so
    // the word in the label is what keeps them distinct.
    const auto tool = [&](char32_t icon, const char* word, const char* log, const char* tip) {
        ImGui::SameLine();
        const std::string label = ui::icons::text(icon) + " " + word;
        const bool clicked = synth_panels::sized_button(label.c_str(), 9 * z, ui::colours::light_text);
        ui::log_last_item(log);
        // The text goes through "%s" so that a percent sign in a tip is shown and not read as a
        // format.
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tip);
        return clicked;
    };
    if (tool(0xE1EE, "Gen", "Gen", "Generate smart pattern for selected channel")) {
        synth_panels::drum_tools::generate_smart_pattern(channel, std::min<std::uint64_t>(arch, 7), arch, rng);
        changed = true;
    }
    if (tool(0xE1EE, "Trg", "Trg", "Randomize triggers")) {
        synth_panels::drum_tools::randomize_triggers(channel, rng);
        changed = true;
    }
    if (tool(0xE228, "Prm", "Prm", "Randomize step parameters")) {
        synth_panels::drum_tools::randomize_step_params(channel, std::min<std::uint64_t>(arch, 7), rng);
        changed = true;
    }
    // Changes instrument values and not steps, so unlike its neighbours it doesn't raise
    // `changed`.
    if (tool(0xE1EE, "Snd", "Snd", "Randomize channel sound (archetype-aware)")) randomize_channel_sound(ctx);
    ImGui::SameLine();
    synth_panels::text_dropdown("##zirka_seq_style", style_names[std::min<std::uint64_t>(st.rnd_style, 5)], 50, 9 * z, [&] {
        bool picked = false;
        for (std::uint64_t i = 0; i < 6; ++i) {
            if (ImGui::Selectable(style_names[i], st.rnd_style == i)) st.rnd_style = i, picked = true;
            ui::log_last_item(std::string("seq_style_") + style_names[i]);
        }
        return picked;
    });
    if (tool(0xE4A6, "Clr", "Clr", "Clear selected channel pattern")) {
        synth_panels::drum_tools::clear_channel(channel);
        changed = true;
    }
    ImGui::PopStyleVar();
}

// ---- macro picker ------------------------------------------------------------------------

namespace {

// One parameter offered as a macro. A chosen row is copied into the channel's list with its name
// and range, so editing the table affects only knobs added afterwards.
struct KnobSpec {
    const char* label;
    // Per-channel index; param_id adds the channel when the knob is drawn. It is also how the
    // picker recognises a parameter already in use.
    std::int32_t index;
    float min, max;
    // Asks for a logarithmic knob. Where the minimum is 0, as for Attack, the drag still
    // multiplies, but the pointer is drawn on a linear scale because log of 0 has no value.
    bool log;
};
// A collapsible heading of the picker. It only views its rows, which is why the tables are
// constants that live as long as the program.
struct Group {
    const char* name;
    std::span<const KnobSpec> rows;
};
constexpr KnobSpec mix_rows[] = {{"Level", 105, 0, 1, false}, {"Pan", 104, -1, 1, false}, {"Mix", 100, 0, 1, false}};
constexpr KnobSpec osc1_rows[] = {
    {"Pitch", 0, 20, 2000, true},   {"Decay", 1, 1, 2000, true},  {"OscLvl", 2, 0, 1, false},
    {"Attack", 4, 0, 2000, true},   {"PWM", 5, 0.1f, 0.9f, false}, {"SubLvl", 7, 0, 1, false},
    {"FM Amt", 8, 0, 1, false},     {"FM Rat", 9, 0, 8, false},   {"P.ModA", 10, 0, 100, false},
    {"P.ModR", 11, 0, 100, false},  {"P.Mode", 13, 0, 2, false},  {"PCurve", 14, 0, 1, false},
    {"PHold", 15, 0, 200, false},   {"FMDec", 16, 1, 2000, true}, {"ClSpr", 19, 0, 1, false}};
constexpr KnobSpec osc2_rows[] = {{"O2 Pit", 20, 20, 2000, true},   {"O2 Dec", 21, 1, 2000, true},
                                  {"O2 Lvl", 22, 0, 1, false},      {"O2 Atk", 24, 0, 2000, true},
                                  {"O2 PWM", 25, 0.1f, 0.9f, false}, {"O2 FM", 28, 0, 1, false},
                                  {"O2 FMR", 29, 0, 8, false}};
constexpr KnobSpec noise_rows[] = {{"N Lvl", 50, 0, 1, false},      {"N Dec", 53, 1, 2000, true},
                                   {"N Atk", 52, 0, 2000, true},    {"N Filt", 54, 20, 20000, true},
                                   {"N Q", 55, 0.1f, 10, false},    {"Color", 59, 0, 100, false},
                                   {"WrTun", 60, 50, 2000, true},   {"WrTen", 61, 0, 100, false},
                                   {"WrDmp", 62, 0, 100, false},    {"WrMix", 63, 0, 1, false}};
constexpr KnobSpec click_rows[] = {{"ClickL", 304, 0, 1, false}, {"ClickT", 306, 500, 16000, true},
                                   {"ClickD", 307, 0.1f, 20, false}, {"FdBack", 309, 0, 1, false}};
constexpr KnobSpec filter_rows[] = {{"Cutoff", 101, 20, 20000, true}, {"Reso", 102, 0, 1, false}, {"Drive", 103, 0, 1, false}};
constexpr KnobSpec dyn_rows[] = {{"TrAtk", 110, -100, 100, false}, {"TrSus", 111, -100, 100, false},
                                 {"CmpTh", 112, 0, 100, false},    {"CmpRt", 113, 1, 20, false},
                                 {"VelOsc", 301, 0, 1, false},     {"VelNoi", 302, 0, 1, false},
                                 {"VelMod", 303, 0, 1, false}};
constexpr KnobSpec fx_rows[] = {
    {"Dist", 150, 0, 100, false},  {"Crush", 151, 0, 100, false},  {"DlySnd", 152, 0, 1, false},
    {"DlyTm", 153, 1, 2000, true}, {"DlyFB", 154, 0, 0.95f, false}, {"RvbSnd", 155, 0, 1, false},
    {"RvbSz", 156, 1, 100, false}, {"RvbDc", 157, 0.1f, 100, false}, {"RvbPn", 159, 0, 100, false},
    {"RvbSq", 160, 0, 100, false}, {"RvbFrz", 180, 0, 1, false},   {"FrqSh", 161, -500, 500, false},
    {"FShMx", 162, 0, 1, false},   {"RngFr", 163, 20, 5000, true}, {"RngMx", 164, 0, 1, false},
    {"Wider", 165, 0, 1, false},   {"WFold", 166, 0, 1, false},    {"EQLo", 167, -12, 12, false},
    {"EQMid", 168, -12, 12, false}, {"EQHi", 170, -12, 12, false}};
constexpr KnobSpec noise2_rows[] = {{"N2 Lvl", 82, 0, 1, false},    {"N2 Dec", 73, 1, 2000, true},
                                    {"N2 Col", 83, 0, 100, false},  {"N2WrTn", 84, 50, 2000, true},
                                    {"N2WrTe", 85, 0, 100, false},  {"N2WrDm", 86, 0, 100, false},
                                    {"N2WrMx", 87, 0, 1, false}};
// Display order in the picker. The names also serve as ImGui ids there, so they have to differ
// from one another.
const Group groups[] = {{"MIX", mix_rows},       {"OSC1", osc1_rows},     {"OSC2", osc2_rows},
                        {"NOISE", noise_rows},   {"CLICK", click_rows},   {"FILTER", filter_rows},
                        {"DYNAMICS", dyn_rows},  {"FX", fx_rows},         {"NOISE2", noise2_rows}};

}  // namespace

// Lists the parameters the channel doesn't show yet, grouped under headings. A pick appends a knob
// and asks the caller, through `close`, to end the window; the picker itself never touches the
// open state.
void macro_picker(ZirkaEditorState& st, std::uint64_t c, bool& close) {
    auto& list = st.macro_lists[c];
    // The window can still be open when the list is full, so the limit is tested here as well as
    // at the row's add button.
    if (list.size() >= synth_panels::kZirkaMacrosPerChannel) {
        ui::label("Max 10 macro knobs reached.");
        ui::log_last_item("Max 10 macro knobs reached.");
        if (ImGui::Button("Close")) close = true;
        ui::log_last_item("Close");
        return;
    }
    // The ids already on the row, gathered once so that each button below needs only a search; a
    // parameter can therefore be picked only once per channel.
    std::vector<std::uint32_t> used;
    for (const auto& m : list) used.push_back(m.local_param_id);
    // At most 300 high: the scroll area takes the height its content had last frame.
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // Key and storage are taken before the child opens, so they belong to the outer window and are
    // the same ones when the height is saved after EndChild.
    const ImGuiID height_key = ImGui::GetID("##groups_height");
    // The first frame has no measurement and starts at 300. Later a content of 120 gives a 120
    // high area, and one of 700 scrolls within 300.
    const float h = std::clamp(storage->GetFloat(height_key, 300.0f), 20.0f, 300.0f);
    ImGui::BeginChild("##groups", ImVec2(180, h), false);
    for (const auto& g : groups) {
        const bool open = ImGui::CollapsingHeader(g.name);
        ui::log_last_item(std::string("group_") + g.name);
        if (!open) continue;
        // Keeps buttons of one group apart from equally labelled ones in another.
        ImGui::PushID(g.name);
        for (const auto& r : g.rows) {
            if (r.index == 105) continue;  // the row's own level knob is always there
            if (std::find(used.begin(), used.end(), static_cast<std::uint32_t>(r.index)) != used.end()) continue;
            const bool clicked = ImGui::Button(r.label);
            ui::log_last_item(std::string("pick_") + r.label);
            if (clicked) {
                list.push_back({r.label, static_cast<std::uint32_t>(r.index), r.min, r.max, r.log});
                close = true;
            }
        }
        ImGui::PopID();
    }
    // Measured at the end of the content, inside the child, with the bottom padding added. Opening
    // or closing a group thus shows in the height one frame later.
    const float content = ImGui::GetCursorPosY() + ImGui::GetStyle().WindowPadding.y;
    ImGui::EndChild();
    storage->SetFloat(height_key, content);
    if (ImGui::Button("Cancel")) close = true;
    ui::log_last_item("Cancel");
}

// ---- channel row -------------------------------------------------------------------------

namespace {

// Paints the disc and pointer for a position `t` from 0 to 1; values outside are held at the ends,
// so callers may pass an unclamped fraction.
void knob_face(ImDrawList* dl, ImVec2 mn, float w, float t, ImU32 colour) {
    const ImVec2 c(mn.x + w * 0.5f, mn.y + w * 0.5f);
    const float r = 0.43f * w;
    dl->AddCircleFilled(c, r, ui::rgb(0x26, 0x28, 0x2E));
    dl->AddCircle(c, r, ui::colours::outline, 0, 1.0f);
    // The pointer sweeps 270 degrees, measured clockwise from straight up: 0 points to -135
    // degrees, 0.5 up and 1 to +135. Sine therefore gives x, and cosine is subtracted because
    // screen y grows downward.
    const float phi = (2 * std::clamp(t, 0.0f, 1.0f) - 1) * 135.0f * 3.14159265f / 180.0f;
    dl->AddLine(c, ImVec2(c.x + 0.78f * r * std::sin(phi), c.y - 0.78f * r * std::cos(phi)), colour, 1.7f);
}

// The row's rotary knob: right or up raises, Shift is ten times finer; true on every dragged frame.
bool row_knob(const char* id, float& v, float min, float max, ImU32 colour, bool log, float size) {
    // Accepts the right button too, but only a left drag changes the value; right clicks are left
    // to the caller, for the swing menu and for removing a macro.
    ImGui::InvisibleButton(id, ImVec2(size, size), ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
    const ImVec2 mn = ImGui::GetItemRectMin();
    bool changed = false;
    if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
        const ImVec2 d = ImGui::GetIO().MouseDelta;
        // The part of the range covered per pixel: 0.005 makes a full sweep 200 pixels, and 2000
        // with Shift.
        const float k = ImGui::GetIO().KeyShift ? 0.0005f : 0.005f;
        const float dd = d.x - d.y;
        // The value is multiplied, so equal movements give equal ratios: ten pixels are exp(0.1),
        // taking 100 to about 110.5. Raising it to a small positive floor first is needed because
        // a product can never leave zero.
        if (log) v = std::max(v, min > 0 ? min : 0.001f) * std::exp(2 * dd * k);
        else v += (max - min) * dd * k;
        // Both ways of moving can overshoot. The clamp also brings a log value below the range,
        // started from the 0.001 floor or lower, back inside it.
        v = std::clamp(v, min, max);
        changed = true;
    }
    if (ImGui::IsItemVisible()) {
        // Position on the log scale: between 20 and 20000 the value 632 stands in the middle. An
        // empty range draws at 0 and so avoids a division by zero.
        const float t = log && min > 0 ? (std::log(std::max(v, min)) - std::log(min)) / (std::log(max) - std::log(min))
                                       : (max > min ? (v - min) / (max - min) : 0.0f);
        knob_face(ImGui::GetWindowDrawList(), mn, size, t, colour);
    }
    return changed;
}

// The rings of the modulations routed to the knob's parameter, around the knob just drawn.
void row_knob_mod_arcs(float v, float min, float max, bool log, std::uint32_t id) {
    // Works on the item drawn last, so it has to be called before another item is added.
    if (!ImGui::IsItemVisible()) return;
    const auto routes = devices::mod_routes_for_target(devices::ModOverlayKey::synth(id));
    if (routes.empty()) return;
    const ImVec2 mn = ImGui::GetItemRectMin(), mx = ImGui::GetItemRectMax();
    // Uses the same scale as row_knob, so the rings start where the knob's pointer stands. The
    // value is floored at a thousandth of the minimum to keep the logarithm defined.
    const float t = log && min > 0 ? (std::log(std::max(v, 0.001f * min)) - std::log(min)) / (std::log(max) - std::log(min))
                                   : std::clamp((v - min) / (max - min), 0.0f, 1.0f);
    // Centred on the item's rectangle, with a radius 3 pixels inside its edge.
    devices::solaris::paint_mod_arcs(ImGui::GetWindowDrawList(), routes, ImVec2((mn.x + mx.x) / 2, (mn.y + mx.y) / 2),
                            (mx.x - mn.x) / 2 - 3, t);
}

// The knob for a channel's pattern length, 1 to 64. Pixel movement is collected until it makes
// whole steps, the length is shown in a bubble while dragging, and `changed` is raised only when
// the length really moves.
void steps_knob(std::uint64_t c, zirkan::ChannelPattern& p, float h, ImU32 colour, bool& changed) {
    ImGui::InvisibleButton("##steps", ImVec2(h, h));
    ui::log_last_item(fmt::format("steps_{}", c));
    const ImVec2 mn = ImGui::GetItemRectMin();
    ImGuiStorage* storage = ImGui::GetStateStorage();
    // Hashed with the id stack, on which seq_page has the channel number, so each row keeps its
    // own remainder.
    const ImGuiID rest_key = ImGui::GetID("##steps_rest");
    const bool dragged = ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Left);
    if (dragged) {
        const ImVec2 d = ImGui::GetIO().MouseDelta;
        // Eight pixels make one step. Two moves of 5 pixels give 0.625, then 1.25: the first
        // changes nothing, the second adds one step and leaves 0.25.
        const float a = storage->GetFloat(rest_key, 0.0f) + (d.x - d.y) * 0.125f;
        // Truncates toward zero, so downward drags behave the same: -1.25 takes one step off and
        // keeps -0.25.
        const auto n = static_cast<std::int32_t>(a);
        storage->SetFloat(rest_key, a - static_cast<float>(n));
        if (n != 0) {
            // Computed with signed numbers, since the length is unsigned and a large downward move
            // would otherwise wrap round to a huge value before the clamp.
            const auto len = static_cast<std::uint64_t>(std::clamp<std::int64_t>(static_cast<std::int64_t>(p.length) + n, 1, 64));
            if (len != p.length) p.length = len, changed = true;
        }
    } else {
        // Drops the remainder once the drag is over, so the next drag starts from zero.
        storage->SetFloat(rest_key, 0.0f);
    }
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Steps: %llu", static_cast<unsigned long long>(p.length));
    if (dragged) {
        // The length in a bubble above the knob, over everything else, while it is dragged.
        const std::string txt = std::to_string(p.length);
        const float bw = 8.0f * static_cast<float>(txt.size()) + 8.0f;
        const ImVec2 c0(mn.x + h * 0.5f, mn.y - 24.0f);
        ImDrawList* fg = ImGui::GetForegroundDrawList();
        fg->AddRectFilled(ImVec2(c0.x - bw / 2, c0.y - 8), ImVec2(c0.x + bw / 2, c0.y + 8), IM_COL32(0, 0, 0, 200), 3);
        const ImVec2 ts = ui::text_size(13, txt);
        ui::paint_text(fg, ImVec2(c0.x - ts.x / 2, c0.y - ts.y / 2), 13, IM_COL32_WHITE, txt);
    }
    if (ImGui::IsItemVisible()) {
        ImDrawList* dl = ImGui::GetWindowDrawList();
        // Maps length 1 to the left stop and 64 to the right one.
        knob_face(dl, mn, h, (static_cast<float>(p.length) - 1) / 63.0f, colour);
        const ImVec2 c0(mn.x + h * 0.5f, mn.y + h * 0.5f);
        const float bw = p.length >= 10 ? 13.0f : 9.0f;
        dl->AddRectFilled(ImVec2(c0.x - bw / 2, c0.y - 4.5f), ImVec2(c0.x + bw / 2, c0.y + 4.5f), IM_COL32(0, 0, 0, 255), 2);
        const std::string txt = std::to_string(p.length);
        const ImVec2 ts = ui::text_size(7, txt);
        ui::paint_text(dl, ImVec2(c0.x - ts.x / 2, c0.y - ts.y / 2), 7, IM_COL32_WHITE, txt);
    }
}

}  // namespace

// Draws a channel's row: name, length, mute, solo, rate, fixed knobs, macros and step cells.
// Instrument values leave through follow_value; pattern values are written into `p` and raise
// `changed`. It expects the channel on the id stack and the geometry of this frame.
void channel_row(PageContext& ctx, std::uint64_t rc, const RowGeometry& g, const Transport& t, bool& changed) {
    ZirkaEditorState& st = ctx.state;
    auto& p = st.pattern.channels[rc];
    const float z = ui::panel_zoom();
    const float h = g.cell_height;
    const float sx = ImGui::GetStyle().ItemSpacing.x;
    // Remembered before anything is drawn, because the start of the step grid is counted from here
    // and not from the end of the knobs.
    const float row_x = ImGui::GetCursorScreenPos().x;

    {
        const bool sel = st.channel == rc;
        // The text and fill show the selection as it was before this click. An unselected name
        // gets a fill of 0, which is fully transparent.
        if (coloured_button(short_names[rc], fmt::format("row_name_{}", rc).c_str(), ImVec2(36 * z, h), 9 * z,
                            sel ? row_yellow : grey_text, sel ? scaled_linear(row_yellow, 0.15f, true) : 0))
            st.channel = rc;
    }
    ImGui::SameLine();
    steps_knob(rc, p, h, row_yellow, changed);
    ImGui::SameLine();
    const auto flag_button = [&](const char* text, std::uint64_t index, const char* log, ImU32 on_text, ImU32 on_fill,
                                 const char* tip) {
        // Mute and solo are stored as numbers: above 0.5 is on, and a value that was never set
        // counts as off.
        const std::uint32_t id = param_id(index, rc);
        const bool on = map_value(ctx, id, 0.0f) > 0.5f;
        const bool clicked = coloured_button(fmt::format("{}##{}", text, log).c_str(), fmt::format("{}_{}", log, rc).c_str(),
                                             ImVec2(16 * z, h), 9 * z, on ? on_text : grey_text, on ? on_fill : dark_fill);
        // A click hands over the opposite of the state shown, as exactly 0 or 1. Frames without a
        // click pass none.
        follow_value(ctx, id, map_value(ctx, id, 0.0f), clicked ? std::optional<float>(on ? 0.0f : 1.0f) : std::nullopt);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", tip);
    };
    // A channel's mute and solo are values of the instrument: the document writes the one clicked
    // and the engine hears it by that value, as at its undo and redo.
    flag_button("M", 398, "mute", IM_COL32_WHITE, scaled_linear(ui::rgb(0xFF, 0x50, 0x50), 0.3f, true), "Mute Channel");
    ImGui::SameLine();
    flag_button("S", 399, "solo", IM_COL32_BLACK, scaled_linear(ui::rgb(0xFF, 0xDC, 0x50), 0.8f, true), "Solo Channel");
    ImGui::SameLine();
    {
        const auto rate = static_cast<std::size_t>(p.step_rate);
        ImGui::SetNextItemWidth(38 * z);
        // Scales the combo's text to 8 zoomed units. The scale also covers the preview, so it is
        // reset only after the combo has ended.
        ImGui::SetWindowFontScale(8 * z / ImGui::GetFontSize() * ImGui::GetCurrentWindow()->FontWindowScale);
        const std::string id = fmt::format("##step_rate_{}", rc);
        if (ImGui::BeginCombo(id.c_str(), rate_names[std::min<std::size_t>(rate, 5)], ImGuiComboFlags_NoArrowButton)) {
            for (std::size_t i = 0; i < 6; ++i) {
                if (ImGui::Selectable(rate_names[i], i == rate)) {
                    // The rate belongs to the pattern, so it is written there and flagged. A rate
                    // outside the list matches no entry and previews as the last name.
                    p.step_rate = static_cast<zirkan::StepRate>(i);
                    changed = true;
                }
                ui::log_last_item(fmt::format("rate_{}_{}", rc, rate_names[i]));
            }
            ImGui::EndCombo();
        }
        ImGui::SetWindowFontScale(1.0f);
        ui::log_last_item(fmt::format("step_rate_{}", rc));
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Step rate for this channel");
    }
    ImGui::SameLine();
    {
        const std::uint32_t id = param_id(105, rc);
        float v = 0.0f;
        // A level that was never set shows 0.8; pan below shows the centre, 0. The lambda fixes
        // range and colour, so value_knob can treat all knobs alike.
        value_knob(ctx, id, v, 0.8f, [&](float& x) { return row_knob("##level", x, 0, 1, row_yellow, false, h); });
        ui::log_last_item(fmt::format("level_{}", rc));
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%.2f", v);
        row_knob_mod_arcs(v, 0, 1, false, id);
    }
    ImGui::SameLine();
    {
        const std::uint32_t id = param_id(104, rc);
        float v = 0.0f;
        value_knob(ctx, id, v, 0.0f, [&](float& x) { return row_knob("##pan", x, -1, 1, ui::rgb(0x64, 0xA0, 0xFF), false, h); });
        ui::log_last_item(fmt::format("pan_{}", rc));
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%.2f", v);
        row_knob_mod_arcs(v, -1, 1, false, id);
    }
    ImGui::SameLine();
    {
        // Swing is stored in the pattern, so it bypasses follow_value and reaches the clip through
        // `changed`.
        if (row_knob("##swing", p.swing, 0, 100, ui::rgb(0xFF, 0xB4, 0x50), false, h)) changed = true;
        ui::log_last_item(fmt::format("swing_{}", rc));
        // Attaches to the item drawn last, so no other item may be placed between the swing knob
        // and this call.
        if (ImGui::BeginPopupContextItem("##swing_menu")) {
            const std::pair<const char*, float> presets[] = {{"0% Straight", 0}, {"50% MPC", 50}, {"66% Triplet", 66}};
            for (const auto& [label, value] : presets) {
                if (ImGui::Button(label)) {
                    p.swing = value;
                    changed = true;
                    ImGui::CloseCurrentPopup();
                }
                ui::log_last_item(label);
            }
            ImGui::EndPopup();
        }
    }
    auto& macros = st.macro_lists[rc];
    // Only noted inside the loop. Erasing at once would invalidate the reference `m` and the
    // position the loop stands at.
    std::optional<std::size_t> remove;
    for (std::size_t i = 0; i < macros.size(); ++i) {
        ImGui::SameLine();
        const auto& m = macros[i];
        // The list keeps the bare index, so the same macro on another channel resolves to that
        // channel's own value.
        const std::uint32_t id = param_id(m.local_param_id, rc);
        float v = 0.0f;
        ImGui::PushID(static_cast<int>(i));
        // With no stored value the knob shows the middle of its range: 1010 for 20 to 2000.
        // Showing it doesn't write it to the map.
        value_knob(ctx, id, v, (m.min + m.max) / 2,
                   [&](float& x) { return row_knob("##macro", x, m.min, m.max, ui::rgb(0x8C, 0xB4, 0xFF), m.log, h); });
        ui::log_last_item(fmt::format("macro_{}_{}", rc, i));
        row_knob_mod_arcs(v, m.min, m.max, m.log, id);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", fmt::format("{}: {:.2f} (right-click to remove)", m.name, v).c_str());
        if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) remove = i;
        ImGui::PopID();
    }
    // Takes the knob off the row only; the parameter's value in the override map stays.
    if (remove) macros.erase(macros.begin() + static_cast<std::ptrdiff_t>(*remove));
    if (macros.size() < synth_panels::kZirkaMacrosPerChannel) {
        ImGui::SameLine();
        if (coloured_button("+##add_macro", fmt::format("add_macro_{}", rc).c_str(), ImVec2(16 * z, h), 9 * z,
                            ui::colours::light_text, dark_fill)) {
            // Pressing the button of the channel whose window is open closes it, and pressing
            // another row's moves the window to that channel.
            st.macro_picker = st.macro_picker == rc ? std::nullopt : std::optional<std::uint64_t>(rc);
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Add macro parameter knob (right-click knob to remove)");
    }
    // Step columns line up across rows whatever each row's macro count.
    const auto room = [&](std::size_t m) {
        // Width taken by `m` macros, with the add button while there are at most nine. This must
        // agree with the macro part of `grid_left` in row_geometry.
        return static_cast<float>(m) * (h + sx) + (m <= 9 ? 16 * z + sx : 0.0f);
    };
    // Cancels the usual item spacing; the widths in `room` already contain it, and it would
    // otherwise be counted twice.
    ImGui::SameLine(0, 0);
    // Pads to the fullest row. With h = 48.5 and a spacing of 3, a row without macros beside one
    // with two gets (103 + 19) - 19 = 103.
    float gap = room(g.most_macros) - room(macros.size());
    if (gap > 0) ImGui::Dummy(ImVec2(std::round(32 * gap) / 32, h)), ImGui::SameLine(0, 0);
    // Closes what is still missing up to the grid's start, measured from the row's own left edge,
    // so the cells begin at the same x in each row that isn't already wider.
    gap = row_x + g.grid_left - ImGui::GetCursorScreenPos().x;
    if (gap > 0) ImGui::Dummy(ImVec2(std::round(32 * gap) / 32, h)), ImGui::SameLine(0, 0);

    const double spb = rate_steps_per_beat(p.step_rate);
    // Never more than the channel really has steps for, while `visible_steps` can come from a
    // longer channel or the lane.
    const std::uint64_t cells = std::min<std::uint64_t>(p.steps.size(), g.visible_steps);
    std::optional<std::uint64_t> playing;
    // The step under the playhead, wrapped at this channel's own length: beat 5.25 at 1/16 is step
    // 21, which is cell 5 of 16. Negative beats are raised to 0 before the unsigned cast, and a
    // zero length is skipped since the remainder would divide by it.
    if (t.playing && p.length > 0)
        playing = static_cast<std::uint64_t>(std::max(0.0, std::floor(t.beats * spb))) % p.length;
    const bool any_down = pointer_down_any();
    for (std::uint64_t s = 0; s < cells; ++s) {
        if (s > 0) ImGui::SameLine(0, sx);
        auto& step = p.steps[s];
        ImGui::PushID(static_cast<int>(s));
        // Cells past the length are drawn and reserved like the others, so the columns stay
        // aligned, but they take no clicks or painting.
        const bool active = s < p.length;
        const bool pressed = ImGui::InvisibleButton("##cell", ImVec2(g.cell_width, h),
                                                    ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
        ui::log_last_item(fmt::format("step_{}_{}", rc, s));
        const ImVec2 mn = ImGui::GetItemRectMin(), mx = ImGui::GetItemRectMax();
        if (active) {
            // The button reports a release of either mouse button, so the left one is tested by
            // itself. The movement test keeps the end of a paint stroke from toggling the cell it
            // began on.
            if (plain_click(pressed && ImGui::IsMouseReleased(ImGuiMouseButton_Left))) {
                // An accent never stays on a step that is off; each place below that clears a
                // trigger clears the accent too.
                if (step.trigger) step.accent = false;
                step.trigger = !step.trigger;
                changed = true;
            }
            // Acts on the press and only removes, so a right click on an empty step changes
            // nothing.
            if (ImGui::IsItemClicked(ImGuiMouseButton_Right) && step.trigger) {
                step.trigger = step.accent = false;
                changed = true;
            }
            // Starts a stroke in the cell that was pressed, once the pointer has moved far enough
            // to be a drag. Left always paints steps on and right always off, whatever the first
            // cell held.
            if (ImGui::IsItemActive() && st.paint_value == 2) {
                if (ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
                    st.paint_value = 1;
                    if (!step.trigger) step.trigger = true, changed = true;
                }
                if (ImGui::IsMouseDragging(ImGuiMouseButton_Right)) {
                    st.paint_value = 0;
                    if (step.trigger) step.trigger = step.accent = false, changed = true;
                }
            }
            // Carries the stroke to the cell under the pointer. The pressed cell stays ImGui's
            // active item, so the others are found by position; only a cell that differs is
            // written, and resting the pointer on one doesn't raise `changed` again.
            if (st.paint_value != 2 && any_down && pointer_in(mn, mx)) {
                const bool want = st.paint_value == 1;
                if (step.trigger != want) {
                    step.trigger = want;
                    if (!want) step.accent = false;
                    changed = true;
                }
            }
        }
        // An off step stands out 3:1 from the panel (the beat's first step brighter); only the
        // cells past the pattern's length sink into it.
        ImU32 colour = !active                       ? ui::rgb(18, 18, 20)
                       : step.trigger && step.accent ? ui::rgb(0xFF, 0xC8, 0x50)
                       : step.trigger                ? scaled_linear(row_yellow, 0.8f, true)
                       : std::fmod(static_cast<double>(s), spb) == 0.0 ? ui::rgb(0x75, 0x75, 0x7F)
                                                                      : ui::rgb(0x67, 0x67, 0x6F);
        // Applied last, so the playhead tints whichever of the colours above was chosen.
        if (active && playing && *playing == s) colour = playhead_mix(colour);
        if (ImGui::IsItemVisible()) ImGui::GetWindowDrawList()->AddRectFilled(mn, mx, colour, 3.0f);
        ImGui::PopID();
    }
}

// ---- lane panel --------------------------------------------------------------------------

std::string condition_text(const zirkan::StepCondition& c) {
    // The label a condition shows in its cell; an iteration is written as its two numbers, such as
    // 2:4.
    switch (c.kind) {
        case ConditionKind::Always: return "---";
        case ConditionKind::Pre: return "PRE";
        case ConditionKind::NotPre: return "!PRE";
        case ConditionKind::Fill: return "FILL";
        case ConditionKind::NotFill: return "!FILL";
        case ConditionKind::Coin: return "COIN";
        case ConditionKind::First: return "1ST";
        case ConditionKind::NotFirst: return "!1ST";
        case ConditionKind::Iteration: return fmt::format("{}:{}", c.numerator, c.denominator);
    }
    // Reached by a kind that is none of the enumerators, so the cell still has something to show.
    return "?";
}

// The left-click cycle. It returns a changed copy and carries the two iteration numbers along
// untouched.
zirkan::StepCondition next_basic_condition(zirkan::StepCondition c) {
    // NotFirst closes the cycle by going back to Always, and an iteration leaves its own cycle at
    // Pre.
    if (c.kind == ConditionKind::Iteration || c.kind == ConditionKind::NotFirst)
        return {c.kind == ConditionKind::Iteration ? ConditionKind::Pre : ConditionKind::Always, c.numerator, c.denominator};
    // The order of the cycle is the order in which the enum is declared. An enumerator placed
    // after NotFirst would not be reached by clicking.
    c.kind = static_cast<ConditionKind>(static_cast<int>(c.kind) + 1);
    return c;
}

// The right-click cycle through "numerator:denominator". It goes 1:2, 2:2, 1:3, 2:3, 3:3, 1:4 and
// so on up to 8:8, and then to a default condition, 35 patterns in all.
zirkan::StepCondition next_iteration_condition(zirkan::StepCondition c) {
    if (c.kind != ConditionKind::Iteration) return {ConditionKind::Iteration, 1, 2};
    // Raises the first number until it equals the second. The sum is an int, so the narrowing back
    // to a byte is written out.
    if (c.numerator + 1 <= c.denominator) return {ConditionKind::Iteration, static_cast<std::uint8_t>(c.numerator + 1), c.denominator};
    if (c.denominator >= 8) return {};
    // The numerator has reached the denominator: start again at 1 with the next larger one.
    return {ConditionKind::Iteration, 1, static_cast<std::uint8_t>(c.denominator + 1)};
}

namespace {

// The value at the pointer's height inside the cell, 0 at the bottom and 1 at the top.
float pointer_fraction(ImVec2 mn, ImVec2 mx) {
    // Screen y grows downward, so the ratio is turned over. In a cell from 100 to 150 a pointer at
    // 110 gives 1 - 0.2 = 0.8; above or below the cell it stays at 1 or 0.
    return 1.0f - std::clamp((ImGui::GetIO().MousePos.y - mn.y) / (mx.y - mn.y), 0.0f, 1.0f);
}

// Bar cells take the pointer's height on a click, a drag and a drag passing over them.
bool lane_takes_pointer(bool clicked_or_active, ImVec2 mn, ImVec2 mx) {
    // The first test lets the pressed cell follow a pointer that has left it; the second reaches
    // its neighbours, which aren't active during the drag.
    return clicked_or_active || (pointer_down_any() && pointer_in(mn, mx));
}

}  // namespace

// Edits one parameter of the selected channel's steps, a cell per step under the same columns as
// the rows. The lane number decides how a cell is drawn and what the pointer does to it; edits go
// into the pattern and raise `changed`.
void lane_panel(PageContext& ctx, const RowGeometry& g, const Transport& t, bool& changed) {
    ZirkaEditorState& st = ctx.state;
    const float z = ui::panel_zoom();
    // Held at 8, the last entry of the name and colour tables and the one handled by the switch's
    // default branch.
    const std::uint64_t lane = std::min<std::uint64_t>(st.lane, 8);
    const ImU32 colour = lane_colours[lane];
    auto& p = st.pattern.channels[st.channel];
    const float h = g.cell_height;
    const float sx = ImGui::GetStyle().ItemSpacing.x;
    const float row_x = ImGui::GetCursorScreenPos().x;

    {
        const ImVec2 at = ImGui::GetCursorScreenPos();
        ImGui::Dummy(ImVec2(36, h));
        const ImVec2 ts = ui::text_size(8 * z, lane_short[lane]);
        ui::paint_text(ImGui::GetWindowDrawList(), ImVec2(at.x + (36 - ts.x) / 2, at.y + (h - ts.y) / 2), 8 * z,
                            colour, lane_short[lane]);
        ui::log_last_item(std::string("lane_label_") + lane_short[lane]);
    }
    ImGui::SameLine();
    {
        // Each lane has a length of its own, separate from the channel's, so its values can repeat
        // out of phase with the triggers.
        auto& len = p.lane_lengths[lane];
        int v = static_cast<int>(len);
        ImGui::SetNextItemWidth(36);
        // Edited through an int copy because the stored length is unsigned 64-bit. The speed of
        // 0.2 means five pixels per step, and typed values are clamped as well.
        if (ImGui::DragInt("##lane_len", &v, 0.2f, 1, 64, "L:%d", ImGuiSliderFlags_AlwaysClamp)) {
            len = static_cast<std::uint64_t>(std::clamp(v, 1, 64));
            changed = true;
        }
        ui::log_last_item("lane_length");
    }
    ImGui::SameLine(0, 0);
    // Starts the lane's cells at the same offset from the left as the rows' step cells, however
    // wide the label and the length field are.
    if (const float gap = row_x + g.grid_left - ImGui::GetCursorScreenPos().x; gap > 0)
        ImGui::Dummy(ImVec2(std::round(32 * gap) / 32, h)), ImGui::SameLine(0, 0);

    // Read after the drag field, so a new length already shapes the cells of this frame.
    const std::uint64_t lane_len = p.lane_lengths[lane];
    const std::uint64_t cells = std::min<std::uint64_t>(p.steps.size(), g.visible_steps);
    // The same count as in channel_row, but wrapped at the lane's length: step 21 lights cell 1 of
    // a five-step lane while a 16-step row lights cell 5.
    std::optional<std::uint64_t> playing;
    if (t.playing && lane_len > 0)
        playing = static_cast<std::uint64_t>(std::max(0.0, std::floor(t.beats * rate_steps_per_beat(p.step_rate)))) % lane_len;
    // Darkened but with its alpha kept, so the bars stay opaque over the cell's fill.
    const ImU32 bar = scaled_linear(colour, 0.7f, false);
    ImDrawList* dl = ImGui::GetWindowDrawList();
    for (std::uint64_t j = 0; j < cells; ++j) {
        if (j > 0) ImGui::SameLine(0, sx);
        ImGui::PushID(static_cast<int>(j));
        auto& s = p.steps[j];
        const ImVec2 size(g.cell_width, h);
        // Beyond the lane's length a cell only keeps its place in the column. It is no button, so
        // it takes no input, and it has to pop its own id because `continue` skips the pop at the
        // loop's end.
        if (j >= lane_len) {
            ImGui::Dummy(size);
            ui::log_last_item(fmt::format("lane_{}", j));
            dl->AddRectFilled(ImGui::GetItemRectMin(), ImGui::GetItemRectMax(), ui::rgb(0x12, 0x12, 0x14), 2);
            ImGui::PopID();
            continue;
        }
        ImU32 fill = ui::rgb(0x19, 0x19, 0x1E);
        // In the three lanes without bars, a tinted background marks cells whose value differs
        // from the plain one: a ratchet of two or more, a condition, a slide.
        if (lane == 3 && s.ratchet_count >= 2) fill = scaled_linear(colour, 0.3f, false);
        if (lane == 4 && s.condition.kind != ConditionKind::Always) fill = scaled_linear(colour, 0.3f, false);
        if (lane == 8 && s.slide) fill = scaled_linear(colour, 0.5f, false);
        // After the tints, so that the playing cell stands out from marked and unmarked ones
        // alike.
        if (playing && *playing == j) fill = playhead_mix(fill);
        const bool pressed = ImGui::InvisibleButton("##lane_cell", size, ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight);
        ui::log_last_item(fmt::format("lane_{}", j));
        const ImVec2 mn = ImGui::GetItemRectMin(), mx = ImGui::GetItemRectMax();
        // The button also answers to the right mouse button, so the left one is asked for
        // separately.
        const bool left_active = ImGui::IsItemActive() && ImGui::IsMouseDown(ImGuiMouseButton_Left);
        dl->AddRectFilled(mn, mx, fill, 2);
        // A value with its zero in the middle, for pitch, pan and nudge. The caller gives the
        // range, whether to round to whole numbers, and the tooltip's format.
        const auto bipolar = [&](float& v, float lo, float hi, bool snap, const char* fmt_text) {
            if (lane_takes_pointer(left_active, mn, mx)) {
                // For pitch, a pointer at 0.3 of the height gives -12 + 0.3 * 24 = -4.8, which
                // rounds to -5.
                float nv = lo + pointer_fraction(mn, mx) * (hi - lo);
                if (snap) nv = std::round(nv);
                nv = std::clamp(nv, lo, hi);
                if (nv != v) v = nv, changed = true;
            }
            const float mid = (mn.y + mx.y) / 2;
            dl->AddLine(ImVec2(mn.x, mid), ImVec2(mx.x, mid), ui::rgb(0x3C, 0x3C, 0x41), 1.0f);
            // The bar runs between the middle line and the value, so min and max below let it grow
            // upward or downward.
            const float top = mn.y + (1 - (v - lo) / (hi - lo)) * (mx.y - mn.y);
            dl->AddRectFilled(ImVec2(mn.x + 2, std::min(mid, top)), ImVec2(mx.x - 2, std::max(mid, top)), bar, 2);
            // fmt checks literal formats while compiling; this one is a parameter, hence the
            // runtime wrapper. Pan is kept as -1 to 1 and shown times 100, so 0.5 reads 50%.
            if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", fmt::format(fmt::runtime(fmt_text), lane == 5 ? v * 100 : v).c_str());
        };
        // A value from 0 to 1, drawn as a bar from the bottom. It is drawn after the pointer was
        // read, so the bar follows without a frame's delay.
        const auto bar_cell = [&](float& v) {
            if (lane_takes_pointer(left_active, mn, mx)) {
                const float nv = pointer_fraction(mn, mx);
                if (nv != v) v = nv, changed = true;
            }
            dl->AddRectFilled(ImVec2(mn.x, mx.y - v * (mx.y - mn.y)), mx, bar, 2);
        };
        switch (lane) {
            case 0: bar_cell(s.volume); break;
            case 1:
                bar_cell(s.probability);
                if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", fmt::format("{:.0f}%", s.probability * 100).c_str());
                break;
            case 2: bipolar(s.pitch_offset, -12, 12, true, "{:+.0f}st"); break;
            case 3: {
                if (plain_click(pressed && ImGui::IsMouseReleased(ImGuiMouseButton_Left))) {
                    // Counts 1, 2, 3, 4 and back to 1; a count above 4 goes to 1 as well.
                    s.ratchet_count = s.ratchet_count >= 4 ? 1 : static_cast<std::uint8_t>(s.ratchet_count + 1);
                    changed = true;
                }
                if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
                    // Steps through the four curves, whose numbers index `suffix` and `curve`
                    // below; the reads there are guarded for larger numbers.
                    s.ratchet_velocity_curve = static_cast<std::uint8_t>((s.ratchet_velocity_curve + 1) % 4);
                    changed = true;
                }
                static constexpr const char* suffix[] = {"", "\u2198", "\u2197", "~"};
                static constexpr const char* curve[] = {"Flat", "Decay", "Crescendo", "Random"};
                const std::uint8_t cv = s.ratchet_velocity_curve;
                // A single hit shows a dash whatever its curve. Three hits with curve 1 show the 3
                // followed by the falling arrow.
                const std::string text = s.ratchet_count < 2 ? "-" : fmt::format("{}{}", s.ratchet_count, cv < 4 ? suffix[cv] : "");
                const ImVec2 ts = ui::text_size(8 * z, text);
                ui::paint_text(dl, ImVec2((mn.x + mx.x - ts.x) / 2, (mn.y + mx.y - ts.y) / 2), 8 * z, colour, text);
                if (ImGui::IsItemHovered())
                    ImGui::SetTooltip("%s", fmt::format("Ratchet: {}x, Curve: {}\nClick: count, Right-click: curve",
                                                        s.ratchet_count, cv < 4 ? curve[cv] : "?").c_str());
                break;
            }
            case 4: {
                if (plain_click(pressed && ImGui::IsMouseReleased(ImGuiMouseButton_Left))) {
                    s.condition = next_basic_condition(s.condition);
                    changed = true;
                }
                if (ImGui::IsItemClicked(ImGuiMouseButton_Right)) {
                    // Works on the press, while the basic cycle above waits for the release of the
                    // left button.
                    s.condition = next_iteration_condition(s.condition);
                    changed = true;
                }
                const std::string text = condition_text(s.condition);
                const ImVec2 ts = ui::text_size(7 * z, text);
                ui::paint_text(dl, ImVec2((mn.x + mx.x - ts.x) / 2, (mn.y + mx.y - ts.y) / 2), 7 * z,
                                    s.condition.kind != ConditionKind::Always ? colour : grey_text, text);
                if (ImGui::IsItemHovered())
                    ImGui::SetTooltip("Click: cycle basic conditions\nRight-click: X:Y iteration patterns");
                break;
            }
            case 5: bipolar(s.pan, -1, 1, false, "Pan: {:.0f}%"); break;
            case 6: bipolar(s.micro_offset, -50, 50, false, "Nudge: {:+.0f}%"); break;
            case 7: {
                // The gate is stored as a percentage and may be absent; the bar cell wants 0 to 1,
                // so it is converted through a local and written back below. A pointer at 0.4 of
                // the height stores 40.
                float v = s.gate.value_or(100.0f) / 100.0f;
                bar_cell(v);
                // Drawing the lane stores the gate the cell shows, a missing one as 100.
                s.gate = std::clamp(v * 100.0f, 1.0f, 100.0f);
                if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", fmt::format("Gate: {:.0f}%", v * 100).c_str());
                break;
            }
            default: {
                if (plain_click(pressed && ImGui::IsMouseReleased(ImGuiMouseButton_Left))) {
                    s.slide = !s.slide;
                    changed = true;
                }
                if (ImGui::IsItemActive() && st.paint_value == 2) {
                    if (ImGui::IsMouseDragging(ImGuiMouseButton_Left)) {
                        // The first cell flips, and its new state becomes what the stroke paints.
                        // Unlike in the step rows, a left drag can therefore erase, when it starts
                        // on a cell that has a slide.
                        s.slide = !s.slide, changed = true;
                        st.paint_value = s.slide ? 1 : 0;
                    } else if (ImGui::IsMouseDragging(ImGuiMouseButton_Right)) {
                        // A right drag always erases, whatever the first cell held.
                        st.paint_value = 0;
                        if (s.slide) s.slide = false, changed = true;
                    }
                }
                // Gives the cell under the pointer the stroke's value, and only when it differs.
                // `paint_value` is the same member the step rows use, and seq_page clears it when
                // both buttons are up.
                if (st.paint_value != 2 && pointer_down_any() && pointer_in(mn, mx) && s.slide != (st.paint_value == 1)) {
                    s.slide = st.paint_value == 1;
                    changed = true;
                }
                const char* glyph = s.slide ? "\u25b8" : "-";
                const ImVec2 ts = ui::text_size(9, glyph);
                ui::paint_text(dl, ImVec2((mn.x + mx.x - ts.x) / 2, (mn.y + mx.y - ts.y) / 2), 9,
                                    s.slide ? colour : grey_text, glyph);
                break;
            }
        }
        ImGui::PopID();
    }
}

}  // namespace plix::synth_panels::zirka_ui
