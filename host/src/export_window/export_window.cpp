/*
 * Draws the export window in immediate mode: each frame it picks one page from the state in the
 * jobs record, and the page reads that state, edits the settings in place and starts or stops work
 * through the job functions. The settings page recomputes the song's end each frame and, while the
 * region follows the song, overwrites the region with it, so an edit that should last has to end
 * the following first. The progress pages only read counters that other threads publish. The
 * window itself keeps nothing between frames.
 */
#include "export_window/export_window.hpp"

#include "export_jobs/bounce_refusal.hpp"

#include "ui/widgets.hpp"

#include <fmt/format.h>
#include <imgui.h>

#include <algorithm>
#include <array>
#include <cmath>

namespace plix::export_window {

namespace {

// Text wraps at this width, the progress bars take it, and an empty item of this width keeps the
// auto-sized window from shrinking below it.
constexpr float body_width = 400.0f;
// TPDF alone, then with noise shaping of rising order.
const char* const dither_names[] = {"TPDF", "TPDF, shaped (1st order)", "TPDF, shaped (3rd order)", "TPDF, shaped (5th order)"};

// A real-time bounce plays the song through the live engine: the user hears the bounce and
// nothing else, from the press of the button until it stops, and the window says so.
constexpr const char* takes_output_notice =
    "The bounce takes the output while it runs: the transport moves to the start and plays the region, and "
    "what you hear until it stops is the bounce.";

// The wrap position is window-local, so the cursor's own offset is added to the width. The push
// must be matched by the pop, or later text would wrap here too.
void takes_output() {
    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + body_width);
    ui::label(takes_output_notice, IM_COL32(255, 190, 90, 255));
    ImGui::PopTextWrapPos();
}

void gap(float points) { ImGui::Dummy(ImVec2(0.0f, points)); }

void heading(const char* text) { ui::label(text); }

// A caller asks right after this returns whether the checkbox is hovered, so no other widget may
// be submitted here after it.
bool checkbox(const char* label, bool* value) {
    const bool changed = ImGui::Checkbox(label, value);
    ui::log_last_item(label);
    return changed;
}

// The size is given as that of the text because a selectable otherwise stretches over the rest of
// the row, leaving no room for the next choice beside it.
bool selectable(const char* label, bool selected) {
    const bool clicked = ImGui::Selectable(label, selected, 0, ImGui::CalcTextSize(label));
    ui::log_last_item(label);
    return clicked;
}

// True only in a frame in which the value changed. The clamp also holds for typed numbers, but
// each field is bounded on its own: nothing here keeps the start below the end.
bool drag_beats(const char* label, const char* id, double* value) {
    ImGui::TextUnformatted(label);
    ImGui::SameLine();
    ImGui::SetNextItemWidth(100.0f);
    const double lo = 0.0, hi = 10000.0;
    const bool changed =
        ImGui::DragScalar(id, ImGuiDataType_Double, value, 0.25f, &lo, &hi, "%.2f", ImGuiSliderFlags_AlwaysClamp);
    // Skips the "##" that hides the id from view, so "##start_beat" is logged as "start_beat".
    // Every id passed in must begin with those two characters.
    ui::log_last_item(id + 2);
    return changed;
}

// Reports no change to the caller; one that needs to know compares the value before and after, as
// the settings page does for the tail.
void drag_seconds(const char* id, double* value, double hi, float speed) {
    ImGui::SetNextItemWidth(100.0f);
    const double lo = 0.0;
    ImGui::DragScalar(id, ImGuiDataType_Double, value, speed, &lo, &hi, "%.2f s", ImGuiSliderFlags_AlwaysClamp);
    ui::log_last_item(id + 2);
}

void label_with_hover(const char* text, const char* hover) {
    ImGui::TextUnformatted(text);
    if (ImGui::IsItemHovered()) ImGui::SetTooltip("%s", hover);
}

// The progress pages divide by this, so without an engine it falls back to a usable rate.
double rate_of(const ExportHost& host) { return host.has_engine ? host.sample_rate : 48000.0; }

// Why an export would render nothing, as the render tool says it; empty when the arrangement
// holds a clip.
std::string empty_arrangement_notice(const std::vector<project::TrackState>* tracks) {
    // A missing track list counts as an empty one and so gives the notice as well.
    const std::string reason = export_jobs::empty_arrangement_reason(tracks ? *tracks : std::vector<project::TrackState>{});
    return reason.empty() ? std::string() : "Nothing to render: " + reason + ".";
}

// Where the song on the timeline ends, in beats; 0 when nothing is arranged. Positions are read
// at the rate the timeline wrote them in, so that the end is the one it shows.
double song_end_beats(const ExportHost& host) {
    return host.tracks ? arrangement_end_beats(*host.tracks, host.timeline_rate, host.bpm, host.tempo_map) : 0.0;
}

// The whole song ends where the render tool ends it: after the last clip, once its sound has died
// away. With nothing arranged there is no song to end, and the old default stays.
void take_whole_song(ExportSettings& s, double song_end) {
    // A song ending at beat 32 gives 0 to 32 with the end left open until quiet; an empty timeline
    // gives 0 to 16 with the fixed tail.
    s.start_beat = 0.0;
    s.end_beat = song_end > 0.0 ? song_end : 16.0;
    s.end_when_quiet = song_end > 0.0;
}

// A region that leaves part of the song out says so, since the file will not hold all of it;
// empty when the region holds the whole song.
std::string shorter_than_song_notice(const ExportSettings& s, double song_end) {
    // The song's end comes out of divisions and the tempo map, so an exact comparison could report
    // a region that differs by rounding alone. With a song of 32 beats, both 0 to 16 and 4 to 32
    // give the notice.
    constexpr double tolerance = 1e-6;
    if (song_end <= 0.0 || (s.start_beat <= tolerance && s.end_beat >= song_end - tolerance)) return {};
    return fmt::format("Shorter than the song: the region holds beats {:.2f} to {:.2f}, the song runs from 0.00 to {:.2f}.",
                       s.start_beat, s.end_beat, song_end);
}

// Without a chooser, or when the user cancels it, nothing starts and the window stays on the
// settings page.
void start_clicked(ExportJobs& jobs, ExportSettings& s, ExportHost& host) {
    if (!host.choose_file) return;
    auto chosen = host.choose_file();
    if (!chosen) return;
    const auto path = export_jobs::with_wav_extension(*chosen);
    if (s.faster_than_realtime) start_offline_export(jobs, s, host, path);
    else start_realtime_bounce(jobs, s, host, path);
}

}  // namespace

