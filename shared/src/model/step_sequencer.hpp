#pragma once
// The step-sequencer pattern: sixteen lanes of per-step values plus the settings around them.
// Plain records; the pattern operations live in model/step_pattern_ops.hpp.

#include "json/fwd.hpp"
#include <array>
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "theory/scales.hpp"

namespace plix::model {

using theory::Scale;

enum class LaneDirection : std::uint8_t { Forward, Backward, Pingpong, Random, Each2nd, Each3rd, Each4th };
inline constexpr std::array<std::string_view, 7> kLaneDirectionNames = {
    "Forward", "Backward", "Pingpong", "Random", "Each2nd", "Each3rd", "Each4th"};

enum class StepResolution : std::uint8_t {
    Quarter,
    Eighth,
    EighthTriplet,
    EighthDotted,
    Sixteenth,
    SixteenthTriplet,
    ThirtySecond,
    ThirtySecondTriplet,
    SixtyFourth,
};
inline constexpr std::array<std::string_view, 9> kStepResolutionNames = {
    "Quarter",          "Eighth",       "EighthTriplet",       "EighthDotted", "Sixteenth",
    "SixteenthTriplet", "ThirtySecond", "ThirtySecondTriplet", "SixtyFourth"};

// Length of one step in beats.
double step_length_beats(StepResolution resolution) noexcept;

enum class PatternBank : std::uint8_t { A, B, C, D };
inline constexpr std::array<std::string_view, 4> kPatternBankNames = {"A", "B", "C", "D"};

// Trig condition of a step: the variant index and, for Iteration only, its two numbers.
struct StepCondition {
    enum class Kind : std::uint8_t { Always, Iteration, Pre, NotPre, Fill, NotFill, Coin, First, NotFirst };
    Kind kind = Kind::Always;
    std::uint8_t numerator = 0;
    std::uint8_t denominator = 0;

    static StepCondition make_default() { return {}; }
    static StepCondition iteration(std::uint8_t numerator, std::uint8_t denominator) {
        return {Kind::Iteration, numerator, denominator};
    }
    bool operator==(const StepCondition&) const = default;
};
inline constexpr std::array<std::string_view, 9> kStepConditionNames = {
    "Always", "Iteration", "Pre", "NotPre", "Fill", "NotFill", "Coin", "First", "NotFirst"};

// What the step player knows when it asks whether a step's condition lets it play.
struct StepConditionContext {
    std::uint64_t pass = 1;           // pass of the pitch lane's loop since the clip started, from 1
    bool pitch_loop_empty = false;    // the pitch lane's loop window is empty
    bool fill_active = false;
    bool previous_played = true;      // the step player's Pre/NotPre flag
    bool coin = false;                // the caller's even-chance draw for Coin
};

bool step_condition_plays(const StepCondition& condition, const StepConditionContext& context) noexcept;

struct RatchetSettings {
    std::uint8_t count = 1;
    std::uint8_t velocity_curve = 0;

    static RatchetSettings make_default() { return {}; }
    bool operator==(const RatchetSettings&) const = default;
};

struct HumanizeSettings {
    float timing_amount = 0.0f;
    std::uint8_t velocity_amount = 0;
    float gate_amount = 0.0f;

    static HumanizeSettings make_default() { return {}; }
    bool operator==(const HumanizeSettings&) const = default;
};

struct LaneAutoRandomizeConfig {
    bool enabled = false;
    float cycle_count = 0.0f;
    std::uint8_t range_min_pct = 0;
    std::uint8_t range_max_pct = 100;
    std::uint8_t mute_density = 25;
    std::uint8_t step_interval = 1;
    std::uint8_t step_offset = 0;

    static LaneAutoRandomizeConfig make_default() { return {}; }
    bool operator==(const LaneAutoRandomizeConfig&) const = default;
};

// Per-lane progress of auto-randomize; memory only, never written.
struct AutoRandomizeState {
    bool initialised = false;
    std::uint64_t last_cycle = 0;
    double passes = 0.0;
    std::uint64_t generation = 0;

