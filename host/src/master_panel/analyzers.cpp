/*
 * Draws the four analysers of the master console side by side: spectrum, loudness timeline, stereo
 * field and oscilloscope. analyzers_pane shares out the width and hands each view its source,
 * which may be null when no engine runs. What must last from frame to frame, the held peaks and
 * the loudness history, lives in MasterConsoleState, while the user's choices live in
 * MasterConsoleSettings and are edited in place. The functions outside the views turn levels and
 * samples into points, alphas and columns from their arguments alone, so curves and grid lines can
 * share one scale.
 */
#include "master_panel/analyzers.hpp"

#include "commands/areas/effect_chain.hpp"
#include "master_panel/loudness_target.hpp"
#include "master_panel/section_frame.hpp"
#include "mixbus/meters.hpp"
#include "mixbus/scope_tap.hpp"
#include "mixbus/spectrum.hpp"
#include "model/master_console.hpp"
#include "ui/context.hpp"
#include "ui/widgets.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cfloat>
#include <chrono>
#include <cmath>
#include <string>

namespace plix::master_panel {

namespace {

// The same key checks for the tap, asks for it and reads it. All three must agree, or the view
// would wait for one tap and read another.
constexpr mixbus::AnalyserKey master_key{mixbus::kAnalyserMaster, 0, mixbus::kMasterBusSlot};
// The bottom of the spectrum plot and the resting level of a held peak. spectrum_point and the
// grid in spectrum_view hold the same 96 as a literal, so they have to change together.
constexpr float floor_db = -96.0f;
constexpr float grid_width = 0.5f;

// Replaces the alpha and keeps the colour. The clamp stops a value outside 0 to 255 from spilling
// into the neighbouring bits: 300 becomes 255.
ImU32 with_alpha(ImU32 colour, int alpha) {
    return (colour & ~IM_COL32_A_MASK) | (static_cast<ImU32>(std::clamp(alpha, 0, 255)) << IM_COL32_A_SHIFT);
}

// The plot rectangle of the rest of the region: its outline. Its background is the colour of the
// section frame every plot stands in, opaque and already filled there; filling it again would show
// nothing and make a software rasteriser blend every pixel of the plot once more.
void plot_background(ImDrawList* painter, ImVec2 min, ImVec2 max) {
    // Leaving out the fill is right only while the frame's colour is opaque, so a translucent one
    // stops the build here.
    static_assert((console_bg & IM_COL32_A_MASK) == IM_COL32_A_MASK);
    painter->AddRect(min, max, console_outline, 2.0f, 0, 0.5f);
}

void polyline(ImDrawList* painter, const std::vector<ImVec2>& points, ImU32 colour, float width) {
    if (points.size() < 2 || width <= 0.0f) return;
    painter->AddPolyline(points.data(), static_cast<int>(points.size()), colour, ImDrawFlags_None, width);
}

// Each level's index is its band, so the levels must start at band 0 and be in band order for the
// curve to lie under the right frequencies.
void draw_spectrum_curve(ImDrawList* painter, ImVec2 min, ImVec2 max, std::span<const float> levels, ImU32 colour,
                         float tilt, float width) {
    std::vector<ImVec2> points;
    points.reserve(levels.size());
    for (std::size_t i = 0; i < levels.size(); ++i) points.push_back(spectrum_point(i, levels[i], tilt, min, max));
    polyline(painter, points, colour, width);
}

void spectrum_settings(model::MasterConsoleSettings& s, app::MasterConsoleState& console) {
    ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 4));
    ImGui::Checkbox("Pre", &s.spectrum_show_pre);
    ui::log_last_item("Pre");
    ImGui::Checkbox("Post", &s.spectrum_show_post);
    ui::log_last_item("Post");
    ImGui::Checkbox("Peak hold", &s.spectrum_peak_hold);
    ui::log_last_item("Peak hold");
    if (s.spectrum_peak_hold) {
        // Drops every held peak to the floor. spectrum_view runs decay_peaks after these controls,
        // so with a table present the peaks rise to the current levels in the same frame.
        if (ImGui::Button("Clear", ImVec2(88, 18))) console.spectrum_peaks.assign(spectrum_bands, floor_db);
        ui::log_last_item("Clear");
    }
    ImGui::Dummy(ImVec2(0, 4));
    ui::label_sized("Tilt", 10, console_label);
    ImGui::SetNextItemWidth(88);
    ImGui::DragFloat("##spectrum_tilt", &s.spectrum_tilt_db_per_oct, 0.1f, -6.0f, 6.0f, "%.1f dB/oct", ImGuiSliderFlags_AlwaysClamp);
    // The drag limits only what the user enters. This also brings in a value that was already out
    // of range: a stored 9 becomes 6 before the curves are drawn.
    s.spectrum_tilt_db_per_oct = std::clamp(s.spectrum_tilt_db_per_oct, -6.0f, 6.0f);
    ui::log_last_item("spectrum tilt");
    ImGui::PopStyleVar();
}

