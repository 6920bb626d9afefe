/*
 * Draws the sample editor panel and turns pointer input on it into zoom, scroll and edits of the
 * sampler record. waveform_view goes from top to bottom in one pass: header, file name, overview
 * strip, ruler, waveform with markers, then the tab row and the chosen tab. The ruler, peaks and
 * playhead share the view state's zoom, in frames per point, and its scroll, the frame at the left
 * edge. Edits from the header and the tabs wait in that state until the user lets go, and then the
 * whole record is sent; the marker layer sends through a callback of its own.
 */
#include "device_chain/sample_editor_view.hpp"

#include "base/utf8.hpp"
#include "device_chain/sample_editor_parts.hpp"
#include "document/clip_sends.hpp"
#include "ui/context.hpp"
#include "ui/painting.hpp"
#include "ui/repaint.hpp"
#include "ui/widgets.hpp"

#include <fmt/core.h>
#include <imgui.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

namespace plix::device_chain::sample_editor {

namespace {

ImU32 rgba(int r, int g, int b, int a) { return IM_COL32(r, g, b, a); }

ImFont* mono_font(float size) { return ui::current_window().shared().fonts.font(size, ui::FontFamily::Monospace); }

void mono_text(ImDrawList* painter, ImVec2 at, float size, ImU32 colour, const std::string& text) {
    painter->AddText(mono_font(size), size, at, colour, text.c_str());
}

// With a slot the record goes to that clip, without one to the track. When the target does not
// send, this returns quietly and waveform_view still reports true, so its result means that an
// edit was finished, not that a command went out.
void send_record(const WaveformTarget& t) {
    if (!t.send) return;
    // A command that cannot be sent is dropped; the record keeps the edit and goes with the next one.
    if (t.slot)
        document::send_clip_sampler(t.tx, t.sampler, t.track, *t.slot);
    else
        document::send_track_sampler(t.tx, t.sampler, t.track);
}

void ruler(const view_state::SampleEditorViewState& state, float sample_rate) {
    const float width = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::Dummy(ImVec2(width, 18));
    const ImVec2 max(min.x + width, min.y + 18);
    ImDrawList* painter = ImGui::GetWindowDrawList();
    painter->AddRectFilled(min, max, rgba(24, 26, 30, 255));
    // A missing or zero rate would divide by zero below, so the ruler then counts at 48000.
    const double rate = sample_rate > 0 ? sample_rate : 48000.0;
    const double s = state.zoom / rate;
    double interval = 60.0;
    // Takes the smallest step that leaves at least 80 points between ticks, and 60 seconds when
    // none does. Example: at 48000 Hz and a zoom of 100, a point is about 0.00208 s, so 80 points
    // need 0.167 s; the step becomes 0.25 s, which is 120 points.
    for (double c : {0.001, 0.005, 0.01, 0.05, 0.1, 0.25, 0.5, 1.0, 2.0, 5.0, 10.0, 30.0})
        if (c >= 80.0 * s) {
            interval = c;
            break;
        }
    const double t0 = state.scroll / rate;
    const ImU32 colour = rgba(155, 160, 170, 255);
    // Ticks are counted as whole numbers and multiplied by the step, so rounding errors do not add
    // up. The first one can lie left of the view and is skipped in the loop.
    const auto first = static_cast<long long>(std::floor(t0 / interval));
    const auto last = static_cast<long long>(std::ceil((width * s + t0) / interval));
    for (long long i = first; i <= last; ++i) {
        const double t = static_cast<double>(i) * interval;
        const float x = min.x + static_cast<float>((t - t0) / s);
        if (x < min.x || x > max.x) continue;
        painter->AddLine(ImVec2(x, max.y - 6), ImVec2(x, max.y), colour, 1.0f);
        const std::string label = interval >= 1.0 ? fmt::format("{:.0f}s", t) : fmt::format("{:.0f}ms", t * 1000.0);
        mono_text(painter, ImVec2(x + 3, min.y + 2), 10, colour, label);
    }
}

// Each column is a translucent body between its peaks with a bright pixel at either end, drawn
// on whole pixels without anti-aliasing: an anti-aliased line per part made a software renderer
// shade three pixels' width and a texture fringe for every one-point column. Neighbours that share
// their rows share one rectangle, so steady stretches (silence, the whole file seen at once) cost a
// few quads instead of one per column.
void draw_peaks(ImDrawList* painter, ImVec2 min, ImVec2 max, const view_state::SampleEditorViewState& state) {
    const float c = (min.y + max.y) * 0.5f;
    // Leaves 4 points free above and below a peak of full scale.
    const float h = (max.y - min.y - 8.0f) * 0.5f;
    // The cache may hold more columns than fit. The width is kept from going negative before the
    // cast to an unsigned type.
    const auto columns = std::min(state.peak_cache.size(), static_cast<std::size_t>(std::max(0.0f, max.x - min.x)) + 1);
    std::vector<ColumnSpan> body(columns), tops(columns), bottoms(columns);
    for (std::size_t i = 0; i < columns; ++i) {
        // The row of the maximum and the row of the minimum, never above it.
        const auto [lo, hi] = state.peak_cache[i];
        // Example with c = 100 and h = 50: a column from -0.2 to 0.5 gets its top at 75 and its
        // bottom at 110, so the body fills 76 to 110. In silence both are 100 and the body runs
        // from 101 to 100, which fill_columns skips as empty.
        const float top = std::floor(c - hi * h + 0.5f);
        const float bottom = std::max(top, std::floor(c - lo * h + 0.5f));
        // The body lies between the two end pixels: the opaque ends cover the rest (in a
        // one-pixel column both ends fall on the same pixel).
        body[i] = {top + 1.0f, bottom};
        tops[i] = {top, top + 1.0f};
        bottoms[i] = {bottom, bottom + 1.0f};
    }
    fill_columns(painter, min.x, body, rgba(23, 65, 30, 77));
    const ImU32 cap = rgba(76, 217, 100, 255);
    fill_columns(painter, min.x, tops, cap);
    fill_columns(painter, min.x, bottoms, cap);
}

// Zoom anchored at the pointer: the frame under it stays put.
void zoom_at(view_state::SampleEditorViewState& state, float new_zoom, float left, float width) {
    const float old_zoom = state.zoom;
    state.zoom = new_zoom;
    if (!ImGui::IsMousePosValid() || width <= 0) return;
    const double f = (ImGui::GetIO().MousePos.x - left) / width;
    // Example: scroll 5000, pointer 100 points in, zoom from 10 to 20. The frame under the pointer
    // is 6000, the new scroll is 5000 + 1000 - 2000 = 4000, and 4000 + 100 * 20 is 6000 again. The
    // result can fall outside the sample; waveform_view clamps it later.
    state.scroll += static_cast<double>(old_zoom) * f * width - static_cast<double>(new_zoom) * f * width;
}

void zoom_and_scroll(view_state::SampleEditorViewState& state, ImVec2 min, ImVec2 max, std::uint64_t frames, bool hovered) {
    const ImGuiIO& io = ImGui::GetIO();
    const float width = max.x - min.x;
    // Zoom ranges from one frame per point to the whole sample in a single point.
    const float top_zoom = std::max(1.0f, static_cast<float>(frames));
    if (ImGui::IsItemActive() && ImGui::IsMouseDragging(ImGuiMouseButton_Middle, 0.0f)) {
        const ImVec2 d = io.MouseDelta;
        // Content follows the pointer, as one point equals zoom frames. This comes before the
        // zoom, so the movement is measured at the scale that was on screen.
        state.scroll -= d.x * state.zoom;
        // Vertical movement of half a point or less is ignored, which lets a sideways pan keep its
        // zoom. Moving down 10 points multiplies the zoom by 1.08, showing more frames.
        if (std::fabs(d.y) > 0.5f) zoom_at(state, std::clamp(state.zoom * (1.0f + d.y * 0.008f), 1.0f, top_zoom), min.x, width);
    }
    if (hovered) {
        const float dx = io.MouseWheelH;
        const float dy = io.MouseWheel;
        if (io.KeyCtrl || io.KeySuper) {
            if (dy != 0.0f) zoom_at(state, std::clamp(state.zoom * (1.0f - dy * 0.005f), 1.0f, top_zoom), min.x, width);
        } else if (std::fabs(dx) > 0.1f || std::fabs(dy) > 0.1f) {
            // The stronger axis wins, so a slanted gesture does not scroll twice. One wheel unit
            // moves the view by three points, which at a zoom of 100 is 300 frames.
            const float d = std::fabs(dy) < std::fabs(dx) ? dx : dy;
            state.scroll += -3.0 * state.zoom * d;
        }
    }
}

// The case numbers must match the order of names in tab_label. The grain cloud takes no changed
// flag, so edits on that tab are reported by granular_tab.
void tab_contents(const WaveformTarget& t, std::span<const float> samples, bool& changed) {
    switch (t.state.tab) {
        case 0: amp_tab(t.sampler, frame_count(samples), changed); break;
        case 1: filter_tab(t.sampler, changed); break;
        case 2: pitch_tab(t.sampler, changed); break;
        case 3: lfo_tab(t.sampler, changed); break;
        case 4: mod_matrix_tab(t.sampler, changed); break;
        case 5:
            grain_cloud(t.sampler, t.state, samples, t.sample_rate, t.bpm);
            ImGui::Dummy(ImVec2(0, 4));
            granular_tab(t.sampler, changed);
            break;
        case 6: settings_tab(t.sampler, changed); break;
        default: break;
    }
}

}  // namespace

void fill_columns(ImDrawList* painter, float left, std::span<const ColumnSpan> spans, ImU32 colour) {
    std::size_t first = 0;
    // Runs one step past the last span so that the final run is drawn too; the size test comes
    // first and keeps that step from reading beyond the end. Spans A, A, A, B become one rectangle
    // over columns 0 to 3 and one over 3 to 4.
    for (std::size_t i = 1; i <= spans.size(); ++i) {
        if (i < spans.size() && spans[i] == spans[first]) continue;
        const ColumnSpan r = spans[first];
        if (r.bottom > r.top)
            painter->AddRectFilled(ImVec2(left + static_cast<float>(first), r.top),
                                   ImVec2(left + static_cast<float>(i), r.bottom), colour);
        first = i;
    }
}

// Not limited to the view: a frame left of the scroll gives an x below left, and callers clip it
// themselves. With left 10, scroll 4000 and zoom 20, frame 6000 lies at 110. The zoom must not be
// zero.
float x_of(const view_state::SampleEditorViewState& state, float left, double frame) {
    return static_cast<float>(left + (frame - state.scroll) / static_cast<double>(state.zoom));
}

std::uint64_t frame_of(const view_state::SampleEditorViewState& state, float left, float x, std::uint64_t frames) {
    const double f = static_cast<double>(x - left) * state.zoom + state.scroll;
    // Covers everything left of the first frame and also a value that is not a number; casting
    // either to an unsigned type would be undefined. The upper limit is frames itself, one past
    // the last frame, so a marker can sit at the very end.
    if (!(f > 0.0)) return 0;
    return static_cast<std::uint64_t>(std::min(f, static_cast<double>(frames)));
}

// Rebuilds one pair of lowest and highest value per column and returns true, or returns false when
// nothing it depends on has changed. The samples themselves are not compared, so new audio must
// come with a new source_id or the old shape stays.
bool refresh_peak_cache(view_state::SampleEditorViewState& state, std::span<const float> samples, std::uint32_t source_id,
                        float width) {
    if (state.zoom == state.peak_cache_zoom && state.scroll == state.peak_cache_scroll &&
        width == state.peak_cache_width && source_id == state.peak_cache_source)
        return false;
    const std::uint64_t n = frame_count(samples);
    const auto columns = width > 0 ? static_cast<std::size_t>(width) : 0;
    // Columns past the end of the sample keep this zero pair and are drawn as silence.
    state.peak_cache.assign(columns, {0.0f, 0.0f});
    for (std::size_t i = 0; i < columns; ++i) {
        const double a = static_cast<double>(i) * state.zoom + state.scroll;
        const std::uint64_t start = a > 0 ? static_cast<std::uint64_t>(a) : 0;
        if (start >= n) continue;
        const double b = static_cast<double>(i + 1) * state.zoom + state.scroll;
        const std::uint64_t end = std::min(b > 0 ? static_cast<std::uint64_t>(b) : 0, n);
        // Limits the work per column: 1000 frames are read in steps of 10, and 199 frames in steps
        // of 1, so a column costs fewer than 200 reads. The minimum of 1 keeps the loop advancing.
        const std::uint64_t step = std::max<std::uint64_t>(1, (end > start ? end - start : 0) / 100);
        // Starting from zero keeps lo at or below and hi at or above the centre line, so the
        // columns drawn from them always touch it.
        float lo = 0.0f, hi = 0.0f;
        for (std::uint64_t k = start; k < end; k += step) {
            const float v = mono(samples, k);
            lo = std::min(lo, v);
            hi = std::max(hi, v);
        }
        state.peak_cache[i] = {lo, hi};
    }
    state.peak_cache_zoom = state.zoom;
    state.peak_cache_scroll = state.scroll;
    state.peak_cache_width = width;
    state.peak_cache_source = source_id;
    ++state.peak_cache_builds;
    return true;
}

// Draws the whole panel for one frame and returns true when an edit was finished during it. The
// record is edited in place, so the screen shows a change before it is sent.
bool waveform_view(const WaveformTarget& t) {
    auto& state = t.state;
    auto& s = t.sampler;
    const std::span<const float> samples =
        t.decoded ? std::span<const float>(*t.decoded) : std::span<const float>();
    const std::uint64_t frames = frame_count(samples);
    state.play_position = t.play_position;
    // An edit sends the record once it is finished: at once for a click, on release for a drag,
    // and for a value typed into a field when the field lets go of the keyboard (each key
    // changes the value as it is typed).
    bool sent = false;
    // Called after the header and again after the tabs, also when nothing changed, because an edit
    // from an earlier frame may still be waiting. Dragging a field over 30 frames marks the edit
    // up to 30 times but sends the record once. The flag lives in the view state since the locals
    // here last one frame.
    auto settle = [&](bool changed) {
        if (changed) state.edit_pending = true;
        if (state.edit_pending && !ImGui::IsMouseDown(ImGuiMouseButton_Left) && !ImGui::IsAnyItemActive()) {
            state.edit_pending = false;
            send_record(t);
            sent = true;
        }
    };
    bool changed = false;
    header(s, samples, t.sample_rate, state.zoom, state.scroll, changed);
    settle(changed);
    ImGui::Dummy(ImVec2(0, 3));
    ImGui::Separator();
    ImGui::Dummy(ImVec2(0, 3));
    // The sample's file name. A name that is not valid text is still read from its own bytes;
    // it is shown with replacement characters.
    if (!s.source_path.empty()) {
        const std::string name = utf8::lossy(std::filesystem::path(s.source_path).filename().string());
        ui::label(name);
        ui::log_last_item(name);
    }

    const ImVec2 avail = ImGui::GetContentRegionAvail();
    // Covers a sample that is not decoded as well as an empty one. The tabs are not drawn then,
    // and only the header can change the record.
    if (frames == 0) {
        const char* text = "Drop a sample here or click Load Sample";
        ImFont* f = mono_font(16);
        const ImVec2 size = f->CalcTextSizeA(16, FLT_MAX, 0, text);
        const ImVec2 at = ImGui::GetCursorScreenPos();
        const ImVec2 pos(at.x + std::max(0.0f, (avail.x - size.x) * 0.5f), at.y + std::max(0.0f, (avail.y - size.y) * 0.5f));
        ImGui::GetWindowDrawList()->AddText(f, 16, pos, rgba(155, 160, 170, 255), text);
        ImGui::Dummy(ImVec2(std::max(avail.x, 1.0f), std::max(avail.y, 1.0f)));
        ui::log_last_item(text);
        return sent;
    }

    const float width = std::max(avail.x, 1.0f);
    // Keeps 230 points at the bottom for the tabs: of 600 available, the overview, ruler and
    // waveform share 370.
    const float upper_bottom = ImGui::GetCursorScreenPos().y + std::max(avail.y - 230.0f, 0.0f);
    if (state.show_overview) {
        overview_strip(state, samples, s.source_id);
        ImGui::Dummy(ImVec2(0, 2));
    }
    ruler(state, t.sample_rate);
    // Takes what the strip and ruler left over, less the spacing the toolkit adds after an item.
    // It is at least 1 because an invisible button must not have a size of zero.
    const float main_height =
        std::max(1.0f, upper_bottom - ImGui::GetCursorScreenPos().y - ImGui::GetStyle().ItemSpacing.y);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("waveform_main", ImVec2(width, main_height),
                           ImGuiButtonFlags_MouseButtonLeft | ImGuiButtonFlags_MouseButtonRight |
                               ImGuiButtonFlags_MouseButtonMiddle);
    ui::log_last_item("waveform_main");
    // Read here because the question refers to the last item, and later drawing may submit others.
    const bool hovered = ImGui::IsItemHovered();
    const ImVec2 max(min.x + width, min.y + main_height);
    ImDrawList* painter = ImGui::GetWindowDrawList();
    // The clip area reaches 6 points above the waveform to make room for the playhead's triangle.
    painter->PushClipRect(ImVec2(min.x, min.y - 6), max, true);
    painter->AddRectFilled(min, max, rgba(16, 17, 20, 255));
    if (s.playback_mode == model::PlaybackMode::Loop) {
        // Both ends are cut to the view. A loop that lies wholly outside it gives b at or below a
        // and draws nothing.
        const float a = std::max(x_of(state, min.x, static_cast<double>(s.loop_start)), min.x);
        const float b = std::min(x_of(state, min.x, static_cast<double>(s.loop_end.value_or(frames))), max.x);
        if (b > a) {
            painter->AddRectFilled(ImVec2(a, min.y), ImVec2(b, min.y + 2), rgba(80, 200, 100, 50));
            painter->AddRectFilled(ImVec2(a, max.y - 2), ImVec2(b, max.y), rgba(80, 200, 100, 50));
        }
    }
    // Must come before draw_peaks, which reads the cache without checking that it fits the current
    // zoom and scroll.
    refresh_peak_cache(state, samples, s.source_id, width);
    draw_peaks(painter, min, max, state);
    const float c = (min.y + max.y) * 0.5f;
    painter->AddLine(ImVec2(min.x, c), ImVec2(max.x, c), rgba(38, 40, 46, 255), 0.5f);
    // The marker layer decides itself when an edit is finished, so its callback sends at once and
    // does not go through settle.
    marker_layer(painter, min, max, s, state, samples, t.sample_rate, t.bpm, [&t, &sent] {
        send_record(t);
        sent = true;
    });
    if (t.playing && state.play_position != 0) {
        const float x = x_of(state, min.x, static_cast<double>(state.play_position));
        // A granular or stretched note counts its frames past the sample's end: no playhead there.
        if (x >= min.x && x <= max.x && state.play_position <= frames) {
            const ImU32 colour = rgba(0, 255, 200, 255);
            painter->AddLine(ImVec2(x, min.y), ImVec2(x, max.y), colour, 2.0f);
            painter->AddTriangleFilled(ImVec2(x, min.y), ImVec2(x - 4, min.y - 6), ImVec2(x + 4, min.y - 6), colour);
        }
        // Asks for another frame even while the playhead is out of view, so that it keeps moving
        // without any user input.
        ui::repaint().request_repaint();
    }
    painter->AddRect(min, max, rgba(55, 58, 65, 255), 0.0f, 0, 1.0f);
    painter->PopClipRect();
    zoom_and_scroll(state, min, max, frames, hovered);
    // Has to follow zoom_and_scroll, which sets the scroll without limits. With 48000 frames, a
    // zoom of 20 and 1000 points the scroll ends at 28000, where the last frame meets the right
    // edge; when the whole sample fits, it is 0.
    state.scroll = std::clamp(state.scroll, 0.0, std::max(0.0, static_cast<double>(frames) - state.zoom * width));

    // The tabs below the waveform.
    const ImVec2 bottom_min(min.x, std::max(ImGui::GetCursorScreenPos().y, upper_bottom));
    ImGui::SetCursorScreenPos(bottom_min);
    // Painted before the tab row, so the buttons and fields appear on top of it.
    painter->AddRectFilled(bottom_min, ImVec2(bottom_min.x + width, bottom_min.y + 230), rgba(16, 17, 20, 255));
    tab_row(state.tab);
    ImGui::Dummy(ImVec2(0, 4));
    // The tab's rows take up to 200 points, less where the panel ends sooner: they scroll there.
    const float tab_height = std::clamp(ImGui::GetContentRegionAvail().y, 48.0f, 200.0f);
    ImGui::BeginChild("sample_editor_tab", ImVec2(width, tab_height), false);
    const float content_top = ImGui::GetCursorPosY();
    bool tab_changed = false;
    tab_contents(t, samples, tab_changed);
    if (ImGui::GetCursorPosY() - content_top < tab_height)
        ImGui::Dummy(ImVec2(0, tab_height - (ImGui::GetCursorPosY() - content_top)));
    ImGui::EndChild();
    settle(tab_changed);
    return sent;
}

}  // namespace plix::device_chain::sample_editor
