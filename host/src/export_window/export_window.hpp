#pragma once
// The "Export to WAV" window: its settings page, and the two progress pages shown while a job
// runs (rendering offline, bouncing in real time), and the page that says an export failed or
// wrote only silence.

#include "export_jobs/export_jobs.hpp"

#include <cstdint>
#include <optional>

namespace plix::export_window {

// The window edits the export jobs' settings and follows their flags.
using export_jobs::Clock;
using export_jobs::ExportHost;
using export_jobs::ExportJobs;
using export_jobs::ExportSettings;

// The dither kinds in menu order; the index is the stored kind.
const char* dither_name(std::uint8_t kind);


// The latest end of any arrangement clip, in beats.
double arrangement_end_beats(const std::vector<project::TrackState>& tracks, double rate, double bpm,
                             const model::TempoMap& map);

// Draws the window while `jobs.dialog_open` is set; `now` drives the speed line.
void draw_export_window(ExportJobs& jobs, ExportSettings& s, ExportHost& host, Clock::time_point now);

// The pages alone (the window's body picks one).
void draw_settings_page(ExportJobs& jobs, ExportSettings& s, ExportHost& host);
void draw_rendering_page(ExportJobs& jobs, const ExportHost& host, Clock::time_point now);
void draw_bouncing_page(ExportJobs& jobs, ExportSettings& s, ExportHost& host);
// After an export that wrote no file or a silent one: the file's name, "Close" and "Open Folder".
void draw_finished_page(ExportJobs& jobs, const ExportHost& host);

}  // namespace plix::export_window
