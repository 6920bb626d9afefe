#pragma once
// What the sample editor's waveform view puts together: the frame and point
// mapping of the main area, its peak columns, the marker layer, the overview strip, the header
// row, the tab row, the Amp tab and the envelope widgets. Each edits the record it is given in
// place and reports a change; only the waveform view sends the record to the engine.

#include "model/sampler.hpp"
#include "view_state/sample_editor_state.hpp"

#include <imgui.h>

#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace plix::sample_editor {

// Frames of interleaved stereo data (a trailing unpaired value is not a frame).
inline std::uint64_t frame_count(std::span<const float> samples) { return samples.size() / 2; }
// The mean of frame k's two channels; 0 past the data.
inline float mono(std::span<const float> samples, std::uint64_t k) {
    if (2 * k + 1 >= samples.size()) return 0.0f;
    return (samples[2 * k] + samples[2 * k + 1]) * 0.5f;
}

// The main area's mapping: x of a frame, and the frame under x, inside [0, frames].
float x_of(const SampleEditorViewState& state, float left, double frame);
std::uint64_t frame_of(const SampleEditorViewState& state, float left, float x, std::uint64_t frames);

// The nearest frame within 64 of p where the mono signal crosses zero (the earlier on a tie), or
// p when there is none.
std::uint64_t zero_crossing_snap(std::span<const float> samples, std::uint64_t p);

// Builds the peak columns when the source, zoom, scroll or width differ from the cache's key;
// true when it built them.
bool refresh_peak_cache(SampleEditorViewState& state, std::span<const float> samples, std::uint32_t source_id,
                        float width);

// Pixel rows [top, bottom) of one point column; nothing when bottom <= top.
struct ColumnSpan {
    float top = 0.0f, bottom = 0.0f;
    bool operator==(const ColumnSpan&) const = default;
};
// Column i of `spans` at left + i, one point wide, as plain rectangles on whole pixels without an
// anti-aliasing fringe; neighbours with the same span share one rectangle.
void fill_columns(ImDrawList* painter, float left, std::span<const ColumnSpan> spans, ImU32 colour);

// The marker layer of the main area [min, max]: draws and edits the sample, loop, slice and warp
// markers; `commit` runs after each group whose edit is finished.
void marker_layer(ImDrawList* painter, ImVec2 min, ImVec2 max, model::SamplerData& s, SampleEditorViewState& state,
                  std::span<const float> samples, float sample_rate, float bpm, const std::function<void()>& commit);

// The 28-point picture of the whole sample above the ruler, with the draggable view window; its
// columns are read again only when the source, its length or the width change.
void overview_strip(SampleEditorViewState& state, std::span<const float> samples, std::uint32_t source_id);

// The header row. `samples` is empty without a sample.
void header(model::SamplerData& s, std::span<const float> samples, float sample_rate, float& zoom, double& scroll,
            bool& changed);
// The slice list a slicing kind gives the sample: sorted, starting at 0, every end set.
std::vector<model::SliceMarker> build_slices(const model::SliceMode& mode, float sensitivity,
                                             std::optional<float> original_bpm, std::span<const float> samples,
                                             std::uint64_t frames, float sample_rate);
// "Zoom to fit entire sample": the zoom that spreads the frames over `width` points (never
// computed for less than 100).
float fit_zoom(std::uint64_t frames, float width);

// The seven tab buttons; a click selects into `tab`.
void tab_row(std::uint8_t& tab);
inline constexpr int tab_count = 7;
std::string tab_label(int tab);

void amp_tab(model::SamplerData& s, bool& changed);

// The six captioned number fields of an envelope; true when one changed it.
bool envelope_row(model::AdsrEnvelope& e);
void envelope_columns(model::AdsrEnvelope& e, bool& changed);
// The envelope's shape with its attack, decay/sustain and release handles; true when a handle
// drag changed it this frame. `id` keeps the drags of different graphs apart.
bool envelope_graph(model::AdsrEnvelope& e, const char* id);

// The shape of a segment with curve value c at t in [0, 1].
float envelope_curve(float t, float c);

}  // namespace plix::sample_editor
