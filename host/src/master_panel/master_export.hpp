#pragma once
// The console's export section: a compact front for the export window. It picks a format, the
// file's sample rate, dither and an optional loudness-normalisation target; "Bounce Master…"
// raises a request that the hand-off turns into the preset, opened export window.

#include "app/loudness_readouts.hpp"
#include "export_jobs/export_jobs.hpp"

#include <array>
#include <cstdint>
#include <string_view>

namespace plix::master_panel {

inline constexpr std::array<std::string_view, 4> export_format_labels = {"WAV 16-bit", "WAV 24-bit", "WAV Float-32", "FLAC"};
// The export's own dithers: TPDF alone, then with noise shaping of rising order.
inline constexpr std::array<std::string_view, 4> export_dither_labels = {
    "TPDF", "TPDF, shaped (1st order)", "TPDF, shaped (3rd order)", "TPDF, shaped (5th order)"};
inline constexpr std::array<std::uint32_t, 6> export_sample_rates = {44100, 48000, 88200, 96000, 176400, 192000};

void export_section(app::MasterConsoleState& console, model::MasterConsoleSettings& settings);

// What the section's choices hand to the export window.
export_jobs::MasterExportChoice master_export_choice(const app::MasterConsoleState& console,
                                                const model::MasterConsoleSettings& settings);
// When "Bounce Master…" was clicked: clears the request, presets the export window and opens it.
void master_export_handoff(app::MasterConsoleState& console, const model::MasterConsoleSettings& settings,
                           export_jobs::ExportJobs& jobs, export_jobs::ExportSettings& export_settings);

}  // namespace plix::master_panel
