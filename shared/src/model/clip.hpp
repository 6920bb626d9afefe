#pragma once
// A session (clip-launcher) clip: its notes and every pattern editor's data side by side; the
// sequencer mode chooses which one plays.

#include <array>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "model/cc_lane.hpp"
#include "model/drum_rack.hpp"
#include "model/euclidean.hpp"
#include "model/note.hpp"
#include "model/sampler.hpp"
#include "model/step_sequencer.hpp"

namespace plix::json {
template <class T>
struct Tag;
template <class T>
class Record;
template <class E>
class Enum;
}  // namespace plix::json

namespace plix::model {

enum class SequencerMode : std::uint8_t { PianoRoll, StepSequencer, Euclidean, DrumMachine };
inline constexpr std::array<std::string_view, 4> kSequencerModeNames = {"PianoRoll", "StepSequencer",
                                                                        "Euclidean", "DrumMachine"};

enum class ClipType : std::uint8_t { Midi, Audio };
inline constexpr std::array<std::string_view, 2> kClipTypeNames = {"Midi", "Audio"};

// What a clip does when it has played its loop (while the track's clip chain is off).
struct FollowAction {
    enum class Kind : std::uint8_t { Loop, Stop, PlayNext, PlayPrevious, PlayFirst, PlaySpecific, PlayRandom };
    Kind kind = Kind::Loop;
    std::uint64_t clip_index = 0;  // PlaySpecific only

    static FollowAction make_default() { return {}; }
    static FollowAction play_specific(std::uint64_t index) { return {Kind::PlaySpecific, index}; }
    bool operator==(const FollowAction&) const = default;
};
inline constexpr std::array<std::string_view, 7> kFollowActionNames = {
    "Loop", "Stop", "PlayNext", "PlayPrevious", "PlayFirst", "PlaySpecific", "PlayRandom"};

// Four alternative step patterns (banks A to D) with a chain that plays them in turn.
struct PatternBankData {
    std::array<StepSequencerData, 4> patterns;
    PatternBank active_bank = PatternBank::A;
    std::vector<PatternBank> chain;
    bool chain_active = false;
    std::uint64_t chain_position = 0;
    PatternBank fill_bank = PatternBank::A;

    bool operator==(const PatternBankData&) const = default;
};

struct Clip {
    std::string name;
    std::vector<Note> notes;
    double length = 0.0;  // beats; the loop length of a piano-roll clip
    std::optional<std::array<std::uint8_t, 3>> color;
    bool use_sequencer = false;
    SequencerMode sequencer_mode = SequencerMode::PianoRoll;
    StepSequencerData step_sequencer = StepSequencerData::make_default();
    EuclideanSequencerData euclidean_sequencer = EuclideanSequencerData::make_default();
    DrumRackData drum_rack;
    std::optional<PatternBankData> pattern_banks;
    ClipType clip_type = ClipType::Midi;
    SamplerData sampler = SamplerData::make_default();
    // The drum synthesizer's pattern in its compact byte form; stored, never interpreted here.
    std::optional<std::vector<std::uint8_t>> zirka_pattern_bytes;
    FollowAction follow_action;
    std::vector<MidiCCLane> cc_lanes;

    // The clip a new clip starts from: "New Clip", 4 beats, piano roll, default patterns.
    static Clip make_default();

    // Loop length in beats by sequencer mode. Reads only; safe on the audio thread.
    double length_beats() const noexcept;
    // Something to play when launched: notes, a sequencer, audio or a drum pattern. A slot
    // holding only an empty piano-roll clip plays nothing.
    bool has_content() const noexcept {
        return !notes.empty() || use_sequencer || clip_type == ClipType::Audio || zirka_pattern_bytes.has_value();
    }

    bool operator==(const Clip&) const = default;
};

// File records; defined with the JSON tables in clip.cpp. A clip reads from an object or an
// array; `follow_action` is read and written inside the clip record.
const json::Enum<SequencerMode>& json_enum(json::Tag<SequencerMode>);
const json::Enum<ClipType>& json_enum(json::Tag<ClipType>);
const json::Record<PatternBankData>& json_record(json::Tag<PatternBankData>);
const json::Record<Clip>& json_record(json::Tag<Clip>);

}  // namespace plix::model
