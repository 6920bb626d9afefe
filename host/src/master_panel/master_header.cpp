/*
 * Lays out one row from both ends. The read-outs run from the left in normal item flow; the
 * controls are then placed by cursor position from the right edge inwards, stopping short of where
 * the read-outs ended. Readings come in ready for display, already in LUFS and dB, and the small
 * text and colour functions turn them into words and warnings. Clicks write straight into the
 * console state, the settings or the layout flags, so a change made by a control can reach
 * read-outs drawn before it only on the next frame.
 */
#include "master_panel/master_header.hpp"

#include "master_panel/loudness_target.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "ui/widgets.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace plix::master_panel {

namespace {

// Labels read at 4.5:1 at least on the strips and the console's ground.
constexpr ImU32 label_grey = IM_COL32(150, 156, 168, 255);
constexpr ImU32 value_white = IM_COL32(235, 235, 240, 255);
constexpr ImU32 dim_value = IM_COL32(155, 160, 170, 255);
constexpr ImU32 blue = IM_COL32(90, 150, 255, 255);
constexpr ImU32 green = IM_COL32(76, 217, 100, 255);
constexpr ImU32 amber = IM_COL32(240, 200, 60, 255);
constexpr ImU32 yellow = IM_COL32(255, 220, 40, 255);
constexpr ImU32 orange = IM_COL32(255, 140, 0, 255);
constexpr ImU32 red = IM_COL32(255, 59, 48, 255);
constexpr ImU32 button_fill = IM_COL32(38, 40, 46, 255);
constexpr ImU32 panel = IM_COL32(24, 26, 30, 255);
constexpr ImU32 outline = IM_COL32(55, 58, 65, 255);

// The position is the number stored in settings.k_system, so reordering the names would change
// what saved projects select.
constexpr std::array<const char*, 4> k_names = {"Off", "K-20", "K-14", "K-12"};

ImFont* font(float size) { return ui::current_window().shared().fonts.font(size); }
ImFont* strong_font(float size) { return ui::current_window().shared().fonts.font(size, ui::FontFamily::Bold); }

void tooltip(const char* text) {
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", text);
}

// A label over its value in strong text, without space between them.
void stacked(const char* label, const std::string& value, float size, ImU32 colour, const char* hover = nullptr) {
    // The group makes label and value one item, so that a following SameLine lands beside the pair
    // and not beside the value alone. Only the vertical spacing is zeroed.
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    ui::label_sized(label, 9, label_grey);
    if (hover) tooltip(hover);
    ui::bold_label(value, size, colour);
    ImGui::PopStyleVar();
    ImGui::EndGroup();
}

void loudness_readout(const char* letter, float lufs) { stacked(letter, loudness_text(lufs), 18, blue); }

// Red here means above 0 dBTP, whatever the target. The target's own ceiling is judged by the HEAD
// figure and the chip.
void true_peak_readout(const char* label, float dbtp) { stacked(label, true_peak_text(dbtp), 14, dbtp > 0 ? red : value_white); }

void separator() {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(1, 30));
    ImGui::GetWindowDrawList()->AddLine(ImVec2(p.x + 0.5f, p.y), ImVec2(p.x + 0.5f, p.y + 30), outline, 1.0f);
}

// The latch is lit elsewhere and cleared here by a click. The reset comes after the drawing, so
// the lamp still shows lit in the frame of the click. The letter is part of the ID, which keeps
// the two lamps apart.
void clip_led(const char* letter, bool& latch) {
    const ImVec2 p = ImGui::GetCursorScreenPos();
    const bool clicked = ImGui::InvisibleButton(fmt::format("##clip{}", letter).c_str(), ImVec2(22, 32));
    ui::log_last_item(fmt::format("clip {}", letter));
    tooltip("Clip LED \u2014 click to reset");
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 q(p.x + 22, p.y + 32);
    dl->AddRectFilled(p, q, latch ? red : button_fill, 4);
    dl->AddRect(p, q, outline, 4, 0, 0.5f);
    ImGui::PushFont(font(11));
    const ImVec2 size = ImGui::CalcTextSize(letter);
    dl->AddText(ImVec2(p.x + (22 - size.x) / 2, p.y + (32 - size.y) / 2), latch ? IM_COL32(16, 17, 20, 255) : dim_value, letter);
    ImGui::PopFont();
    if (clicked) latch = false;
}

void phase_bar(float c) {
    ImGui::BeginGroup();
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 0));
    ui::label_sized("PHASE", 9, label_grey);
    const ImVec2 p = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(100, 14));
    ImDrawList* dl = ImGui::GetWindowDrawList();
    const ImVec2 q(p.x + 100, p.y + 14);
    dl->AddRectFilled(p, q, panel, 3);
    const float x0 = (p.x + q.x) / 2;
    // Half the 100-wide bar less a margin of 2 is 48, so a correlation of -0.5 fills 24 to the
    // left of the centre and +0.5 fills 24 to the right. The value must lie within -1 to 1 for the
    // fill to stay inside the frame.
    const float len = std::fabs(c) * ((q.x - p.x) / 2 - 2);
    const float a = c >= 0 ? x0 : x0 - len, b = c >= 0 ? x0 + len : x0;
    if (len > 0) dl->AddRectFilled(ImVec2(a, p.y + 2), ImVec2(b, q.y - 2), correlation_colour(c), 2);
    dl->AddLine(ImVec2(x0, p.y), ImVec2(x0, q.y), dim_value, 1.0f);
    ui::label_sized(fmt::format("{:+.2f}", c), 9, dim_value);
    ImGui::PopStyleVar();
    ImGui::EndGroup();
}

