#pragma once
// Engine commands: commands for the built-in drum synthesizer, handed to its instrument.

#include "commands/areas/common.hpp"
#include "model/drum_pattern.hpp"

#include <array>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace plix::commands {

// What the drum synthesizer answers for a randomized channel and for a loaded preset, and the
// whole editable state it saves as a preset: the drum synthesizer defines them; the engine only
// carries them between the instrument and the user interface.
class DrumSynthAnswer {
public:
    virtual ~DrumSynthAnswer() = default;
};
class DrumSynthPreset {
public:
    virtual ~DrumSynthPreset() = default;
};
using DrumSynthAnswerPtr = std::unique_ptr<DrumSynthAnswer>;
using DrumSynthPresetPtr = std::unique_ptr<DrumSynthPreset>;
// The patterns the instrument keeps by clip slot.
using DrumSynthSlotPatterns = std::vector<std::pair<uint64_t, zirkan::Pattern>>;

namespace cmd {

// The pattern's byte encoding for the active clip is made by the sender
// (`prepare_drum_pattern`), so that the audio thread only swaps it into the clip.
struct SetDrumSynthPattern {
    std::unique_ptr<zirkan::Pattern> pattern;
    uint64_t track{};
    std::optional<std::vector<uint8_t>> encoded;
};
struct SelectDrumSynthPatchSet {
    uint64_t track{};
    bool use_set_b{};
};
struct RandomizeDrumSynthChannel {
    rt::ReplySender<DrumSynthAnswerPtr> reply;
    uint64_t track{};
    uint64_t channel{};
    uint8_t variation{};
    uint8_t archetype{};
};
struct SetDrumSynthFillMode {
    uint64_t track{};
    bool fill{};
};
struct GetDrumSynthPattern {
    rt::ReplySender<zirkan::Pattern> reply;
    uint64_t track{};
};
struct PlayDrumSynthSlotPattern {
    bool playing{};
    uint64_t slot{};
    uint64_t track{};
    double start_beats{};
};
struct GetDrumSynthSlotPatterns {
    rt::ReplySender<DrumSynthSlotPatterns> reply;
    uint64_t track{};
};
struct SetDrumSynthChannelMute {
    uint64_t track{};
    uint64_t channel{};
    bool muted{};
};
struct SetDrumSynthChannelSolo {
    uint64_t track{};
    uint64_t channel{};
    bool solo{};
};
struct GetDrumSynthPreset {
    rt::ReplySender<DrumSynthPresetPtr> reply;
    uint64_t track{};
};
struct LoadDrumSynthPreset {
    rt::ReplySender<DrumSynthAnswerPtr> reply;
    DrumSynthPresetPtr preset;
    uint64_t track{};
};

}  // namespace cmd

// Off the audio thread: the command with the pattern's encoding.
cmd::SetDrumSynthPattern prepare_drum_pattern(zirkan::Pattern pattern, uint64_t track);
// The clip length a pattern gives: the longest channel (steps over steps per beat) of those with
// steps, at least a quarter beat.
double drum_pattern_length_beats(const zirkan::Pattern& pattern) noexcept;
}  // namespace plix::commands
