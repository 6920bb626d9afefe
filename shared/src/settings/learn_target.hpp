#pragma once
// What a MIDI controller can drive or trigger: a plug-in, modulator or effect parameter, a track's
// mixer control, the master volume, tempo or swing, a scene or clip launch, or a transport action.
// Plain values, ordered so that they can key sorted maps; indices are not checked against the
// project.

#include "base/result.hpp"
#include "base/uuid.hpp"

#include <array>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <variant>

namespace plix::midi_learn {

namespace target {
struct PluginParam {
    std::uint64_t track_index = 0;
    std::uint32_t param_id = 0;
    bool operator==(const PluginParam&) const = default;
    auto operator<=>(const PluginParam&) const = default;
};
struct ModulatorParam {
    std::uint64_t track_index = 0;
    Uuid modulator_id;
    std::uint32_t param_id = 0;
    bool operator==(const ModulatorParam&) const = default;
    auto operator<=>(const ModulatorParam&) const = default;
};
struct FxParam {
    std::uint64_t track_index = 0;
    std::uint64_t slot_index = 0;
    std::uint64_t param_index = 0;
    bool operator==(const FxParam&) const = default;
    auto operator<=>(const FxParam&) const = default;
};
struct ReturnFxParam {
    std::uint64_t return_index = 0;
    std::uint64_t slot_index = 0;
    std::uint64_t param_index = 0;
    bool operator==(const ReturnFxParam&) const = default;
    auto operator<=>(const ReturnFxParam&) const = default;
};
struct MasterFxParam {
    std::uint64_t slot_index = 0;
    std::uint64_t param_index = 0;
    bool operator==(const MasterFxParam&) const = default;
    auto operator<=>(const MasterFxParam&) const = default;
};
struct MidiFxParam {
    std::uint64_t track_index = 0;
    std::uint64_t slot_index = 0;
    std::uint64_t param_index = 0;
    bool operator==(const MidiFxParam&) const = default;
    auto operator<=>(const MidiFxParam&) const = default;
};
#define PLIX_TRACK_TARGET(Name)                       \
    struct Name {                                     \
        std::uint64_t track_index = 0;                \
        bool operator==(const Name&) const = default; \
        auto operator<=>(const Name&) const = default; \
    };
PLIX_TRACK_TARGET(TrackVolume)
PLIX_TRACK_TARGET(TrackPan)
PLIX_TRACK_TARGET(TrackMute)
PLIX_TRACK_TARGET(TrackSolo)
PLIX_TRACK_TARGET(TrackArm)
PLIX_TRACK_TARGET(TrackStop)
#undef PLIX_TRACK_TARGET
#define PLIX_UNIT_TARGET(Name) \
    struct Name {              \
        bool operator==(const Name&) const = default; \
        auto operator<=>(const Name&) const = default; \
    };
PLIX_UNIT_TARGET(MasterVolume)
PLIX_UNIT_TARGET(Bpm)
PLIX_UNIT_TARGET(Swing)
struct SceneLaunch {
    std::uint64_t scene_index = 0;
    bool operator==(const SceneLaunch&) const = default;
    auto operator<=>(const SceneLaunch&) const = default;
};
struct ClipLaunch {
    std::uint64_t track_index = 0;
    std::uint64_t clip_index = 0;
    bool operator==(const ClipLaunch&) const = default;
    auto operator<=>(const ClipLaunch&) const = default;
};
PLIX_UNIT_TARGET(StopAllClips)
PLIX_UNIT_TARGET(TransportPlay)
PLIX_UNIT_TARGET(TransportStop)
PLIX_UNIT_TARGET(TransportRecord)
PLIX_UNIT_TARGET(TransportRecordStop)
#undef PLIX_UNIT_TARGET
}  // namespace target

using LearnTarget =
    std::variant<target::PluginParam, target::ModulatorParam, target::FxParam, target::ReturnFxParam,
                 target::MasterFxParam, target::MidiFxParam, target::TrackVolume, target::TrackPan,
                 target::TrackMute, target::TrackSolo, target::TrackArm, target::TrackStop,
                 target::MasterVolume, target::Bpm, target::Swing, target::SceneLaunch, target::ClipLaunch,
                 target::StopAllClips, target::TransportPlay, target::TransportStop, target::TransportRecord,
                 target::TransportRecordStop>;

inline constexpr std::array<std::string_view, 22> kLearnTargetNames = {
    "PluginParam",  "ModulatorParam", "FxParam",       "ReturnFxParam", "MasterFxParam", "MidiFxParam",
    "TrackVolume",  "TrackPan",       "TrackMute",     "TrackSolo",     "TrackArm",      "TrackStop",
    "MasterVolume", "Bpm",            "Swing",         "SceneLaunch",   "ClipLaunch",    "StopAllClips",
    "TransportPlay", "TransportStop", "TransportRecord", "TransportRecordStop",
};

// The JSON form: a target without fields as its name in a string, one with fields as an object
// whose one key is the name and whose value holds the fields. Reading takes the fields as an
// object in any order or as an array in declaration order, and a field-less target also as an
// object whose value is null.
std::string serialize(const LearnTarget& target);
Result<LearnTarget> deserialize_target(std::string_view text);
// The bytes of a file: the same rules, and they must be UTF-8 text.
Result<LearnTarget> deserialize_target_file(std::string_view bytes);

// "TrackVolume { track_index: 3 }": what every list of bindings is sorted by, byte by byte.
std::string debug_text(const LearnTarget& target);
// "T4 vol": the compact label of lists and the learn popup (track, bus, scene and clip numbers
// counted from 1, slots and parameters as stored).
std::string short_label(const LearnTarget& target);
// Targets a note can be learned for: the switches and the triggers.
bool note_triggerable(const LearnTarget& target);

enum class CcMode : std::uint8_t { Absolute, RelSignedBit, RelTwosComp, RelBinaryOffset };
inline constexpr std::array<std::string_view, 4> kCcModeNames = {"Absolute", "RelSignedBit", "RelTwosComp",
                                                                 "RelBinaryOffset"};

}  // namespace plix::midi_learn