std::string monitor_text(const app::MasterConsoleState& c, const model::MasterConsoleSettings& s, bool& active) {
    static constexpr std::array<const char*, 7> names = {"Stereo", "Mono", "L only", "R only", "Mid", "Side", "Swap L\u2194R"};
    static constexpr std::array<char32_t, 7> glyphs = {0xE2A6, 0xE18A, 0xE058, 0xE058, 0xE18A, 0xE534, 0xE6A6};
    // A stored mode outside the table shows as Stereo. Names and glyphs share this index, so the
    // two arrays must keep the same order and length.
    const std::size_t mode = c.monitor_mode < names.size() ? c.monitor_mode : 0;
    std::string text = fmt::format("{} {}", ui::icons::text(glyphs[mode]), names[mode]);
    if (c.monitor_mute) text += " \u00b7 MUTE";
    if (c.monitor_dim) text += " \u00b7 DIM";
    if (s.monitor_polarity_l) text += " \u00b7 \u00d8 L";
    if (s.monitor_polarity_r) text += " \u00b7 \u00d8 R";
    // Set when anything departs from plain stereo, a polarity flip included; the top bar then
    // draws the text green.
    active = mode != 0 || c.monitor_mute || c.monitor_dim || s.monitor_polarity_l || s.monitor_polarity_r;
    return text;
}

}  // namespace

// A reading that is not a number fails the comparison too, so it shows as "-∞" like silence.
std::string loudness_text(float lufs) { return lufs > -120.0f ? fmt::format("{:.1f}", lufs) : std::string("-\u221e"); }

std::string true_peak_text(float dbtp) { return dbtp > -120.0f ? fmt::format("{:+.1f}", dbtp) : std::string("-\u221e"); }

ImU32 headroom_colour(float h) { return h < 0 ? red : h < 6 ? amber : green; }

// The bounds are strict and a value on one takes the lower colour: 0.5 is yellow, 0 is orange and
// -0.5 is red.
ImU32 correlation_colour(float c) { return c > 0.5f ? green : c > 0 ? yellow : c > -0.5f ? orange : red; }

TargetChip target_chip(const model::MasterConsoleSettings& settings, const app::LoudnessReading& r) {
    const auto t = current_loudness_target(settings);
    // Written as a negated comparison so that a reading that is not a number also lands here.
    // Without a usable integrated value the chip names the target in grey and judges nothing.
    if (!(r.integrated >= -120.0f)) return {fmt::format("{} \u00b7 {} LUFS", t.name, t.lufs), label_grey};
    const bool over = t.ceiling_dbtp < std::max(r.true_peak_left, r.true_peak_right);
    const float delta = r.integrated - t.lufs;
    // A peak over the ceiling outranks loudness. Otherwise, against -14, a reading of -14.3 is
    // green, -13 is red and -16 is yellow. The closing word covers the peak alone, so a quiet
    // master can read "OK" in yellow.
    const ImU32 colour = over ? red : std::fabs(delta) <= 0.5f ? green : delta > 0.5f ? red : yellow;
    return {fmt::format("{} \u00b7 {} \u00b7 \u0394I {:+.1f} \u00b7 {}", t.name, t.lufs, delta, over ? "TP!" : "OK"), colour};
}