// The space left in the current region, at least `min_w` by `min_h`.
ImVec2 room(float min_w = 1.0f, float min_h = 1.0f) {
    // ImGui reads a child size of zero or less as "fill the rest" or "up to the edge", so a region
    // with no room left must still give a positive size.
    const ImVec2 a = ImGui::GetContentRegionAvail();
    return ImVec2(std::max(a.x, min_w), std::max(a.y, min_h));
}

}  // namespace

// Places a band's level in the plot. Bands spread evenly over three decades on a logarithmic
// scale: band 0 is 20 Hz at the left edge and band 95 is 20 kHz at the right.
ImVec2 spectrum_point(std::size_t band, float level_db, float tilt, ImVec2 min, ImVec2 max) {
    const float t = static_cast<float>(band) / 95.0f;
    const float f = std::pow(10.0f, t * 3.0f + 1.30103f);
    // The tilt turns the curve about 1 kHz. At 3 dB per octave, 2 kHz is raised by 3 dB, 500 Hz is
    // lowered by 3 dB, and 1 kHz stays.
    const float level = level_db + tilt * std::log2(f / 1000.0f);
    // The plot runs from -96 to +12 dB, 108 dB in all, so 0 dB stands at 96/108, about 0.89 of the
    // height. Levels beyond either end lie on the edge.
    const float n = std::clamp((level + 96.0f) / 108.0f, 0.0f, 1.0f);
    return ImVec2(min.x + t * (max.x - min.x), max.y - n * (max.y - min.y));
}

// Lets each peak fall by 0.8 dB a call and lifts it to the source where that is higher: a peak at
// -20 goes to -20.8 over a source at -30, and to -10 over one at -10. The fall counts calls, not
// time, so at the 33 ms repaint it is about 24 dB a second and quicker when frames come more
// often.
void decay_peaks(std::vector<float>& peaks, std::span<const float> source) {
    // Covers the first use and any other size, and keeps the loop below inside the vector.
    if (peaks.size() != spectrum_bands) peaks.assign(spectrum_bands, floor_db);
    for (std::size_t i = 0; i < spectrum_bands; ++i) {
        float p = peaks[i] - 0.8f;
        // A band missing from the source, or one that is not a number, only decays.
        if (i < source.size() && !std::isnan(source[i])) p = std::max(p, source[i]);
        peaks[i] = std::max(p, floor_db);
    }
}

bool master_tap_missing(const mixbus::SpectrumTapTable& table) { return !table.holds(master_key); }

// Fades from 40 for the first pair in the buffer towards 255 for the last. With 512 pairs, pair 0
// gets 40, pair 256 gets 147 and pair 511 gets 254. The early return avoids dividing by zero.
int goniometer_alpha(std::size_t k, std::size_t n) {
    if (n == 0) return 40;
    const float a = static_cast<float>(k) / static_cast<float>(n) * 215.0f + 40.0f;
    return static_cast<int>(std::clamp(a, 40.0f, 255.0f));
}