// A kind outside the table shows the first name instead of reading past the array.
const char* dither_name(std::uint8_t kind) { return kind < 4 ? dither_names[kind] : dither_names[0]; }


// Finds the latest clip end over all tracks in samples, then converts it to seconds and to beats.
// A clip starting at 44100 and 88200 long, at a rate of 44100, ends at 3 seconds, which is beat 6
// at a steady 120 bpm. No clips give 0. The rate must not be zero.
double arrangement_end_beats(const std::vector<project::TrackState>& tracks, double rate, double bpm,
                             const model::TempoMap& map) {
    double end_samples = 0.0;
    for (const auto& t : tracks)
        for (const auto& c : t.data.arrangement.clips) {
            // Both counts become doubles before they are added, so the sum cannot wrap as an
            // integer would.
            const double whole = static_cast<double>(c.start_time.samples) + static_cast<double>(c.length.samples);
            end_samples = std::max(end_samples, whole + c.start_time.fractional + c.length.fractional);
        }
    return export_jobs::seconds_to_beats(end_samples / rate, bpm, map);
}

void draw_settings_page(ExportJobs& jobs, ExportSettings& s, ExportHost& host) {
    const double song_end = song_end_beats(host);
    // Runs on every frame, so a clip moved while the window is open moves End Beat with it.
    if (s.region_follows_song && song_end > 0.0) take_whole_song(s, song_end);
    heading("Export Settings");
    gap(10);
    ImGui::TextUnformatted("Bit Depth:");
    for (auto [label, depth] : {std::pair{"16-bit", 16}, std::pair{"24-bit", 24}, std::pair{"32-bit Float", 32}}) {
        ImGui::SameLine();
        if (selectable(label, s.bit_depth == depth)) s.bit_depth = static_cast<std::uint8_t>(depth);
    }
    // A rate chosen in the master console is the file's; the choice shows, and can be dropped.
    if (s.file_rate && *s.file_rate != host.sample_rate) {
        gap(5);
        ImGui::TextUnformatted(fmt::format("Sample rate: {} Hz (converted from {} Hz)", *s.file_rate, host.sample_rate).c_str());
        ImGui::SameLine();
        // Dropping the rate makes the condition above false, so this row is gone on the next
        // frame. The value must not be read after this point in the block.
        if (ImGui::SmallButton("Use the engine's rate")) s.file_rate.reset();
    }
    gap(5);
    checkbox("Faster than real-time", &s.faster_than_realtime);
    if (ImGui::IsItemHovered())
        ImGui::SetTooltip("Render the master offline as fast as the CPU allows, instead of playing the song in real "
                          "time. Produces an identical master (same FX, plugins and master chain).");
    gap(5);
    checkbox("Normalize", &s.normalize);

    // Float output greys out the whole dither row but leaves its values alone, so they are back
    // when a lower depth is chosen. The inner disabled scope greys only the kind; each scope needs
    // its own end call.
    ImGui::BeginDisabled(s.bit_depth >= 32);
    checkbox("Dither", &s.dither_enabled);
    ImGui::SameLine();
    ImGui::BeginDisabled(!s.dither_enabled);
    ImGui::SetNextItemWidth(120.0f);
    if (ImGui::BeginCombo("##dither_kind", dither_name(s.dither_kind))) {
        for (std::uint8_t k = 0; k < 4; ++k)
            if (selectable(dither_names[k], s.dither_kind == k)) s.dither_kind = k;
        // Belongs inside the branch: the combo may be ended only when it was opened.
        ImGui::EndCombo();
    }
    ui::log_last_item("Dither kind");
    ImGui::EndDisabled();
    ImGui::EndDisabled();

    gap(10);
    ImGui::Separator();
    heading("Export Region");
    gap(5);
    // Without clearing the flag the edit would last one frame: with a song of 32 beats, an end
    // dragged to 16 would be set back to 32 on the next draw.
    if (drag_beats("Start Beat:", "##start_beat", &s.start_beat)) s.region_follows_song = false;
    ImGui::SameLine();
    // Only a changed end fixes the ending. Moving the start alone keeps an export that runs until
    // the sound dies away.
    const double end_before = s.end_beat;
    if (drag_beats("End Beat:", "##end_beat", &s.end_beat)) s.region_follows_song = false;
    // An end the user sets is a fixed one, rung out for the fixed tail.
    if (s.end_beat != end_before) s.end_when_quiet = false;
    gap(5);
    if (ui::button("Set to Loop Region")) {
        s.start_beat = host.loop_region.start_beats;
        s.end_beat = host.loop_region.end_beats;
        s.end_when_quiet = false;
        s.region_follows_song = false;
    }
    ImGui::SameLine();
    if (ui::button("Select All (Entire Arrangement)")) {
        // The flag is set even when nothing is arranged, so the region takes up the song as soon
        // as a clip lands on the timeline.
        take_whole_song(s, song_end);
        s.region_follows_song = true;
    }
    gap(10);
    ImGui::Separator();

    heading("Render Window");
    gap(5);
    label_with_hover("Pre-roll:",
                     "Silent playback BEFORE the export start beat so reverbs, delays, IIR filters and plugin "
                     "lookahead warm up to the same state as during interactive playback. Not captured.");
    ImGui::SameLine();
    drag_seconds("##preroll", &s.preroll_seconds, 10.0, 0.05f);
    ImGui::SameLine();
    label_with_hover("Tail:",
                     "Extra time captured AFTER the export end beat so reverb / delay tails decay naturally instead "
                     "of being hard-cut. Increase for ambient material with long tails.");
    ImGui::SameLine();
    const double tail_before = s.tail_seconds;
    drag_seconds("##tail", &s.tail_seconds, 30.0, 0.1f);
    // Setting a tail by hand asks for that fixed tail. The region must stop following too, since
    // the next frame would otherwise switch the open end back on.
    if (s.tail_seconds != tail_before) {
        s.end_when_quiet = false;
        s.region_follows_song = false;
    }
    if (s.end_when_quiet) {
        ImGui::SameLine();
        ui::label("(until the sound dies away)", IM_COL32(160, 160, 160, 255));
    }
    gap(10);

    ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + body_width);
    ImGui::TextUnformatted(s.faster_than_realtime
                               ? "How it works: Click 'Start Export' to render the master from Start Beat to End Beat "
                                 "offline (faster than real-time)."
                               : "How it works: Click 'Start Bounce', the song will play from Start Beat to End Beat "
                                 "and capture the master output to WAV.");
    ImGui::PopTextWrapPos();
    if (!s.faster_than_realtime) {
        gap(5);
        takes_output();
    }
    gap(10);
    ImGui::TextUnformatted("File:");
    ImGui::SameLine();
    // The copy adds no terminator; the zeroed array and the one byte held back supply it. The
    // setting is replaced only when the field is edited, so a longer path is shown cut off but
    // stays whole until then.
    std::array<char, 1024> name{};
    s.file_path.copy(name.data(), name.size() - 1);
    ImGui::SetNextItemWidth(body_width - 40.0f);
    if (ImGui::InputText("##file_path", name.data(), name.size())) s.file_path = name.data();
    ui::log_last_item("File");
    gap(15);
    ImGui::Separator();
    gap(10);
    // The export renders the timeline: with nothing arranged it can only write silence, so the
    // window says why, and what to do, before it starts.
    const std::string empty = empty_arrangement_notice(host.tracks);
    if (!empty.empty()) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + body_width);
        ui::label(empty, IM_COL32(255, 190, 90, 255));
        ui::label("Drag the clips from the clip launcher onto the timeline to arrange them, then export.",
                  IM_COL32(160, 160, 160, 255));
        ImGui::PopTextWrapPos();
        gap(10);
    }
    // A song in the clip launcher alone is not exported as silence, offline or in real time.
    const bool refused = host.tracks && !(s.faster_than_realtime ? export_jobs::launcher_only_refusal(*host.tracks)
                                                                 : export_jobs::realtime_bounce_refusal(*host.tracks))
                                             .empty();
    // Refusal is narrower than the notice above: with no clip anywhere the notice shows, yet an
    // offline export can still be started. An absent track list refuses nothing.
    ImGui::BeginDisabled(refused);
    // The click is tested against the refusal as well, so the start does not depend on the
    // disabled look alone.
    if (ui::button(s.faster_than_realtime ? "Start Export" : "Start Bounce") && !refused) start_clicked(jobs, s, host);
    ImGui::EndDisabled();
    ImGui::SameLine();
    if (ui::button("Cancel")) jobs.dialog_open = false;
    if (const std::string shorter = shorter_than_song_notice(s, song_end); !shorter.empty()) {
        ImGui::SameLine();
        // Measured from the window's content edge, not from the cursor, which already stands to
        // the right of the buttons; adding the full width there would widen the window.
        ImGui::PushTextWrapPos(ImGui::GetWindowContentRegionMin().x + body_width);
        ui::label(shorter, IM_COL32(255, 190, 90, 255));
        ImGui::PopTextWrapPos();
    }
}

