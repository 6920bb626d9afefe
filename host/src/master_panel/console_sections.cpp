/*
 * Draws the regions of the expanded console by passing each on to its own drawing function,
 * together with what that function needs from the panel context: the console settings, the
 * engine's track meters, the chosen reference file or the edits.
 */
#include "master_panel/console_sections.hpp"

#include "app/file_choosers.hpp"
#include "mixbus/meters.hpp"
#include "master_panel/analyzers.hpp"
#include "master_panel/console_strips.hpp"
#include "master_panel/master_export.hpp"
#include "master_panel/monitor_section.hpp"
#include "master_panel/master_header.hpp"

namespace plix::master_panel {

void ConsoleSections::header(const app::LoudnessReading& reading, app::MasterConsoleState& console,
                             app::ConsoleLayoutFlags& flags) {
    console_top_bar(reading, console, app_.master_console, flags);
}

void ConsoleSections::strip_row(const app::ConsoleRowInputs&) {
    console::StripRequests requests;
    console::strips_pane(app_, app_.engine.track_meters(), requests);
    if (docked_) console::answer_requests(app_, requests);
}

void ConsoleSections::analyzer_row(const app::ConsoleRowInputs& in, float height) { analyzers_pane(in, height); }

void ConsoleSections::bottom_row(const app::ConsoleRowInputs& in, float height) {
    const auto pick = app::file_choice(app_.file_picks, app_.file_dialogs, "master reference load",
                                       app::FileFilter{"Audio", "wav", {"flac", "mp3", "ogg"}, "Load Reference", {}});
    // The inputs arrive const, so a copy of them carries the pointer to the edits into the section
    // row.
    auto row = in;
    row.edits = &app_.edits;
    console_section_row(row, height, pick);
    // Runs after the section row has been drawn. With either pointer null in the inputs, nothing
    // is handed over.
    if (in.console && in.settings) master_export_handoff(*in.console, *in.settings, app_.export_jobs, app_.export_settings);
}

}  // namespace plix::master_panel
