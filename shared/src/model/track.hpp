#pragma once
// One track of the project: identity, instrument, mixer settings, session clips, arrangement,
// effect chains, grouping, freezing, sampler, macros, clip chain, automation, modulation, modes,
// audio source, MIDI output and return-bus sends.

#include <array>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "base/uuid.hpp"
#include "model/arrangement.hpp"
#include "model/automation.hpp"
#include "model/chains.hpp"
#include "model/clip.hpp"
#include "model/fx_slots.hpp"
#include "model/midi_fx_slots.hpp"
#include "model/modulation.hpp"
#include "model/sampler.hpp"

namespace plix::model {

inline constexpr std::array<std::uint8_t, 3> kDefaultTrackColor{100, 150, 200};

enum class PlaybackSource : std::uint8_t { Auto, Session, Arrangement };
inline constexpr std::array<std::string_view, 3> kPlaybackSourceNames = {"Auto", "Session", "Arrangement"};

enum class RecordMode : std::uint8_t { Auto, Bounce, Midi };
inline constexpr std::array<std::string_view, 3> kRecordModeNames = {"Auto", "Bounce", "Midi"};

// Where a track's audio comes from.
struct TrackAudioSource {
    // The track's own instrument (the normal case).
    struct OwnPlugin {
        bool operator==(const OwnPlugin&) const = default;
    };
    // The audio of another track's instrument: bus 0 its main output, bus N its auxiliary bus N.
    struct AuxOutput {
        Uuid source_track_id;
        std::uint64_t bus_index = 0;
        bool operator==(const AuxOutput&) const = default;
    };

    std::variant<OwnPlugin, AuxOutput> source;

    static TrackAudioSource make_default() { return {}; }
    bool operator==(const TrackAudioSource&) const = default;
};
inline constexpr std::array<std::string_view, 2> kTrackAudioSourceNames = {"OwnPlugin", "AuxOutput"};

// Sends the track's notes to a MIDI output port.
struct MidiOutputConfig {
    bool enabled = false;
    std::string port_name;
    std::uint8_t channel = 0;  // stored as read; the file does not fix the numbering base
    bool silence_internal = false;  // mute the own instrument: the track only sends MIDI

    bool operator==(const MidiOutputConfig&) const = default;
};

struct Track {
    Uuid id;
    std::string name;
    std::string plugin_path;  // built-in instrument URI or plug-in path
    float volume = 0.0f;
    float pan = 0.0f;
    float trim = 1.0f;
    bool mute = false;
    bool solo = false;
    std::vector<Clip> clips;
    std::optional<std::uint64_t> active_clip_index;
    std::optional<std::uint64_t> queued_clip_index;
    bool queued_stop = false;
    bool drum_mode = false;
    std::map<std::uint32_t, float> parameters;
    TrackArrangement arrangement;
    std::optional<std::vector<std::uint8_t>> plugin_state;
    std::vector<FxSlotData> fx_slots;
    std::vector<MidiFxSlotData> midi_fx;
    std::array<std::uint8_t, 3> color = kDefaultTrackColor;
    float height = 80.0f;
    bool collapsed = false;
    std::uint32_t depth = 0;  // nesting under group tracks
    bool is_group = false;
    std::optional<Uuid> group_target;
    bool is_expanded = true;
    bool record_armed = false;
    bool frozen = false;
    std::optional<std::uint32_t> freeze_asset_id;
    std::optional<std::uint64_t> freeze_loop_frames;
    bool freeze_pre_fader = false;
    std::optional<SamplerData> sampler;
    std::vector<MacroAssignment> macro_assignments;
    ClipChain clip_chain = ClipChain::make_default();
    TrackAutomation automation = TrackAutomation::make_default();
    std::vector<ModulatorData> modulation_rack;
    PlaybackSource playback_source = PlaybackSource::Auto;
    RecordMode record_mode = RecordMode::Auto;
    std::string scratch_deck_sample;
    TrackAudioSource audio_source;
    std::optional<MidiOutputConfig> midi_output;
    std::vector<float> send_levels;    // by return-bus index
    std::vector<bool> send_pre_fader;  // by return-bus index

    // Every optional member at its absent-key value; the required ones empty or zero.
    static Track make_default() { return {}; }
    bool operator==(const Track&) const = default;
};

}  // namespace plix::model
