#pragma once
// The root of a project: the whole song with its tracks, timing, session scenes, master section,
// return buses, and the browser and keyboard settings saved with it.

#include "base/random.hpp"
#include "model/automation.hpp"
#include "model/chains.hpp"
#include "model/fx_slots.hpp"
#include "model/master_console.hpp"
#include "model/modulation.hpp"
#include "model/return_bus.hpp"
#include "model/scene.hpp"
#include "model/timing.hpp"
#include "model/track.hpp"
#include "settings/browser_settings.hpp"
#include "settings/key_bindings.hpp"

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace plix::model {

enum class ClipLaunchMode : std::uint8_t { Immediate, NextLoop };
inline constexpr std::array<std::string_view, 2> kClipLaunchModeNames = {"Immediate", "NextLoop"};

enum class MeteringMode : std::uint8_t { Peak, K12, K14, K20 };
inline constexpr std::array<std::string_view, 4> kMeteringModeNames = {"Peak", "K12", "K14", "K20"};

inline constexpr std::uint64_t kDefaultRandomSeed = 0x9E3779B97F4A7C15ULL;

// The seed of one random source of a project: the project's seed mixed with the source's own
// lasting name (a modulator's or a track's id), so that sources differ from one another and each
// keeps its sequence when others are added or removed.
inline std::uint64_t source_seed(std::uint64_t project_seed, std::string_view source) {
    std::uint64_t h = 0xcbf29ce484222325ULL;  // FNV-1a
    for (unsigned char c : source) h = (h ^ c) * 0x100000001b3ULL;
    return splitmix64_mix(project_seed ^ splitmix64_mix(h));
}

struct Project {
    std::string name;
    float bpm = 120.0f;
    std::vector<Track> tracks;
    bool arrangement_mode = false;
    ClipLaunchMode clip_launch_mode = ClipLaunchMode::NextLoop;
    TimeSignature time_signature;
    GrooveTemplate groove;
    TempoMap tempo_map;
    TimeSigMap time_sig_map;
    PunchRegion punch_region;
    MeteringMode metering_mode = MeteringMode::Peak;
    std::vector<ArrangementMarker> markers;
    LoopRegion loop_region;
    SceneChain scene_chain = SceneChain::make_default();  // its playback state is not stored
    std::vector<SceneData> scenes;
    settings::BrowserSettings browser_settings;
    settings::KeyBindings key_bindings;
    MasterConsoleSettings master_console;
    std::vector<FxSlotData> master_fx;
    std::vector<ModulatorData> master_modulation_rack;
    TrackAutomation master_automation;
    std::vector<ReturnBusData> return_buses;
    // The gain of the master output, as the top bar's volume control sets it (linear).
    float master_volume = 0.8f;
    // Where every random source of the project starts (random modulators, the drum synthesizer's
    // chance steps, a new track's kit), so that one project renders the same samples each time.
    // A file without one plays with the fixed default.
    std::uint64_t random_seed = kDefaultRandomSeed;
    // The bottom panel's height in points as the user last set it; none: the window's default
    // for its size, as in a project saved before the height was kept.
    std::optional<float> bottom_panel_height;

    // "New Project" at 120 BPM in 4/4 with the master volume at 0.8, launching on the next loop,
    // a 16-beat punch and a 4-beat loop region (both off), the scan folders found on this
    // machine and the default shortcuts.
    static Project make_default();

    bool operator==(const Project&) const = default;
};

// The values a file gives members it leaves out: the same as a new project's.
PunchRegion default_punch_region();
LoopRegion default_loop_region();

// A swing groove of strength `amount` (0.54 to 0.71 in the groove menu): 16 steps, the odd ones
// delayed by 0.33 x amount and softened by 0.15 x amount, named "MPC Swing {amount %}".
GrooveTemplate mpc_swing(float amount);

}  // namespace plix::model

// File form (descriptions for the JSON record framework; defined in project_io/project_record.cpp).
namespace plix::json {
template <class T>
struct Tag;
template <class T>
class Record;
template <class E>
class Enum;
}  // namespace plix::json

namespace plix::model {
const json::Enum<ClipLaunchMode>& json_enum(json::Tag<ClipLaunchMode>);
const json::Enum<MeteringMode>& json_enum(json::Tag<MeteringMode>);
const json::Record<Project>& json_record(json::Tag<Project>);
}  // namespace plix::model