void draw_rendering_page(ExportJobs& jobs, const ExportHost& host, Clock::time_point now) {
    const double r = rate_of(host);
    const double p = static_cast<double>(jobs.offline_progress ? jobs.offline_progress->load() : 0);
    // At least one frame, so the division for the bar is defined before a total is known.
    const double n = static_cast<double>(std::max<std::uint64_t>(jobs.offline_total_frames, 1));
    heading("Rendering (faster than real-time)…");
    gap(10);
    ui::label(fmt::format("Rendered: {:.1f}s / {:.1f}s", p / r, n / r));
    ImGui::ProgressBar(static_cast<float>(std::min(1.0, p / n)), ImVec2(body_width, 0.0f));
    if (jobs.offline_started_at) {
        const double elapsed =
            now > *jobs.offline_started_at ? std::chrono::duration<double>(now - *jobs.offline_started_at).count() : 0.0;
        // Both times must pass a small threshold, since a ratio of tiny values would jump about.
        // Ten seconds of audio rendered in two shows as 5.0×.
        if (elapsed > 0.05 && p / r > 0.05) {
            gap(2);
            ui::label(fmt::format("Speed: {:.1f}× real-time", (p / r) / elapsed));
        }
    }
    gap(5);
    ui::label("Rendering offline — this is much faster than playback.");
    gap(15);
    // Only raises the flag. This page goes on drawing until the running mark is cleared elsewhere.
    if (ui::button("Stop & Save") && jobs.offline_stop) jobs.offline_stop->store(true);
}

