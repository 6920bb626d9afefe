// The generated-sound tab: the history of what the sound-generation service made, searched by
// prompt, previewed, dragged, loaded, reopened for another take or deleted, and above it the
// folder of generated impulse responses. The rows raise requests; the tab carries them out after
// the list, so that the list it walks never changes under it.

#include "app/drag_label.hpp"
#include "base/log.hpp"
#include "base/utf8.hpp"
#include "browser/browser_panel.hpp"
#include "browser/browser_widgets.hpp"
#include "browser/plugin_scan.hpp"
#include "ui/context.hpp"
#include "ui/icons.hpp"
#include "ui/repaint.hpp"
#include "ui/widgets.hpp"

#include <imgui.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <fmt/format.h>

namespace plix::browser {

namespace {

namespace w = widgets;
namespace fs = std::filesystem;
using elevenlabs_history::HistoryEntry;
using elevenlabs_history::HistoryEntryType;

constexpr ImU32 amber = IM_COL32(200, 145, 60, 255);
constexpr char32_t sparkle = 0xE6A2;
// Icon-font faces of emoji the toolkit cannot draw (they lie beyond its 16-bit characters).
constexpr char32_t microphone = 0xE326;
constexpr char32_t folder = 0xE24A;
constexpr char32_t folder_open = 0xE256;
constexpr char32_t clipboard = 0xE196;

// What the rows asked for in this frame; a later row replaces an earlier one's request.
struct Requests {
    std::optional<std::string> preview;
    bool stop = false;
    // Kept by id, since row indices refer to the entry vector and shift once an entry is erased.
    std::optional<Uuid> remove;
    std::optional<fs::path> reveal;
    // A whole copy of the entry, so it stays valid even if the same frame also deletes that entry
    // before the reopen request is handled.
    std::optional<HistoryEntry> reopen;
    std::optional<std::string> load;
};

// What a row shows of its entry's file.
struct RowFile {
    std::optional<fs::path> path;  // none: the name is not one plain name inside the folder
    // When false the row is dimmed and cannot be previewed, loaded or dragged, but its context
    // menu still opens.
    bool exists = false;
    bool current = false;  // the preview player's current file
};

// Cuts blanks from both ends and keeps those inside. For " kick " the first kept index is 1 and
// the last is 4, so substr(1, 4) gives "kick". Text made up of blanks gives an empty string, which
// visible_history treats as no filter.
std::string trimmed(std::string_view text) {
    constexpr std::string_view blanks = " \t\n\r\f\v";
    const auto first = text.find_first_not_of(blanks);
    if (first == std::string_view::npos) return {};
    const auto last = text.find_last_not_of(blanks);
    return std::string(text.substr(first, last - first + 1));
}

std::string title_text(const HistoryEntry& e) {
    if (e.entry_type == HistoryEntryType::Tts) {
        const std::string voice = e.tts_voice_name.value_or("Unknown voice");
        // The ellipsis appears only when something was cut: a 28-character prompt is shown whole,
        // while a 29-character one shows its first 28 characters and the ellipsis.
        const bool longer = char_count(e.prompt) > 28;
        return w::glyph(microphone) + " " +
               fmt::format("{} \u2014 {}{}", voice, first_chars(e.prompt, 28), longer ? "\u2026" : "");
    }
    return w::glyph(sparkle) + " " + shortened(e.prompt, 38);
}

// Builds the tooltip with the full prompt, which the title may shorten. Speech entries list the
// voice; other entries list duration, loop and prompt influence, with "auto" for an entry that has
// no stored duration.
std::string hover_text(const HistoryEntry& e) {
    const std::string created = created_text(static_cast<std::int64_t>(e.created_unix));
    const std::string size = format_file_size(e.size_bytes);
    if (e.entry_type == HistoryEntryType::Tts)
        return fmt::format("{}\n\nVoice: {}\nFormat: {}\nCreated: {}\nSize: {}", e.prompt, e.tts_voice_name.value_or("?"),
                           e.format, created, size);
    const std::string duration = e.duration_seconds ? fmt::format("{:.1f}s", *e.duration_seconds) : "auto";
    return fmt::format("{}\n\nDuration: {}\nLoop: {}\nPrompt influence: {:.2f}\nFormat: {}\nCreated: {}\nSize: {}", e.prompt,
                       duration, e.loop_audio ? "yes" : "no", e.prompt_influence, e.format, created, size);
}

// Measures the text in the font of the requested size, because the font current at the call may
// have another width. In a 200-wide window a 120-wide text starts at 40; a 260-wide one would
// start at -30, so the maximum keeps it at the cursor instead.
void centred_text(const std::string& text, float size, ImU32 colour) {
    float width = 0;
    if (ImFont* font = ui::current_window().shared().fonts.font(size)) {
        ImGui::PushFont(font);
        width = ImGui::CalcTextSize(text.c_str()).x;
        ImGui::PopFont();
    }
    ImGui::SetCursorPosX(std::max(ImGui::GetCursorPosX(), (ImGui::GetWindowWidth() - width) * 0.5f));
    w::text(text, size, colour);
}

// The width the preview button takes, so that rows without one keep their titles in line.
float preview_button_width() {
    ImFont* font = ui::current_window().shared().fonts.font(10);
    if (font) ImGui::PushFont(font);
    const float text = ImGui::CalcTextSize(w::glyph(0xE3D0).c_str()).x;
    if (font) ImGui::PopFont();
    // Mirrors the size of the preview button in history_row: its minimum width of 16, or the glyph
    // plus padding on both sides. A 10-wide glyph with padding 4 gives 18. If the button's glyph,
    // text size or minimum width changes, this has to change with it.
    return std::max(16.0f, text + ImGui::GetStyle().FramePadding.x * 2);
}

void history_search_row(BrowserState& s) {
    w::text(w::glyph(0xE30C), 12, w::secondary);
    ImGui::SameLine();
    w::text_field("##history_search", "Search prompt\u2026", s.history_search, ImGui::GetContentRegionAvail().x - 8);
}

// Draws one entry and writes what the user asked for into out, changing neither the history nor
// the player. The id must be unique within the list, since the preview button, the title button
// and the context menu all derive their ids from it.
void history_row(const HistoryEntry& e, const RowFile& file, bool has_player, const std::string& id, Requests& out) {
    const std::string path = file.path ? file.path->string() : std::string();
    if (has_player && file.exists) {
        w::ButtonStyle p;
        p.text_size = 10;
        p.frameless = true;
        p.min_size = ImVec2(16, 20);
        p.colour = file.current ? w::green : w::dim;
        p.hover = file.current ? "Stop preview" : "Preview";
        if (w::button(w::glyph(file.current ? 0xE46C : 0xE3D0), p, (id + "p").c_str()).clicked) {
            if (file.current) out.stop = true;
            else out.preview = path;
        }
    } else {
        // Takes the button's place when there is no player or the file is missing, so that the
        // titles stay aligned.
        ImGui::Dummy(ImVec2(preview_button_width(), 20));
    }
    ImGui::SameLine();

    w::ButtonStyle style;
    style.text_size = 11;
    style.colour = file.exists ? w::primary : w::dim;
    style.fill = file.current ? w::selected_fill : 0;
    style.frameless = !file.current;
    style.min_size = ImVec2(ImGui::GetContentRegionAvail().x, 20);
    // Held in a local because style.hover keeps only a pointer, which must stay valid until the
    // button call below has run.
    const std::string hover = hover_text(e);
    style.hover = hover.c_str();
    const w::Clicks c = w::button(title_text(e), style, id.c_str());
    if (file.exists) {
        if (c.clicked) {
            // Clicking the title does the same as the preview button: it stops the file that is
            // current and otherwise asks for a preview of this one.
            if (file.current) out.stop = true;
            else out.preview = path;
        }
        if (c.double_clicked) out.load = path;
        if (c.dragged) {
            std::string name = file_stem(path);
            // The dragged clip is named after the file's stem, with the prompt standing in when
            // the stem is empty.
            if (name.empty()) name = e.prompt;
            app::set_drag_payload(app::drag::AudioFile{path, std::move(name)});
        }
    }

    // The menu works for a missing file too: its entry can still be reopened or deleted.
    if (ImGui::BeginPopupContextItem(id.c_str())) {
        ImFont* font = ui::current_window().shared().fonts.font(11);
        if (font) ImGui::PushFont(font);
        if (w::menu_item(w::glyph(sparkle) + " Reload prompt")) {
            out.reopen = e;
            ImGui::CloseCurrentPopup();
        }
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Re-open the Create Sound modal pre-filled with this entry's settings");
        if (w::menu_item(w::glyph(clipboard) + " Copy prompt")) {
            ImGui::SetClipboardText(e.prompt.c_str());
            ImGui::CloseCurrentPopup();
        }
        if (w::menu_item(w::glyph(folder_open) + " Reveal in folder")) {
            // The path may name a file that no longer exists; carry_out opens its parent folder,
            // so the request still makes sense for a missing file.
            if (file.path) out.reveal = *file.path;
            ImGui::CloseCurrentPopup();
        }
        ImGui::Separator();
        ImGui::PushStyleColor(ImGuiCol_Text, w::red);
        if (w::menu_item(w::glyph(0xE4A6) + " Delete")) {
            out.remove = e.id;
            ImGui::CloseCurrentPopup();
        }
        ImGui::PopStyleColor();
        if (font) ImGui::PopFont();
        ImGui::EndPopup();
    }
}

// Totals the whole history, not just the rows matching the search, and uses the sizes stored in
// the entries rather than reading the files.
void history_summary(const std::vector<HistoryEntry>& entries) {
    std::uint64_t total = 0;
    for (const HistoryEntry& e : entries) total += e.size_bytes;
    w::text(fmt::format("{} sound{}  \u00b7  {}", entries.size(), entries.size() == 1 ? "" : "s", format_file_size(total)), 10,
            w::dim);
}

// Lists the folder afresh on every frame the section is open, so added or removed files show up
// without a refresh step. The folder is created first if it does not exist.
void ir_files_list(const fs::path& ir_folder, const app::BrowserContext& ctx) {
    std::error_code ec;
    fs::create_directories(ir_folder, ec);
    std::vector<fs::path> files;
    ec.clear();
    // The error_code overloads do not throw: a folder that cannot be opened yields no files, and
    // an error midway ends the loop with those found so far.
    for (fs::directory_iterator it(ir_folder, ec), end; !ec && it != end; it.increment(ec))
        if (is_ir_audio_file(*it)) files.push_back(it->path());
    if (files.empty()) {
        w::text("No IR files yet", 10, w::dim);
    } else {
        const float row = ImGui::GetFrameHeightWithSpacing();
        // The list grows with its files up to 120 and scrolls beyond that. With rows of 20, three
        // files take 64, while six would need 124 and are held at 120.
        ImGui::BeginChild("ir_files", ImVec2(0, std::min(120.0f, row * static_cast<float>(files.size()) + 4)));
        for (std::size_t i = 0; i < files.size(); ++i) {
            const std::string name = utf8::lossy(files[i].filename().string());
            const std::string full = utf8::lossy(files[i].string());
            w::ButtonStyle style;
            style.text_size = 10;
            style.frameless = true;
            style.hover = full.c_str();
            // The id comes from the position in the list, so two files whose shortened names look
            // alike remain separate buttons.
            const w::Clicks c = w::button(w::glyph(microphone) + "  " + shortened(name, 28), style, fmt::format("ir{}", i).c_str());
            if (c.hovered) ImGui::SetMouseCursor(ImGuiMouseCursor_Hand);
            // Published once as the drag begins; a drop target then takes it.
            if (c.dragged && !app::get_drag_payload()) app::set_drag_payload(app::drag::AudioFile{files[i].string(), name});
        }
        ImGui::EndChild();
    }
    ImGui::Dummy(ImVec2(0, 2));
    w::ButtonStyle open;
    const std::string where = utf8::lossy(ir_folder.string());
    open.hover = where.c_str();
    if (w::button(w::glyph(folder_open) + "  Open folder", open, "ir_open_folder").clicked && ctx.open_folder)
        ctx.open_folder(ir_folder);
}

void ir_section(const app::BrowserContext& ctx, const fs::path& history_folder) {
    ImFont* font = ui::current_window().shared().fonts.font(11);
    if (font) ImGui::PushFont(font);
    ImGui::PushStyleColor(ImGuiCol_Text, amber);
    const std::string label = w::glyph(folder) + "  IR Files";
    // The text after "###" alone forms the header's id, so its open state does not depend on the
    // label or glyph before it.
    const bool open = ImGui::CollapsingHeader((label + "###ir_files_section").c_str());
    ui::log_last_item(label);
    ImGui::PopStyleColor();
    if (font) ImGui::PopFont();
    if (open) ir_files_list(history_folder / "ir", ctx);
    ImGui::Dummy(ImVec2(0, 2));
}

// Runs after the list has been drawn, because deleting an entry changes the vector that the rows
// and their indices refer to. Each request is checked against the player or callback it needs and
// is dropped when that is absent.
void carry_out(const app::BrowserContext& ctx, BrowserState& s, std::vector<HistoryEntry>& entries, Requests& r) {
    if (r.preview && s.preview) {
        s.preview->start(*r.preview);
        s.preview_error.reset();
    }
    // Handled after the preview request, so if both were raised in one frame the stop has the last
    // word.
    if (r.stop && s.preview) s.preview->stop();
    if (r.remove) {
        // The entry is looked up again by id; if it is no longer in the history, nothing is
        // stopped or deleted.
        const auto it = std::find_if(entries.begin(), entries.end(), [&](const HistoryEntry& e) { return e.id == *r.remove; });
        if (it != entries.end()) {
            // The player lets go of the file before it is removed.
            const auto path = ctx.sound_history_dir ? elevenlabs_history::entry_path(*ctx.sound_history_dir, *it) : std::nullopt;
            if (path && s.preview && s.preview->current_file() && fs::path(*s.preview->current_file()) == *path)
                s.preview->stop();
            // A file still being loaded is tracked apart from the current one, so both are
            // compared with the path about to be deleted.
            if (path && s.preview && s.preview->loading_file() && fs::path(*s.preview->loading_file()) == *path)
                s.preview->stop();
            // A file that cannot be removed keeps its entry, so that it is not left in the folder
            // with nothing naming it.
            if (Status removed = elevenlabs_history::delete_entry(entries, ctx.sound_history_dir, *r.remove); !removed)
                log::warn("[ElevenLabsHistory] {}", removed.error());
        }
    }
    // Opens the folder containing the file, or the path itself when it has no parent part.
    if (r.reveal && ctx.open_folder) ctx.open_folder(r.reveal->has_parent_path() ? r.reveal->parent_path() : *r.reveal);
    if (r.reopen && ctx.pending_sound_reopen) *ctx.pending_sound_reopen = std::move(*r.reopen);
    if (r.load) ctx.pending_clip_load = std::make_pair(ctx.selected_track, *r.load);
}

}  // namespace

// Returns indices into entries rather than copies, newest first, so they are valid only until the
// vector changes. The search ignores letter case and surrounding blanks, and an empty query
// matches every entry.
std::vector<std::size_t> visible_history(const std::vector<HistoryEntry>& entries, std::string_view search) {
    const std::string query = lower_case_name(trimmed(search));
    std::vector<std::size_t> out;
    for (std::size_t i = 0; i < entries.size(); ++i)
        if (query.empty() || lower_case_name(entries[i].prompt).find(query) != std::string::npos) out.push_back(i);
    // A stable sort leaves entries with the same creation time in their stored order, so rows do
    // not swap places between frames.
    std::stable_sort(out.begin(), out.end(),
                     [&](std::size_t a, std::size_t b) { return entries[a].created_unix > entries[b].created_unix; });
    return out;
}

bool is_ir_audio_file(const fs::directory_entry& entry) {
    std::error_code ec;
    (void)entry.symlink_status(ec);
    if (ec) return false;
    const std::string name = utf8::lossy(entry.path().filename().string());
    const auto dot = name.rfind('.');
    // A name without a dot, or whose only dot comes first as in ".wav", has no extension and is
    // refused. The last dot decides, so "hall.v2.wav" is tested as "wav".
    if (dot == std::string::npos || dot == 0) return false;
    static constexpr std::array<std::string_view, 6> audio{"wav", "mp3", "ogg", "aif", "flac", "aiff"};
    return std::find(audio.begin(), audio.end(), std::string_view(name).substr(dot + 1)) != audio.end();
}

std::string created_text(std::int64_t unix_seconds) {
    // Days since the epoch to a civil date, valid on both sides of 1970.
    std::int64_t days = unix_seconds / 86400, secs = unix_seconds % 86400;
    // Division truncates towards zero, so a time before 1970 leaves a negative remainder. For -1
    // the day is 0 and the remainder -1; the correction gives day -1 and second 86399, which is
    // 1969-12-31 23:59.
    if (secs < 0) {
        secs += 86400;
        --days;
    }
    // Shifts the day count to start at 1 March of year 0. With years beginning in March the leap
    // day comes last, so it does not disturb the month arithmetic. For time 0, z is 719468.
    const std::int64_t z = days + 719468;
    // Splits off 400-year eras of 146097 days, rounding down for negative z as well: -1 falls in
    // era -1, with day 146096 within it. For time 0 the era is 4 and doe is 135080.
    const std::int64_t era = (z >= 0 ? z : z - 146096) / 146097;
    const std::int64_t doe = z - era * 146097;
    // Removes the leap days accumulated within the era before dividing by 365, giving a year from
    // 0 to 399. For time 0 this is (135080 - 92 + 3 - 0) / 365 = 369, and the day of that year is
    // 306.
    const std::int64_t yoe = (doe - doe / 1460 + doe / 36524 - doe / 146096) / 365;
    const std::int64_t doy = doe - (365 * yoe + yoe / 4 - yoe / 100);
    // Months count from March as 0, and each run of five from there spans 153 days. Day 306 gives
    // mp 10, which maps to January, and the day comes out as 306 - 306 + 1 = 1.
    const std::int64_t mp = (5 * doy + 2) / 153;
    const std::int64_t day = doy - (153 * mp + 2) / 5 + 1;
    const std::int64_t month = mp < 10 ? mp + 3 : mp - 9;
    // January and February belong to the March-based year before, so they add one: 369 + 1600 + 1
    // = 1970.
    const std::int64_t year = yoe + era * 400 + (month <= 2 ? 1 : 0);
    // No time zone is applied, so the text is in UTC, and leftover seconds are dropped: 3725
    // seconds into a day reads 01:02.
    return fmt::format("{:04}-{:02}-{:02} {:02}:{:02}", year, month, day, secs / 3600, secs % 3600 / 60);
}

// Draws the stop button and the name of the file, and reports whether the button was clicked;
// stopping the player is left to the caller.
bool preview_strip(const PreviewPlayer& player) {
    w::ButtonStyle red;
    red.text_size = 10;
    red.colour = w::red;
    red.frameless = true;
    red.hover = "Stop preview";
    const bool stop = w::button(w::glyph(0xE46C), red, "preview_strip_stop").clicked;
    ImGui::SameLine();
    w::text(shortened(player.displayed_name(), 30), 10, w::secondary);
    return stop;
}

void elevenlabs_tab(const app::BrowserContext& ctx, BrowserState& s) {
    history_search_row(s);
    ImGui::Dummy(ImVec2(0, 2));
    if (s.preview) {
        s.preview->poll();
        if (auto failure = s.preview->take_failure()) s.preview_error = std::move(failure);
        // The loading branch is also reached while a file plays and the strip was not clicked, so
        // the strip and the loading line can appear together.
        if (s.preview->playing() && preview_strip(*s.preview)) s.preview->stop();
        else if (s.preview->loading()) {
            // The file is read on a job, as in the samples tab: a line says so until it plays.
            w::text("Loading\u2026", 10, w::secondary);
            // Asks for another frame in about 33 ms so that poll runs again and the end of loading
            // is noticed without user input.
            ui::repaint().request_repaint_after(std::chrono::milliseconds(33));
        }
    }
    // A preview that could not play says why, as in the samples tab, until one does.
    if (s.preview_error) w::text(*s.preview_error, 10, w::red);
    ImGui::Dummy(ImVec2(0, 4));
    if (ctx.sound_history_dir) ir_section(ctx, *ctx.sound_history_dir);

    std::vector<HistoryEntry> none;
    // A missing history is treated as an empty one, which leads to the hint below and an early
    // return. No requests are lost by that, since no row has been drawn.
    std::vector<HistoryEntry>& entries = ctx.sound_history ? *ctx.sound_history : none;
    if (entries.empty()) {
        ImGui::Dummy(ImVec2(0, 12));
        centred_text("No generated sounds yet", 11, w::dim);
        ImGui::Dummy(ImVec2(0, 2));
        centred_text(ui::icons::available() ? "Use " + ui::icons::text(sparkle) + " Create Sound on an audio track"
                                              : std::string("Use Create Sound on an audio track"),
                     10, w::dim);
        return;
    }

    const std::vector<std::size_t> shown = visible_history(entries, s.history_search);
    Requests requests;
    const bool has_player = s.preview != nullptr;
    // Null without a player, so both the pointer and the optional behind it are checked before a
    // row's file is compared with it.
    const std::optional<std::string>* current = has_player ? &s.preview->current_file() : nullptr;
    // The summary below keeps its place at the tab's foot.
    ImFont* small = ui::current_window().shared().fonts.font(10);
    // Height reserved for what follows the list: the summary text, the 2-high gap, the 1-high
    // separator and three item spacings. With a text height of 10 and a spacing of 4 that is 10 +
    // 2 + 12 + 1 = 25. Adding an item below the list means adding its height here.
    const float summary = (small ? small->FontSize : ImGui::GetTextLineHeight()) + 2 + ImGui::GetStyle().ItemSpacing.y * 3 + 1;
    ImGui::BeginChild("history_list", ImVec2(0, -summary));
    // Rows of one height: only those in view are laid out and have their files looked at, so a
    // long history costs what a screenful does.
    ImGuiListClipper rows;
    rows.Begin(static_cast<int>(shown.size()));
    while (rows.Step()) {
        for (int r = rows.DisplayStart; r < rows.DisplayEnd; ++r) {
            const std::size_t i = shown[static_cast<std::size_t>(r)];
            const HistoryEntry& e = entries[i];
            RowFile file;
            if (ctx.sound_history_dir) file.path = elevenlabs_history::entry_path(*ctx.sound_history_dir, e);
            if (file.path) {
                std::error_code ec;
                file.exists = fs::exists(*file.path, ec) && !ec;
                // Compared as paths rather than strings, so a doubled separator in one of them
                // does not make them differ.
                file.current = current && *current && fs::path(**current) == *file.path;
            }
            const ImVec2 row_min = ImGui::GetCursorScreenPos();
            // The id uses the index in the history, not the row on screen, so an entry keeps its
            // id, and with it an open menu, when the search or the scroll position changes.
            history_row(e, file, has_player, fmt::format("hist{}", i), requests);
            if (file.current) {
                // Along the row's lower edge, so that the previewed row keeps the height of the others.
                const ImVec2 row_max = ImGui::GetItemRectMax();
                const ImVec2 at(row_min.x, row_max.y - 3);
                const float width = row_max.x - row_min.x;
                ImDrawList* dl = ImGui::GetWindowDrawList();
                dl->AddRectFilled(at, ImVec2(at.x + width, at.y + 3), w::well);
                // The green part is the row's width scaled by the playback progress, drawn over
                // the full-width track: a progress of 0.25 on a 200-wide row fills 50.
                dl->AddRectFilled(at, ImVec2(at.x + width * s.preview->progress(), at.y + 3), w::green);
                ui::repaint().request_repaint_after(std::chrono::milliseconds(33));
            }
        }
    }
    rows.End();
    // The history itself is not empty here, so no rows means that the search matched nothing.
    if (shown.empty()) {
        ImGui::Dummy(ImVec2(0, 8));
        w::text("No matches", 10, w::dim);
    }
    ImGui::EndChild();
    ImGui::Dummy(ImVec2(0, 2));
    ImGui::Separator();
    history_summary(entries);
    carry_out(ctx, s, entries, requests);
}

}  // namespace plix::browser