    bool operator==(const AutoRandomizeState&) const = default;
};

// One lane of per-step values with its loop window. The window is not tied to the number of
// steps: consumers treat loop_end <= loop_start as an empty window.
template <class T>
struct SequencerLane {
    std::vector<T> steps;
    std::uint32_t loop_start = 0;
    std::uint32_t loop_end = 16;
    LaneDirection direction = LaneDirection::Forward;
    bool active = true;

    // The lane that stands in for an absent one: no steps, window 0..16, Forward, active.
    static SequencerLane make_default() { return {}; }
    static SequencerLane filled(std::size_t count, T value) {
        SequencerLane lane;
        lane.steps.assign(count, value);
        return lane;
    }
    std::uint32_t loop_length() const noexcept { return loop_end > loop_start ? loop_end - loop_start : 0; }
    bool operator==(const SequencerLane&) const = default;
};

struct ModulationTarget {
    std::uint32_t param_id = 0;
    std::string name;
    SequencerLane<std::uint8_t> lane;
    float value_min = 0.0f;
    float value_max = 0.0f;

    static ModulationTarget make_default() { return {}; }
    bool operator==(const ModulationTarget&) const = default;
};

// Lane numbers (keys of auto_randomize), in declaration order of the lanes.
namespace lane_index {
inline constexpr std::uint64_t pitch = 0, velocity = 1, gate = 2, probability = 3, performance_octave = 4,
                               performance_bend = 5, performance_chord = 6, performance_roll = 7,
                               performance_random = 8, modulation = 9, conditions = 10, nudge = 11,
                               slide = 12, ratchet = 13, accent = 14, note_length = 15;
}

struct StepSequencerData {
    SequencerLane<std::uint8_t> pitch;
    SequencerLane<std::uint8_t> velocity;
    SequencerLane<float> gate;
    SequencerLane<std::uint8_t> probability;
    SequencerLane<std::int8_t> performance_octave;
    SequencerLane<std::uint8_t> performance_bend;
    SequencerLane<std::uint8_t> performance_chord;
    SequencerLane<std::uint8_t> performance_roll;
    SequencerLane<std::uint8_t> performance_random;
    std::uint8_t random_mask_global = 0;
    SequencerLane<std::uint8_t> modulation;
    std::vector<ModulationTarget> modulation_targets;
    std::vector<bool> muted;
    std::uint64_t active_modulation_target_index = 0;
    std::uint8_t root_key = 60;
    Scale scale = Scale::Chromatic;
    StepResolution step_resolution = StepResolution::Sixteenth;
    SequencerLane<StepCondition> conditions;
    SequencerLane<std::int8_t> nudge;
    SequencerLane<std::uint8_t> slide;
    SequencerLane<RatchetSettings> ratchet;
    SequencerLane<bool> accent;
    std::uint8_t accent_amount = 30;
    SequencerLane<float> note_length;
    HumanizeSettings humanize;
    bool fill_active = false;
    bool mod_interpolation = false;
    bool scale_lock = false;
    // Ordered so that two copies of a pattern visit their entries alike.
    std::map<std::uint64_t, LaneAutoRandomizeConfig> auto_randomize;

    // Never written; empty after reading or creating.
    std::map<std::uint64_t, AutoRandomizeState> auto_randomize_state;

    // The pattern every new step-sequencer record starts from: sixteen full lanes of 16 steps.
    static StepSequencerData make_default();

    // The record an object with only the required lanes reads as (absent members' defaults).
    static StepSequencerData make_absent_members();

    // Steps after which the whole pattern repeats (16 when every loop is empty).
    std::uint32_t cycle_length_steps() const noexcept;

    // Gives lanes with an enabled auto_randomize entry new values each cycle_count passes.
    // `position_beats` counts from the clip start, `step_beats` is the length of one step.
    // Never allocates: a lane whose state ensure_state_entries has not inserted does not change.
    bool run_auto_randomize(double position_beats, double step_beats);

    // New random values for one lane (numbers as in lane_index). No allocation.
    void randomize_lane(std::uint64_t lane, std::uint8_t range_min_pct, std::uint8_t range_max_pct,
                        std::uint8_t mute_density, std::uint8_t step_interval, std::uint8_t step_offset,
                        std::uint64_t seed) noexcept;

