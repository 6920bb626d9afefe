#pragma once
// A track's timeline content: arrangement clips with takes, fades, warping and parameter
// snapshots, placed by sample-exact timestamps.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/automation.hpp"
#include "model/cc_lane.hpp"
#include "model/fx_slots.hpp"
#include "model/midi_fx_slots.hpp"
#include "model/note.hpp"
#include "model/sampler.hpp"

namespace plix::json {
template <class T>
struct Tag;
template <class T>
class Record;
template <class E>
class Enum;
}  // namespace plix::json

namespace plix::model {

// A timeline position or length: whole samples plus a fraction of a sample.
struct Timestamp {
    std::uint64_t samples = 0;
    double fractional = 0.0;

    static Timestamp make_default() { return {}; }
    bool operator==(const Timestamp&) const = default;
};

// Same names as the session clip's ClipType, in the opposite order.
enum class ArrangementClipType : std::uint8_t { Audio, Midi };
inline constexpr std::array<std::string_view, 2> kArrangementClipTypeNames = {"Audio", "Midi"};

enum class FadeCurve : std::uint8_t { Linear, EqualPower, SCurve, Exponential, Logarithmic };
inline constexpr std::array<std::string_view, 5> kFadeCurveNames = {"Linear", "EqualPower", "SCurve",
                                                                    "Exponential", "Logarithmic"};

// Track parameters captured for one arrangement clip.
struct ClipParamSnapshot {
    std::optional<std::vector<std::uint8_t>> plugin_state;
    std::vector<FxSlotData> fx_slots;
    std::vector<MidiFxSlotData> midi_fx;
    float volume = 1.0f;
    float pan = 0.0f;
    float trim = 1.0f;

    static ClipParamSnapshot make_default() { return {}; }
    bool operator==(const ClipParamSnapshot&) const = default;
};

// Where a run of tempo changes found a clip: its sample positions and the tempo they were placed
// at, and what the last rescale made of them. Each tempo change rescales from here rather than
// from the last result, so that a detour through an extreme tempo, or a hundred small steps,
// brings the clip back to the sample it started on. Any other edit of the clip leaves positions
// that differ from `made`, and the next tempo change starts a new run from them. Engine-only
// bookkeeping, not in the project file, and no part of a clip's identity: two clips compare
// equal whatever their anchors.
struct TempoAnchor {
    static constexpr std::size_t kFields = 5;  // start, length, fade in, fade out, loop length
    double bpm = 0.0;
    std::array<std::uint64_t, kFields> base{};
    std::array<std::uint64_t, kFields> made{};
};
struct TempoAnchorCell {
    std::optional<TempoAnchor> anchor;
    bool operator==(const TempoAnchorCell&) const { return true; }
};

struct ArrangementClip {
    Timestamp start_time;
    Timestamp length;
    Timestamp start_offset;
    std::uint32_t source_id = 0;  // audio asset; 0 for a MIDI clip
    std::string name;
    bool selected = false;
    std::vector<WarpMarker> warp_markers;
    WarpMode warp_mode = WarpMode::Repitch;
    std::string source_path;
    bool stretch = false;
    float stretch_ratio = 0.0f;
    float original_bpm = 120.0f;
    ArrangementClipType clip_type = ArrangementClipType::Audio;
    std::vector<AutomationLane> automation_lanes;
    std::optional<std::array<std::uint8_t, 3>> color;
    std::optional<std::uint64_t> source_clip_index;
    std::uint64_t fade_in_samples = 0;
    std::uint64_t fade_out_samples = 0;
    FadeCurve fade_curve = FadeCurve::Linear;
    float gain = 1.0f;
    std::vector<Note> midi_notes;  // beats from the clip's source start
    std::vector<MidiCCLane> cc_lanes;
    bool muted = false;
    bool locked = false;
    std::vector<ArrangementClip> takes;  // alternative versions for comping
    bool show_takes = false;
    std::uint64_t loop_length = 0;
    std::uint64_t loop_crossfade_samples = 512;
    std::int8_t pitch_semitones = 0;
    std::int8_t pitch_cents = 0;
    bool dry = false;
    std::optional<ClipParamSnapshot> param_snapshot;
    bool lock_params = false;
    bool is_slice = false;
    // The stretched or pitch-shifted asset the engine rendered for this clip. Engine-only and not
    // in the project file: it names an asset of the engine's in-memory pool.
    std::optional<std::uint32_t> rendered_asset;
    TempoAnchorCell tempo_anchor;

    static ArrangementClip make_default() { return {}; }

    // Cuts the clip at timeline position `position` (samples). The clip becomes the left part and
    // the right part is returned, or nothing when the position is not strictly inside the clip
    // (nor when a MIDI clip's notes cannot be divided: sample rate or tempo not positive).
    // Allocates: call it off the audio thread (see prepare_split in model/clip_time.hpp).
    std::optional<ArrangementClip> split_at(std::uint64_t position, float sample_rate, float bpm);

    // `noexcept(false)` is written out: clang (14 to 16) crashes deducing it for a defaulted
    // comparison of a type that holds a vector of itself (`takes`).
    bool operator==(const ArrangementClip&) const noexcept(false);
};

struct TrackArrangement {
    std::vector<ArrangementClip> clips;  // list order, not sorted by time
    std::uint64_t auto_crossfade_samples = 480;
    bool solo = false;

    static TrackArrangement make_default() { return {}; }

    // Removes [start, end) from the clips, cutting overlapping clips back to the range's edges.
    // True when any clip overlapped. Allocates: call it off the audio thread (see
    // prepare_clear_range in model/clip_time.hpp).
    static bool clear_range(std::vector<ArrangementClip>& clips, std::uint64_t start, std::uint64_t end,
                            float sample_rate, float bpm);

    bool operator==(const TrackArrangement&) const = default;
};

// File records; defined with the JSON tables in arrangement.cpp.
const json::Record<Timestamp>& json_record(json::Tag<Timestamp>);
const json::Enum<ArrangementClipType>& json_enum(json::Tag<ArrangementClipType>);
const json::Enum<FadeCurve>& json_enum(json::Tag<FadeCurve>);
const json::Record<ClipParamSnapshot>& json_record(json::Tag<ClipParamSnapshot>);
const json::Record<ArrangementClip>& json_record(json::Tag<ArrangementClip>);
const json::Record<TrackArrangement>& json_record(json::Tag<TrackArrangement>);

}  // namespace plix::model
