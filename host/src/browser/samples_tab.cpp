// The samples tab: folder shortcuts kept in the settings, the listed folder with its audio files,
// the preview bar, and the chord analysis of a file with its drag payloads.

#include "app/drag_label.hpp"
#include "base/utf8.hpp"
#include "browser/browser_panel.hpp"
#include "browser/browser_widgets.hpp"
#include "browser/plugin_scan.hpp"
#include "ui/context.hpp"
#include "ui/panel_extras.hpp"
#include "ui/repaint.hpp"

#include <imgui.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fmt/format.h>

namespace plix::browser {

namespace {

namespace w = widgets;

// Whole seconds are cut, not rounded, and a negative or NaN time counts as zero. 75.9 becomes 75
// and reads "1:15"; minutes don't roll over into hours, so 3700 reads "61:40".
std::string clock_text(float secs) {
    const int s = secs > 0 ? static_cast<int>(secs) : 0;
    return fmt::format("{}:{:02}", s / 60, s % 60);
}

// Compares the spelling of the paths after normalising, without touching the disk: "a/./b.wav"
// equals "a/b.wav", but a link and its target stay different. That keeps it cheap enough to run
// for each visible row.
bool same_path(const std::string& a, const std::string& b) {
    return std::filesystem::path(a).lexically_normal() == std::filesystem::path(b).lexically_normal();
}

// Sets the folder and its listing together, so the entries shown belong to the folder named above
// them. The selected shortcut is left alone: going into a subfolder keeps the shortcut
// highlighted, and callers that choose a shortcut set the index themselves.
void open_folder(BrowserState& s, const std::string& folder) {
    s.current_folder = folder;
    s.entries = list_dir(folder);
}

void preview(BrowserState& s, const std::string& path) {
    if (!s.preview) return;
    // Decoded on a job: a long file must not hold the window while it loads.
    s.preview->start(path);
    // Drops the message of an earlier file. Should this file fail too, its reason arrives in a
    // later frame through take_failure in samples_tab, because start returns before the decode is
    // done.
    s.preview_error.reset();
}

void top_row(const app::BrowserContext& ctx, BrowserState& s) {
    w::text(w::glyph(0xEA9A), 14, w::green);
    ImGui::SameLine();
    // The field leaves 80 points at the right for the folder button on the same line.
    w::text_field("##sample_search", "Search samples\u2026", s.search_query, ImGui::GetContentRegionAvail().x - 80);
    ImGui::SameLine();
    w::ButtonStyle style;
    style.hover = "Add a folder shortcut";
    if (w::button("+ Folder", style).clicked && ctx.pick_folder) ctx.pick_folder("sample_shortcut", "Add Sample Folder");
    // The counterpart of pick_folder, asked in each frame this row is drawn, because the answer
    // need not come in the frame of the click. Both calls use the key "sample_shortcut", which
    // ties the answer to this request.
    if (ctx.take_folder) {
        if (auto picked = ctx.take_folder("sample_shortcut")) {
            const std::filesystem::path p(*picked);
            std::string label = utf8::lossy(p.filename().string());
            // A path with a trailing slash has an empty last component: "/music/kicks/" gives "",
            // and its parent "/music/kicks" then gives "kicks". The root "/" yields nothing either
            // way and ends up as "Folder". Only the label is made valid UTF-8; the stored path
            // keeps its bytes.
            if (label.empty()) label = utf8::lossy(p.parent_path().filename().string());
            if (label.empty()) label = "Folder";
            ctx.settings.sample_shortcuts.push_back({label, *picked});
            open_folder(s, *picked);
            // The new shortcut was just appended, so the list isn't empty and the last index is
            // its own.
            s.selected_shortcut = ctx.settings.sample_shortcuts.size() - 1;
        }
    }
}

// Draws one of three states behind the volume slider: a sounding preview, a loading one, or
// nothing. It expects poll to have run in this frame, so that a file whose decode has finished
// already shows as playing.
void preview_bar(BrowserState& s) {
    w::text(w::glyph(0xE44A), 11, w::secondary);
    ImGui::SameLine();
    if (!s.preview) {
        w::text("(no audio device)", 9, w::dim);
    } else {
        // The slider edits a copy, and the player is told only in frames where the value moved.
        float volume = s.preview->volume();
        ImGui::SetNextItemWidth(52);
        if (ImGui::SliderFloat("##preview_volume", &volume, 0.0f, 1.0f, "")) s.preview->set_volume(volume);
        if (ImGui::IsItemHovered()) ImGui::SetTooltip("Preview volume");
        // Only noted here and carried out after the bar is drawn: stop forgets the file and its
        // duration, which the name, progress and clock below still read.
        bool stop = false;
        if (s.preview->playing()) {
            ImGui::SameLine();
            w::ButtonStyle red;
            red.text_size = 10;
            red.colour = w::red;
            red.frameless = true;
            red.hover = "Stop preview";
            stop = w::button(w::glyph(0xE46C), red, "preview_bar_stop").clicked;
            ImGui::SameLine();
            w::text(shortened(s.preview->displayed_name(), 16), 10, w::primary);
            ImGui::SameLine();
            // Keeps 46 points free for the clock. The lower bound of 10 also matters to the knob:
            // its clamp needs a width of at least 8, or the lower limit would pass the upper one.
            const float width = std::max(ImGui::GetContentRegionAvail().x - 46, 10.0f);
            const ImVec2 min = ImGui::GetCursorScreenPos();
            const ImVec2 at(min.x, min.y + 4);
            // Reserves the room in the layout; the bar itself is painted by hand over it and isn't
            // an item that takes input.
            ImGui::Dummy(ImVec2(width, 16));
            ImDrawList* dl = ImGui::GetWindowDrawList();
            const float progress = s.preview->progress();
            dl->AddRectFilled(at, ImVec2(at.x + width, at.y + 8), w::well, 2);
            const float x = at.x + width * progress;
            if (progress > 0) dl->AddRectFilled(at, ImVec2(x, at.y + 8), w::green, 2);
            // The knob has a radius of 4, so its centre stays 4 points inside either end. At
            // progress 0 it sits at the left edge plus 4 instead of hanging half outside.
            dl->AddCircleFilled(ImVec2(std::clamp(x, at.x + 4, at.x + width - 4), at.y + 4), 4, w::green);
            ImGui::SameLine();
            const float total = s.preview->total_secs();
            const std::string elapsed = clock_text(s.preview->elapsed());
            // Without a known duration the clock shows the elapsed time alone, for example "0:07"
            // instead of "0:07/0:31".
            w::text(total > 0 ? elapsed + "/" + clock_text(total) : elapsed, 9, w::secondary);
            // Asks for the next frame in 33 ms, about 30 a second, so that the bar and the clock
            // move on without any input from the user.
            ui::repaint().request_repaint_after(std::chrono::milliseconds(33));
        } else if (s.preview->loading()) {
            ImGui::SameLine();
            w::text("Loading " + shortened(utf8::lossy(std::filesystem::path(*s.preview->loading_file()).filename().string()), 16) + "\u2026", 10, w::secondary);
            // The frames go on while it loads, so that the job's answer is taken when it comes.
            ui::repaint().request_repaint_after(std::chrono::milliseconds(33));
        }
        if (stop) s.preview->stop();
    }
    // A preview that could not play says why until the next one that does.
    if (s.preview_error) w::text(*s.preview_error, 10, w::red);
}

// Shows the state of the chord analysis slot: a spinner while it runs, nothing before the first
// result, a short note when no chord was found, else the key, the progression and the raw chords.
// The slot is polled first, so a finished analysis appears in the same frame.
void chord_display(BrowserState& s) {
    ChordAnalysisSlot& slot = s.chords;
    poll_chord_analysis(slot);
    if (slot.running) {
        // A spinner needs fewer frames than the preview bar, so ten a second are enough. The
        // request also brings about the next poll, which picks up the answer.
        ui::repaint().request_repaint_after(std::chrono::milliseconds(100));
        plix::ui::spinner();
        ImGui::SameLine();
        w::text("Analyzing chords\u2026", 10, w::secondary);
        return;
    }
    if (!slot.analysis) return;
    const ChordAnalysis& a = *slot.analysis;
    if (a.chords.empty()) {
        w::text("No chords detected", 10, w::dim);
        return;
    }
    // The toolkit's own spacing around the line, as at every separator of the browser.
    ImGui::Separator();
    const std::string key = key_text(a);
    w::text(fmt::format("{} Key: {}", w::glyph(0xE340), key), 11, w::green);
    ImGui::SameLine();
    // Cuts the fraction off, so 0.876 gives 87; a negative or NaN confidence gives 0.
    const auto percent = [](float c) { return c > 0 ? static_cast<int>(c * 100.0f) : 0; };
    w::text(fmt::format("({}%)", percent(a.key_confidence)), 9, w::secondary);
    if (!a.progression_text.empty()) w::text(a.progression_text, 10, w::primary);
    w::ButtonStyle drag_style;
    drag_style.text_size = 10;
    drag_style.colour = w::blue;
    drag_style.hover = "Drag the refined chord progression onto a MIDI track";
    if (w::button(w::glyph(0xE340) + " Drag Progression", drag_style).dragged)
        app::set_drag_payload(progression_payload(a));
    ImGui::SameLine();
    w::text(fmt::format("({} chords)", a.progression.size()), 9, w::dim);
    if (!a.progression.empty()) {
        // Rows count 24 points each plus 4, up to 100: three chords take 76, while five would need
        // 124 and scroll inside 100 instead.
        ImGui::BeginChild("chord_progression", ImVec2(0, std::min(100.0f, 24.0f * a.progression.size() + 4)));
        for (std::size_t i = 0; i < a.progression.size(); ++i) {
            const ProgressionChord& step = a.progression[i];
            const std::string name = chord_name(step.root, step.quality);
            // Held in a named string so that the text lives until the button below has been drawn.
            const std::string hover = fmt::format("{} ({})", name, step.diatonic ? "diatonic" : "borrowed");
            w::ButtonStyle style;
            style.colour = step.diatonic ? w::green : w::red;
            style.fill = w::selected_fill;
            style.min_size = ImVec2(40, 18);
            style.hover = hover.c_str();
            // The id comes from the position, not the label, since a progression may repeat a
            // chord and two buttons with one id would clash.
            if (w::button(step.label, style, fmt::format("step{}", i).c_str()).dragged)
                app::set_drag_payload(chord_payload(step.notes, name));
            ImGui::SameLine();
            w::text(fmt::format("{} \u00b7 {:.1f}s ({:.1f}s)", name, step.start, step.duration), 9, w::dim);
        }
        ImGui::EndChild();
    }
    // The font may be missing, so the push and the pop depend on the same test; popping without a
    // push would upset the toolkit's font stack.
    ImFont* small = ui::current_window().shared().fonts.font(9);
    if (small) ImGui::PushFont(small);
    ImGui::PushStyleColor(ImGuiCol_Text, w::dim);
    // Only the part after "###" makes the header's id, so the header stays open or closed when the
    // chord count in its title changes.
    const bool open = ImGui::CollapsingHeader(fmt::format("Raw ({} chords)###raw_chords", a.chords.size()).c_str());
    ImGui::PopStyleColor();
    if (small) ImGui::PopFont();
    if (open) {
        // Rows of 26 points plus 4, up to 80: two chords take 56, and three would need 82 and
        // already scroll.
        ImGui::BeginChild("raw_chords_list", ImVec2(0, std::min(80.0f, 26.0f * a.chords.size() + 4)));
        for (std::size_t i = 0; i < a.chords.size(); ++i) {
            const DetectedChord& c = a.chords[i];
            const std::string name = chord_name(c.root, c.quality);
            std::string notes = "[";
            // The separator goes before every note but the first: 60, 64 and 67 become "[60, 64,
            // 67]".
            for (std::size_t n = 0; n < c.notes.size(); ++n) notes += (n ? ", " : "") + std::to_string(c.notes[n]);
            notes += "]";
            const std::string hover =
                fmt::format("Drag to a MIDI track\nNotes: {}\nConfidence: {}%", notes, percent(c.confidence));
            w::ButtonStyle style;
            style.fill = w::selected_fill;
            style.min_size = ImVec2(48, 20);
            style.hover = hover.c_str();
            if (w::button(name, style, fmt::format("raw{}", i).c_str()).dragged)
                app::set_drag_payload(chord_payload(c.notes, name));
            ImGui::SameLine();
            w::text(fmt::format("{:.1f}s \u00b7 {}%", c.start, percent(c.confidence)), 9, w::dim);
        }
        ImGui::EndChild();
    }
}

// Lists the shortcuts as buttons with a context menu each. A click lists the folder anew even when
// it is already selected, so it also serves as a refresh.
void folders_pane(const app::BrowserContext& ctx, BrowserState& s, float width) {
    w::text("Folders", 11, w::secondary);
    ImGui::BeginChild("sample_folders");
    // Only remembered inside the loop and erased after it: erasing at once would shift the
    // elements that the loop still indexes.
    std::optional<std::size_t> remove;
    auto& shortcuts = ctx.settings.sample_shortcuts;
    for (std::size_t i = 0; i < shortcuts.size(); ++i) {
        const bool selected = s.selected_shortcut == i;
        w::ButtonStyle style;
        style.colour = selected ? w::green : w::primary;
        style.fill = selected ? w::selected_fill : 0;
        style.frameless = !selected;
        style.min_size = ImVec2(width, 22);
        style.hover = shortcuts[i].path.c_str();
        // The button and its context menu share this id, made from the index, so two shortcuts
        // with the same label stay apart.
        const std::string id = fmt::format("shortcut{}", i);
        const w::Clicks c = w::button(w::glyph(0xE13A) + " " + shortcuts[i].label, style, id.c_str());
        if (c.clicked) {
            open_folder(s, shortcuts[i].path);
            s.selected_shortcut = i;
        }
        if (ImGui::BeginPopupContextItem(id.c_str())) {
            if (w::menu_item("Remove shortcut")) {
                remove = i;
                ImGui::CloseCurrentPopup();
            }
            ImGui::EndPopup();
        }
    }
    if (shortcuts.empty()) {
        // The folder column is narrower than the hint's second line.
        ImGui::PushTextWrapPos(0.0f);
        w::text("No folders added.\nClick '+ Folder' above.", 10, w::dim);
        ImGui::PopTextWrapPos();
    }
    ImGui::EndChild();
    if (remove && *remove < shortcuts.size()) {
        shortcuts.erase(shortcuts.begin() + static_cast<std::ptrdiff_t>(*remove));
        if (s.selected_shortcut == remove) {
            s.selected_shortcut.reset();
            s.current_folder.reset();
            s.entries.clear();
        }
    }
}

// Draws the listing in two phases. The rows only record what was asked for, and the actions run
// once the list is closed, because opening a folder replaces the entries that the rows refer to.
void file_pane(const app::BrowserContext& ctx, BrowserState& s) {
    if (s.current_folder) {
        w::ButtonStyle up;
        up.text_size = 12;
        up.hover = "Go to parent directory";
        if (w::button(w::glyph(0xE13C), up, "parent_folder").clicked) {
            const std::filesystem::path p(*s.current_folder);
            // A root has no relative part and is its own parent, so the button does nothing there.
            // "/music/kicks" leads to "/music", while a relative "kicks" has an empty parent and
            // is left as it is.
            const std::filesystem::path parent = p.has_relative_path() ? p.parent_path() : p;
            if (parent != p && !parent.empty()) open_folder(s, parent.string());
        }
        ImGui::SameLine();
        w::text(utf8::lossy(*s.current_folder), 10, w::secondary);
        ImGui::Dummy(ImVec2(0, 2));
    }
    // Taken once before the rows, so each row compares with the same file. It stays empty while a
    // file is still loading, which therefore isn't marked as playing.
    std::optional<std::string> playing;
    if (s.preview && s.preview->playing() && s.preview->current_file()) playing = *s.preview->current_file();
    std::optional<std::string> enter, play, analyse;
    bool stop = false;
    // Indices into s.entries of the rows that pass the filter. The clipper needs their number up
    // front, so the filter runs over the whole folder and only the drawing is limited to the view.
    std::vector<std::size_t> shown;
    // Lowered once per frame rather than once per entry; the filter function expects it in that
    // form.
    const std::string query = lower_case_name(s.search_query);
    for (std::size_t i = 0; i < s.entries.size(); ++i)
        if (shows_in_samples_lowered(s.entries[i], query)) shown.push_back(i);
    ImGui::BeginChild("sample_files");
    // Rows of one height: only those in view are laid out, so a folder of thousands of files costs
    // what a screenful does.
    ImGuiListClipper rows;
    rows.Begin(static_cast<int>(shown.size()));
    while (rows.Step()) {
        for (int r = rows.DisplayStart; r < rows.DisplayEnd; ++r) {
            // From the row on screen to the entry behind it: if only entries 2 and 5 match the
            // search, row 1 is entry 5.
            const std::size_t i = shown[static_cast<std::size_t>(r)];
            const FileEntry& e = s.entries[i];
            const bool is_playing = !e.is_dir && playing && same_path(e.path, *playing);
            // Built from the entry's index, not the row's, so a row keeps its id while the search
            // text changes which rows are shown.
            const std::string id = fmt::format("entry{}", i);
            if (s.preview) {
                if (e.is_dir) {
                    // Takes the room of the preview button, so that folder names line up with file
                    // names.
                    ImGui::Dummy(ImVec2(16, 20));
                } else {
                    w::ButtonStyle p;
                    p.text_size = 10;
                    p.frameless = true;
                    p.min_size = ImVec2(16, 20);
                    p.colour = is_playing ? w::green : w::dim;
                    p.hover = is_playing ? "Stop preview" : "Preview";
                    // The suffix "p" keeps this button's id apart from that of the row's own
                    // button.
                    if (w::button(w::glyph(is_playing ? 0xE46C : 0xE3D0), p, (id + "p").c_str()).clicked) {
                        if (is_playing) stop = true;
                        else play = e.path;
                    }
                }
                ImGui::SameLine();
            }
            w::ButtonStyle style;
            style.colour = e.is_dir ? w::primary : w::blue;
            style.fill = is_playing ? w::selected_fill : 0;
            style.frameless = !is_playing;
            style.min_size = ImVec2(ImGui::GetContentRegionAvail().x, 20);
            const std::string hover = utf8::lossy(e.path);
            style.hover = hover.c_str();
            const std::string text = e.is_dir ? w::glyph(0xE13A) + " " + e.name
                                              : w::glyph(0xEA9A) + " " + e.name + " (" + format_file_size(e.size) + ")";
            const w::Clicks c = w::button(text, style, id.c_str());
            // Read right after the row's button, because the context menu below may submit items
            // of its own and the progress line needs the rectangle of the row.
            const ImVec2 row_min = ImGui::GetItemRectMin(), row_max = ImGui::GetItemRectMax();
            if (e.is_dir) {
                if (c.clicked) enter = e.path;
            } else {
                // A click on the name does the same as the small button: it starts the file, or
                // stops it when it is the one sounding.
                if (c.clicked && s.preview) {
                    if (is_playing) stop = true;
                    else play = e.path;
                }
                if (c.dragged) app::set_drag_payload(app::drag::AudioFile{e.path, file_stem(e.path)});
                // Only records the wish as the selected track and the path; nothing is loaded
                // here.
                if (c.double_clicked) ctx.pending_clip_load = std::make_pair(ctx.selected_track, e.path);
                if (ImGui::BeginPopupContextItem(id.c_str())) {
                    if (w::menu_item(w::glyph(0xE340) + " Analyze Chords")) {
                        analyse = e.path;
                        ImGui::CloseCurrentPopup();
                    }
                    ImGui::EndPopup();
                }
            }
            if (is_playing) {
                // Along the row's lower edge, so that the playing row keeps the height of the others.
                const ImVec2 at(row_min.x, row_max.y - 3);
                const float width = row_max.x - row_min.x;
                ImDrawList* dl = ImGui::GetWindowDrawList();
                dl->AddRectFilled(at, ImVec2(at.x + width, at.y + 3), w::well);
                // is_playing implies that s.preview exists, since `playing` is filled only from
                // it. Progress is at most 1, so the green part stays within the row.
                dl->AddRectFilled(at, ImVec2(at.x + width * s.preview->progress(), at.y + 3), w::green);
            }
        }
    }
    rows.End();
    // An empty list has two causes, told apart by whether a folder is open; a search without
    // matches counts as no files found.
    if (shown.empty()) w::text(s.current_folder ? "No audio files found" : "Select a folder to browse", 10, w::dim);
    ImGui::EndChild();
    if (enter) open_folder(s, *enter);
    // A stop wins over a play asked for in the same frame.
    if (stop && s.preview) s.preview->stop();
    else if (play) preview(s, *play);
    if (analyse) request_chord_analysis(s.chords, *analyse, s.start_analysis);
}

}  // namespace

// The order matters: poll starts a file whose decode is ready, the failure is fetched next, and
// only then is the bar drawn, so all three agree within one frame. take_failure hands the reason
// out once, which is why it is kept in s.preview_error.
void samples_tab(const app::BrowserContext& ctx, BrowserState& s) {
    top_row(ctx, s);
    if (s.preview) {
        s.preview->poll();
        if (auto failure = s.preview->take_failure()) s.preview_error = std::move(failure);
    }
    preview_bar(s);
    chord_display(s);
    ImGui::Separator();
    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // The folder column takes 30 percent of the width but no more than 160 points: 120 of 400, and
    // 160 of 600 instead of 180.
    const float left = std::min(avail.x * 0.3f, 160.0f);
    ImGui::BeginChild("sample_folders_pane", ImVec2(left, avail.y));
    folders_pane(ctx, s, left);
    ImGui::EndChild();
    ImGui::SameLine();
    // A width of 0 means the rest of the line.
    ImGui::BeginChild("sample_files_pane", ImVec2(0, avail.y));
    file_pane(ctx, s);
    ImGui::EndChild();
}

}  // namespace plix::browser
