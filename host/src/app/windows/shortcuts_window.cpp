#include "app/windows/shortcuts_window.hpp"

#include "settings/key_chord.hpp"
#include "ui/widgets.hpp"

#include <fmt/core.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cfloat>
#include <cmath>
#include <functional>
#include <string_view>

namespace plix::app {

namespace {

bool starts_with(std::string_view s, std::string_view p) { return s.substr(0, p.size()) == p; }

struct SectionRule {
    const char* title;
    bool (*takes)(std::string_view label);
};

constexpr std::array<SectionRule, 5> section_rules = {{
    {"Navigation", [](std::string_view l) { return starts_with(l, "Open") || starts_with(l, "Close") || starts_with(l, "Toggle"); }},
    {"Device Tabs", [](std::string_view l) { return starts_with(l, "Device"); }},
    {"Editor Modes", [](std::string_view l) { return starts_with(l, "Editor"); }},
    {"Transport & Edit", [](std::string_view l) { return l == "Undo" || l == "Redo" || l == "Save" || l == "Play / Stop"; }},
    {"Live Performance", [](std::string_view l) {
         return l.find("Key Map") != std::string_view::npos || l.find("Shortcuts Help") != std::string_view::npos;
     }},
}};

struct PianoRollKey {
    const char* keys;
    const char* description;
};
constexpr std::array<PianoRollKey, 7> piano_roll_keys = {{
    {"Up/Down", "Transpose \u00B11"},
    {"Shift+Up/Down", "Transpose \u00B112"},
    // Ctrl+Q quits wherever the pointer is, so the piano roll quantizes with Ctrl+Shift+Q.
    {"Ctrl+Shift+Q", "Quantize"},
    {"Ctrl+L", "Legato"},
    {"Ctrl+A", "Select All"},
    {"Delete", "Delete Notes"},
    {"Ctrl+C/V", "Copy/Paste"},
}};

// Gestures on the timeline's clips, which the key table does not hold.
constexpr std::array<PianoRollKey, 2> arrangement_keys = {{
    {"Drag", "Move Clip"},
    {"Ctrl+Drag", "Copy Clip"},
}};

void heading(std::string_view title, const UiPalette& palette) {
    ImGui::Dummy(ImVec2(0, 4));
    ui::label_sized(title, 12, palette.accent);
}

// A two-column grid with 16 by 2 points between cells.
void two_column_grid(const std::string& id, const std::function<void()>& rows) {
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(8, 1));
    if (ImGui::BeginTable(id.c_str(), 2, ImGuiTableFlags_SizingFixedFit)) {
        rows();
        ImGui::EndTable();
    }
    ImGui::PopStyleVar();
}

void row(std::string_view keys, std::string_view text, const UiPalette& palette) {
    ImGui::TableNextRow();
    ImGui::TableNextColumn();
    ui::label_sized(keys, 11, palette.accent);
    ImGui::TableNextColumn();
    ui::label_sized(text, 11, palette.text);
}

void section_grid(const ShortcutSection& section, const UiPalette& palette) {
    if (section.entries.empty()) return;
    heading(section.title, palette);
    two_column_grid(fmt::format("help_{}", section.title), [&] { shortcut_rows(section.entries, palette); });
}

}  // namespace

std::vector<ShortcutEntry> shortcut_entries(const settings::KeyBindings& bindings) {
    std::vector<ShortcutEntry> out;
    out.reserve(bindings.global.size());
    for (const auto& [chord, action] : bindings.global) out.push_back({action.label(), settings::key_chord_text(chord)});
    std::sort(out.begin(), out.end(), [](const ShortcutEntry& a, const ShortcutEntry& b) {
        return a.label != b.label ? a.label < b.label : a.keys < b.keys;
    });
    return out;
}

std::vector<ShortcutSection> shortcut_sections(const std::vector<ShortcutEntry>& entries) {
    std::vector<ShortcutSection> out;
    for (const auto& rule : section_rules) {
        ShortcutSection s{rule.title, {}};
        for (const auto& e : entries)
            if (rule.takes(e.label)) s.entries.push_back(e);
        out.push_back(std::move(s));
    }
    return out;
}

std::string clip_launch_line(std::size_t count) {
    if (count == 0) return {};
    return fmt::format("Clip Launch: {} binding{}", count, count == 1 ? "" : "s");
}