void console_top_bar(const app::LoudnessReading& r, app::MasterConsoleState& console, model::MasterConsoleSettings& settings,
                     app::ConsoleLayoutFlags& flags) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(8, ImGui::GetStyle().ItemSpacing.y));
    const float row_left = ImGui::GetCursorScreenPos().x;
    const float row_right = row_left + ImGui::GetContentRegionAvail().x;
    const float row_top = ImGui::GetCursorScreenPos().y;
    ui::bold_label(fmt::format("{} MASTER", ui::icons::text(0xE228)), 12, green);
    ImGui::SameLine();
    separator();
    for (auto [letter, value] : {std::pair{"M", r.momentary}, std::pair{"S", r.short_term}, std::pair{"I", r.integrated}}) {
        ImGui::SameLine();
        loudness_readout(letter, value);
    }
    ImGui::SameLine();
    stacked("LRA", std::isfinite(r.loudness_range) ? fmt::format("{:.1f}", r.loudness_range) : std::string("\u2014"), 14,
            value_white, "EBU R128 Loudness Range (LU)\nNarrow = compressed, wide = dynamic");
    ImGui::SameLine();
    separator();
    for (auto [label, value] : {std::pair{"TP L", r.true_peak_left}, std::pair{"TP R", r.true_peak_right}}) {
        ImGui::SameLine();
        true_peak_readout(label, value);
    }
    const float ceiling = current_loudness_target(settings).ceiling_dbtp;
    const float peak = std::max(r.true_peak_left, r.true_peak_right);
    // With a ceiling of -1, a peak of -4 leaves +3.0 and shows amber, while a peak of +0.5 gives
    // -1.5 and shows red.
    const float headroom = ceiling - peak;
    ImGui::SameLine();
    const std::string head_hover = fmt::format("Headroom to {:+.1f} dBTP target ceiling", ceiling);
    stacked("HEAD", peak > -120.0f ? fmt::format("{:+.1f}", headroom) : std::string("\u221e"), 14, headroom_colour(headroom),
            head_hover.c_str());
    ImGui::SameLine();
    separator();
    ImGui::SameLine();
    phase_bar(r.correlation);
    ImGui::SameLine();
    separator();
    ImGui::SameLine();
    clip_led("L", console.clip_latch_l);
    ImGui::SameLine();
    clip_led("R", console.clip_latch_r);
    // The right end of the last lamp, the limit that the controls on the right must respect.
    const float left_end = ImGui::GetItemRectMax().x;
    ImGui::PopStyleVar();

    // From the right edge leftwards, 6 apart.
    float right = row_right;
    // Takes the control's width, sets the cursor, then leaves the gap for the next one. With the
    // row ending at 1000, the collapse button starts at 970, and the 78-wide scale box, ending at
    // 964, starts at 886. In a narrow row the maximum keeps controls off the read-outs.
    const auto place = [&](float w) {
        right -= w;
        ImGui::SetCursorScreenPos(ImVec2(std::max(right, left_end + 8), row_top));
        right -= 6;
    };
    ImGui::PushStyleColor(ImGuiCol_Button, button_fill);
    ImGui::PushStyleColor(ImGuiCol_Border, outline);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameBorderSize, 0.5f);
    ImGui::PushStyleVar(ImGuiStyleVar_FrameRounding, 3);
    place(30);
    ImGui::PushFont(font(14));
    ImGui::PushStyleColor(ImGuiCol_Text, value_white);
    const bool collapse = ImGui::Button((ui::icons::text(0xE530) + "##collapse").c_str(), ImVec2(30, 28));
    ImGui::PopStyleColor();
    ImGui::PopFont();
    ui::log_last_item("Collapse Master");
    tooltip("Collapse Master Console \u2014 restore Return / Browser panels");
    if (collapse) app::toggle_master_expanded(flags);

    place(78);
    ImGui::SetNextItemWidth(78);
    ImGui::PushFont(font(11));
    // An unknown stored scale is shown as "Off"; the setting itself stays untouched until a row is
    // picked.
    const std::size_t k = settings.k_system < k_names.size() ? settings.k_system : 0;
    const bool open = ImGui::BeginCombo("##k_scale", fmt::format("Scale: {}", k_names[k]).c_str(), ImGuiComboFlags_NoArrowButton);
    ui::log_last_item("k scale");
    if (open) {
        for (std::size_t i = 0; i < k_names.size(); ++i) {
            if (ImGui::Selectable(k_names[i], i == settings.k_system)) settings.k_system = static_cast<std::uint8_t>(i);
            ui::log_last_item(fmt::format("k scale {}", k_names[i]));
        }
        ImGui::EndCombo();
    }
    ImGui::PopFont();

    const TargetChip chip = target_chip(settings, r);
    ImGui::PushFont(strong_font(11));
    // Measured with the strong font already pushed, since the width depends on it; the 12 leaves 6
    // on each side.
    const float chip_w = std::max(160.0f, ImGui::CalcTextSize(chip.text.c_str()).x + 12);
    place(chip_w);
    ImGui::PushStyleColor(ImGuiCol_Text, chip.colour);
    ImGui::PushStyleColor(ImGuiCol_Border, chip.colour);
    const bool cycle = ImGui::Button((chip.text + "##target_chip").c_str(), ImVec2(chip_w, 26));
    ImGui::PopStyleColor(2);
    ui::log_last_item("target chip");
    tooltip("Click to cycle loudness target preset");
    // Nine steps: presets 0 to 7, then 8 for the custom pair, then back to 0.
    if (cycle) settings.loudness_target_index = (settings.loudness_target_index + 1) % 9;

    bool active = false;
    const std::string monitor = monitor_text(console, settings, active);
    // The strong font from the chip is still in force, so the width measured matches the bold text
    // drawn below. That is why its PopFont waits until the end.
    place(ImGui::CalcTextSize(monitor.c_str()).x);
    ImGui::SetCursorScreenPos(ImVec2(ImGui::GetCursorScreenPos().x, row_top + 6));
    ui::bold_label(monitor, 11, active ? green : label_grey);
    tooltip("Current monitor / listen-mode.\nAffects the audio you hear and the visible meters,\nbut NOT LUFS / TP / Export (those track the real mix).");
    ImGui::PopFont();
    ImGui::PopStyleVar(2);
    ImGui::PopStyleColor(2);
}

}  // namespace plix::master_panel
