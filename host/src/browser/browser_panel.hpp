#pragma once
// The side browser: its tab bar, the samples, plug-ins, computer and generated-sound tabs, and
// the per-frame rule that writes `browser_settings.json` after a frame that changed the
// settings. Only the shown tab's code runs in a frame, so a worker channel a tab reads waits
// while another tab is open.

#include "app/browser_context.hpp"
#include "browser/browser_widgets.hpp"
#include "browser/chord_display.hpp"
#include "browser/file_listing.hpp"
#include "browser/folder_reader.hpp"
#include "browser/plugin_scan_state.hpp"
#include "browser/preview_player.hpp"
#include "settings/browser_settings.hpp"

#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plix::browser {

// Stored in one byte in tab-bar order.
enum class BrowserTab : std::uint8_t { Samples, Plugins, Computer, ElevenLabs };

// The category a plug-in list shows: none for every category.
using PluginCategoryFilter = std::optional<settings::PluginCategory>;

// What a computer-tab entry is taken for: its icon and what a double click or a drag does.
enum class ComputerKind : std::uint8_t { Folder, Audio, Plugin, Other };

// A computer-tab row as drawn, made the first time its entry comes into view and kept until the
// next listing: the text does not change between frames, and formatting it every frame would
// cost a row more than drawing it.
struct ComputerRow {
    std::string label;      // the icon, the name and the size, then "##" and the row's id
    std::size_t shown = 0;  // the length of the visible text, before the "##"
    ComputerKind kind = ComputerKind::Other;
    widgets::MeasuredText measured;
};

// The computer tab's path bar for one folder: its components' texts and the folders they lead
// to, made again when the folder changes. Splitting the path and formatting its components every
// frame cost the tab a third of its frame.
struct ComputerPathBar {
    std::optional<std::string> folder;  // what `parts` were made from; none before the first
    struct Part {
        std::string label;  // the component's name as text, then "##" and its place in the bar
        std::string path;   // the folder up to and with the component
    };
    std::vector<Part> parts;
};

struct BrowserState {
    BrowserTab current_tab = BrowserTab::Samples;

    // Plug-ins tab.
    std::string plugin_search;
    bool favorites_only = false;
    PluginCategoryFilter category_filter;
    PluginScanState scan;
    bool show_blocklist = false;
    // Starts the scan job (start_plugin_scan when empty).
    std::function<bool(PluginScanInput)> start_scan_job;

    // Samples tab.
    std::optional<std::size_t> selected_shortcut;
    std::optional<std::string> current_folder;
    std::vector<FileEntry> entries;
    std::string search_query;
    ChordAnalysisSlot chords;
    // Starts a chord analysis (start_chord_analysis when empty).
    std::function<rt::Receiver<ChordAnalysisOutcome>(std::string)> start_analysis;
    std::unique_ptr<PreviewPlayer> preview;  // none without an output device
    // Why the last preview could not play; cleared by the next preview that does.
    std::optional<std::string> preview_error;

    // Computer tab.
    std::string computer_path;
    std::vector<FileEntry> computer_entries;
    std::vector<ComputerRow> computer_rows;  // by entry; a row with no label is not made yet
    // The folder last asked of the reader; `computer_entries` is its listing once one arrived.
    std::optional<std::string> computer_listed;
    bool computer_reading = false;
    // Made by the tab's first frame; lists the folder on a worker and again when it changes.
    std::unique_ptr<FolderReader> computer_reader;
    // The indices of the entries the filter passes, worked out again only when the filter or the
    // listing changes: lower-casing a hundred thousand names is not a frame's work.
    std::vector<std::size_t> computer_shown;
    std::optional<std::string> computer_shown_filter;
    std::string computer_filter;
    std::vector<std::string> computer_history;  // oldest first, at most 50
    ComputerPathBar computer_path_bar;  // of `computer_path`, as the tab's last frame saw it
    // The entry the last click landed on: a double click acts only on the entry it began on, not
    // on what the first click (opening a folder) brought under the pointer.
    std::string computer_clicked;

    // Generated-sound tab.
    std::string history_search;
};

// The state at start-up: samples tab, computer tab at HOME ("/" without one), no preview player
// (the window opens one).
BrowserState make_browser_state();

// The frame: the panel, then a save when the settings differ from the frame's start.
void show_browser(const app::BrowserContext& ctx, BrowserState& state);
void browser_panel(const app::BrowserContext& ctx, BrowserState& state);
void tab_bar(BrowserTab& current_tab);

void samples_tab(const app::BrowserContext& ctx, BrowserState& state);
void plugins_tab(const app::BrowserContext& ctx, BrowserState& state);
void computer_tab(const app::BrowserContext& ctx, BrowserState& state);
// The sounds the sound-generation service made, newest first, searched by prompt, and the
// impulse-response files beside them.
void elevenlabs_tab(const app::BrowserContext& ctx, BrowserState& state);
// The generated-sound tab's row while a preview sounds: its stop button and the file's name;
// true when the stop button was clicked.
bool preview_strip(const PreviewPlayer& player);
// The history's order on screen: the indices of the entries whose prompt holds the search text
// (trimmed, without case; every entry for an empty one), newest first, equal times in history
// order.
std::vector<std::size_t> visible_history(const std::vector<elevenlabs_history::HistoryEntry>& entries,
                                         std::string_view search);
// Whether a folder entry is listed as an impulse response: its name ends in one of the audio
// extensions, in lower case.
bool is_ir_audio_file(const std::filesystem::directory_entry& entry);
// "YYYY-MM-DD hh:mm" in UTC.
std::string created_text(std::int64_t unix_seconds);

// Forward navigation of the computer tab: the folder left goes to the history (at most 50).
void computer_navigate_to(BrowserState& state, const std::string& folder);

// Whether a scanned record's file is on the block list.
bool plugin_blocked(const settings::BrowserSettings& settings, const settings::ScannedPlugin& plugin);

}  // namespace plix::browser
