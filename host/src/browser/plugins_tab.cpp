// The plug-ins tab: the built-in instruments and the scanned plug-ins, searched and filtered,
// favourites, the scan with its progress, the scan folders and the block list.

#include "app/drag_label.hpp"
#include "base/utf8.hpp"
#include "browser/browser_panel.hpp"
#include "browser/browser_widgets.hpp"
#include "ui/color.hpp"
#include "ui/context.hpp"
#include "ui/fonts.hpp"

#include <algorithm>
#include <imgui.h>

#include <fmt/format.h>

#include <chrono>

namespace plix::browser {

namespace {

namespace w = widgets;
using settings::PluginCategory;

// The label is shown and searched; the uri is what gets loaded or dragged, and it also serves as
// the button's ID.
struct Builtin {
    const char* label;
    const char* uri;
};
constexpr Builtin builtin_instruments[] = {
    {"ZIRKAN Drum Synth", "builtin://zirka"}, {"PolySynth", "builtin://polysynth"},
    {"Bass Synth", "builtin://bass-synth"},   {"Piano", "builtin://piano-synth"},
    {"Violin", "builtin://violin-synth"},     {"Reed", "builtin://reed-synth"},
    {"Flute", "builtin://flute-synth"},       {"Guitar", "builtin://guitar-synth"},
    {"Plucked", "builtin://plucked-synth"},   {"Harp", "builtin://harp-synth"},
    {"Modal", "builtin://modal-synth"},       {"Alchemy", "builtin://alchemy"},
    {"Iris", "builtin://iris"},
};

// Short texts for the closed combo, which is only 70 wide; the opened list uses the full words. No
// filter reads "All", as does a value outside the cases.
const char* short_name(const PluginCategoryFilter& f) {
    if (!f) return "All";
    switch (*f) {
        case PluginCategory::Instrument: return "Instr";
        case PluginCategory::Effect: return "FX";
        case PluginCategory::Analyzer: return "Analyze";
        case PluginCategory::Other: return "Other";
    }
    return "All";
}

// The caller lowers the key once; the haystack is lowered here on each call. Passing a key with
// capitals would miss names that do contain it.
bool contains(const std::string& haystack, const std::string& lowered_key) {
    return lowered_key.empty() || lower_case_name(haystack).find(lowered_key) != std::string::npos;
}

// Draws the search field and the buttons under it. Each control writes straight into the browser
// state, and the lists drawn later in the same frame read it from there.
void toolbar_row(const app::BrowserContext& ctx, BrowserState& s) {
    w::text(w::glyph(0xE2DE), 14, w::green);
    ImGui::SameLine();
    // The field has the row to itself: the buttons beside it would leave a narrow browser's field
    // too short for its hint.
    w::text_field("##plugin_search", "Search plugins\u2026", s.plugin_search, ImGui::GetContentRegionAvail().x);
    w::ButtonStyle fav;
    fav.text_size = 13;
    fav.colour = s.favorites_only ? w::green : w::secondary;
    fav.hover = "Show favorites only";
    if (w::button(w::glyph(0xE46A), fav, "favorites_only").clicked) s.favorites_only = !s.favorites_only;
    ImGui::SameLine();
    ImGui::SetNextItemWidth(70);
    if (ImGui::BeginCombo("##plugin_category", short_name(s.category_filter))) {
        // "All" is the empty optional, so comparing optionals marks it as selected only when no
        // filter is set.
        const std::pair<const char*, PluginCategoryFilter> options[] = {{"All", std::nullopt},
                                                                        {"Instruments", PluginCategory::Instrument},
                                                                        {"Effects", PluginCategory::Effect},
                                                                        {"Analyzers", PluginCategory::Analyzer}};
        for (const auto& [label, value] : options)
            if (ImGui::Selectable(label, s.category_filter == value)) s.category_filter = value;
        ImGui::EndCombo();
    }
    ImGui::SameLine();
    w::ButtonStyle scan;
    scan.enabled = !s.scan.scanning;
    scan.hover = "Scan all configured plugin directories";
    // The flag is tested along with the click, so a running scan is not started twice.
    // start_scan_job may be empty, in which case start_scan uses the real job.
    if (w::button(s.scan.scanning ? "Scanning\u2026" : "Scan", scan, "scan").clicked && !s.scan.scanning)
        start_scan(s.scan, ctx.settings, s.start_scan_job);
    ImGui::SameLine();
    const std::size_t blocked = ctx.settings.plugin_blocklist.size();
    w::ButtonStyle block;
    block.colour = blocked > 0 ? w::blue : ui::palette::inactive;
    block.hover = "Plugins skipped during scanning (crashed or hung)";
    if (w::button(fmt::format("Blocklist ({})", blocked), block, "blocklist").clicked) s.show_blocklist = !s.show_blocklist;
}

void status_line(BrowserState& s) {
    // The job's messages come on a channel, not as events: while it runs, frames keep coming so
    // that its progress and its end show without the pointer moving.
    if (s.scan.scanning) ui::repaint().request_repaint_after(std::chrono::milliseconds(100));
    // Progress takes precedence over the status text. Returning here also halts the countdown, so
    // a message left from before the scan keeps its remaining frames until the scan is over.
    if (s.scan.progress) {
        if (s.scan.scanning) w::text(fmt::format("Scanning\u2026 {}/{}", s.scan.progress->first, s.scan.progress->second), 10, w::secondary);
        return;
    }
    if (!s.scan.status) return;
    w::text(s.scan.status->text, 10, w::blue);
    // The text is drawn before the count is tested, so a status made with 300 shows for 300 draws:
    // the last one happens at 1 and then clears it.
    if (s.scan.status->frames_left <= 1) s.scan.status.reset();
    else --s.scan.status->frames_left;
}

// Draws the block list in a window of its own while show_blocklist is set, and lets the user take
// entries off it. A removed file becomes a candidate again at the next scan, because
// run_plugin_scan skips only the paths in the list it was given.
void blocklist_window(const app::BrowserContext& ctx, BrowserState& s) {
    if (!s.show_blocklist) return;
    bool open = true;
    // Holds the clicked row until the drawing is done. Erasing inside the loop would shift the
    // entries still to be drawn and the indices their button IDs are made from.
    std::optional<std::size_t> remove;
    ImGui::SetNextWindowSize(ImVec2(420, 0), ImGuiCond_FirstUseEver);
    if (ImGui::Begin("Plugin Blocklist", &open)) {
        auto& list = ctx.settings.plugin_blocklist;
        if (list.empty()) {
            w::text("No blocklisted plugins.", 11, w::dim);
        } else {
            w::text("These plugins crashed or hung while scanning and are skipped. Remove an entry to scan it again.", 10,
                    w::secondary);
            ImGui::Dummy(ImVec2(0, 4));
            // A long list scrolls inside the window instead of growing it past the screen.
            const float row = ImGui::GetFrameHeightWithSpacing();
            // With rows 25 high, 4 entries give a height of 100, while 20 would need 500 and are
            // held to 300 with scrolling.
            const float height = std::min(300.0f, row * static_cast<float>(list.size()));
            if (ImGui::BeginChild("blocklist_rows", ImVec2(0, height))) {
                for (std::size_t i = 0; i < list.size(); ++i) {
                    w::ButtonStyle x;
                    x.hover = "Remove from blocklist (allow re-scan)";
                    // Several clicks in one frame: the last one is taken.
                    if (w::button("\u00d7", x, fmt::format("unblock{}", i).c_str()).clicked) remove = i;
                    ImGui::SameLine();
                    const char* reason = list[i].reason == settings::BlockReason::Timeout ? "hung"
                                         : list[i].reason == settings::BlockReason::Manual ? "manual"
                                                                                            : "crashed";
                    ImGui::AlignTextToFramePadding();
                    w::text(fmt::format("[{}]", reason), 9, w::blue);
                    ImGui::SameLine();
                    w::text(utf8::lossy(list[i].path), 10, w::primary);
                }
            }
            ImGui::EndChild();
        }
    }
    // ImGui wants End after every Begin, even one that returned false for a collapsed window; the
    // same holds for BeginChild and EndChild above.
    ImGui::End();
    if (remove && *remove < ctx.settings.plugin_blocklist.size()) {
        ctx.settings.plugin_blocklist.erase(ctx.settings.plugin_blocklist.begin() + static_cast<std::ptrdiff_t>(*remove));
        if (ctx.save_settings) ctx.save_settings(ctx.settings);
    }
    // ImGui sets open to false when the window's close button is pressed, which hides the window
    // from the next frame on. The toolbar button flips the same flag.
    s.show_blocklist = open;
}

// The longest head of `text` that fits `width` at `size` points, followed by "…" when it was cut.
std::string cut_to_width(const std::string& text, float size, float width) {
    // Measures with the font of the requested size, and falls back to ImGui's current font when
    // there is none. The huge maximum width keeps the measurement from being clipped, and the wrap
    // width of 0 turns wrapping off.
    ImFont* font = ui::current_window().shared().fonts.font(size);
    const auto measure = [&](const std::string& t) {
        return font ? font->CalcTextSizeA(font->FontSize, 1e9f, 0, t.c_str()).x : ImGui::CalcTextSize(t.c_str()).x;
    };
    if (measure(text) <= width) return text;
    std::string head = text;
    while (!head.empty()) {
        // Drops one whole character per round by stepping back over continuation bytes to the lead
        // byte. For "aé" (61 C3 A9), n goes from 2 to 1 and "a" is left; cutting a single byte
        // would leave broken UTF-8.
        std::size_t n = head.size() - 1;
        while (n > 0 && (static_cast<unsigned char>(head[n]) & 0xC0) == 0x80) --n;
        head.resize(n);
        if (measure(head + "\u2026") <= width) break;
    }
    // When not even one character fits beside it, the head is empty and the ellipsis stands alone,
    // even if it is wider than the space.
    return head + "\u2026";
}

// Lists the scan folders and adds new ones. The button only asks for a folder; the choice is
// collected by take_folder under the same "plugin_scan_path" key, which is tried on every draw and
// not just after a click. Both callbacks may be empty.
void scan_paths(const app::BrowserContext& ctx) {
    w::text("Scan paths:", 10, w::dim);
    ImGui::SameLine();
    w::ButtonStyle add;
    add.hover = "Add plugin scan directory";
    if (w::button("+", add, "add_scan_path").clicked && ctx.pick_folder) ctx.pick_folder("plugin_scan_path", "Add Plug-in Folder");
    if (ctx.take_folder)
        if (auto picked = ctx.take_folder("plugin_scan_path"))
            ctx.settings.plugin_scan_paths.push_back({utf8::lossy(*picked), false});
    for (const auto& p : ctx.settings.plugin_scan_paths) {
        w::text(cut_to_width("  " + p.path, 9, ImGui::GetContentRegionAvail().x), 9, w::secondary);
        // The path goes in as an argument and not as the format, since a "%" in a folder name
        // would otherwise be read as a conversion. The tooltip gives the full path where the line
        // was cut.
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", p.path.c_str());
    }
    // The toolkit's own spacing around the line, as at every separator of the browser.
    ImGui::Separator();
}

// One scanned plug-in: favourite star, format badge, category marker, and the name, dragged or
// double-clicked onto the selected track.
void plugin_row(const app::BrowserContext& ctx, BrowserState& s, settings::ScannedPlugin& p, std::size_t index,
                bool blocked) {
    // The ID is built from the position in the settings list, so two plug-ins with the same name
    // stay apart and filtering does not change a row's ID.
    const std::string id = fmt::format("plugin{}", index);
    w::ButtonStyle star;
    star.text_size = 12;
    star.frameless = true;
    star.colour = p.favorite ? w::green : w::dim;
    if (w::button(w::glyph(p.favorite ? 0xE46A : 0xECE0), star, (id + "fav").c_str()).clicked) p.favorite = !p.favorite;
    ImGui::SameLine();
    w::text(p.format, 9, p.format == "CLAP" ? w::green : w::blue);
    const char* marker = p.category == PluginCategory::Instrument ? "I"
                         : p.category == PluginCategory::Effect   ? "FX"
                         : p.category == PluginCategory::Analyzer ? "A"
                                                                  : nullptr;
    // Category Other has no marker, so its name follows the format badge directly.
    if (marker) {
        ImGui::SameLine();
        w::text(marker, 8, p.category == PluginCategory::Instrument ? w::green
                           : p.category == PluginCategory::Effect   ? w::blue
                                                                    : w::secondary);
    }
    ImGui::SameLine();
    w::ButtonStyle name;
    name.colour = w::primary;
    // The style holds only a pointer to this text, so the string must live until the button has
    // been drawn.
    const std::string hover = p.vendor.empty() ? p.path : p.vendor + "\n" + p.path;
    name.hover = hover.c_str();
    const w::Clicks c = w::button(p.name, name, id.c_str());
    // A blocked plug-in gives no payload, so there is nothing to drop. Effects and analyzers
    // travel as Effect; instruments and Other travel as Instrument, whose last value is false here
    // and true for the built-in ones.
    if (c.dragged && !blocked) {
        if (p.category == PluginCategory::Effect || p.category == PluginCategory::Analyzer)
            app::set_drag_payload(app::drag::Effect{p.path, p.name});
        else
            app::set_drag_payload(app::drag::Instrument{p.path, p.name, false});
    }
    // A blocked plug-in answers with a status line instead of loading. Otherwise the selected
    // track must lie below the track count, which also rules out loading when there are no tracks.
    if (c.double_clicked) {
        if (blocked)
            s.scan.status = ScanStatus{fmt::format("\"{}\" is blocklisted \u2014 remove it from the Blocklist to load", p.name), 300};
        else if (ctx.selected_track < ctx.track_count && ctx.load_instrument)
            ctx.load_instrument(ctx.selected_track, p.path, p.name);
    }
}

}  // namespace

// Compares the path without its format prefix, because the scan writes block entries with the
// plain file path. Comparing the full text would miss a plug-in whose path carries a prefix.
bool plugin_blocked(const settings::BrowserSettings& settings, const settings::ScannedPlugin& plugin) {
    const std::string_view file = settings::strip_format_prefix(plugin.path);
    for (const auto& b : settings.plugin_blocklist)
        if (b.path == file) return true;
    return false;
}

// Draws the whole tab, and the order matters. Scan messages are taken first, so that the indices
// gathered below refer to the merged list. The block list window comes before the rows, so an
// entry removed there already counts as unblocked for the rows of the same frame.
void plugins_tab(const app::BrowserContext& ctx, BrowserState& s) {
    if (take_scan_messages(s.scan, ctx.settings) && ctx.save_settings) ctx.save_settings(ctx.settings);
    toolbar_row(ctx, s);
    status_line(s);
    blocklist_window(ctx, s);
    scan_paths(ctx);

    const std::string key = lower_case_name(s.plugin_search);
    std::vector<const Builtin*> builtins;
    // Built-in instruments have no favourite mark and count as Instrument, so the favourites
    // filter and the other categories hide them all.
    if (!s.favorites_only && (!s.category_filter || *s.category_filter == PluginCategory::Instrument))
        for (const Builtin& b : builtin_instruments)
            if (contains(b.label, key)) builtins.push_back(&b);
    // Holds positions in the settings list rather than copies, so that a click on a star changes
    // the stored record.
    std::vector<std::size_t> scanned;
    for (std::size_t i = 0; i < ctx.settings.scanned_plugins.size(); ++i) {
        const auto& p = ctx.settings.scanned_plugins[i];
        if (s.favorites_only && !p.favorite) continue;
        if (s.category_filter && *s.category_filter != p.category) continue;
        // The three fields are searched as one text, so a query may span them: name "Echo", vendor
        // "Acme" and format "CLAP" are found by "acme clap". Testing for an empty key first saves
        // building that text for each plug-in.
        if (!key.empty() && !contains(p.name + " " + p.vendor + " " + p.format, key)) continue;
        scanned.push_back(i);
    }
    ImGui::BeginChild("plugin_list");
    if (builtins.empty() && scanned.empty()) {
        // A list that holds plug-ins, or a typed search, means that the filter hid everything;
        // otherwise the hint points to the Scan button.
        w::text(!ctx.settings.scanned_plugins.empty() || !key.empty()
                    ? "No plugins match the current filter."
                    : "No plugins scanned yet.\nClick 'Scan' to detect installed plugins.",
                10, w::dim);
    }
    if (!builtins.empty()) {
        w::heading("Built-in Instruments", 10, w::secondary);
        for (const Builtin* b : builtins) {
            w::ButtonStyle style;
            style.colour = w::green;
            style.frameless = true;
            // The row spans the full width, so that a click or drag beside the label still hits
            // it.
            style.min_size = ImVec2(ImGui::GetContentRegionAvail().x, 20);
            const std::string hover = fmt::format("Double-click to load: {}", b->uri);
            style.hover = hover.c_str();
            const w::Clicks c = w::button(w::glyph(0xE33C) + " " + b->label, style, b->uri);
            if (c.dragged) app::set_drag_payload(app::drag::Instrument{b->uri, b->label, true});
            if (c.double_clicked && ctx.selected_track < ctx.track_count && ctx.load_instrument)
                ctx.load_instrument(ctx.selected_track, b->uri, b->label);
        }
        ImGui::Dummy(ImVec2(0, 6));
    }
    if (!scanned.empty()) {
        w::heading("Scanned Plugins", 10, w::secondary);
        // Rows of one height: only those in view are laid out, so thousands cost what a screenful does.
        ImGuiListClipper rows;
        rows.Begin(static_cast<int>(scanned.size()));
        while (rows.Step())
            for (int r = rows.DisplayStart; r < rows.DisplayEnd; ++r) {
                // The row number leads to a position in the settings list: with scanned = {2, 5,
                // 9}, row 1 shows plug-in 5 under the ID "plugin5". The block list is searched
                // here, so only for rows that are laid out.
                auto& p = ctx.settings.scanned_plugins[scanned[static_cast<std::size_t>(r)]];
                plugin_row(ctx, s, p, scanned[static_cast<std::size_t>(r)], plugin_blocked(ctx.settings, p));
            }
        rows.End();
    }
    ImGui::EndChild();
}

}  // namespace plix::browser
