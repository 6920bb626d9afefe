// The overview strip: the whole sample in 28 points above the ruler, with a window that shows
// what the main area displays. Dragging its edges zooms, dragging its body scrolls, a press
// elsewhere centres the view there. It changes only the view, never the record.

#include "device_chain/sample_editor_parts.hpp"

#include "ui/widgets.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

namespace plix::device_chain::sample_editor {

// Reduces the sample to one low/high pair for each point of width, draws the pairs with the view
// window on top, then turns the mouse into new scroll and zoom values. `scroll` is the frame at
// the window's left edge and `zoom` the frames per point of the main area, so the window covers
// zoom * w frames. The pairs, the drag mode and the values at the press live in `state`, because a
// drag runs over many calls. Drawing comes before input, so a drag's result shows in the next
// frame.
void overview_strip(view_state::SampleEditorViewState& state, std::span<const float> samples, std::uint32_t source_id) {
    const ImGuiIO& io = ImGui::GetIO();
    const float w = std::max(ImGui::GetContentRegionAvail().x, 1.0f);
    const ImVec2 min = ImGui::GetCursorScreenPos();
    ImGui::InvisibleButton("waveform_overview", ImVec2(w, 28));
    ui::log_last_item("waveform_overview");
    // These queries refer to the last submitted item, so they must stay ahead of any other widget.
    const bool started = ImGui::IsItemActivated();
    const bool stopped = ImGui::IsItemDeactivated();
    const bool clicked = ImGui::IsItemClicked(ImGuiMouseButton_Left);
    const ImVec2 max(min.x + w, min.y + 28);
    ImDrawList* painter = ImGui::GetWindowDrawList();
    const double n = static_cast<double>(frame_count(samples));
    // Leaves before the divisions by n, but after the button, so the strip keeps its height
    // without a sample.
    if (n <= 0) return;

    painter->AddRectFilled(min, max, IM_COL32(16, 17, 20, 255));
    const auto frames = static_cast<std::uint64_t>(n);
    const auto columns = static_cast<std::size_t>(w);
    if (state.overview_cache_source != source_id || state.overview_cache_frames != frames ||
        state.overview_cache_width != w || state.overview_cache.size() != columns) {
        // At least one frame per column: 48000 frames over 400 points give 120 each, while 100
        // frames over 400 points fill the first 100 columns and leave the rest at zero.
        const double spc = std::max(n / w, 1.0);
        state.overview_cache.assign(columns, {0.0f, 0.0f});
        for (std::size_t i = 0; i < columns; ++i) {
            const auto start = static_cast<std::uint64_t>(static_cast<double>(i) * spc);
            const std::uint64_t end = std::min(static_cast<std::uint64_t>(static_cast<double>(i + 1) * spc), frames);
            // Reads fewer than 100 frames per column however long the sample is: 120 frames give
            // step 2 and 60 reads. A peak between two reads can be missed. The test on `end` stops
            // the unsigned difference from wrapping in columns past the data.
            const std::uint64_t step = std::max<std::uint64_t>(1, (end > start ? end - start : 0) / 50);
            float lo = 0, hi = 0;
            for (std::uint64_t k = start; k < end; k += step) {
                const float v = mono(samples, k);
                lo = std::min(lo, v);
                hi = std::max(hi, v);
            }
            state.overview_cache[i] = {lo, hi};
        }
        state.overview_cache_source = source_id;
        state.overview_cache_frames = frames;
        state.overview_cache_width = w;
    }
    const float c = (min.y + max.y) * 0.5f;
    std::vector<ColumnSpan> spans(columns);
    for (std::size_t i = 0; i < columns; ++i) {
        const auto [lo, hi] = state.overview_cache[i];
        // Screen y grows downwards, so the high value gives the top. With c = 114, hi = 0.5 and lo
        // = -0.25 the span is 108 to 117; silence gives an empty span.
        spans[i] = {std::floor(c - hi * 12.6f + 0.5f), std::floor(c - lo * 12.6f + 0.5f)};
    }
    fill_columns(painter, min.x, spans, IM_COL32(62, 64, 68, 102));
    const float x0 = min.x + static_cast<float>(state.scroll / n * w);
    // With n = 48000, w = 400 and zoom = 30, 12000 frames are visible and the window is 100 points
    // wide. The minimum of 4 keeps it visible on long samples.
    const float width = std::min(std::max(static_cast<float>(state.zoom * w / n) * w, 4.0f), w);
    const float x1 = x0 + width;
    painter->AddRectFilled(ImVec2(x0, min.y), ImVec2(x1, max.y), IM_COL32(100, 200, 100, 40), 2.0f);
    painter->AddRect(ImVec2(x0, min.y), ImVec2(x1, max.y), IM_COL32(76, 217, 100, 255), 2.0f, 0, 1.5f);
    for (float e : {x0, x1})
        painter->AddRectFilled(ImVec2(e - 3, min.y), ImVec2(e + 3, min.y + 28), IM_COL32(72, 144, 72, 153), 1.0f);

    const bool known = ImGui::IsMousePosValid();
    const float px = io.MousePos.x, py = io.MousePos.y;
    const bool inside = known && px >= min.x && px <= max.x && py >= min.y && py <= max.y;
    const bool near_left = std::fabs(px - x0) < 10;
    const bool near_right = std::fabs(px - x1) < 10;
    const double max_zoom = std::max(1.0, n / w);
    // The last scroll at which the view still ends inside the sample, or 0 when the view covers
    // all of it.
    const double max_scroll_for = std::max(0.0, n - static_cast<double>(state.zoom) * w);
    auto centre_on = [&](float x) {
        const double f = std::clamp(static_cast<double>(x - min.x) / w, 0.0, 1.0);
        state.scroll = std::clamp(n * f - static_cast<double>(state.zoom) * w / 2.0, 0.0,
                                  std::max(0.0, n - static_cast<double>(state.zoom) * w));
    };
    if (started && inside) {
        view_state::OverviewDrag mode = view_state::OverviewDrag::Click;
        // With both edges in reach, as in the middle of a window under 20 points wide, neither is
        // preferred and the press centres the view.
        if (near_left && near_right) mode = view_state::OverviewDrag::Click;
        else if (near_left) mode = view_state::OverviewDrag::Left;
        else if (near_right) mode = view_state::OverviewDrag::Right;
        else if (px > x0 + 10 && px < x1 - 10) mode = view_state::OverviewDrag::Body;
        state.overview_drag = mode;
        // A body drag is worked out from these starting values, not from the previous frame, so
        // pushing past an end and coming back returns to the same place.
        state.overview_drag_scroll = state.scroll;
        state.overview_drag_zoom = state.zoom;
        state.overview_drag_x = px;
    }
    if (state.overview_drag == view_state::OverviewDrag::None && inside && (near_left || near_right))
        ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
    if (state.overview_drag != view_state::OverviewDrag::None && known) {
        const double f = static_cast<double>(px - min.x) / w;
        switch (state.overview_drag) {
            case view_state::OverviewDrag::Right: {
                ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
                const double g = std::clamp(f, 0.001, 1.0);
                // The left edge stays and the frame under the mouse becomes the right one: with
                // scroll 12000, n = 48000 and w = 400, the mouse at 300 gives (36000 - 12000) /
                // 400 = 60. Left of the window, the zoom stops at 1.
                state.zoom = static_cast<float>(std::clamp(std::max(n * g - state.scroll, static_cast<double>(w)) / w, 1.0, max_zoom));
                break;
            }
            case view_state::OverviewDrag::Left: {
                ImGui::SetMouseCursor(ImGuiMouseCursor_ResizeEW);
                const double g = std::clamp(f, 0.001, 0.999);
                // The right edge at the press, in frames. It is held while scroll moves, and the
                // zoom is then taken from the new scroll, so the two assignments must keep their
                // order.
                const double e = static_cast<double>(state.overview_drag_zoom) * w + state.overview_drag_scroll;
                state.scroll = std::max(0.0, n * g);
                state.zoom = static_cast<float>(std::clamp(std::max(e - state.scroll, static_cast<double>(w)) / w, 1.0, max_zoom));
                break;
            }
            case view_state::OverviewDrag::Body:
                state.scroll = std::clamp(state.overview_drag_scroll + (px - state.overview_drag_x) * n / w, 0.0,
                                          max_scroll_for);
                break;
            case view_state::OverviewDrag::Click: centre_on(px); break;
            case view_state::OverviewDrag::None: break;
        }
    }
    // Reached only when the press set no mode; otherwise the switch has already handled it.
    if (state.overview_drag == view_state::OverviewDrag::None && clicked && known) centre_on(px);
    // Cleared last, so the frame of the release still applies the final mouse position.
    if (stopped || ImGui::IsMouseReleased(ImGuiMouseButton_Left)) state.overview_drag = view_state::OverviewDrag::None;
}

}  // namespace plix::device_chain::sample_editor
