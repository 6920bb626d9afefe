/*
 * Draws the key, highlight and fold controls in one row, followed by a summary of the notes. It
 * keeps no state of its own: a choice is written straight into the variables the caller passes by
 * reference, and the notes are only read. The two list functions fill the open combo boxes, and
 * the summary text comes from a separate function that does no drawing.
 */
#include "piano_roll/scale_bar.hpp"

#include "view_state/note_ops.hpp"
#include "theory/chord_names.hpp"
#include "ui/color.hpp"
#include "ui/widgets.hpp"

#include <fmt/core.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <string>

namespace plix::piano_roll {

namespace {

// A chip: filled green with black text when chosen, dark with the theme's text otherwise.
bool chip(const char* label, bool chosen) {
    // The same flag decides the second push and the pop count, so the style stack stays balanced.
    ImGui::PushStyleColor(ImGuiCol_Button, ui::to_vec4(chosen ? IM_COL32(76, 217, 100, 255) : IM_COL32(16, 17, 20, 255)));
    if (chosen) ImGui::PushStyleColor(ImGuiCol_Text, ui::to_vec4(IM_COL32(0, 0, 0, 255)));
    const bool clicked = ui::button(label);
    ImGui::PopStyleColor(chosen ? 2 : 1);
    return clicked;
}

}  // namespace

// The root is compared by pitch class, so a stored 14 marks row 2. It is rewritten only by a
// choice, which stores 0..11.
void root_note_list(const std::array<std::string_view, 12>& names, std::uint8_t& root) {
    for (int pc = 0; pc < 12; ++pc) {
        const std::string name(names[static_cast<std::size_t>(pc)]);
        if (ImGui::Selectable(name.c_str(), root % 12 == pc)) root = static_cast<std::uint8_t>(pc);
    }
}

// The row number is the stored value, so the order of the names must match the order of the
// scales.
void scale_list(std::uint8_t& scale) {
    for (std::size_t i = 0; i < theory::kScaleCount; ++i) {
        const std::string name(theory::kScaleNames[i]);
        if (ImGui::Selectable(name.c_str(), scale == i)) scale = static_cast<std::uint8_t>(i);
    }
}

std::string note_information(const std::vector<model::Note>& notes) {
    std::size_t count = 0;
    // The limits start reversed so that the first selected note replaces both. Keys 60, 64 and 67
    // give "3 notes | C3-G3".
    std::uint8_t lo = 127, hi = 0;
    for (const auto& n : notes)
        if (n.selected) {
            ++count;
            lo = std::min(lo, n.key);
            hi = std::max(hi, n.key);
        }
    // The range reads as the keyboard beside it names the keys (key 60 is C3): one key, one name
    // in the whole editor. One note is "1 note".
    const auto noun = [](std::size_t n) { return n == 1 ? "note" : "notes"; };
    // Returning here keeps the starting limits from being printed as a range; an empty clip reads
    // "0 notes total".
    if (count == 0) return fmt::format("{} {} total", notes.size(), noun(notes.size()));
    return fmt::format("{} {} | {}-{}", count, noun(count), view_state::key_label(lo), view_state::key_label(hi));
}

void scale_bar(const std::vector<model::Note>& notes, float& scroll_y, std::uint8_t& scale, std::uint8_t& scale_root,
               std::uint8_t& fold, bool& highlight_scale) {
    ImGui::PushID("pr_scale_bar");
    ui::label("Root:");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(45);
    const std::string root(theory::pitch_class_name(scale_root % 12));
    if (ImGui::BeginCombo("##root", root.c_str())) {
        std::array<std::string_view, 12> names;
        for (int pc = 0; pc < 12; ++pc) names[static_cast<std::size_t>(pc)] = theory::pitch_class_name(pc);
        root_note_list(names, scale_root);
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    ui::label("Scale:");
    ImGui::SameLine();
    ImGui::SetNextItemWidth(130);
    // Only the name shown is limited to the last scale; the stored value is left as it is.
    const std::string name(theory::kScaleNames[std::min<std::size_t>(scale, theory::kScaleCount - 1)]);
    if (ImGui::BeginCombo("##scale", name.c_str())) {
        scale_list(scale);
        ImGui::EndCombo();
    }
    ImGui::SameLine(0, 6 + ImGui::GetStyle().ItemSpacing.x);
    // The chip is lit only with a scale other than 0, but the flag is kept, so the light returns
    // when another scale is chosen.
    if (chip("Highlight", highlight_scale && scale != 0)) highlight_scale = !highlight_scale;
    ImGui::SameLine();
    ui::label("Fold:");
    static constexpr const char* kFold[] = {"Off", "Scale", "Used"};
    for (std::uint8_t f = 0; f < 3; ++f) {
        ImGui::SameLine();
        // The chip call has to come first: with the tests swapped, the current mode's chip would
        // be skipped and not drawn. Pressing the current mode leaves the scroll alone, while a new
        // mode changes which rows are shown and starts from the top.
        if (chip(kFold[f], fold == f) && fold != f) {
            fold = f;
            scroll_y = 0;
        }
    }
    ImGui::SameLine(0, 6 + ImGui::GetStyle().ItemSpacing.x);
    // The brighter colour goes with the selection form of the text, the dimmer one with the total.
    const bool any = std::any_of(notes.begin(), notes.end(), [](const model::Note& n) { return n.selected; });
    ui::label(note_information(notes), any ? IM_COL32(220, 220, 220, 255) : IM_COL32(160, 160, 160, 255));
    ImGui::PopID();
}

}  // namespace plix::piano_roll