void draw_bouncing_page(ExportJobs& jobs, ExportSettings& s, ExportHost& host) {
    const double r = rate_of(host);
    heading("Bouncing...");
    gap(10);
    // The audio thread appends under the buffer's lock and skips a block while anyone holds it,
    // so the page reads the length the append publishes instead of taking the lock.
    const std::size_t length = jobs.bounce_capture ? jobs.bounce_capture->length.load() : 0;
    // The length counts interleaved values, two to a frame: 96000 values at 48000 Hz are one
    // second.
    const double captured = static_cast<double>(length) * 0.5 / r;
    // The time is already multiplied by the rate, so 1.0 is passed as the rate, and the helper
    // serves for its truncation and its limits at zero and at the top.
    const auto start =
        export_jobs::seconds_to_samples(export_jobs::beats_to_seconds(s.start_beat, host.bpm, host.tempo_map) * r, 1.0);
    const auto end =
        export_jobs::seconds_to_samples(export_jobs::beats_to_seconds(s.end_beat, host.bpm, host.tempo_map) * r, 1.0);
    // The comparison keeps the unsigned difference from wrapping when the end lies before the
    // start. Beats 0 to 16 at a steady 120 bpm with a 4 second tail make 12 seconds; the pre-roll
    // is not counted, as it is not captured.
    const double total = static_cast<double>(end > start ? end - start : 0) / r + s.tail_seconds;
    ui::label(fmt::format("Captured: {:.1f}s / {:.1f}s ({} samples)", captured, total, length / 2));
    // An empty region with no tail has a total of zero, which would leave the fraction undefined.
    ImGui::ProgressBar(total > 0.0 ? static_cast<float>(std::min(1.0, captured / total)) : 0.0f,
                       ImVec2(body_width, 0.0f));
    if (captured > 0.5) {
        gap(2);
        // Capture runs at playing speed, so the seconds left to capture are the seconds left to
        // wait.
        ui::label(fmt::format("ETA: ~{:.1f}s remaining", std::max(total - captured, 0.0)));
    }
    gap(5);
    ui::label("Exporting... It will stop automatically when the region ends.");
    gap(2);
    takes_output();
    gap(2);
    ui::label("(Mono / Solo / Listen modes do not affect the exported file.)", IM_COL32(160, 160, 160, 255));
    gap(15);
    if (ui::button("Stop & Save")) {
        // Closed before the call, so that whatever finishing the bounce sets in the jobs record
        // stands.
        jobs.dialog_open = false;
        finish_bounce(jobs, s, host);
    }
}