// Turns a left and right sample into side across and mid upwards. Equal samples of 1 land at the
// top of the circle; 1 and -1 land at its right edge. The clamp lets samples over full scale show
// outside the circle but bounds how far.
ImVec2 goniometer_point(float l, float r_sample, ImVec2 c, float r) {
    l = std::clamp(l, -1.5f, 1.5f);
    r_sample = std::clamp(r_sample, -1.5f, 1.5f);
    const float side = (l - r_sample) / 2.0f, mid = (l + r_sample) / 2.0f;
    return ImVec2(c.x + side * r, c.y - mid * r);
}

// Finds the frame just after the left channel rises through zero, so that a steady tone stands
// still in the oscilloscope. Left samples of -0.2, 0 and 0.3 give 2; without a crossing the trace
// starts at 0. The result is at most 95, which still leaves the 192 frames shown when all 288 were
// read.
std::size_t scope_trigger(std::span<const float> stereo) {
    const std::size_t frames = stereo.size() / 2;
    for (std::size_t k = 0; k + 1 < frames && k < 95; ++k)
        if (stereo[2 * k] <= 0.0f && stereo[2 * (k + 1)] > 0.0f) return k + 1;
    return 0;
}

void sample_loudness(app::MasterConsoleState& console, const mixbus::MasterMeters* meters, double now) {
    // Written as a negated comparison so that a time difference that is not a number takes no
    // sample either.
    if (!meters || !(now - console.last_loudness_sample > 0.1)) return;
    constexpr auto relaxed = std::memory_order_relaxed;
    // The three values are loaded separately, with no order between them, so they may stem from
    // slightly different moments. That does for a display but not for a calculation across them.
    console.loudness_history.push_back(
        {meters->momentary.load(relaxed), meters->short_term.load(relaxed), meters->integrated.load(relaxed)});
    while (console.loudness_history.size() > loudness_history_cap) console.loudness_history.pop_front();
    // Counts from now rather than from the last due time: after a pause in drawing, one sample is
    // taken and the gap is not filled.
    console.last_loudness_sample = now;
}

// Stretches however many samples are shown over the full width: with 5 samples on 200 points,
// sample 2 stands at 100. Fewer than two would divide by zero, so they go to the left edge.
float timeline_x(std::size_t j, std::size_t d, float left, float width) {
    if (d < 2) return left;
    return left + static_cast<float>(j) / static_cast<float>(d - 1) * width;
}

// Reduces a dense line to one upright rectangle per pixel column, given as left, top, right,
// bottom. The points must come in rising x. With left 0 and width 2, the points (0.2, 10), (0.6,
// 14) and (1.1, 20) give a first column from 9 to 15 and a second from 13 to 21. A column without
// a point gets no rectangle.
std::vector<ImVec4> curve_columns(std::span<const ImVec2> points, float width, float left) {
    std::vector<ImVec4> out;
    if (points.empty()) return out;
    const auto column = [left](float x) { return std::floor(x - left); };
    // Each column spans the points in it and the end of the segment that enters it from the
    // column before, so the strokes join as the line does.
    float at = column(points[0].x), lo = points[0].y, hi = points[0].y;
    const auto flush = [&] {
        const ImVec4 r(left + at, lo - width / 2, left + at + 1, hi + width / 2);
        // A neighbour of the same height widens the last rectangle instead of adding one, so a
        // level stretch of the line costs a single rectangle.
        if (!out.empty() && out.back().z == r.x && out.back().y == r.y && out.back().w == r.w)
            out.back().z = r.z;
        else
            out.push_back(r);
    };
    for (std::size_t i = 1; i < points.size(); ++i) {
        const float c = column(points[i].x);
        if (c != at) {
            flush();
            lo = hi = points[i - 1].y;
            at = c;
        }
        lo = std::min(lo, points[i].y);
        hi = std::max(hi, points[i].y);
    }
    // The loop closes a column only on entering the next, so the last one is closed here.
    flush();
    return out;
}

