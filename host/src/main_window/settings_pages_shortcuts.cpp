// The "⌨ Shortcuts" page: the project's key bindings, rebound one action at a time (the frame's
// key capture takes the key), reset, cleared, and exported to or imported from a file of their
// own. Export and import say on the page what they came to.

#include "app/plix_app.hpp"
#include "main_window/settings_page_parts.hpp"
#include "main_window/settings_window.hpp"
#include "base/file_read.hpp"
#include "base/log.hpp"
#include "settings/key_chord.hpp"
#include "ui/context.hpp"
#include "ui/widgets.hpp"

#include <fmt/core.h>
#include <imgui.h>

#include <algorithm>
#include <array>

namespace plix::main_window {

namespace {

using settings::KeyBindings;
using settings::KeyChord;
using settings::ShortcutAction;

void label_in_cell(std::string_view text, float size, ImU32 colour) {
    ImGui::TableNextColumn();
    ui::label_sized(text, size, colour);
}

// Logged under `id`: every row has the same glyph.
bool small_button(const char* label, const std::string& id, ImVec2 min_size, float size_points) {
    ImGui::PushFont(ui::current_window().shared().fonts.font(size_points));
    // ImGui draws only the text before "##" but hashes the whole string, so ids such as
    // "reset:..." and "remove:..." keep buttons with the same glyph apart.
    const std::string full = std::string(label) + "##" + id;
    const bool clicked = ImGui::Button(full.c_str(), min_size);
    ui::log_last_item(id);
    ImGui::PopFont();
    return clicked;
}

// Fills the four-column table that shortcuts_tab opens with begin_grid, so it may run only between
// begin_grid and end_grid. A click on a key only sets or clears rebinding_action; the new chord is
// not read here.
void global_shortcut_grid(PlixApp& app, const std::vector<ShortcutRow>& rows) {
    // Every row of the frame is judged by the capture as the grid began: a click shows from the next.
    const std::optional<ShortcutAction> waiting = app.view.settings_window.rebinding_action;
    // The description takes what the page's width leaves and wraps in it: at their full length
    // the longer ones ran past the page.
    ImGui::TableSetupColumn("Action", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("Shortcut", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("Reset", ImGuiTableColumnFlags_WidthFixed);
    ImGui::TableSetupColumn("Description", ImGuiTableColumnFlags_WidthStretch);
    ImGui::TableNextRow();
    label_in_cell("Action", 10, colours::dim);
    label_in_cell("Shortcut", 10, colours::dim);
    // The Reset column has no heading. Its cell is still stepped into, or "Description" would land
    // above the reset buttons.
    ImGui::TableNextColumn();
    label_in_cell("Description", 10, colours::dim);
    for (const auto& row : rows) {
        const bool is_waiting = waiting && *waiting == row.action;
        const std::string id = row.action.identifier_text();
        ImGui::TableNextRow();
        label_in_cell(row.action.label(), 14, colours::text);

        ImGui::TableNextColumn();
        const std::string key_label = is_waiting ? "\u23CE Press a key..." : row.key_text;
        ImGui::PushStyleColor(ImGuiCol_Text, is_waiting ? colours::red : colours::green);
        // is_waiting is fixed for the row before the button is drawn, so this push and the pop
        // below agree even when the click changes rebinding_action in between.
        if (!is_waiting) ImGui::PushFont(ui::current_window().shared().fonts.font(12, ui::FontFamily::Monospace));
        // The shown text is part of the hashed id, so the button counts as another item to ImGui
        // once the label turns to "Press a key...". The action's identifier keeps two rows with
        // equal text apart.
        const std::string key_id = key_label + "##key_" + id;
        const bool key_clicked = ImGui::Button(key_id.c_str(), ImVec2(110, 20));
        ui::log_last_item("key:" + id);
        if (!is_waiting) ImGui::PopFont();
        ImGui::PopStyleColor();
        if (is_waiting) tooltip("Press any key combo to rebind, or Esc to cancel");
        // There is one waiting action for the whole window: a second click on it cancels the wait,
        // and a click on another row moves the wait there.
        if (key_clicked) {
            if (is_waiting) app.view.settings_window.rebinding_action.reset();
            else app.view.settings_window.rebinding_action = row.action;
        }

        ImGui::TableNextColumn();
        const auto defaults = settings::default_keys(row.action);
        // Compares the displayed texts, and any of the action's default chords will do. With
        // defaults A and B, a row showing B counts as being at its default and its reset button is
        // greyed out.
        const bool at_default = std::any_of(defaults.begin(), defaults.end(), [&](const KeyChord& c) {
            return settings::key_chord_text(c) == row.key_text;
        });
        ImGui::BeginDisabled(at_default);
        // The emptiness test guards front(): an action without default keys leaves the bindings
        // and the dirty mark alone.
        if (small_button("\u21BA", "reset:" + id, ImVec2(20, 20), 12) && !defaults.empty()) {
            // Only the first default chord is handed to rebind, even when the action has several.
            // The rows were built before the grid, so this row shows the new key from the next
            // frame.
            app.prefs.key_bindings.rebind(defaults.front(), row.action);
            app.document.mark_dirty();
        }
        ImGui::EndDisabled();
        if (!at_default) tooltip("Reset to default");

        ImGui::TableNextColumn();
        // A wrap position of 0 wraps at the right edge of the current column, here the stretched
        // one.
        ImGui::PushTextWrapPos(0.0f);
        ui::label_sized(row.action.description(), 10, colours::dim);
        ImGui::PopTextWrapPos();
    }
}

// Lists each clip binding with its chord, what it launches and a button that removes it. It needs
// the three-column table opened by shortcuts_tab, which shows a hint instead when there are no
// bindings.
void clip_shortcut_grid(PlixApp& app) {
    auto& clips = app.prefs.key_bindings.clip_launches;
    struct Row {
        std::string text;
        KeyChord chord;
        settings::ClipAction action;
    };
    // Drawn from a copy: a removal in this frame leaves the other rows as they were.
    std::vector<Row> rows;
    for (const auto& [chord, action] : clips) rows.push_back({settings::key_chord_text(chord), chord, action});
    // Ordered by the text shown rather than by the container's own order; rows with equal text
    // keep the latter.
    std::stable_sort(rows.begin(), rows.end(), [](const Row& a, const Row& b) { return a.text < b.text; });
    for (const auto& row : rows) {
        ImGui::TableNextRow();
        ImGui::TableNextColumn();
        ui::mono_label(row.text, 12, colours::green);
        label_in_cell(clip_action_text(row.action), 14, colours::text);
        ImGui::TableNextColumn();
        if (small_button("\u2715", "remove:" + row.text, ImVec2(20, 20), 11)) {
            // Erases from the live bindings by the copied chord. The loop walks `rows`, so it goes
            // on undisturbed.
            clips.erase(row.chord);
            app.document.mark_dirty();
        }
        tooltip("Remove this binding");
    }
}

// Both buttons act at once, without a question. The first puts the default global bindings in
// place of the whole set and leaves the clip launches alone, the second does the reverse with an
// empty set. The grids above are already drawn, so they follow in the next frame.
void shortcut_reset_row(PlixApp& app) {
    if (ui::button("Reset Global Shortcuts")) {
        app.prefs.key_bindings.global = settings::default_global_bindings();
        app.document.mark_dirty();
    }
    ImGui::SameLine();
    if (ui::button("Clear Clip Shortcuts")) {
        app.prefs.key_bindings.clip_launches.clear();
        app.document.mark_dirty();
    }
}

// Each dialog is asked for and its answer taken under the same string. The two must stay
// different, or the path chosen for an export could be read as one to import.
constexpr const char* export_purpose = "shortcuts.export";
constexpr const char* import_purpose = "shortcuts.import";

// Writes the bindings as they are when the chosen path arrives, not as they were when the button
// was pressed. The project is not marked dirty, since nothing in it changes. The flag in the
// status is true for a failure and picks its colour in shortcut_file_row.
void export_shortcuts(PlixApp& app, const std::string& path) {
    if (Status s = settings::export_shortcuts(path, app.prefs.key_bindings); !s) {
        log::warn("[Shortcuts] Export to {} failed: {}", path, s.error());
        app.view.settings_window.shortcut_file_status = view_state::ShortcutFileStatus{fmt::format("\u26A0 Export failed: {}", s.error()), true};
        return;
    }
    app.view.settings_window.shortcut_file_status = view_state::ShortcutFileStatus{fmt::format("\u2713 Exported to {}", path), false};
}

void import_shortcuts(PlixApp& app, const std::string& path) {
    auto read = settings::import_shortcuts(path);
    // All or nothing: a file that does not read leaves the bindings as they were.
    if (!read) {
        log::warn("[Shortcuts] Import from {} failed: {}", path, read.error());
        app.view.settings_window.shortcut_file_status =
            view_state::ShortcutFileStatus{fmt::format("\u26A0 Import failed, nothing changed: {}", read.error()), true};
        return;
    }
    // The imported value replaces the whole set, global keys and clip launches alike; nothing is
    // merged with the earlier bindings. It is moved out, so `read` must not be used after this.
    app.prefs.key_bindings = std::move(read).value();
    app.document.mark_dirty();
    app.view.settings_window.shortcut_file_status = view_state::ShortcutFileStatus{fmt::format("\u2713 Imported from {}", path), false};
}

void shortcut_file_row(PlixApp& app) {
    // The dialogs answer in a later frame; the row acts on the answer when it is next drawn.
    // Arrows the text face has, for the tray emoji it lacks.
    if (ui::button("\u2B06 Export Shortcuts"))
        (void)app.files.file_picks.ask(app.files.file_dialogs.get(), export_purpose, shortcuts_export_filter(), app::FileAction::Save);
    tooltip("Save all shortcuts to a JSON file");
    ImGui::SameLine();
    if (ui::button("\u2B07 Import Shortcuts"))
        (void)app.files.file_picks.ask(app.files.file_dialogs.get(), import_purpose, shortcuts_import_filter(), app::FileAction::Open);
    tooltip("Load shortcuts from a JSON file");
    // The answers are taken before the status is drawn, so the outcome of an export or import
    // shows in the same frame. A path is there only when the matching dialog has given one.
    if (auto path = app.files.file_picks.take(export_purpose)) export_shortcuts(app, *path);
    if (auto path = app.files.file_picks.take(import_purpose)) import_shortcuts(app, *path);
    // Wrapped, because paths and error texts can be longer than the page is wide. The status stays
    // up until something replaces or clears it; on this page only the next export or import does.
    if (const auto& status = app.view.settings_window.shortcut_file_status) {
        ImGui::PushTextWrapPos(0.0f);
        ui::label(status->text, status->failed ? colours::red : colours::green);
        ImGui::PopTextWrapPos();
    }
}

// A fixed list for reading only: it is not taken from key_bindings and cannot be rebound here. A
// change to the piano roll's keys has to be repeated in it by hand.
void piano_roll_key_grid() {
    static constexpr std::array<std::pair<const char*, const char*>, 4> keys = {{
        {"Up/Down", "Transpose \u00B11"},
        {"Shift+Up/Down", "Transpose \u00B112"},
        // The piano roll's own chord: Ctrl+Q is the window's Quit.
        {"Ctrl+Shift+Q", "Quantize"},
        {"Ctrl+L", "Legato"},
    }};
    for (const auto& [key, effect] : keys) {
        ImGui::TableNextRow();
        label_in_cell(key, 14, colours::text);
        label_in_cell(effect, 14, colours::text);
    }
}

// Opens a table with the given space between cells. Padding applies on both sides of a cell, hence
// the halves: a spacing of 12 gives 6 on each side and 12 between neighbours. On true the style
// stays pushed until end_grid; on false it is popped here and end_grid must not be called.
bool begin_grid(const char* id, int columns, ImVec2 spacing) {
    ImGui::PushStyleVar(ImGuiStyleVar_CellPadding, ImVec2(spacing.x / 2, spacing.y / 2));
    if (ImGui::BeginTable(id, columns, ImGuiTableFlags_SizingFixedFit)) return true;
    ImGui::PopStyleVar();
    return false;
}

// Closes what a successful begin_grid opened, in reverse order: first the table, then its padding.
void end_grid() {
    ImGui::EndTable();
    ImGui::PopStyleVar();
}

}  // namespace

// Walks the chords and keeps the first one met for each action, so an action bound to two chords
// gives one row with one key text. An action without a chord in the map gives no row. The rows
// hold their own copies and outlast changes to the map.
std::vector<ShortcutRow> shortcut_rows(const settings::GlobalBindings& global) {
    std::vector<ShortcutRow> rows;
    for (const auto& [chord, action] : global) {
        const bool seen = std::any_of(rows.begin(), rows.end(), [&](const ShortcutRow& r) { return r.action == action; });
        if (!seen) rows.push_back({action, settings::key_chord_text(chord)});
    }
    std::stable_sort(rows.begin(), rows.end(),
                     [](const ShortcutRow& a, const ShortcutRow& b) { return a.action.label() < b.action.label(); });
    return rows;
}

// Indices count from 0 and are shown from 1: a TriggerClip with track_idx 0 and clip_idx 2 reads
// "Track 1 → Clip 3".
std::string clip_action_text(const settings::ClipAction& action) {
    return std::visit(
        [](const auto& v) -> std::string {
            using T = std::decay_t<decltype(v)>;
            // The last branch takes every alternative not named before it. A new kind of clip
            // action would compile and read "Stop All" until it gets a branch of its own.
            if constexpr (std::is_same_v<T, settings::TriggerClip>)
                return fmt::format("Track {} \u2192 Clip {}", v.track_idx + 1, v.clip_idx + 1);
            else if constexpr (std::is_same_v<T, settings::TriggerScene>)
                return fmt::format("Scene {}", v.scene_idx + 1);
            else if constexpr (std::is_same_v<T, settings::StopTrack>)
                return fmt::format("Stop Track {}", v.track_idx + 1);
            else
                return "Stop All";
        },
        action);
}

// Carries a file name in its last field, which the import filter leaves empty because an import
// picks a file that already exists.
app::FileFilter shortcuts_export_filter() {
    return app::FileFilter{"JSON", "json", {}, "Export Keyboard Shortcuts", std::string(settings::shortcuts_file_name)};
}

app::FileFilter shortcuts_import_filter() { return app::FileFilter{"JSON", "json", {}, "Import Keyboard Shortcuts", {}}; }

void shortcuts_tab(PlixApp& app) {
    heading("Keyboard Shortcuts");
    ImGui::Dummy(ImVec2(0, 4));
    ui::label_sized("Global Shortcuts", 12, colours::green);
    ui::label_sized("Click a shortcut to rebind it. Press Esc to cancel.", 10, colours::dim);
    // Built before the grid is drawn, so a reset that changes the bindings in the middle of the
    // grid does not disturb the loop over the rows.
    const auto rows = shortcut_rows(app.prefs.key_bindings.global);
    if (begin_grid("##global_shortcuts", 4, ImVec2(12, 4))) {
        global_shortcut_grid(app, rows);
        end_grid();
    }
    ImGui::Dummy(ImVec2(0, 8));
    ui::label_sized("Clip Launch Shortcuts", 12, colours::green);
    if (app.prefs.key_bindings.clip_launches.empty()) {
        ui::label_sized("No clip shortcuts assigned. Use Key Map Mode (Ctrl+K) to assign.", 10, colours::dim);
    } else if (begin_grid("##clip_shortcuts", 3, ImVec2(12, 4))) {
        clip_shortcut_grid(app);
        end_grid();
    }
    ImGui::Dummy(ImVec2(0, 8));
    shortcut_reset_row(app);
    ImGui::Dummy(ImVec2(0, 4));
    shortcut_file_row(app);
    ImGui::Dummy(ImVec2(0, 8));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 4));
    ui::label_sized("Piano Roll", 12, colours::green);
    if (begin_grid("##piano_roll_keys", 2, ImVec2(20, 4))) {
        piano_roll_key_grid();
        end_grid();
    }
}

}  // namespace plix::main_window
