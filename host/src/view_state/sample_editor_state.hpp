#pragma once
// The sample editor's view: one for the whole editor, kept while the edited track or clip
// changes, so that zoom, scroll, drags in progress and the chosen tab stay as they were.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

namespace plix::view_state {

enum class OverviewDrag : std::uint8_t { None, Left, Right, Body, Click };

// One grain of the Granular tab's simulated cloud.
struct GrainParticle {
    float position = 0.0f;  // place in the sample, 0..1
    float age = 0.0f;       // 0 at birth; the grain dies at 1
    float life = 0.0f;      // seconds
    float pan = 0.0f;       // vertical offset factor
    bool reversed = false;
    bool operator==(const GrainParticle&) const = default;
};

struct SampleEditorViewState {
    std::optional<std::size_t> dragged_slice;
    std::optional<std::size_t> dragged_warp_marker;
    // One (min, max) pair of mono values per point column of the main area, for the key below.
    std::vector<std::pair<float, float>> peak_cache;
    double scroll = 0.0;  // the frame at the main area's left edge
    double peak_cache_scroll = 0.0;
    std::uint64_t play_position = 0;  // 0: not playing
    OverviewDrag overview_drag = OverviewDrag::None;
    double overview_drag_scroll = 0.0;
    float zoom = 256.0f;  // frames per point
    float peak_cache_zoom = 0.0f;
    float peak_cache_width = 0.0f;
    std::uint32_t peak_cache_source = 0;
    // The overview strip's (min, max) mono values per point column of the whole sample, for the
    // source, frame count and width below.
    std::vector<std::pair<float, float>> overview_cache;
    std::uint64_t overview_cache_frames = 0;
    std::uint32_t overview_cache_source = 0;
    float overview_cache_width = 0.0f;
    float overview_drag_zoom = 256.0f;
    float overview_drag_x = 0.0f;
    bool show_overview = true;
    bool dragging_start = false;
    bool dragging_end = false;
    bool dragging_loop_start = false;
    bool dragging_loop_end = false;
    std::uint8_t tab = 0;  // 0 Amp, 1 Filter, 2 Pitch, 3 LFO, 4 Mod Matrix, 5 Granular, 6 Settings
    // An edit made while the primary button is held (a number or handle being dragged) waits
    // for the release, so that one finished edit sends one record.
    bool edit_pending = false;
    // The Granular tab's cloud: at most 64 grains, the input time of the last frame that moved
    // them (seconds; 0 before the first) and the time owed to the next birth.
    std::vector<GrainParticle> grains;
    double grain_clock = 0.0;
    double grain_spawn_accumulator = 0.0;
    // How often the peak cache was built (tests and benchmarks read it).
    std::uint64_t peak_cache_builds = 0;
};

}  // namespace plix::view_state
