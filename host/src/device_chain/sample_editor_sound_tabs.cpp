// The Filter, Pitch and Settings tabs below the waveform, and the slider, combo box and toggle
// heading that they share with the LFO, Mod Matrix and Granular tabs.
//
// A control writes its field only when the user moves it: a stored number with more decimals
// than a slider shows, or outside its range, is shown rounded or clamped and stays as stored, so
// that looking at a tab never alters the patch or sends a record.

#include "device_chain/sample_editor_parts.hpp"

#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"

#include <fmt/core.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <string>

namespace plix::device_chain::sample_editor {

namespace {

// Draws each tab as a row of groups whose controls work on the fields of the given record and set
// `changed` when one of them writes. Nothing here clears that flag, so the caller passes it in as
// false and reads it after the tab. Floats go through slider_row, whole numbers through whole_drag
// and enumerations through enum_combo, which finds the entry and leaves the popup to combo. The
// tables pair values with texts by position and serve both the combo boxes and the name functions.
constexpr ImU32 muted = IM_COL32(0x9b, 0xa0, 0xaa, 255);
constexpr ImU32 green = IM_COL32(0x4c, 0xd9, 0x64, 255);

// Scales, rounds to a whole number and scales back: 0.237 with 2 decimals becomes 23.7, then 24,
// then 0.24. Halves go away from zero.
float rounded(float v, int decimals) {
    const float scale = std::pow(10.0f, static_cast<float>(decimals));
    return std::round(v * scale) / scale;
}

// A whole-number drag value over a copy; true when the user changed it (the copy is then clamped).
bool whole_drag(const char* id, int& copy, float speed, int lo, int hi, float width = 70) {
    ImGui::SetNextItemWidth(width);
    // Only this local value is clamped, so a number outside the range is displayed at the limit
    // while the caller's copy keeps it.
    int shown = std::clamp(copy, lo, hi);
    const bool edited = ImGui::DragInt(id, &shown, speed, lo, hi, "%d", ImGuiSliderFlags_AlwaysClamp);
    ui::log_last_item(id + 2);  // without the leading "##"
    // An edit that ends on the number already shown is no change: a 99 in a range of 0 to 64 shows
    // as 64 and stays 99 until the shown number moves.
    if (!edited || shown == std::clamp(copy, lo, hi)) return false;
    copy = std::clamp(shown, lo, hi);
    return true;
}

// `names[i]` must be the label of `order[i]`. The shared N makes the compiler reject lists of
// different length, but not lists in a different order. A value missing from `order` shows "?"
// with no entry marked, and is kept until the user picks one.
template <class E, std::size_t N>
void enum_combo(const char* id, float width, E& field, const std::array<E, N>& order,
                const std::array<const char*, N>& names, bool& changed) {
    int selected = -1;
    for (std::size_t i = 0; i < N; ++i)
        if (order[i] == field) selected = static_cast<int>(i);
    const std::string face = selected >= 0 ? names[static_cast<std::size_t>(selected)] : "?";
    const int picked = combo(id, width, face, names, selected);
    // Picking the entry that is already set does not count as a change, so it does not cause the
    // record to be sent.
    if (picked >= 0 && order[static_cast<std::size_t>(picked)] != field) {
        field = order[static_cast<std::size_t>(picked)];
        changed = true;
    }
}

constexpr std::array<model::InterpolationMode, 4> interpolation_order = {
    model::InterpolationMode::None, model::InterpolationMode::Linear, model::InterpolationMode::Hermite,
    model::InterpolationMode::Sinc};
constexpr std::array<const char*, 4> interpolation_names = {"None (nearest)", "Linear", "Hermite (cubic)", "Sinc (HQ)"};
// Third list in the order of `interpolation_order`; a new mode needs an entry at the same position
// in all three.
constexpr std::array<const char*, 4> interpolation_notes = {
    "Fastest. Lo-fi / retro character.", "Fast. Smooth for most uses.", "Good quality. Recommended.",
    "Best quality. Higher CPU."};
constexpr std::array<model::WarpMode, 5> warp_order = {model::WarpMode::Repitch, model::WarpMode::Beats,
                                                       model::WarpMode::Tones, model::WarpMode::Texture,
                                                       model::WarpMode::Complex};
constexpr std::array<const char*, 5> warp_names = {"Repitch", "Beats", "Tones", "Texture", "Complex"};
constexpr std::array<const char*, 5> warp_notes = {
    "Speed changes pitch (classic sampler).", "Preserves transients. Best for drums / percussive loops.",
    "Smooth tonal stretching. Best for bass / leads.", "Granular, evolving. Best for pads / ambient.",
    "Formant-preserving. Best for vocals / full mixes."};
constexpr std::array<model::LoopMode, 3> loop_order = {model::LoopMode::Forward, model::LoopMode::Backward,
                                                       model::LoopMode::PingPong};
constexpr std::array<const char*, 3> loop_names = {"\u2192 Forward", "\u2190 Backward", "\u2194 Ping-Pong"};
// The open list is not in the order of the enumeration: both low-passes come first.
constexpr std::array<model::VoiceFilterMode, 6> filter_order = {
    model::VoiceFilterMode::LowPass, model::VoiceFilterMode::LP24, model::VoiceFilterMode::HighPass,
    model::VoiceFilterMode::BandPass, model::VoiceFilterMode::Notch, model::VoiceFilterMode::Comb};
// Follows `filter_order`, not the enumeration: "LP 24dB" is second because LP24 is second there.
// Reorder the two lists together.
constexpr std::array<const char*, 6> filter_names = {"LP 12dB", "LP 24dB", "HP 12dB", "BP", "Notch", "Comb"};

// Searches by value instead of indexing with the enumerator, so the lists may have their own order
// and an unlisted value gives "?" instead of a read past the end.
template <class E, std::size_t N>
std::string name_in(E value, const std::array<E, N>& order, const std::array<const char*, N>& names) {
    for (std::size_t i = 0; i < N; ++i)
        if (order[i] == value) return names[i];
    return "?";
}

}  // namespace

void slider_row(const char* caption_text, const char* id, float& field, float lo, float hi, int decimals,
                const char* suffix, bool logarithmic, bool& changed, float width) {
    if (*caption_text != '\0') caption(caption_text);
    // Makes a printf format for ImGui: 1 decimal and " st" give "%.1f st". A percent sign in a
    // suffix would therefore have to be doubled.
    const std::string format = fmt::format("%.{}f{}", decimals, suffix ? suffix : "");
    float shown = std::clamp(field, lo, hi);
    ImGui::SetNextItemWidth(width);
    // Without this flag, a number typed into the slider after Ctrl+click could leave the range.
    ImGuiSliderFlags flags = ImGuiSliderFlags_AlwaysClamp;
    if (logarithmic) flags |= ImGuiSliderFlags_Logarithmic;
    const std::string full_id = fmt::format("##{}", id);
    const bool edited = ImGui::SliderFloat(full_id.c_str(), &shown, lo, hi, format.c_str(), flags);
    ui::log_last_item(id);
    if (!edited) return;
    // The slider moves more finely than it displays, so the result is rounded to what the user
    // sees. The outer clamp matters when a limit has more decimals than are shown: with hi = 0.996
    // and 2 decimals, rounding alone would give 1.00.
    const float v = std::clamp(rounded(std::clamp(shown, lo, hi), decimals), lo, hi);
    // A small move that rounds back to the stored number, such as 440.3 to 440 with no decimals,
    // is not reported.
    if (v == field) return;
    field = v;
    changed = true;
}

int combo(const char* id, float width, const std::string& face, std::span<const char* const> names, int selected) {
    ImGui::SetNextItemWidth(width);
    const std::string full_id = fmt::format("##{}", id);
    // The face is noted before the popup opens: an open popup becomes the last item.
    const bool open = ImGui::BeginCombo(full_id.c_str(), face.c_str(), ImGuiComboFlags_HeightLargest);
    if (!open) ui::log_last_item(id);
    int picked = -1;
    // ImGui requires EndCombo exactly when BeginCombo returned true, so it stays inside this
    // block.
    if (open) {
        for (std::size_t i = 0; i < names.size(); ++i) {
            // The index as ID keeps two entries with the same text apart.
            ImGui::PushID(static_cast<int>(i));
            if (ImGui::Selectable(names[i], static_cast<int>(i) == selected)) picked = static_cast<int>(i);
            ui::log_last_item(names[i]);
            ImGui::PopID();
        }
        ImGui::EndCombo();
    }
    return picked;
}

void toggle_heading(const char* heading, const char* id, bool& on, bool& changed) {
    ui::bold_label(heading, 11, ImGui::GetColorU32(ImGuiCol_Text));
    ImGui::SameLine();
    const std::string full_id = fmt::format("##{}", id);
    // The checkbox flips `on` itself, so only the flag is left to set.
    if (ImGui::Checkbox(full_id.c_str(), &on)) changed = true;
    ui::log_last_item(id);
    ImGui::SameLine();
    ui::label_sized(on ? "ON" : "OFF", 10, on ? green : muted);
}

std::string filter_mode_name(model::VoiceFilterMode mode) { return name_in(mode, filter_order, filter_names); }
std::string interpolation_name(model::InterpolationMode mode) {
    return name_in(mode, interpolation_order, interpolation_names);
}
std::string interpolation_note(model::InterpolationMode mode) {
    return name_in(mode, interpolation_order, interpolation_notes);
}
std::string warp_mode_name(model::WarpMode mode) { return name_in(mode, warp_order, warp_names); }
std::string warp_mode_note(model::WarpMode mode) { return name_in(mode, warp_order, warp_notes); }

void filter_tab(model::SamplerData& s, bool& changed) {
    auto& f = s.filter;
    begin_group("", 320);
    toggle_heading("Voice Filter", "filter_on", f.enabled, changed);
    ImGui::Dummy(ImVec2(0, 2));
    caption("Mode:");
    enum_combo("filter_mode", 80, f.mode, filter_order, filter_names, changed);
    // On the logarithmic scale equal travel multiplies the value equally: the middle of 20 to
    // 20000 is about 632 Hz, which leaves room for the low cutoffs.
    slider_row("Cutoff:", "filter_cutoff", f.cutoff, 20, 20000, 0, " Hz", true, changed);
    slider_row("Reso:", "filter_resonance", f.resonance, 0, 1, 2, "", false, changed);
    slider_row("Drive:", "filter_drive", f.drive, 0, 1, 2, "", false, changed);
    slider_row("Key Trk:", "filter_key_tracking", f.key_tracking, 0, 1, 2, "", false, changed);
    slider_row("Vel\u2192Cut:", "filter_velocity", f.velocity_to_cutoff, -1, 1, 2, "", false, changed);
    end_group();

    begin_group("Filter Envelope", 300);
    // The fields and the graph edit the same envelope. The row runs first, so the graph below it
    // already has a number changed in this frame.
    const bool row = envelope_row(s.filter_envelope);
    slider_row("Depth:", "filter_env_depth", s.filter_env_depth, -60, 60, 1, " st", false, changed);
    ImGui::Dummy(ImVec2(0, 2));
    const bool graph = envelope_graph(s.filter_envelope, "filt_env");
    // Both results are stored before they are joined. Calling envelope_graph inside this
    // expression would skip it, and the graph would vanish for a frame, whenever `changed` or
    // `row` was already true.
    changed = changed || row || graph;
    end_group();
    ImGui::NewLine();
}

void pitch_tab(model::SamplerData& s, bool& changed) {
    begin_group("Pitch Envelope", 300);
    const bool row = envelope_row(s.pitch_envelope);
    slider_row("Depth:", "pitch_env_depth", s.pitch_env_depth, -48, 48, 1, " st", false, changed);
    ImGui::Dummy(ImVec2(0, 2));
    const bool graph = envelope_graph(s.pitch_envelope, "pitch_env");
    // Joined from stored results for the same reason as in the filter tab: both widgets must be
    // drawn in every frame.
    changed = changed || row || graph;
    end_group();

    begin_group("", 180);
    toggle_heading("Glide", "glide_on", s.glide.enabled, changed);
    ImGui::Dummy(ImVec2(0, 2));
    // The range starts at 1, not 0, and is logarithmic, so short times get as much travel as long
    // ones.
    slider_row("Time:", "glide_time", s.glide.time_ms, 1, 5000, 0, " ms", true, changed);
    if (ImGui::Checkbox("Legato only", &s.glide.legato_only)) changed = true;
    ui::log_last_item("Legato only");
    end_group();

    begin_group("Unison", 180);
    caption("Voices:");
    // The drag needs an int, so the voice count is edited in a copy and written back only on a
    // change. At speed 0.1 it takes about ten pixels of travel per voice.
    int voices = s.unison.voices;
    if (whole_drag("##unison_voices", voices, 0.1f, 1, 8)) {
        s.unison.voices = static_cast<std::uint8_t>(std::clamp(voices, 1, 8));
        changed = true;
    }
    slider_row("Detune:", "unison_detune", s.unison.detune_cents, 0, 100, 1, " ct", false, changed);
    slider_row("Spread:", "unison_spread", s.unison.stereo_spread, 0, 1, 2, "", false, changed);
    end_group();
    ImGui::NewLine();
}

void settings_tab(model::SamplerData& s, bool& changed) {
    begin_group("Interpolation", 200);
    enum_combo("settings_interpolation", 130, s.interpolation, interpolation_order, interpolation_names, changed);
    ImGui::Dummy(ImVec2(0, 4));
    // Looked up after the combo box, so the note already matches a mode picked in this frame.
    ui::label_sized(interpolation_note(s.interpolation), 10, muted);
    end_group();

    begin_group("Warp Mode", 200);
    enum_combo("settings_warp", 130, s.warp_mode, warp_order, warp_names, changed);
    ImGui::Dummy(ImVec2(0, 4));
    ui::label_sized(warp_mode_note(s.warp_mode), 10, muted);
    end_group();

    begin_group("Choke Group", 160);
    caption("Group:");
    int group = s.choke_group;
    if (whole_drag("##choke_group", group, 0.1f, 0, 16)) {
        // The narrowing cast loses nothing, because whole_drag returns true only with the copy
        // clamped to 0 to 16.
        s.choke_group = static_cast<std::uint8_t>(group);
        changed = true;
    }
    ui::label_sized(s.choke_group == 0 ? "0 = no choke" : "Same group \u2192 mute previous", 10, muted);
    end_group();

    begin_group("Loop Mode", 160);
    enum_combo("settings_loop", 110, s.loop_mode, loop_order, loop_names, changed);
    end_group();

    // The crossfade works between the layers of a multisample, so the group appears only when the
    // record has zones; without them the stored width is left as it is.
    if (!s.zones.empty()) {
        begin_group("Multisample", 170);
        caption("Vel Xfade:");
        // Asked before the drag is submitted, so the tip belongs to the caption and not to the
        // number.
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Velocity crossfade width between layers (0 = hard splits).");
        int xfade = s.vel_xfade;
        if (whole_drag("##vel_xfade", xfade, 0.5f, 0, 64)) {
            s.vel_xfade = static_cast<std::uint8_t>(xfade);
            changed = true;
        }
        end_group();
    }

    // At the right end of the row: resend the whole record without changing it.
    const std::string resend = ui::icons::label(0xE182, "Resend");
    ImFont* font = ui::current_window().shared().fonts.font(20);
    // The font must be set before the text is measured, or the width would not match the button
    // drawn with it.
    ImGui::PushFont(font);
    const float button_width = ImGui::CalcTextSize(resend.c_str()).x + ImGui::GetStyle().FramePadding.x * 2;
    const float right = ImGui::GetCursorPosX() + ImGui::GetContentRegionAvail().x;
    // Right-aligned with a gap of 4, but never left of the current position, so a narrow panel
    // does not put the button over the groups. With the cursor at 700 and a width of 68, a right
    // end of 900 gives 828, while 750 would give 678 and the button stays at 700.
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), right - button_width - 4));
    const bool clicked = ImGui::Button(resend.c_str());
    // Restored before the tooltip, which would otherwise use the button's font.
    ImGui::PopFont();
    ui::log_last_item("Send all settings to engine");
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("Send all settings to engine");
    // No field is written; the flag alone makes the caller treat the record as edited.
    if (clicked) changed = true;
    ImGui::NewLine();
}

}  // namespace plix::device_chain::sample_editor