// The scale runs from -36 LUFS at the bottom to -3 at the top; -19.5 stands in the middle. Values
// beyond it lie on the edge.
float timeline_y(float lufs, float bottom, float height) {
    return bottom - std::clamp((lufs + 36.0f) / 33.0f, 0.0f, 1.0f) * height;
}

void spectrum_view(app::MasterConsoleState& console, model::MasterConsoleSettings& s, mixbus::SpectrumTapTable* table,
                   commands::CommandSender* tx, ImVec2 size) {
    console_section("spectrum_view", size, 0xEA9E, "Spectrum", [&] {
        // Asked again on each frame until the table holds the key, so a send that fails needs no
        // handling: the next frame repeats it.
        if (table && master_tap_missing(*table) && tx)
            (void)tx->try_send(commands::cmd::AcquireAnalyzerTap{master_key.kind, master_key.owner, master_key.slot});
        const ImVec2 area = room();
        ImGui::BeginChild("spectrum_settings", ImVec2(88, area.y), false, ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
        spectrum_settings(s, console);
        ImGui::EndChild();
        ImGui::SameLine(0, 8);
        const ImVec2 min = ImGui::GetCursorScreenPos();
        // The 96 taken off is the settings column of 88 and the gap of 8. The plot keeps at least
        // 80 points, even where that runs past the region.
        const ImVec2 plot(std::max(area.x - 96.0f, 80.0f), area.y);
        const ImVec2 max(min.x + plot.x, min.y + plot.y);
        // Reserves the plot's room in the layout. What the painter adds over it does not move the
        // cursor.
        ImGui::Dummy(plot);
        ImDrawList* painter = ImGui::GetWindowDrawList();
        plot_background(painter, min, max);
        // Each grid line is named, the frequencies along the bottom and the levels down the left,
        // in the scale's readable grey rather than the lines' own.
        ImFont* mono = console_mono(8);
        constexpr float scale_text = 8.0f;
        struct Line {
            float hz;
            const char* name;
        };
        for (const Line line : {Line{31, "31"}, Line{62, "62"}, Line{125, "125"}, Line{250, "250"}, Line{500, "500"},
                                Line{1000, "1k"}, Line{2000, "2k"}, Line{4000, "4k"}, Line{8000, "8k"}, Line{16000, "16k"}}) {
            // The inverse of the frequency scale in spectrum_point, so the lines meet the curves:
            // 1 kHz gives log10(50) / 3, about 0.57 of the width.
            const float x = min.x + std::log10(line.hz / 20.0f) / 3.0f * plot.x;
            painter->AddLine(ImVec2(x, min.y), ImVec2(x, max.y), console_grid, grid_width);
            // Right of its line, or left of it where the plot's edge would cut it.
            const float width = mono ? mono->CalcTextSizeA(scale_text, FLT_MAX, 0, line.name).x : 0.0f;
            const float left = x + 2 + width <= max.x - 2 ? x + 2 : x - 2 - width;
            painter->AddText(mono, scale_text, ImVec2(left, max.y - scale_text - 2), console_label, line.name);
        }
        for (int db = -96; db <= 0; db += 12) {
            // The scale of spectrum_point again. The 0 dB line stands at 8/9 of the height, and
            // the 12 dB above it carry no line.
            const float y = max.y - (static_cast<float>(db) + 96.0f) / 108.0f * plot.y;
            painter->AddLine(ImVec2(min.x, y), ImVec2(max.x, y), console_grid, grid_width);
            // The floor's line is the plot's edge, where the frequencies stand.
            if (db > -96)
                painter->AddText(mono, scale_text, ImVec2(min.x + 2, y - scale_text - 1), console_label, fmt::format("{}", db).c_str());
        }
        if (!table) {
            // In the scale's readable grey, as the grid's names are.
            ImGui::PushFont(console_font(11));
            const ImVec2 text = ImGui::CalcTextSize("No engine");
            painter->AddText(ImVec2((min.x + max.x - text.x) / 2, (min.y + max.y - text.y) / 2), console_label, "No engine");
            ImGui::PopFont();
            return;
        }
        const auto pre = table->read(master_key);
        const auto post = table->read_alt(master_key);
        // The peaks follow the post curve while that is shown and the pre curve otherwise. With
        // the hold off they neither decay nor show, but stay stored.
        if (s.spectrum_peak_hold) decay_peaks(console.spectrum_peaks, s.spectrum_show_post ? std::span<const float>(post) : pre);
        const float tilt = s.spectrum_tilt_db_per_oct;
        if (s.spectrum_show_pre) draw_spectrum_curve(painter, min, max, pre, with_alpha(console_secondary, 180), tilt, 1.0f);
        if (s.spectrum_show_post) draw_spectrum_curve(painter, min, max, post, console_green, tilt, 1.5f);
        if (s.spectrum_peak_hold && console.spectrum_peaks.size() == spectrum_bands)
            draw_spectrum_curve(painter, min, max, console.spectrum_peaks, console_red, tilt, 1.0f);
        // Keeps the curves moving without any input from the user. Without a table the function
        // has already returned, so an idle plot asks for nothing.
        ui::repaint().request_repaint_after(std::chrono::milliseconds(33));
    });
}

void loudness_timeline_view(app::MasterConsoleState& console, model::MasterConsoleSettings& s,
                            const mixbus::MasterMeters* meters, ImVec2 size) {
    // Done ahead of the section, so the history fills before this frame's curves are drawn from
    // it.
    sample_loudness(console, meters, ImGui::GetTime());
    console_section("loudness_timeline_view", size, 0xE154, "Loudness Timeline", [&] {
        const ImVec2 area = room();
        ImGui::BeginChild("timeline_controls", ImVec2(76, area.y), false, ImGuiWindowFlags_NoBackground | ImGuiWindowFlags_NoScrollbar);
        ImGui::PushStyleVar(ImGuiStyleVar_ItemSpacing, ImVec2(ImGui::GetStyle().ItemSpacing.x, 3));
        ui::label_sized("Window", 10, console_label);
        constexpr const char* windows[] = {"10 s", "60 s", "5 min"};
        for (std::uint8_t w = 0; w < 3; ++w)
            if (console_toggle(windows[w], s.lufs_window == w, console_green, ImVec2(76, 20))) s.lufs_window = w;
        ImGui::Dummy(ImVec2(0, 6));
        // A toggle that is never on serves as a plain button. It empties the drawn history only;
        // the meters keep their integrated value.
        if (console_toggle("Reset", false, console_green, ImVec2(76, 20))) console.loudness_history.clear();
        ImGui::PopStyleVar();
        ImGui::EndChild();
        ImGui::SameLine(0, 8);
        const ImVec2 min = ImGui::GetCursorScreenPos();
        const ImVec2 plot(std::max(area.x - 84.0f, 80.0f), area.y);
        const ImVec2 max(min.x + plot.x, min.y + plot.y);
        ImGui::Dummy(plot);
        ImDrawList* painter = ImGui::GetWindowDrawList();
        plot_background(painter, min, max);
        ImFont* mono = console_mono(8);
        for (int lufs = -36; lufs <= -6; lufs += 6) {
            const float y = timeline_y(static_cast<float>(lufs), max.y, plot.y);
            painter->AddLine(ImVec2(min.x, y), ImVec2(max.x, y), console_grid, grid_width);
            painter->AddText(mono, 8, ImVec2(min.x + 2, y - 6), console_label, fmt::format("{}", lufs).c_str());
        }
        const LoudnessTarget target = current_loudness_target(s);
        // A target on or beyond the ends of the scale is left out, since timeline_y would pin its
        // line to an edge and show a wrong level.
        if (target.lufs > -36.0f && target.lufs < -3.0f) {
            const float y = timeline_y(target.lufs, max.y, plot.y);
            painter->AddLine(ImVec2(min.x, y), ImVec2(max.x, y), console_blue, 1.0f);
            const std::string label = fmt::format("{} ({:.1f})", target.name, target.lufs);
            ImFont* f = console_font(10);
            const ImVec2 text = f->CalcTextSizeA(10, FLT_MAX, 0, label.c_str());
            painter->AddText(f, 10, ImVec2(max.x - 4 - text.x, y - 8), console_blue, label.c_str());
        }
        const auto& history = console.loudness_history;
        // A stored choice out of range falls back to the second window instead of reading past the
        // array.
        const std::size_t n = timeline_windows[s.lufs_window < 3 ? s.lufs_window : 1];
        // Shows the newest n samples: with 700 kept and a window of 600, the first 100 are skipped
        // and d is 600. A shorter history is shown whole.
        const std::size_t skip = history.size() > n ? history.size() - n : 0;
        const std::size_t d = history.size() - skip;
        if (d <= 1) return;
        auto curve = [&](float app::LoudnessSample::*value, ImU32 colour, float width) {
            std::vector<ImVec2> points;
            points.reserve(d);
            for (std::size_t j = 0; j < d; ++j) {
                const float v = history[skip + j].*value;
                // Values at or below -120 are left out, but the others keep the x of their own
                // sample, so the line bridges the gap instead of closing up.
                if (v > -120.0f) points.emplace_back(timeline_x(j, d, min.x, plot.x), timeline_y(v, max.y, plot.y));
            }
            // More samples than pixel columns: the line is a run of vertical strokes anyway, and
            // drawn as such it costs a rectangle a column instead of six triangles a sample.
            if (static_cast<float>(points.size()) > plot.x) {
                for (const ImVec4& c : curve_columns(points, width, min.x))
                    painter->AddRectFilled(ImVec2(c.x, c.y), ImVec2(c.z, c.w), colour);
                return;
            }
            polyline(painter, points, colour, width);
        };
        // Drawn from the liveliest to the steadiest, so the integrated line lies on top where they
        // cross.
        curve(&app::LoudnessSample::momentary, with_alpha(console_secondary, 180), 1.0f);
        curve(&app::LoudnessSample::short_term, console_green, 1.5f);
        curve(&app::LoudnessSample::integrated, console_blue, 2.0f);
    });
}

void stereo_field_view(const mixbus::MasterMeters* meters, const mixbus::ScopeTap* scope, ImVec2 size) {
    console_section("stereo_field_view", size, 0xE0A6, "Stereo Field", [&] {
        if (!meters) {
            ui::label("(no engine)");
            return;
        }
        const float c = std::clamp(meters->correlation.load(std::memory_order_relaxed), -1.0f, 1.0f);
        std::array<float, 1024> buffer{};
        // 512 pairs fill the 1024 floats. Without a scope n is 0: no dots are drawn, but the
        // guides and the correlation bar still are.
        const std::size_t n = scope ? scope->read_latest(buffer, 512) : 0;
        const ImVec2 area = room();
        const float h = std::max(area.y - 36.0f, 80.0f);
        const ImVec2 box(std::min(area.x, h), h);
        const ImVec2 min = ImGui::GetCursorScreenPos();
        const ImVec2 max(min.x + box.x, min.y + box.y);
        ImGui::Dummy(box);
        ImDrawList* painter = ImGui::GetWindowDrawList();
        plot_background(painter, min, max);
        const ImVec2 centre((min.x + max.x) / 2, (min.y + max.y) / 2);
        const float r = 0.45f * std::min(box.x, box.y);
        // Ends the diagonals on the circle. They are the paths of a single channel: left alone
        // runs up to the right, right alone up to the left.
        const float d = r / std::sqrt(2.0f);
        painter->AddLine(ImVec2(centre.x, centre.y - r), ImVec2(centre.x, centre.y + r), console_grid, grid_width);
        painter->AddLine(ImVec2(centre.x - r, centre.y), ImVec2(centre.x + r, centre.y), console_grid, grid_width);
        painter->AddLine(ImVec2(centre.x - d, centre.y - d), ImVec2(centre.x + d, centre.y + d), console_grid, grid_width);
        painter->AddLine(ImVec2(centre.x - d, centre.y + d), ImVec2(centre.x + d, centre.y - d), console_grid, grid_width);
        painter->AddCircle(centre, r, console_grid, 0, grid_width);
        ImFont* f = console_font(10);
        // In the label grey, not the guides' (about 2 to 1 on the plot), so the captions read.
        auto centred = [&](ImVec2 at, const char* text) {
            const ImVec2 t = f->CalcTextSizeA(10, FLT_MAX, 0, text);
            painter->AddText(f, 10, ImVec2(at.x - t.x / 2, at.y - t.y / 2), console_label, text);
        };
        centred(ImVec2(centre.x, min.y + 8), "M");
        centred(ImVec2(min.x + 8, centre.y), "\u2212S");
        centred(ImVec2(max.x - 8, centre.y), "+S");
        // Dots 2.4 points across as squares: at that size a square lights the pixels a disc does,
        // in two triangles where an anti-aliased disc takes some thirty, and a software
        // rasteriser pays for every triangle it sets up.
        constexpr float dot = 1.2f;
        // PrimRect writes into room reserved beforehand, 6 indices and 4 vertices a square. The
        // loop must draw exactly n squares, so skipping one would need a smaller reservation.
        painter->PrimReserve(static_cast<int>(6 * n), static_cast<int>(4 * n));
        for (std::size_t k = 0; k < n; ++k) {
            const ImVec2 p = goniometer_point(buffer[2 * k], buffer[2 * k + 1], centre, r);
            painter->PrimRect(ImVec2(p.x - dot, p.y - dot), ImVec2(p.x + dot, p.y + dot),
                              with_alpha(console_green, goniometer_alpha(k, n)));
        }
        ImGui::Dummy(ImVec2(0, 4));
        const ImVec2 bmin = ImGui::GetCursorScreenPos();
        const ImVec2 bmax(bmin.x + std::max(ImGui::GetContentRegionAvail().x, 1.0f), bmin.y + 16);
        ImGui::Dummy(ImVec2(bmax.x - bmin.x, 16));
        painter->AddRectFilled(bmin, bmax, console_panel_fill, 2.0f);
        // Green above 0.5, yellow above 0, orange above -0.5, red from there down: 0.3 is yellow
        // and -0.2 orange.
        const ImU32 colour = c > 0.5f ? console_green : c > 0.0f ? console_yellow : c > -0.5f ? console_orange : console_red;
        const float cb = (bmin.x + bmax.x) / 2;
        // The bar grows from the centre, to the right for positive values and to the left for
        // negative ones, and stops 2 points short of the end. At a width of 204, a correlation of
        // -0.5 gives (102 - 2) * 0.5, so 50 points to the left.
        const float half = ((bmax.x - bmin.x) / 2 - 2) * std::fabs(c);
        if (half > 0.0f) {
            if (c >= 0.0f)
                painter->AddRectFilled(ImVec2(cb, bmin.y + 1), ImVec2(cb + half, bmax.y - 1), colour, 1.0f);
            else
                painter->AddRectFilled(ImVec2(cb - half, bmin.y + 1), ImVec2(cb, bmax.y - 1), colour, 1.0f);
        }
        painter->AddLine(ImVec2(cb, bmin.y), ImVec2(cb, bmax.y), console_secondary, 1.0f);
        painter->AddRect(bmin, bmax, console_outline, 2.0f, 0, 0.5f);
        ui::mono_label(fmt::format("Phase correlation: {:+.2f}", c), 11, console_secondary);
    });
}

void oscilloscope_view(const mixbus::ScopeTap* scope, ImVec2 size) {
    console_section("oscilloscope_view", size, 0xE802, "Oscilloscope", [&] {
        if (!scope) {
            ui::label("(no engine)");
            return;
        }
        std::array<float, 576> buffer{};
        // Reads 288 pairs to show 192. The surplus lets scope_trigger move the start without
        // shortening the trace.
        const std::size_t n = scope->read_latest(buffer, 288);
        const std::size_t start = scope_trigger(std::span<const float>(buffer.data(), 2 * n));
        const std::size_t end = std::min(n, start + 192);
        const ImVec2 area = room();
        const ImVec2 plot(area.x, std::max(area.y - 24.0f, 48.0f));
        const ImVec2 min = ImGui::GetCursorScreenPos();
        const ImVec2 max(min.x + plot.x, min.y + plot.y);
        ImGui::Dummy(plot);
        ImDrawList* painter = ImGui::GetWindowDrawList();
        plot_background(painter, min, max);
        const float cy = (min.y + max.y) / 2, h = plot.y;
        painter->AddLine(ImVec2(min.x, cy), ImVec2(max.x, cy), console_grid, 1.0f);
        painter->AddLine(ImVec2(min.x, cy - h / 4), ImVec2(max.x, cy - h / 4), console_grid, grid_width);
        painter->AddLine(ImVec2(min.x, cy + h / 4), ImVec2(max.x, cy + h / 4), console_grid, grid_width);
        const std::size_t m = end > start ? end - start : 0;
        // A trace needs two points, and m - 1 is the divisor below.
        if (m >= 2) {
            std::vector<ImVec2> left, right;
            left.reserve(m);
            right.reserve(m);
            for (std::size_t j = 0; j < m; ++j) {
                const float x = min.x + static_cast<float>(j) * plot.x / static_cast<float>(m - 1);
                // Full scale reaches the edge of the plot, so the two thin grid lines at a quarter
                // of the height mark half scale.
                left.emplace_back(x, cy - std::clamp(buffer[2 * (start + j)], -1.0f, 1.0f) * h / 2);
                right.emplace_back(x, cy - std::clamp(buffer[2 * (start + j) + 1], -1.0f, 1.0f) * h / 2);
            }
            // A whole pixel wide, the toolkit draws each segment as one quad over its baked
            // smoothed line instead of three strips of two triangles each, which a software
            // rasteriser sets up and walks one by one: the traces are a thousand triangles fewer.
            polyline(painter, right, with_alpha(console_blue, 220), 1.0f);
            // Drawn last, so where both channels agree the left one's colour shows.
            polyline(painter, left, console_green, 1.0f);
        }
        ImGui::Dummy(ImVec2(0, 2));
        ui::mono_label("L", 12, console_green);
        ImGui::SameLine();
        ui::label_sized("\u00b7", 10, console_grid);
        ImGui::SameLine();
        ui::mono_label("R", 12, console_blue);
    });
}

// Missing console or settings are replaced by locals for this one call. The controls still work on
// them, but what they change is gone at the next frame.
void analyzers_pane(const app::ConsoleRowInputs& in, float height) {
    app::MasterConsoleState fallback_console;
    model::MasterConsoleSettings fallback_settings;
    auto& console = in.console ? *in.console : fallback_console;
    auto& settings = in.settings ? *in.settings : fallback_settings;
    const float spacing = ImGui::GetStyle().ItemSpacing.x;
    // A quarter of the width after the three gaps: 1224 points with a spacing of 8 give 300 each.
    // Below 200 the views stop shrinking and the row runs wider than the region.
    const float w = std::max((ImGui::GetContentRegionAvail().x - 3 * spacing) / 4, 200.0f);
    spectrum_view(console, settings, in.spectrum.get(), in.command_tx, ImVec2(w, height));
    ImGui::SameLine();
    loudness_timeline_view(console, settings, in.meters, ImVec2(w, height));
    ImGui::SameLine();
    stereo_field_view(in.meters, in.scope.get(), ImVec2(w, height));
    ImGui::SameLine();
    oscilloscope_view(in.scope.get(), ImVec2(w, height));
}

}  // namespace plix::master_panel