// Must be called only while a finished path is set, since it is dereferenced unchecked. A failed
// write takes precedence over a silent one in both the heading and the text.
void draw_finished_page(ExportJobs& jobs, const ExportHost& host) {
    const std::filesystem::path& path = *jobs.finished_path;
    heading(!jobs.finished_written ? "Export failed" : jobs.finished_silent ? "Export silent" : "Export complete");
    gap(10);
    if (!jobs.finished_written) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + body_width);
        if (jobs.finished_error.empty()) ui::label(fmt::format("{} was not written; the log says why.", path.filename().string()));
        else ui::label(fmt::format("{} was not written: {}", path.filename().string(), jobs.finished_error));
        ImGui::PopTextWrapPos();
    }
    else if (jobs.finished_silent) {
        ImGui::PushTextWrapPos(ImGui::GetCursorPosX() + body_width);
        ui::label(fmt::format("{} was written, but it is silent throughout: nothing played between the start and end beats.",
                              path.filename().string()));
        ImGui::PopTextWrapPos();
    } else ui::label(fmt::format("Saved {}", path.filename().string()));
    ui::label(path.parent_path().string(), IM_COL32(160, 160, 160, 255));
    gap(15);
    if (ui::button("Close")) {
        jobs.finished_path.reset();
        jobs.dialog_open = false;
    }
    ImGui::SameLine();
    if (ui::button("Open Folder") && host.open_folder) host.open_folder(path.parent_path());
}

// The window gets no close button of its own, so it goes away only when something clears the open
// flag.
void draw_export_window(ExportJobs& jobs, ExportSettings& s, ExportHost& host, Clock::time_point now) {
    if (!jobs.dialog_open) return;
    constexpr ImGuiWindowFlags flags =
        ImGuiWindowFlags_NoResize | ImGuiWindowFlags_NoCollapse | ImGuiWindowFlags_AlwaysAutoResize;
    if (ImGui::Begin("Export to WAV", nullptr, flags)) {
        ImGui::Dummy(ImVec2(body_width, 0.0f));
        // The order matters: a running render hides the result of an earlier job, and a result is
        // shown until it is closed, even over a bounce in progress.
        if (jobs.offline_render_running) draw_rendering_page(jobs, host, now);
        else if (jobs.finished_path) draw_finished_page(jobs, host);
        else if (jobs.bounce_in_progress) draw_bouncing_page(jobs, s, host);
        else draw_settings_page(jobs, s, host);
    }
    // Needed even when the window reports itself as not visible, so it stands outside the branch.
    ImGui::End();
}

}  // namespace plix::export_window
