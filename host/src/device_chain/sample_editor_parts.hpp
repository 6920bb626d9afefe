#pragma once
// What the sample editor's waveform view puts together: the frame and point
// mapping of the main area, its peak columns, the marker layer, the overview strip, the header
// row, the tab row, the seven tabs with their shared controls, the envelope widgets and the
// Granular tab's grain cloud. Each edits the record it is given in place and reports a change;
// only the waveform view sends the record to the engine.

#include "model/sampler.hpp"
#include "view_state/sample_editor_state.hpp"

#include <imgui.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <vector>

namespace plix::device_chain::sample_editor {

// Frames of interleaved stereo data (a trailing unpaired value is not a frame).
inline std::uint64_t frame_count(std::span<const float> samples) { return samples.size() / 2; }
// The mean of frame k's two channels; 0 past the data.
inline float mono(std::span<const float> samples, std::uint64_t k) {
    if (2 * k + 1 >= samples.size()) return 0.0f;
    return (samples[2 * k] + samples[2 * k + 1]) * 0.5f;
}

// The main area's mapping: x of a frame, and the frame under x, inside [0, frames].
float x_of(const view_state::SampleEditorViewState& state, float left, double frame);
std::uint64_t frame_of(const view_state::SampleEditorViewState& state, float left, float x, std::uint64_t frames);

// The nearest frame within 64 of p where the mono signal crosses zero (the earlier on a tie), or
// p when there is none.
std::uint64_t zero_crossing_snap(std::span<const float> samples, std::uint64_t p);

// Builds the peak columns when the source, zoom, scroll or width differ from the cache's key;
// true when it built them.
bool refresh_peak_cache(view_state::SampleEditorViewState& state, std::span<const float> samples, std::uint32_t source_id,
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
void marker_layer(ImDrawList* painter, ImVec2 min, ImVec2 max, model::SamplerData& s, view_state::SampleEditorViewState& state,
                  std::span<const float> samples, float sample_rate, float bpm, const std::function<void()>& commit);

// The 28-point picture of the whole sample above the ruler, with the draggable view window; its
// columns are read again only when the source, its length or the width change.
void overview_strip(view_state::SampleEditorViewState& state, std::span<const float> samples, std::uint32_t source_id);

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

// `frames`: the sample's length, where a loop without an end of its own ends.
void amp_tab(model::SamplerData& s, std::uint64_t frames, bool& changed);

// The six captioned number fields of an envelope; true when one changed it.
bool envelope_row(model::AdsrEnvelope& e);
void envelope_columns(model::AdsrEnvelope& e, bool& changed);
// The envelope's shape with its attack, decay/sustain and release handles; true when a handle
// drag changed it this frame. `id` keeps the drags of different graphs apart.
bool envelope_graph(model::AdsrEnvelope& e, const char* id);

// The shape of a segment with curve value c at t in [0, 1].
float envelope_curve(float t, float c);

// The frame of a titled top-down column beside the previous one (the title may be empty).
void begin_group(const char* title, float min_width, float title_gap = 2);
void end_group();
// A label in the default style with the next item on the same line.
void caption(const char* text);

// A slider over a copy of `field`: shown clamped to [lo, hi] and rounded to `decimals` for display
// only; the field is written (clamped and rounded) only when the user moves the slider. `id` names
// the widget in the log.
void slider_row(const char* caption_text, const char* id, float& field, float lo, float hi, int decimals,
                const char* suffix, bool logarithmic, bool& changed, float width = 120);
// A combo box of fixed width; the closed face shows `face` and the popup `names`, the entry at
// `selected` (none: -1) marked. Returns the index chosen this frame, or -1.
int combo(const char* id, float width, const std::string& face, std::span<const char* const> names, int selected);
// A heading, a checkbox without text on `on`, then "ON" or "OFF" after this frame's click.
void toggle_heading(const char* heading, const char* id, bool& on, bool& changed);

void filter_tab(model::SamplerData& s, bool& changed);
void pitch_tab(model::SamplerData& s, bool& changed);
void settings_tab(model::SamplerData& s, bool& changed);

// Short names the tabs show.
std::string filter_mode_name(model::VoiceFilterMode mode);
std::string interpolation_name(model::InterpolationMode mode);
std::string interpolation_note(model::InterpolationMode mode);
std::string warp_mode_name(model::WarpMode mode);
std::string warp_mode_note(model::WarpMode mode);

// The LFO tab's panel for one LFO; true when a row changed it this frame.
bool lfo_panel(model::LfoConfig& lfo, const char* title, const char* id);
void lfo_tab(model::SamplerData& s, bool& changed);
// The "Div:" face: the first division within 0.01 of `rate_sync` beats, else "custom".
std::string lfo_division_name(float rate_sync);
std::string lfo_shape_name(model::LfoShape shape);
inline constexpr std::size_t mod_slot_count = 12;
std::string mod_source_name(model::SamplerModSource source);
std::string mod_target_name(model::SamplerModTarget target);
void mod_matrix_header();
// One slot's row; `number` is the slot's colour.
void mod_matrix_row(std::size_t index, ImU32 number, model::SamplerModSource& source, model::SamplerModTarget& target,
                    float& amount, bool& changed);
// Shows twelve slots; slots missing from a shorter list are shown as zero slots and the list
// grows to twelve when one of them is edited (opening the tab never changes the record).
void mod_matrix_tab(model::SamplerData& s, bool& changed);

// The grain window w(u) of a `grain_shape` (values above 3 read as Hann), u in [0, 1].
float grain_window(std::uint8_t shape, float u);
// The 51 points of the window preview in the area (l, t)-(r, b).
std::array<ImVec2, 51> grain_window_points(std::uint8_t shape, ImVec2 min, ImVec2 max);
void granular_tab(model::SamplerData& s, bool& changed);

// The cloud's random draws: a 32-bit xorshift (13, 17, 5), one process-wide stream by default.
struct GrainRandom {
    std::uint32_t state = 0x6D373A3Cu;
    float next();
};
GrainRandom& process_grain_random();
// One frame of the grain cloud at input time `now` (seconds); true while it needs repainting.
bool step_grain_cloud(view_state::SampleEditorViewState& state, const model::SamplerData& s, double now, GrainRandom& rng);
// What the modulation matrix routes from the two LFOs to the grains at time `now`.
struct GrainRoutes {
    float position = 0.0f, size = 0.0f, density = 0.0f;
    bool to_position = false, to_size = false, to_density = false;
};
// An LFO's bipolar shape at phase p in [0, 1) as the cloud draws it.
float cloud_lfo_shape(model::LfoShape shape, float p);
GrainRoutes grain_routes(const model::SamplerData& s, double now, float bpm);
// The 80-point picture above the Granular tab's controls.
void grain_cloud(const model::SamplerData& s, view_state::SampleEditorViewState& state, std::span<const float> samples,
                 float sample_rate, float bpm);

}  // namespace plix::device_chain::sample_editor
