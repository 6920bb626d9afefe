#pragma once
// The "Export to WAV" window: its settings page, and the two progress pages shown while a job
// runs (rendering offline, bouncing in real time), and the page that says an export is done.

#include "bounce/export_jobs.hpp"

#include <cstdint>
#include <optional>

namespace plix::bounce {

// The dither kinds in menu order; the index is the stored kind.
const char* dither_name(std::uint8_t kind);

// What the master section's export choices hand over when its "Bounce Master…" request is taken.
struct MasterExportChoice {
    std::uint8_t format = 1;  // 0 16-bit, 1 24-bit, 2 32-bit float, 3 24-bit
    bool dither = true;
    std::uint8_t dither_kind = 0;
    bool normalize = false;
    float loudness_target = -14.0f;
    std::optional<float> preset_ceiling;  // of the chosen loudness preset
    float custom_ceiling = -1.0f;
};
// Copies the master section's choices into the settings and opens the window.
void open_from_master(ExportJobs& jobs, ExportSettings& s, const MasterExportChoice& choice);

// The latest end of any arrangement clip, in beats.
double arrangement_end_beats(const std::vector<project::TrackState>& tracks, double rate, double bpm,
                             const model::TempoMap& map);

// Draws the window while `jobs.dialog_open` is set; `now` drives the speed line.
void draw_export_window(ExportJobs& jobs, ExportSettings& s, ExportHost& host, Clock::time_point now);

// The pages alone (the window's body picks one).
void draw_settings_page(ExportJobs& jobs, ExportSettings& s, ExportHost& host);
void draw_rendering_page(ExportJobs& jobs, const ExportHost& host, Clock::time_point now);
void draw_bouncing_page(ExportJobs& jobs, ExportSettings& s, ExportHost& host);
// After an offline export: the file's name, "Close" and "Open Folder".
void draw_finished_page(ExportJobs& jobs, const ExportHost& host);

}  // namespace plix::bounce