    // Inserts a fresh state for every enabled entry, so that run_auto_randomize does not allocate
    // on the audio thread.
    void ensure_state_entries();

    // Compares the 29 stored members; the randomizing progress is not part of the pattern.
    bool operator==(const StepSequencerData& other) const;
};

// Calls `f(lane, fresh)` for each of the pattern's sixteen step lanes, `fresh` being the value a
// new step of that lane holds; the pitch lane's is the caller's (a pad's note, the root key).
template <class F>
void for_each_step_lane(StepSequencerData& p, std::uint8_t fresh_pitch, F&& f) {
    f(p.pitch, fresh_pitch);
    f(p.velocity, std::uint8_t{100});
    f(p.gate, 0.5f);
    f(p.probability, std::uint8_t{100});
    f(p.performance_octave, std::int8_t{0});
    f(p.performance_bend, std::uint8_t{0});
    f(p.performance_chord, std::uint8_t{0});
    f(p.performance_roll, std::uint8_t{0});
    f(p.performance_random, std::uint8_t{0});
    f(p.modulation, std::uint8_t{0});
    f(p.conditions, StepCondition{});
    f(p.nudge, std::int8_t{0});
    f(p.slide, std::uint8_t{0});
    f(p.ratchet, RatchetSettings{1, 0});
    f(p.accent, false);
    f(p.note_length, 0.0f);
}

}  // namespace plix::model

// File form (descriptions for the JSON record framework; defined in step_sequencer.cpp).
namespace plix::model {
const json::Enum<LaneDirection>& json_enum(json::Tag<LaneDirection>);
const json::Enum<StepResolution>& json_enum(json::Tag<StepResolution>);
const json::Enum<PatternBank>& json_enum(json::Tag<PatternBank>);
const json::Record<RatchetSettings>& json_record(json::Tag<RatchetSettings>);
const json::Record<HumanizeSettings>& json_record(json::Tag<HumanizeSettings>);
const json::Record<LaneAutoRandomizeConfig>& json_record(json::Tag<LaneAutoRandomizeConfig>);
const json::Record<ModulationTarget>& json_record(json::Tag<ModulationTarget>);
const json::Record<StepSequencerData>& json_record(json::Tag<StepSequencerData>);
const json::Record<SequencerLane<std::uint8_t>>& json_record(json::Tag<SequencerLane<std::uint8_t>>);
const json::Record<SequencerLane<std::int8_t>>& json_record(json::Tag<SequencerLane<std::int8_t>>);
const json::Record<SequencerLane<float>>& json_record(json::Tag<SequencerLane<float>>);
const json::Record<SequencerLane<bool>>& json_record(json::Tag<SequencerLane<bool>>);
const json::Record<SequencerLane<StepCondition>>& json_record(json::Tag<SequencerLane<StepCondition>>);
const json::Record<SequencerLane<RatchetSettings>>& json_record(json::Tag<SequencerLane<RatchetSettings>>);

// Member writers for records of other areas that hold these values (the Euclidean channel).
void write_direction_field(json::Writer& w, LaneDirection direction);          // `direction`
void write_scale_field(json::Writer& w, Scale scale);                          // `scale`
void write_step_resolution_field(json::Writer& w, StepResolution resolution);  // `step_resolution`
void write_humanize(json::Writer& w, const HumanizeSettings& humanize);        // `humanize`
void write_step_conditions(json::Writer& w, std::string_view key, const std::vector<StepCondition>& steps);
// Reads an array of step conditions at the reader's position.
bool read_step_conditions(json::Reader& r, std::vector<StepCondition>& out);
}  // namespace plix::model

namespace plix::json {
// A step condition: a variant name, or {"Iteration": {"numerator": n, "denominator": d}}.
template <>
struct Codec<model::StepCondition, void> {
    static bool read(Reader& r, model::StepCondition& out);
    static void write(Writer& w, const model::StepCondition& v);
};
}  // namespace plix::json
