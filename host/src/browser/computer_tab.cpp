// The computer tab: one folder of the file system at a time, with back, home and root buttons,
// the path's components, a filter, and files brought into the project.

#include "app/drag_label.hpp"
#include "base/utf8.hpp"
#include "browser/browser_panel.hpp"
#include "browser/browser_widgets.hpp"

#include <imgui.h>

#include <cstdlib>
#include <filesystem>
#include <fmt/format.h>

namespace plix::browser {

namespace {

namespace w = widgets;

using Kind = ComputerKind;

Kind kind_of(const FileEntry& e) {
    if (e.is_dir) return Kind::Folder;
    for (const char* x : {"wav", "mp3", "ogg", "aif", "flac", "aiff"})
        if (e.extension == x) return Kind::Audio;
    for (const char* x : {"so", "dll", "clap", "vst3", "dylib"})
        if (e.extension == x) return Kind::Plugin;
    return Kind::Other;
}

ComputerRow& row_of(BrowserState& s, std::size_t i) {
    ComputerRow& row = s.computer_rows[i];
    if (!row.label.empty()) return row;
    static constexpr char32_t glyphs[] = {0xE13A, 0xEA9A, 0xE2DE, 0xECE0};
    const FileEntry& e = s.computer_entries[i];
    row.kind = kind_of(e);
    row.label = w::glyph(glyphs[static_cast<int>(row.kind)]) + " " + e.name;
    if (!e.is_dir) row.label += "  " + format_file_size(e.size);
    row.shown = row.label.size();
    row.label += fmt::format("##computer{}", i);
    return row;
}

// The rows are made anew for every listing, since an entry's index, name or size may differ.
void show_listing(BrowserState& s, std::vector<FileEntry> entries) {
    s.computer_entries = std::move(entries);
    s.computer_rows.assign(s.computer_entries.size(), ComputerRow{});
    s.computer_shown_filter.reset();
}

std::string home_folder() {
    const char* home = std::getenv("HOME");
    return home && *home ? home : "/";
}

// The listing is read by the tab's next frame; until then the old folder's rows are not shown
// under the new folder's path.
void list_computer_folder(BrowserState& s) {
    show_listing(s, {});
    s.computer_listed.reset();
    s.computer_reading = true;
}

void take_listing(BrowserState& s) {
    if (!s.computer_reader) s.computer_reader = std::make_unique<FolderReader>();
    // Taken before a new folder is asked for, so that a frame that asks always shows the wait.
    if (auto entries = s.computer_reader->take()) {
        show_listing(s, std::move(*entries));
        s.computer_reading = false;
    }
    if (s.computer_listed != s.computer_path) {
        s.computer_reader->read(s.computer_path);
        s.computer_listed = s.computer_path;
        s.computer_reading = true;
        show_listing(s, {});
    }
}

const std::vector<std::size_t>& shown_entries(BrowserState& s) {
    if (s.computer_shown_filter != s.computer_filter) {
        const std::string key = lower_case_name(s.computer_filter);
        s.computer_shown.clear();
        for (std::size_t i = 0; i < s.computer_entries.size(); ++i)
            if (key.empty() || s.computer_entries[i].lower_name.find(key) != std::string::npos)
                s.computer_shown.push_back(i);
        s.computer_shown_filter = s.computer_filter;
    }
    return s.computer_shown;
}

// The path bar of the folder shown, made again only when the folder differs from the one it was
// made for, however the folder was changed.
const ComputerPathBar& path_bar(BrowserState& s) {
    ComputerPathBar& bar = s.computer_path_bar;
    if (bar.folder == s.computer_path) return bar;
    bar.parts.clear();
    std::filesystem::path sofar;
    for (const auto& part : std::filesystem::path(s.computer_path)) {
        sofar /= part;
        if (part == "/" || part.empty()) continue;
        // The place in the bar after the "##" tells apart components of one name, as in /a/a.
        bar.parts.push_back({fmt::format("{}##component{}", utf8::lossy(part.string()), bar.parts.size()), sofar.string()});
    }
    bar.folder = s.computer_path;
    return bar;
}

void nav_bar(BrowserState& s) {
    w::ButtonStyle back;
    back.text_size = 14;
    back.frameless = true;
    back.enabled = !s.computer_history.empty();
    back.hover = "Go back";
    if (w::button("\u2190", back, "computer_back").clicked && !s.computer_history.empty()) {
        s.computer_path = s.computer_history.back();
        s.computer_history.pop_back();
        list_computer_folder(s);
    }
    ImGui::SameLine();
    w::ButtonStyle home;
    home.text_size = 13;
    home.frameless = true;
    home.colour = w::secondary;
    home.hover = "Go to home directory";
    std::optional<std::string> go;
    if (w::button(w::glyph(0xE2C2), home, "computer_home").clicked) go = home_folder();
    ImGui::SameLine();
    w::ButtonStyle root = home;
    root.text_size = 11;
    root.hover = "Go to filesystem root";
    if (w::button("/", root, "computer_root").clicked) go = "/";
    const ComputerPathBar& bar = path_bar(s);
    for (std::size_t i = 0; i < bar.parts.size(); ++i) {
        ImGui::SameLine();
        w::text("\u203a", 11, w::dim);
        ImGui::SameLine();
        const bool last = i + 1 == bar.parts.size();
        w::ButtonStyle c;
        c.text_size = 10;
        c.frameless = true;
        c.colour = last ? w::primary : w::blue;
        if (w::button(bar.parts[i].label, c).clicked && !last) go = bar.parts[i].path;
    }
    if (go) computer_navigate_to(s, *go);
}

}  // namespace

void computer_navigate_to(BrowserState& s, const std::string& folder) {
    if (s.computer_history.size() >= 50) s.computer_history.erase(s.computer_history.begin());
    s.computer_history.push_back(s.computer_path);
    s.computer_path = folder;
    list_computer_folder(s);
    s.computer_filter.clear();
}

void computer_tab(const app::BrowserContext& ctx, BrowserState& s) {
    take_listing(s);
    nav_bar(s);
    w::text_field("##computer_filter", "Filter\u2026", s.computer_filter, ImGui::GetContentRegionAvail().x);
    ImGui::Separator();
    ImGui::BeginChild("computer_files");
    const std::vector<std::size_t>& shown = shown_entries(s);
    std::optional<std::string> enter;
    // Rows of one height: only those in view are laid out, so a folder of a hundred thousand
    // files costs what a screenful does.
    ImGuiListClipper rows;
    rows.Begin(static_cast<int>(shown.size()));
    {
        w::ListRows list(11);
        const ImVec2 row_size(ImGui::GetContentRegionAvail().x, 20);
        static constexpr ImU32 colours[] = {w::primary, w::blue, w::green, w::dim};
        while (!enter && rows.Step()) {
            // The step's rows laid out as one block first, so that only the one the pointer or a
            // press is on need be the toolkit's item.
            for (int r = rows.DisplayStart; r < rows.DisplayEnd; ++r) {
                ComputerRow& row = row_of(s, shown[static_cast<std::size_t>(r)]);
                list.add(row.label, row.shown, colours[static_cast<int>(row.kind)], row_size, row.measured);
            }
            list.place();
            for (int r = rows.DisplayStart; r < rows.DisplayEnd && !enter; ++r) {
                const std::size_t i = shown[static_cast<std::size_t>(r)];
                const FileEntry& e = s.computer_entries[i];
                const ComputerRow& row = s.computer_rows[i];
                const Kind k = row.kind;
                const w::Clicks c = list.row(static_cast<std::size_t>(r - rows.DisplayStart));
                // Worked out only for a row that is acted on: most rows in view are only drawn.
                const auto stem = [&] {
                    std::string name = file_stem(e.path);
                    return name.empty() ? e.name : name;
                };
                const auto load_plugin = [&] {
                    if (ctx.selected_track < ctx.track_count && ctx.load_instrument)
                        ctx.load_instrument(ctx.selected_track, e.path, stem());
                };
                // A double click counts only on the entry its first click landed on: a first click that
                // opens a folder brings another entry under the pointer for the second.
                const bool double_clicked = c.double_clicked && s.computer_clicked == e.path;
                if (c.clicked) s.computer_clicked = e.path;
                if (k == Kind::Folder && c.clicked) enter = e.path;
                if (double_clicked && k == Kind::Audio) ctx.pending_clip_load = std::make_pair(ctx.selected_track, e.path);
                if (double_clicked && k == Kind::Plugin) load_plugin();
                if (c.dragged && k == Kind::Audio) app::set_drag_payload(app::drag::AudioFile{e.path, stem()});
                if (c.dragged && k == Kind::Plugin) app::set_drag_payload(app::drag::Instrument{e.path, stem(), false});
                // The menu's id is the row's own, after its "##".
                if (k != Kind::Other && list.begin_context_menu(row.label.c_str() + row.shown + 2)) {
                    if (k == Kind::Folder && w::menu_item("Add as sample shortcut"))
                        ctx.settings.sample_shortcuts.push_back({e.name, e.path});
                    if (k == Kind::Audio && w::menu_item("Load onto selected track"))
                        ctx.pending_clip_load = std::make_pair(ctx.selected_track, e.path);
                    if (k == Kind::Plugin && w::menu_item("Load plugin onto track")) load_plugin();
                    list.end_context_menu();
                }
            }
        }
    }
    rows.End();
    if (s.computer_reading) w::text("Reading folder\u2026", 10, w::dim);
    else if (shown.empty()) w::text("Empty directory", 10, w::dim);
    ImGui::EndChild();
    if (enter) computer_navigate_to(s, *enter);
}

}  // namespace plix::browser