void shortcut_rows(const std::vector<ShortcutEntry>& entries, const UiPalette& palette) {
    for (const auto& e : entries) row(e.keys, e.label, palette);
}

void piano_roll_rows(const UiPalette& palette) {
    for (const auto& k : piano_roll_keys) row(k.keys, k.description, palette);
}

void shortcuts_footer(bool& open, const UiPalette& palette) {
    ui::label_sized("Press F12 to close", 10, palette.muted);
    ImGui::SameLine();
    if (ui::button("Close")) open = false;
}

void shortcut_list(const settings::KeyBindings& bindings, const UiPalette& palette) {
    for (const auto& section : shortcut_sections(shortcut_entries(bindings))) section_grid(section, palette);
    if (const std::string line = clip_launch_line(bindings.clip_launches.size()); !line.empty()) {
        ImGui::Dummy(ImVec2(0, 4));
        ui::label_sized(line, 11, palette.muted);
    }
    heading("Arrangement", palette);
    two_column_grid("help_Arrangement", [&] {
        for (const auto& k : arrangement_keys) row(k.keys, k.description, palette);
    });
    heading("Piano Roll", palette);
    two_column_grid("help_Piano Roll", [&] { piano_roll_rows(palette); });
}

// The list as tall as it is, measured from the top of the window it is drawn in.
float measured_list(const settings::KeyBindings& bindings, const UiPalette& palette) {
    const float top = ImGui::GetCursorScreenPos().y;
    shortcut_list(bindings, palette);
    return ImGui::GetCursorScreenPos().y - ImGui::GetStyle().ItemSpacing.y - top;
}

// A list taller than the room the window leaves above the footer scrolls in a region of its own
// that fills that room, so that "Close" stays in sight. The list's height is the one it had in
// the frame before; until it is known, and while the list fits, it is drawn in the window itself,
// so that nothing moves once it is.
void shortcuts_window_body(bool& open, const settings::KeyBindings& bindings, const UiPalette& palette) {
    const ImGuiStyle& style = ImGui::GetStyle();
    const float below = style.ItemSpacing.y + 8 + style.ItemSpacing.y + ImGui::GetFrameHeight();
    const float room = std::floor(ImGui::GetContentRegionAvail().y - below);
    ImGuiStorage* storage = ImGui::GetStateStorage();
    const ImGuiID measured_key = ImGui::GetID("##shortcut_list_height");
    const float measured = storage->GetFloat(measured_key, 0.0f);
    float height = 0;
    if (measured <= 0 || measured <= room + 1) {
        height = measured_list(bindings, palette);
    } else {
        constexpr float least = 80;
        if (ImGui::BeginChild("##shortcut_list", ImVec2(0, std::max(room, least)), false))
            height = measured_list(bindings, palette);
        ImGui::EndChild();
    }
    if (height > 0) storage->SetFloat(measured_key, height);
    ImGui::Dummy(ImVec2(0, 8));
    shortcuts_footer(open, palette);
}

namespace {
// The window ends at the screen's bottom, however tall its list.
void end_on_the_screen(ImGuiSizeCallbackData* data) {
    const ImGuiViewport* screen = ImGui::GetMainViewport();
    const float bottom = screen->WorkPos.y + screen->WorkSize.y;
    data->DesiredSize.y = std::min(data->DesiredSize.y, std::max(bottom - data->Pos.y, 120.0f));
}
}  // namespace

void draw_shortcuts_window(bool& open, const settings::KeyBindings& bindings) {
    if (!open) return;
    ImGui::SetNextWindowSize(ImVec2(420, 0), ImGuiCond_FirstUseEver);
    // Never narrower than its widest row: a width kept from an earlier run (the window dragged
    // small) would squeeze the columns to a few characters each.
    ImGui::SetNextWindowSizeConstraints(ImVec2(shortcuts_window_min_width, 0), ImVec2(FLT_MAX, FLT_MAX), end_on_the_screen);
    if (ImGui::Begin("\u2328 Keyboard Shortcuts", nullptr, ImGuiWindowFlags_NoCollapse))
        shortcuts_window_body(open, bindings, ui_palette);
    ImGui::End();
}

}  // namespace plix::app
